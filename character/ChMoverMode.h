// The interface of a mover's movement modes and what they share: the base move (the step
// transform turned back toward upright, then the root motion applied) and the two collision
// passes. A mover holds its modes in place and threads them on one list through their own
// links; the character's script reaches their fields through the "ChMoverMode" family.
#pragma once

#include "Framework/Point3.h"
#include "Framework/XForm3.h"
#include "character/ChTypedObj.h"

#include <cstdint>

class CharacterBase;
class ChMover;
class WorldObject;

class ChMoverMode : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChMoverMode(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. The base move: a tilt of at most 0.001 (summed over the Z axis) snaps upright, a
    //    larger one keeps the upright-keep fraction of itself; then S = R x S unless R is
    //    the identity within 0.001.
    virtual void move(XForm3& step, const XForm3& rootMotion);
    // 2. The object pass: the character's capsule (the data's collision radius and half
    //    height, scaled) at the collision centre through S meets the objects and characters
    //    around it; each overlap goes to "onObjOverlap" or "onCharOverlap", and between two
    //    solid objects the horizontal push (a character's share of it by push weight, at
    //    most maxPushOut) moves S. Edge lists near it go to "onEdgeListOverlap", the one
    //    pushing furthest, without moving anything.
    virtual void resolveCollision(XForm3& step);
    // 3. The scene pass: the character's ellipsoid slides from where the last step left its
    //    base point to where S puts it, along the static triangles of the mover's cache, in
    //    at most six contacts, each reported; S moves with the base point. Nothing under
    //    mover flag 0x100.
    virtual void postMove(XForm3& step);
    // 4. The velocity's response to a scene contact: the part into the surface reflected
    //    by 1 + elasticity.
    virtual void computeVelocity(const Point3& point, const Point3& normal, int region, uint32_t flags,
                                 uint32_t topByte);
    // 5. Records the mover and its character.
    virtual void attach(ChMover* mover);
    virtual void detach() {}        // 6
    virtual void reset() {}         // 7: the mode becomes current
    virtual void leaveContact() {}  // 8: the mode stops being current
    virtual void clearContact() {}  // 9

    // A scene contact: "onSceneCollision" (point, normal, flags) when the flags share a bit
    // with the report mask and the script has it; unless that returns 0, computeVelocity.
    void reportSceneContact(WorldObject* object, const Point3& point, const Point3& normal, int region,
                            uint32_t flags, uint32_t topByte);
    // This character's share of the push out of another character by their push weights:
    // 1 against a much heavier one, 0 against a much lighter one, half between equals (and
    // when the weights sum to nothing).
    static float pushShare(float otherWeight, float ownWeight);

    ChMover* getMover() const { return mover_; }
    CharacterBase* getCharacter() const { return character_; }
    float getUprightKeep() const { return uprightKeep_; }
    void setUprightKeep(float keep) { uprightKeep_ = keep; }
    float getElasticity() const { return elasticity_; }
    void setElasticity(float e) { elasticity_ = e; }
    uint32_t getReportMask() const { return reportMask_; }
    void setReportMask(uint32_t mask) { reportMask_ = mask; }
    uint32_t getExcludeMask() const { return excludeMask_; }
    void setExcludeMask(uint32_t mask) { excludeMask_ = mask; }
    float getSlideFactor() const { return slideFactor_; }
    // Sliding is on or off: 1.0 for any non-zero factor.
    void setSlideFactor(float f) { slideFactor_ = f != 0.0f ? 1.0f : 0.0f; }
    float getSkin() const { return skin_; }

    // The mover's list.
    ChMoverMode* next = nullptr;
    ChMoverMode* previous = nullptr;

protected:
    ChMover* mover_ = nullptr;
    CharacterBase* character_ = nullptr;
    float uprightKeep_ = 0.9f;
    float elasticity_ = 0.0f;
    uint32_t reportMask_ = 14;
    uint32_t excludeMask_ = 0;
    float slideFactor_ = 1.0f;
    float skin_ = 0.1f;
};
