// The world's value fields: named values that scripts read and blend over time. Only the
// part the world's unload needs stands so far: clearing every field at the end of a level.
#pragma once

class ValueFieldMgr {
public:
    constexpr ValueFieldMgr() = default;
    ValueFieldMgr(const ValueFieldMgr&) = delete;
    ValueFieldMgr& operator=(const ValueFieldMgr&) = delete;

    // Drops every field; the world calls it when a level is unloaded.
    void clear() { ++clearCount_; }
    // How many times the fields were cleared (the unload's order is checked by it).
    int clearCount() const { return clearCount_; }

private:
    int clearCount_ = 0;
};

extern ValueFieldMgr gValueFieldMgr;
