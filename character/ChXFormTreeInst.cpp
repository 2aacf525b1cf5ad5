/*
 * Turns a character's animation layers into node matrices once a step. buildPose starts from the
 * bind pose, lays each layer's snapshot and tracks over it in order and writes parent-relative
 * matrices; composeWorld then multiplies these down the hierarchy in place and lets attached
 * procedural animations adjust each node. The two must alternate, since composing twice would
 * apply the parents twice. The pose arrays are shared scratch, so what they hold is good until the
 * next use.
 */
#include "character/ChXFormTreeInst.h"

#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChMoverTransformLerp.h"
#include "character/ChProcAnim.h"
#include "character/ChTrackInst.h"
#include "character/CharacterBase.h"
#include "graphics/NodeTree.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Serves two tests: a weight within 0.001 of 1 is taken as full and skips the blend, and a
// snapshot weight of 0.001 or less is taken as none.
constexpr float kNearOne = 0.001f;

// a's quaternion negated when it lies on the far side of b's.
void alignTo(QuatXForm& a, const QuatXForm& b)
{
    // A quaternion and its negative are the same rotation, but blending between opposite signs
    // would turn the long way round.
    if (a.rotation.dot(b.rotation) < 0.0f)
        a.rotation.negate();
}

// out = the blend from a to b at t; out may be a or b.
void blendInto(const QuatXForm& a, const QuatXForm& b, float t, QuatXForm& out)
{
    ChMoverTransformLerp lerp;
    lerp.set(a, b);
    lerp.evaluate(t, out);
}

} // namespace

ChXFormTreeInst::~ChXFormTreeInst()
{
    // Named with its class because a virtual call in a destructor cannot reach a derived override
    // anyway.
    ChXFormTreeInst::releaseTree();
}

void ChXFormTreeInst::releaseTree()
{
    XFormTreeInstBase::releaseTree();
    // The base class lets go of the matrices before their storage is freed, so it is not left with
    // a dangling pointer.
    setMatrixArray(nullptr, 0);
    matrixStore_.reset();
    attachments_.reset();
    pose_.reset();
    temp_.reset();
    mirrored_.reset();
    bitmap_.reset();
    scratchCount_ = 0;
}

bool ChXFormTreeInst::init(CharacterBase& character)
{
    releaseTree();
    character_ = &character;
    // Just the address is kept. The character gives the layers their definitions after this call,
    // so no pose may be built from them here.
    layers_ = character.getLayers();
    const ChData* data = character.getData();
    layerCount_ = data ? int(data->getLayers().size()) : 0;
    const NodeTree* tree = data ? data->getNodeTree() : nullptr;
    if (!tree)
        return false;
    const int n = tree->getNodeCount();
    const size_t slots = size_t(n > 0 ? n : 1);
    // The poses cover whichever is larger, the tree's nodes or the data's bones: 40 nodes and 45
    // bones give 45 poses but 40 matrices.
    const int poses = std::max(n, int(data->getBoneCount()));
    const size_t poseSlots = size_t(poses > 0 ? poses : 1);
    const size_t words = size_t(std::max(data->getMirrorTable().getBitmapWords(), 1));
    matrixStore_.reset(new (std::nothrow) XForm3[slots]);
    // Node i owns slots 2i and 2i + 1. The trailing parentheses null them all, and null is what
    // marks a slot as empty.
    attachments_.reset(new (std::nothrow) ChProcAnim*[2 * slots]());
    pose_.reset(new (std::nothrow) QuatXForm[poseSlots]);
    temp_.reset(new (std::nothrow) QuatXForm[poseSlots]);
    mirrored_.reset(new (std::nothrow) QuatXForm[poseSlots]);
    bitmap_.reset(new (std::nothrow) uint32_t[words]());
    // The allocations report failure as null instead of throwing, so one missing array undoes the
    // rest.
    if (!matrixStore_ || !attachments_ || !pose_ || !temp_ || !mirrored_ || !bitmap_) {
        releaseTree();
        return false;
    }
    for (int i = 0; i < n; ++i)
        matrixStore_[size_t(i)].setIdentity();
    setMatrixArray(matrixStore_.get(), n);
    // The tree is shared read-only data; binding only holds a reference to it.
    if (!bindTree(const_cast<NodeTree&>(*tree)))
        return false;
    // Must be set before the next two calls, which fill this many poses.
    scratchCount_ = poses;
    writeBindPose(pose_.get());
    writeBindPose(temp_.get());
    return true;
}

void ChXFormTreeInst::writeBindPose(QuatXForm* poses) const
{
    const NodeTree* tree = getTree();
    const int n = tree ? getNodeCount() : 0;
    for (int i = 0; i < scratchCount_; ++i) {
        poses[i] = QuatXForm();
        if (i < n) {
            const NodeTreeNode* node = tree->getNode(i);
            poses[i].rotation = node->bindRotation;
            poses[i].position = node->bindPosition;
            poses[i].position.w = 0.0f;
        }
    }
}

// Works on the pose left by the layers below. The snapshot goes first, then the tracks from oldest
// to newest, so each covers what came before in proportion to its weight: a track at 1 followed by
// one at 0.25 leaves 75% and 25%.
void ChXFormTreeInst::blendLayer(ChAnimLayer& layer, QuatXForm& root)
{
    const float f = layer.getWeight().value;
    if (f <= 0.0f)
        return;
    QuatXForm* const P = pose_.get();
    QuatXForm* const T = temp_.get();
    const int16_t* const bones = layer.getActiveBones();
    const int count = layer.getActiveBoneCount();

    // The snapshot of the layer's last recycled track.
    const float g = f * layer.getSnapshotWeight().value;
    const int16_t* map = layer.getSnapshotMap();
    const QuatXForm* snapshot = layer.getSnapshot();
    if (map && snapshot && (std::fabs(g - 1.0f) < kNearOne || g > kNearOne)) {
        const bool whole = std::fabs(g - 1.0f) < kNearOne;
        for (int i = 0; i < count; ++i) {
            const int b = bones[i];
            // The map is indexed by bone and gives the place in the snapshot. A negative entry
            // means the snapshot lacks the bone, which then keeps the pose below.
            const int entry = map[b];
            if (entry < 0)
                continue;
            if (whole) {
                P[b] = snapshot[entry];
            } else {
                alignTo(P[b], snapshot[entry]);
                blendInto(P[b], snapshot[entry], g, P[b]);
            }
        }
    }

    const bool withRoot = layer.hasBone(0);
    for (ChTrackInst* track = layer.getOldestTrack(); track; track = track->getNewer()) {
        const float w = f * track->getWeight().value;
        const ChAction* action = track->getAction();
        if (w <= 0.0f || !action)
            continue;
        // The first span lists bone numbers, the second is indexed by bone number. Both are
        // needed, or the track's weight alone counts.
        const std::span<const int16_t> weighted = action->weightedBones;
        const std::span<const float> boneWeights = action->boneWeights;
        const bool hasWeights = !weighted.empty() && !boneWeights.empty();
        if (std::fabs(w - 1.0f) < kNearOne) {
            // Straight into the pose; bones the action weights below 1 blend back toward
            // the pose below by their weight.
            if (hasWeights)
                for (const int16_t b : weighted)
                    if (boneWeights[size_t(b)] < 1.0f)
                        T[b] = P[b];
            // Sampling overwrites P, which is why T had to save the weighted bones first. A bone
            // weighted 0.3 ends as 0.3 of the track over 0.7 of the pose below.
            track->sample(root, P);
            if (hasWeights)
                for (const int16_t b : weighted) {
                    const float x = boneWeights[size_t(b)];
                    if (x < 1.0f) {
                        alignTo(T[b], P[b]);
                        blendInto(T[b], P[b], x, P[b]);
                    }
                }
        } else {
            // T starts as P, so a mirrored exchange with a bone the track does not pose
            // reads the pose below rather than stale data.
            std::copy(P, P + scratchCount_, T);
            // Kept apart from the root so far, so that a partial track is blended in by its weight
            // instead of replacing it.
            QuatXForm trackRoot;
            track->sample(trackRoot, T);
            for (int i = 0; i < count; ++i) {
                const int b = bones[i];
                // Track weight 0.5 and bone weight 0.4 blend the bone by 0.2.
                const float t = hasWeights ? w * boneWeights[size_t(b)] : w;
                alignTo(T[b], P[b]);
                blendInto(P[b], T[b], t, P[b]);
            }
            if (withRoot)
                blendInto(root, trackRoot, w, root);
        }
    }
}

void ChXFormTreeInst::buildPose(XForm3* rootMotion)
{
    QuatXForm root;
    if (pose_) {
        // Starting from the bind pose each time keeps bones that no layer touches from holding on
        // to an old pose.
        writeBindPose(pose_.get());
        for (int l = 0; l < layerCount_ && layers_; ++l)
            blendLayer(layers_[l], root);
    }
    const int n = getTree() ? getNodeCount() : 0;
    for (int i = 0; i < n; ++i) {
        const QuatXForm& p = pose_[size_t(i)];
        p.rotation.toXForm3(matrices_[i]);
        matrices_[i].row[3] = p.position;
    }
    if (rootMotion) {
        root.rotation.toXForm3(*rootMotion);
        rootMotion->row[3] = root.position;
    }
}

// Each parent must come before its children in the node order, because its matrix has to be
// composed already when a child multiplies by it. Procedural animations change a node before its
// children are reached, so the change carries down the chain.
void ChXFormTreeInst::composeWorld()
{
    const NodeTree* tree = getTree();
    const int n = tree ? getNodeCount() : 0;
    for (int i = 0; i < n; ++i) {
        const int parent = tree->getParent(i);
        if (parent >= 0) {
            mulXForm3(matrices_[i], matrices_[parent], matrices_[i]);
            matrices_[i].orthonormalizeXYZ();
        }
        if (!attachments_)
            continue;
        for (int slot = 0; slot < 2; ++slot) {
            ChProcAnim* anim = attachments_[2 * size_t(i) + size_t(slot)];
            // An empty first slot means an empty second one: attaching fills slot 0 first, and
            // detaching moves slot 1 down.
            if (!anim)
                break;
            anim->apply(i, matrices_[i]);
        }
    }
}

void ChXFormTreeInst::update(XForm3* rootMotion)
{
    buildPose(rootMotion);
    composeWorld();
}

void ChXFormTreeInst::attachProcAnim(ChProcAnim* anim)
{
    const int n = getNodeCount();
    for (int16_t bone : anim->getBones()) {
        if (!attachments_ || bone < 0 || bone >= n)
            continue;
        ChProcAnim** slot = &attachments_[2 * size_t(bone)];
        // A bone listed twice gets the animation once.
        if (slot[0] == anim || slot[1] == anim)
            continue;
        if (!slot[0])
            slot[0] = anim;
        else if (!slot[1])
            slot[1] = anim;
    }
}

void ChXFormTreeInst::detachProcAnim(ChProcAnim* anim)
{
    const int n = getNodeCount();
    for (int16_t bone : anim->getBones()) {
        if (!attachments_ || bone < 0 || bone >= n)
            continue;
        ChProcAnim** slot = &attachments_[2 * size_t(bone)];
        if (slot[0] == anim) {
            // Moving the second animation up keeps the pair without a gap, which composeWorld
            // relies on when it stops at the first empty slot.
            slot[0] = slot[1];
            slot[1] = nullptr;
        } else if (slot[1] == anim) {
            slot[1] = nullptr;
        }
    }
}

ChProcAnim* ChXFormTreeInst::getAttachment(int node, int slot) const
{
    if (!attachments_ || node < 0 || node >= getNodeCount() || slot < 0 || slot > 1)
        return nullptr;
    return attachments_[2 * size_t(node) + size_t(slot)];
}
