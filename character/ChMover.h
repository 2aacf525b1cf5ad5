// Moves the character: the step's root motion in, the new world transform out. Holds the
// movement modes (ground, airborne, link) in place; until they exist no mode is current and
// an update only applies a pending push.
#pragma once

#include "Framework/Point3.h"
#include "Framework/XForm3.h"
#include "character/ChTypedObj.h"

#include <cstdint>

class CharacterBase;
class ChMoverMode;
class WorldObject;

class ChMover : public ChTypedObj {
public:
    static constexpr uint32_t kPushPending = 0x10;
    static ChTypeRecord sType;
    explicit ChMover(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. The mode a link falls back to; null until the modes exist.
    virtual ChMoverMode* getDefaultMode() const { return nullptr; }
    // 2. Refills the mode list.
    virtual void reset() {}
    // 3. Binds the character; the default mode becomes current.
    virtual void init(CharacterBase* character);
    // 4. No mode current.
    virtual void shutdown() { currentMode_ = nullptr; }
    // 5. Moves a copy of the character's transform (the current mode by the step's root
    //    motion, a pending push), writes it back telling the character with itself as the
    //    source, and forgets the cached ground probe.
    virtual void update(const XForm3& rootMotion);
    virtual void onSequenceStarted(void*, float) {}                   // 6
    virtual void setMode(ChMoverMode* mode) { currentMode_ = mode; }  // 7

    // The link mode follows an object (node) or a fixed transform; unlink returns to the
    // default mode. The link mode fills these in.
    void linkTo(WorldObject* object, int objectNode, int ownNode, float blendTime, const XForm3* offset);
    void linkToTransform(const XForm3& transform, float blendTime);
    void unlink();
    // The ground height under the point (raised by the character's scaled vertical radius),
    // cached per query point; -10000 when nothing is below.
    float probeGroundHeight(const Point3& point);

    CharacterBase* getCharacter() const { return character_; }
    ChMoverMode* getCurrentMode() const { return currentMode_; }
    float getGroundHeight() const { return groundHeight_; }
    const Point3& getVelocity() const { return velocity_; }
    void setVelocity(const Point3& v) { velocity_ = v; }
    // A displacement applied once, at the next update.
    void addPush(const Point3& p)
    {
        push_.set(push_.x + p.x, push_.y + p.y, push_.z + p.z);
        flags_ |= kPushPending;
    }
    uint32_t getFlags() const { return flags_; }
    void setFlags(uint32_t bits) { flags_ |= bits; }
    void clearFlags(uint32_t bits) { flags_ &= ~bits; }

protected:
    CharacterBase* character_ = nullptr;
    ChMoverMode* currentMode_ = nullptr;
    Point3 targetDirection_{0.0f, 1.0f, 0.0f};
    float targetSmoothing_ = 0.85f;
    float targetYaw_ = 0.0f;
    uint32_t groundContact_ = 1;
    float groundHeight_ = -10000.0f;
    Point3 probePoint_{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Point3 groundNormal_{0.0f, 0.0f, 1.0f};
    Point3 velocity_;
    Point3 push_;
    uint32_t flags_ = 0;
    float maxPushOut_ = 8.0f;
};
