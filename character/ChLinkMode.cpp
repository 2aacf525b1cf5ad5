/*
 * Places a character on an attachment frame (another object, one of its nodes or a fixed
 * transform) and fades the pose it had when linked into the attached one. linkTo records the link
 * and measures how far the character stood from the frame. In each step move only stores the root
 * motion; postMove then builds the whole placement from the frame, what remains of the start
 * offset and that root motion. Matrix products apply the left factor first, so local transforms
 * stand on the left.
 */
#include "character/ChLinkMode.h"

#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"
#include "graphics/NodeTree.h"

#include <span>

ChTypeRecord ChLinkMode::sType("ChLinkMode", "ChMoverMode", &constructChTyped<ChLinkMode>, sizeof(ChLinkMode));

void ChLinkMode::linkTo(WorldObject* object, int objectNode, int ownNode, float blendTime, const XForm3* offset)
{
    linkedObject_.set(object);                                  // 1
    objectNode_ = objectNode;
    ownNode_ = ownNode;
    if (offset) {                                               // 2
        offset_ = *offset;
        // The frame built from this offset is inverted with setRigidInverse, which is an inverse
        // only for a rotation and translation without scale or shear.
        offset_.orthonormalizeXYZ();
    } else {
        offset_.setIdentity();
    }
    XForm3 node;                                                // 3
    if (character_) {
        node = character_->getTransform();
        if (ownNode >= 0) {
            XForm3 toRoot;
            getNodeToRoot(ownNode, toRoot);
            mulXForm3(toRoot, character_->getTransform(), node);
        }
    } else {
        node.setIdentity();
    }
    XForm3 frame, inverse, start;                               // 4
    // Reads the linked object, its node and the offset, so those fields must already describe the
    // new link.
    getAttachmentFrame(frame);
    inverse.setRigidInverse(frame);                             // 5
    // start x frame gives back the node's present pose, so the blend begins where the character
    // stands. Without rotation, a node at x = 5 and a frame at x = 3 leave a start offset of 2.
    mulXForm3(node, inverse, start);
    startRotation_.setFromXForm3(start);
    startPosition_ = start.row[3];
    blendRamp_.curve = 0;                                       // 6
    blendRamp_.set(1.0f);
    blendRamp_.start(0.0f, blendTime);
}

WorldObject* ChLinkMode::getLinkerObj() const
{
    return static_cast<WorldObject*>(linkedObject_.get());
}

void ChLinkMode::getAttachmentFrame(XForm3& out) const
{
    const WorldObject* object = getLinkerObj();
    if (!object) {
        out = offset_;
        return;
    }
    if (objectNode_ == -1) {
        mulXForm3(offset_, object->getTransform(), out);
        return;
    }
    XForm3 node;
    const float scale = object->getNodeWorldTransform(objectNode_, node);
    XForm3 offset = offset_;
    offset.row[3].scale(scale);
    mulXForm3(offset, node, out);
}

void ChLinkMode::move(XForm3&, const XForm3& rootMotion)
{
    storedRootMotion_ = rootMotion;
}

void ChLinkMode::postMove(XForm3& step)
{
    XForm3 frame;                                               // 1
    getAttachmentFrame(frame);
    if (blendRamp_.value > 0.0f) {                              // 2
        // Updated before use: 0.1 s into a 0.5 s blend the ramp is 0.8, so a start offset of 2
        // counts as 1.6. The update that reaches 0 leaves exactly the frame.
        blendRamp_.update(gWorld ? gWorld->getStepTime() : 0.0f);
        // What is left of the start offset, worked out afresh each step so that it fades
        // linearly with the ramp.
        const float left = blendRamp_.value;
        Quat rotation = startRotation_;
        rotation.slerpToIdentity(1.0f - left);
        XForm3 remaining;
        rotation.toXForm3(remaining);
        remaining.row[3] = startPosition_ * left;
        mulXForm3(remaining, frame, frame);
    }
    if (ownNode_ == -1) {                                       // 3
        step = frame;
    } else {
        XForm3 toRoot, inverse;
        getNodeToRoot(ownNode_, toRoot);
        inverse.setRigidInverse(toRoot);
        // Solves toRoot x step = frame, so the reference node lands on the frame rather than the
        // root. Both branches overwrite the incoming step, so facing or blending done earlier in
        // the update has no effect.
        mulXForm3(inverse, frame, step);
    }
    mulXForm3(storedRootMotion_, step, step);                   // 4
    ChMoverMode::postMove(step);                                // 5
}

void ChLinkMode::getNodeToRoot(int node, XForm3& out) const
{
    out.setIdentity();
    const ChData* data = character_ ? character_->getData() : nullptr;
    const NodeTree* tree = data ? data->getNodeTree() : nullptr;
    const int skeleton = tree ? tree->getNodeCount() : 0;
    const auto extra = data ? data->getExtraBones() : std::span<const ChExtraBone>();
    // Extra bones are numbered on from the skeleton: with 40 skeleton nodes, index 42 is extra
    // bone 2. Their parents use the same numbering.
    const int total = skeleton + int(extra.size());
    // The node's local transform and its parent; false outside the nodes.
    auto local = [&](int index, XForm3& transform, int& parent) {
        if (index < 0 || index >= total)
            return false;
        if (index < skeleton) {
            character_->getLayerNodeTransform(0, index, transform);
            parent = tree->getNode(index)->parent;
        } else {
            const ChExtraBone& bone = extra[size_t(index - skeleton)];
            transform = bone.transform;
            parent = bone.parent;
        }
        return true;
    };
    int parent = -1;
    if (!local(node, out, parent)) {
        out.setIdentity();
        return;
    }
    // Bad data may make a loop of parents: no chain is longer than the nodes.
    XForm3 step;
    for (int links = 0; parent >= 0 && links < total; ++links) {
        int next = -1;
        if (!local(parent, step, next))
            break;
        mulXForm3(out, step, out);
        parent = next;
    }
}
