// Attached: the character follows another object, one of its nodes or a fixed transform,
// blending from where it stood into the attached pose.
#pragma once

#include "Framework/Quat.h"
#include "World/TypedObject.h"
#include "character/ChBlendValue.h"
#include "character/ChMoverMode.h"

class WorldObject;

class ChLinkMode : public ChMoverMode {
public:
    static ChTypeRecord sType;
    ChLinkMode() : ChMoverMode(&sType)
    {
        offset_.setIdentity();
        storedRootMotion_.setIdentity();
    }

    // 7. The stored root motion back to the identity.
    void reset() override { storedRootMotion_.setIdentity(); }

    // Keeps what the link follows: the object (none for a fixed transform), its node and
    // the character's reference node (-1: the object's and the character's own transforms)
    // and the offset (identity when none is given; the fixed world transform of a link
    // without object); the blend ramp runs from 1 to 0 over the time (0 at once for a time
    // <= 0).
    void linkTo(WorldObject* object, int objectNode, int ownNode, float blendTime, const XForm3* offset);

    // The linked object while its reference is valid, else null.
    WorldObject* getLinkerObj() const;
    int getOwnNode() const { return ownNode_; }
    int getObjectNode() const { return objectNode_; }
    const XForm3& getOffset() const { return offset_; }
    const ChBlendValue& getBlendRamp() const { return blendRamp_; }

protected:
    WorldObjectRef linkedObject_;
    int ownNode_ = -1;
    int objectNode_ = -1;
    Quat startRotation_;
    Point3 startPosition_;
    XForm3 offset_;
    ChBlendValue blendRamp_;
    XForm3 storedRootMotion_;
};
