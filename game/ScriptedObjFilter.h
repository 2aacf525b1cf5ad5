// The game's ray and sweep filter: the simple filter's flag masks, an ignore list of
// object references (an ignored object that is freed stops matching, and its slot's next
// occupant is not ignored), and optionally only objects with a script instance.
//
// Main thread only.
#pragma once

#include "World/SPFilter.h"
#include "World/TypedObject.h"

#include <vector>

class ScriptedObjFilter : public SPSimpleFilter {
public:
    ScriptedObjFilter() = default;
    ScriptedObjFilter(uint32_t anyOf, uint32_t excluded) : SPSimpleFilter(anyOf, excluded) {}

    bool passes(const WorldObject* object) override;

    // Appends the object once; null and objects already listed are skipped.
    void addObject(TypedObject* object);
    bool holds(const TypedObject* object) const;
    void clearObjects() { objects_.clear(); }
    const std::vector<WorldObjectRef>& objects() const { return objects_; }

    bool requireScript = false;

private:
    std::vector<WorldObjectRef> objects_;
};
