// The world's value fields, one global list {head, tail} of every field of the level. A
// field comes with the first node of its script class and goes when the level is unloaded.
#pragma once

class ParserType;
class WValueField;

class ValueFieldMgr {
public:
    constexpr ValueFieldMgr() = default;
    ValueFieldMgr(const ValueFieldMgr&) = delete;
    ValueFieldMgr& operator=(const ValueFieldMgr&) = delete;

    // The field of that script class, or null.
    WValueField* findField(const ParserType* scriptClass) const;
    // The field of that class, made from the pool at the head of the list when there is
    // none; null when the pool has no room.
    WValueField* fieldFor(ParserType* scriptClass);
    // Frees every field to the pool; the world calls it when a level is unloaded.
    void clear();

    WValueField* head() const { return head_; }
    // How many times the fields were cleared (the unload's order is checked by it).
    int clearCount() const { return clearCount_; }

private:
    WValueField* head_ = nullptr;
    WValueField* tail_ = nullptr;
    int clearCount_ = 0;
};

extern ValueFieldMgr gValueFieldMgr;
