/*
 * Turns animation channels into one composed matrix per tree node. Binding sizes the arrays and
 * leaves the bind pose in the matrices. From then on update, when the dirty flag is set, samples
 * the first channel as a full pose, blends the later ones over it in list order, mirrors if asked,
 * and multiplies the local matrices down the hierarchy. The instance owns its channels, heap
 * objects in a doubly linked list. Parents need lower indices than their children, since the
 * matrices are finished in one forward pass.
 */
#include "graphics/XFormTreeInst.h"

#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"

#include <algorithm>
#include <cmath>

const NodeTree* XFormTreeInstBase::getTree() const
{
    return static_cast<const NodeTree*>(tree_.get());
}

int XFormTreeInstBase::getNodeCount() const
{
    const NodeTree* tree = getTree();
    return tree ? tree->getNodeCount() : 0;
}

void XFormTreeInstBase::releaseTree()
{
    tree_.release();
}

bool XFormTreeInstBase::bindTree(NodeTree& tree)
{
    const int n = tree.getNodeCount();
    if (!matrices_ || matrixCount_ < n)
        return false;
    tree_.set(&tree);
    for (int i = 0; i < n; ++i) {
        const NodeTreeNode* node = tree.getNode(i);
        node->bindRotation.toXForm3(matrices_[i]);
        matrices_[i].row[3] = node->bindPosition;
        matrices_[i].row[3].w = 0.0f;
    }
    composeWorld();
    return true;
}

// Works in place: an entry goes in local and comes out composed, its parent being final already. A
// second call would apply the parents again, so the matrices must be local before each call.
void XFormTreeInstBase::composeWorld()
{
    const NodeTree* tree = getTree();
    if (!tree)
        return;
    for (int i = 1; i < tree->getNodeCount(); ++i) {
        const int parent = tree->getParent(i);
        if (parent >= 0)
            mulXForm3(matrices_[i], matrices_[parent], matrices_[i]);
    }
}

const NodeTreeAnim* AnimChannel::getAnim() const
{
    return static_cast<const NodeTreeAnim*>(anim.get());
}

CharXFormTreeInst::~CharXFormTreeInst()
{
    clearChannels();
}

void CharXFormTreeInst::releaseTree()
{
    // The base pointer is cleared before the store behind it is freed, so getNodeMatrices returns
    // null rather than a dangling address.
    setMatrixArray(nullptr, 0);
    matrixStore_.reset();
    XFormTreeInstBase::releaseTree();
    overrides_.reset();
    pose_.reset();
    local_.reset();
    clearChannels();
}

bool CharXFormTreeInst::bindTree(NodeTree& tree)
{
    const int n = tree.getNodeCount();
    // The base writes the bind pose through matrices_, so the storage must exist before its
    // bindTree runs. Channels survive a rebind and are then sampled with the new tree's node
    // indices.
    matrixStore_ = std::make_unique<XForm3[]>(size_t(n));
    setMatrixArray(matrixStore_.get(), n);
    if (!XFormTreeInstBase::bindTree(tree))
        return false;
    dirty_ = true;
    overrides_ = std::make_unique<NodeOverride[]>(size_t(n));
    pose_ = std::make_unique<QuatXForm[]>(size_t(n));
    local_ = std::make_unique<XForm3[]>(size_t(n));
    return true;
}

// Root motion: node 0's travel at phases 0 and 1 of the animation.
AnimChannel* CharXFormTreeInst::makeChannel(NodeTreeAnim& anim, bool startAtOrigin)
{
    auto* channel = new AnimChannel;
    channel->anim.set(&anim);
    // Mask bit 1 marks a position track, bit 0 a rotation track. With startAtOrigin, node 0 going
    // from x = 2 to x = 5 gives startOffsetX -2 and loopDeltaX 3. Without a position track all
    // four values stay zero.
    if (anim.getChannelMask(0) & 2) {
        Point3 p0, p1;
        anim.samplePosition(0, p0, 0.0f);
        anim.samplePosition(0, p1, 1.0f);
        if (startAtOrigin) {
            channel->startOffsetX = -p0.x;
            channel->startOffsetY = -p0.y;
        }
        channel->loopDeltaX = p1.x + channel->startOffsetX;
        channel->loopDeltaY = p1.y + channel->startOffsetY;
    }
    dirty_ = true;
    return channel;
}

// Null `after` links at the head.
void CharXFormTreeInst::linkAfter(AnimChannel* channel, AnimChannel* after)
{
    channel->previous = after;
    channel->next = after ? after->next : first_;
    if (channel->next)
        channel->next->previous = channel;
    else
        last_ = channel;
    if (after)
        after->next = channel;
    else
        first_ = channel;
}

// At the head the new channel becomes the base layer, which evaluate samples at full strength
// whatever its weight.
AnimChannel* CharXFormTreeInst::addChannel(NodeTreeAnim& anim, bool startAtOrigin)
{
    AnimChannel* channel = makeChannel(anim, startAtOrigin);
    linkAfter(channel, nullptr);
    return channel;
}

AnimChannel* CharXFormTreeInst::insertChannelAfter(NodeTreeAnim& anim, AnimChannel* after, bool startAtOrigin)
{
    AnimChannel* channel = makeChannel(anim, startAtOrigin);
    if (after) {
        channel->priority = after->priority;
        linkAfter(channel, after);
    } else {
        linkAfter(channel, last_);
    }
    return channel;
}

AnimChannel* CharXFormTreeInst::addChannelByPriority(NodeTreeAnim& anim, int32_t priority, bool startAtOrigin)
{
    AnimChannel* after = nullptr;
    // Stops at the first higher priority: adding 5 to 0, 5, 10 links between 5 and 10, so the
    // newcomer blends over its equal.
    for (AnimChannel* c = first_; c && c->priority <= priority; c = c->next)
        after = c;
    AnimChannel* channel = makeChannel(anim, startAtOrigin);
    channel->priority = priority;
    linkAfter(channel, after);
    return channel;
}

// The channel must be in this instance's list, because a missing neighbour means first_ or last_
// is rewritten. It is deleted, so the caller's pointer is dead afterwards.
void CharXFormTreeInst::removeChannel(AnimChannel* channel)
{
    if (!channel)
        return;
    (channel->previous ? channel->previous->next : first_) = channel->next;
    (channel->next ? channel->next->previous : last_) = channel->previous;
    delete channel;
    dirty_ = true;
}

void CharXFormTreeInst::clearChannels()
{
    while (first_) {
        AnimChannel* next = first_->next;
        delete first_;
        first_ = next;
    }
    last_ = nullptr;
}

// floor rounds negative times down too: 2.25 gives loops 2 and phase 0.25, -0.25 gives loops -1
// and phase 0.75.
void CharXFormTreeInst::setChannelPhase(AnimChannel* channel, float t)
{
    const float loops = std::floor(t);
    channel->loops = loops;
    channel->phase = t - loops;
    dirty_ = true;
}

void CharXFormTreeInst::setChannelWeight(AnimChannel* channel, float w)
{
    channel->weight = std::clamp(w, 0.0f, 1.0f);
    dirty_ = true;
}

void CharXFormTreeInst::update()
{
    // The flag stays set while there is no channel or no pose array, so the work is done once both
    // exist. Writing to an override, mirror or positionsEnabled does not set it; the owner calls
    // setDirty.
    if (!dirty_ || !first_ || !pose_)
        return;
    evaluate();
    dirty_ = false;
}

namespace {

// Adds the travel of completed loops. For a track from 2 to 5 with offset -2 and delta 3, loop 0
// ends at 5 - 2 = 3 and loop 1 starts at 2 + 3 - 2 = 3, so node 0 does not jump at the wrap.
void addRootMotion(const AnimChannel& channel, Point3& position)
{
    position.x += channel.loopDeltaX * channel.loops + channel.startOffsetX;
    position.y += channel.loopDeltaY * channel.loops + channel.startOffsetY;
}

} // namespace

// Blends over what earlier layers left in pose_, so list order matters; a node without a track
// keeps that pose. For a node other than 0, base position 0, then 8 and 10 at weight 0.5 each,
// gives 4, then 7.
void CharXFormTreeInst::blendLayer(const AnimChannel& channel)
{
    const NodeTreeAnim& anim = *channel.getAnim();
    const int n = getNodeCount();
    const float w = channel.weight;
    for (int i = 0; i < n; ++i) {
        const uint32_t mask = anim.getChannelMask(i);
        if (mask & 1) {
            Quat r;
            anim.sampleRotation(i, r, channel.phase);
            if (w >= 0.999f) {
                pose_[i].rotation = r;
            } else {
                // q and -q are the same rotation; flipping the sign on a negative dot product
                // makes the slerp take the shorter arc.
                if (pose_[i].rotation.dot(r) < 0.0f)
                    r.negate();
                QuatSlerp slerp;
                slerp.setFast(pose_[i].rotation, r);
                pose_[i].rotation = slerp.evaluate(w);
            }
        }
        if ((mask & 2) && positionsEnabled) {
            Point3 p;
            anim.samplePosition(i, p, channel.phase);
            pose_[i].position = w >= 0.999f ? p : pose_[i].position + (p - pose_[i].position) * w;
        }
    }
    if (positionsEnabled && (anim.getChannelMask(0) & 2)) {
        Point3 p;
        anim.samplePosition(0, p, channel.phase);
        addRootMotion(channel, p);
        pose_[0].position = w >= 0.999f ? p : pose_[0].position + (p - pose_[0].position) * w;
    }
}

void CharXFormTreeInst::evaluate()
{
    const NodeTree& tree = *getTree();
    const int n = tree.getNodeCount();
    const AnimChannel& base = *first_;
    const NodeTreeAnim& anim = *base.getAnim();
    // The base layer writes every node, so nothing of the last evaluation survives: a missing
    // rotation track gives a default Quat, a missing position track the bind position.
    for (int i = 0; i < n; ++i) {
        const uint32_t mask = anim.getChannelMask(i);
        if (mask & 1)
            anim.sampleRotation(i, pose_[i].rotation, base.phase);
        else
            pose_[i].rotation = Quat();
        if (positionsEnabled && (mask & 2))
            anim.samplePosition(i, pose_[i].position, base.phase);
        else
            pose_[i].position = tree.getNode(i)->bindPosition;
        pose_[i].position.w = 0.0f;
    }
    if (n > 0)
        addRootMotion(base, pose_[0].position);
    for (const AnimChannel* c = base.next; c; c = c->next) {
        if (c->weight > 0.001f)
            blendLayer(*c);
    }
    // Mirroring comes before the overrides, which therefore act on the mirrored pose and are not
    // mirrored themselves.
    if (mirror)
        mirrorPose(tree, pose_.get());
    for (int i = 0; i < n; ++i) {
        pose_[i].rotation.toXForm3(local_[i]);
        local_[i].row[3] = pose_[i].position;
        local_[i].row[3].w = 0.0f;
        if (overrides_[i].active)
            mulXForm3(local_[i], overrides_[i].matrix, local_[i]);
    }
    if (n > 0)
        matrices_[0] = local_[0];
    for (int i = 1; i < n; ++i) {
        const int parent = tree.getParent(i);
        if (parent < 0) {
            matrices_[i] = local_[i];
        } else {
            mulXForm3(local_[i], matrices_[parent], matrices_[i]);
            // Keeps rounding errors in the axes from growing from parent to child.
            matrices_[i].orthonormalizeXYZ();
        }
    }
}

namespace {

// Reflection in the plane z = 0: position (1, 2, 3) becomes (1, 2, -3), and the rotation axis
// flips in x and y only.
void mirrorRegular(QuatXForm& p)
{
    p.rotation.x = -p.rotation.x;
    p.rotation.y = -p.rotation.y;
    p.position.z = -p.position.z;
}

} // namespace

// The tree's mirror table: pairs swap sides, the other nodes mirror in place; the first two
// of those are the root-side nodes, whose frames lie across the mirror plane. Their maps
// are exact component permutations, so mirroring twice restores the pose.
void CharXFormTreeInst::mirrorPose(const NodeTree& tree, QuatXForm* pose)
{
    if (!tree.hasMirrorTable())
        return;
    const uint16_t* table = tree.getMirrorTable();
    for (int k = 0; k < tree.getMirrorPairCount(); ++k) {
        QuatXForm& a = pose[table[2 * k]];
        QuatXForm& b = pose[table[2 * k + 1]];
        std::swap(a, b);
        mirrorRegular(a);
        mirrorRegular(b);
    }
    const uint16_t* singles = tree.getMirrorSingles();
    const int count = tree.getMirrorSingleCount();
    for (int k = 2; k < count; ++k)
        mirrorRegular(pose[singles[k]]);
    if (count > 0) {
        QuatXForm& p = pose[singles[0]];
        // In the order x, y, z, w, (1, 2, 3, 4) becomes (-2, -1, 4, 3), and a second mirroring
        // gives (1, 2, 3, 4) back.
        const Quat q = p.rotation;
        p.rotation = Quat(-q.y, -q.x, q.w, q.z);
        p.position.x = -p.position.x;
    }
    if (count > 1) {
        QuatXForm& p = pose[singles[1]];
        const Quat q = p.rotation;
        p.rotation = Quat(-q.w, q.z, q.y, -q.x);
        p.position.y = -p.position.y;
    }
}
