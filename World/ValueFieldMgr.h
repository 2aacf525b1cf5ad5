// The world's value-field manager: one list of the level's value fields (World/WValueField.h),
// one field per script class, newest first. Fields come from the object pool and are
// freed by clear when the level is unloaded; a field freed any other way (a pool shut down
// or built again) takes itself off the list.
//
// Main thread only.
#pragma once

class ParserType;
class WValueField;

class ValueFieldMgr {
public:
    constexpr ValueFieldMgr() = default;
    ValueFieldMgr(const ValueFieldMgr&) = delete;
    ValueFieldMgr& operator=(const ValueFieldMgr&) = delete;

    // The field of the script class, or null.
    WValueField* findField(const ParserType* type) const;
    // The field of the script class; when there is none, a new one from the pool at the
    // head of the list (null when the pool has no slot).
    WValueField* fieldFor(ParserType* type);
    // Frees every field to the pool; the world calls it when a level is unloaded.
    void clear();

    // The newest field.
    WValueField* head() const { return head_; }
    // How many times the fields were cleared (the unload's order is checked by it).
    int clearCount() const { return clearCount_; }

private:
    friend class WValueField;

    void link(WValueField* field);
    void unlink(WValueField* field);

    WValueField* head_ = nullptr;
    WValueField* tail_ = nullptr;
    int clearCount_ = 0;
};

extern ValueFieldMgr gValueFieldMgr;
