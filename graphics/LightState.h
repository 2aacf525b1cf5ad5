// The lights chosen for one lit object: an ambient colour and four light slots with
// their scores. The device keeps the current light state (set before an object is
// drawn) and the selection uploaded last; the effect manager compares the two by the
// ambient colour and the slots' pointers and sends the light colours only when they
// differ.
#pragma once

#include "Framework/Color.h"
#include "Framework/VirtualBase.h"

class ManagedLight;

class LightPointers : public VirtualBase {
public:
    static constexpr int kSlotCount = 4;

    // The same lights (by pointer) in every slot.
    bool sameLights(const LightPointers& other) const;

    Color ambient;
    ManagedLight* lights[kSlotCount] = {};  // null: empty
    float scores[kSlotCount] = {};
};

class LightState : public LightPointers {
public:
    // The state with no lights and ambient 0, uploaded when an object has none.
    static const LightState& empty();
};

// A selection equal to no real one: ambient (-1, -1, -1, -1) and slots holding a marker
// that is no light (never dereferenced). As the last uploaded selection it makes the next
// upload send the ambient colour and all four slots.
extern const LightPointers InvalidLightPointers;
