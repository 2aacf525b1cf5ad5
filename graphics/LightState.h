// The lights chosen for one lit object: an ambient colour and four light slots with
// their scores. The device keeps the current light state (set before an object is
// drawn) and the selection uploaded last; the effect manager compares the two by the
// ambient colour and the slots' pointers and sends the light colours only when they
// differ.
#pragma once

#include "Framework/Color.h"
#include "Framework/Point3.h"
#include "Framework/String.h"
#include "Framework/VirtualBase.h"

#include <cstdint>

class LightMgr;
class ManagedLight;

class LightPointers : public VirtualBase {
public:
    static constexpr int kSlotCount = 4;

    // The same lights (by pointer) in every slot.
    bool sameLights(const LightPointers& other) const;

    // Ends a selection: an empty slot 0 takes the black directional light and the ambient
    // becomes slot 0's. When the device points at this selection (as the current state or
    // the one uploaded last), it is made to upload the lights again.
    void finishSelection();
    // Every slot empty, every score 0.
    void clearSlots();

    Color ambient;
    ManagedLight* lights[kSlotCount] = {};  // null: empty
    float scores[kSlotCount] = {};
};

class LightState : public LightPointers, public IListNode<LightState> {
public:
    // A negative radius at creation.
    static constexpr float kUnboundedRadius = 1e10f;

    // A state of no manager (the managers make theirs with LightMgr::createLightState).
    LightState() = default;
    LightState(const LightState&) = delete;
    LightState& operator=(const LightState&) = delete;
    // Clears the device's light fields that point at the state.
    ~LightState() override;

    // The state with no lights and ambient 0, uploaded when an object has none.
    static const LightState& empty();

    // Each setter makes the state select again only when the value changes.
    void setPosition(const Point3& p);
    void setRadius(float r);
    void setLightMasks(uint32_t include, uint32_t exclude);
    // Selects the lights again when the manager or the state changed since the last time.
    void refresh();
    // Given back to the manager, which deletes it.
    void release();

    // One light into the slots, ranked by score (slot 0 takes directional lights only);
    // nothing when the light's groups or bounds miss the state.
    void considerLight(ManagedLight& light);

    const Point3& getPosition() const { return position; }
    float getRadius() const { return radius; }

    int32_t userValue = 0;  // the creator's; the managers do not read it
    uint32_t includeMask = 0xFFFFFFFFu;
    uint32_t excludeMask = 0;
    LightMgr* manager = nullptr;
    uint32_t stamp = 0;  // frame counter at the last selection; 0: select again
    Point3 position;
    float radius = 0.0f;

private:
    // Into the first slot from `slot` on that it outranks, the rest moving down.
    void insertFrom(int slot, ManagedLight& light, float score);
};

// A selection equal to no real one: ambient (-1, -1, -1, -1) and slots holding a marker
// that is no light (never dereferenced). As the last uploaded selection it makes the next
// upload send the ambient colour and all four slots.
extern const LightPointers InvalidLightPointers;
