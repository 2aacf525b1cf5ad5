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

    // 1. Only keeps the root motion: the link places the character.
    void move(XForm3& step, const XForm3& rootMotion) override;
    // 2. A linked character pushes nothing out of its way.
    void resolveCollision(XForm3&) override {}
    // 3. The character placed on the attachment frame, its reference node on it, with what
    //    is left of the start offset and the stored root motion; then the scene pass.
    void postMove(XForm3& step) override;
    // 7. The stored root motion back to the identity.
    void reset() override { storedRootMotion_.setIdentity(); }

    // Keeps what the link follows: the object (none for a fixed transform), its node and
    // the character's reference node (-1: the object's and the character's own transforms)
    // and the offset (identity when none is given; the fixed world transform of a link
    // without object), and where the reference node stands from the attachment frame: that
    // start offset fades linearly over the time (at once for a time <= 0).
    void linkTo(WorldObject* object, int objectNode, int ownNode, float blendTime, const XForm3* offset);
    // One of the character's nodes in its root frame: a skeleton node as layer 0 poses it,
    // an extra bone by its fixed transform, each through its parents' local transforms.
    // Past the extra bones: the root (the identity).
    void getNodeToRoot(int node, XForm3& out) const;
    // The attachment frame in the world: the offset through the object or its node (the
    // offset's translation times the node's scale), the offset alone without a valid object.
    void getAttachmentFrame(XForm3& out) const;

    // A value scripts attach with; nothing reads it.
    float getLinkValue() const { return linkValue_; }
    void setLinkValue(float value) { linkValue_ = value; }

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
    float linkValue_ = 0.0f;
};
