/*
 * Builds an animation of the kind its image names and supplies the sampling shared by the kinds,
 * which rests on their per-node virtual calls. create makes the object and binds it to a tree; the
 * first bind decodes the image and fixes the node count that later calls check against. Model
 * sampling multiplies local transforms up the parent chain. Subset and list sampling need their
 * init call first, which writes the node numbers into the caller's block.
 */
#include "graphics/NodeTreeAnim.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/KeyInterpAnimTempl.h"
#include "graphics/NodeTree.h"
#include "graphics/PositionCurve.h"
#include "graphics/RawAnim.h"

#include <cmath>
#include <cstdio>

#include <memory>

NodeTreeAnim* NodeTreeAnim::create(ResourceImage image, NodeTree& tree)
{
    uint32_t kind = 0;
    if (!image.contains(0, kCommonSize) || !image.read(kKindField, kind))
        return nullptr;
    std::unique_ptr<NodeTreeAnim> anim;
    switch (kind) {
    case kRaw:
        anim.reset(new RawAnim(std::move(image)));
        break;
    case kKeyed15:
        anim.reset(new KeyInterpAnimTempl<0>(std::move(image)));
        break;
    case kKeyed31:
        anim.reset(new KeyInterpAnimTempl<1>(std::move(image)));
        break;
    default:
        return nullptr;
    }
    if (!anim->bindNodeTree(tree))
        return nullptr;
    return anim.release();
}

ResourceType* NodeTreeAnim::getType() const
{
    return &gRTNodeTreeAnim;
}

const NodeTree* NodeTreeAnim::getNodeTree() const
{
    return static_cast<const NodeTree*>(tree_.get());
}

float NodeTreeAnim::getLength() const
{
    float length = 0.0f;
    // isfinite is needed beside the sign test because NaN and positive infinity would both pass
    // length <= 0.
    if (!image_.read(kLengthField, length) || !std::isfinite(length) || length <= 0.0f)
        return 0.0f;
    return length;
}

const NodeTree& NodeTreeAnim::tree() const
{
    return *static_cast<const NodeTree*>(tree_.get());
}

bool NodeTreeAnim::bindNodeTree(NodeTree& tree)
{
    if (!decoded_) {
        // While decode runs, nodeCount_ is still 0 and tree_ is not set, so a kind must work from
        // the tree passed in; isNode would reject every node here.
        if (!decode(tree))
            return false;
        decoded_ = true;
        nodeCount_ = tree.getNodeCount();
    } else if (tree.getNodeCount() != nodeCount_) {
        return false;  // the flags and channels were checked against the first tree's nodes
    }
    tree_.set(&tree);
    return true;
}

const Quat& NodeTreeAnim::bindRotation(int node) const
{
    return tree().getNode(node)->bindRotation;
}

const Point3& NodeTreeAnim::bindPosition(int node) const
{
    return tree().getNode(node)->bindPosition;
}

void NodeTreeAnim::getChannelMasks(uint32_t* masks) const
{
    for (int node = 0; node < nodeCount_; ++node)
        masks[node] = getChannelMask(node);
}

void NodeTreeAnim::getBoneLengths(float* lengths) const
{
    for (int node = 0; node < nodeCount_; ++node)
        lengths[node] = getBoneLength(node);
}

// Parents come before their children, so every walk up ends.
void NodeTreeAnim::sampleModelMatrix(int node, XForm3& out, float t) const
{
    if (!isNode(node))
        return;
    sampleNodeMatrix(node, out, t);
    XForm3 parentMatrix;
    int parent = tree().getParent(node);
    // The parent goes on the right: for the chain 5, 2, 0 out becomes M5 x M2, and the loop stops
    // with parent 0. out is operand and result at once, so mulXForm3 has to allow that.
    for (; parent > 0; parent = tree().getParent(parent)) {
        sampleNodeMatrix(parent, parentMatrix, t);
        mulXForm3(out, parentMatrix, out);
    }
    // Both low bits are required: mask 7 lets node 0 in, mask 5 (no position) does not. For node 0
    // itself parent is -1 here, so its matrix is not applied twice.
    if (parent == 0 && (getChannelMask(0) & 3) == 3) {
        sampleNodeMatrix(0, parentMatrix, t);
        mulXForm3(out, parentMatrix, out);
    }
}

// The same walk as sampleModelMatrix, on quaternion poses; a change to the rule for node 0 must be
// made in both or their results part.
void NodeTreeAnim::sampleModelPose(int node, QuatXForm& out, float t) const
{
    if (!isNode(node))
        return;
    sampleNodePose(node, out, t);
    QuatXForm parentPose;
    int parent = tree().getParent(node);
    for (; parent > 0; parent = tree().getParent(parent)) {
        sampleNodePose(parent, parentPose, t);
        QuatXForm::composeWithParent(out, parentPose, out);
    }
    if (parent == 0 && (getChannelMask(0) & 3) == 3) {
        sampleNodePose(0, parentPose, t);
        QuatXForm::composeWithParent(out, parentPose, out);
    }
}

uint32_t NodeTreeAnim::getCacheSize() const
{
    return 4 * uint32_t(nodeCount_) + 4;
}

// Nothing to prepare: samplePoses and sampleMatrices visit every node and ignore the block.
void NodeTreeAnim::initCache(void*) const {}

void NodeTreeAnim::samplePoses(QuatXForm* out, float t, void*) const
{
    for (int node = 0; node < nodeCount_; ++node)
        sampleNodePose(node, out[node], t);
}

void NodeTreeAnim::sampleMatrices(XForm3* out, float t, void*) const
{
    for (int node = 0; node < nodeCount_; ++node)
        sampleNodeMatrix(node, out[node], t);
}

uint32_t NodeTreeAnim::getSubsetCacheSize(int count, const uint32_t*) const
{
    // An upper bound that ignores the mask: one word per node asked for plus the count word, so
    // count 10 gives 44 bytes. A negative count is taken as 0, as it would otherwise wrap to a
    // huge unsigned size.
    return 4 * uint32_t(count < 0 ? 0 : count) + 4;
}

uint32_t NodeTreeAnim::getListCacheSize(int count, const uint32_t*) const
{
    return 4 * uint32_t(count < 0 ? 0 : count) + 4;
}

void NodeTreeAnim::initSubsetCache(void* cache, int count, const uint32_t* mask) const
{
    auto* words = static_cast<uint32_t*>(cache);
    uint32_t n = 0;
    // Node numbers start at word 1, and word 0 gets the count once it is known: mask 0xB with
    // count 4 gives {3, 0, 1, 3}.
    forSubsetNodes(count, mask, [&](int node) { words[1 + n++] = uint32_t(node); });
    words[0] = n;
}

void NodeTreeAnim::initListCache(void* cache, int count, const uint32_t* nodes) const
{
    auto* words = static_cast<uint32_t*>(cache);
    uint32_t n = 0;
    // Only strictly rising numbers are kept, so on a tree of 8 nodes the list 2, 5, 3, 5, 7 is
    // stored as {3, 2, 5, 7}.
    forListNodes(count, nodes, [&](int node) { words[1 + n++] = uint32_t(node); });
    words[0] = n;
}

// A block made for another animation holds at most that many nodes; the per-node calls
// check each node.
void NodeTreeAnim::sampleSubsetPoses(QuatXForm* out, float t, void* cache) const
{
    const auto* words = static_cast<const uint32_t*>(cache);
    const uint32_t n = words[0] < uint32_t(nodeCount_) ? words[0] : uint32_t(nodeCount_);
    for (uint32_t i = 0; i < n; ++i) {
        // A word too large for int turns negative and fails isNode. out is indexed by node number,
        // not by place in the block, so it needs room up to the highest node stored.
        if (isNode(int(words[1 + i])))
            sampleNodePose(int(words[1 + i]), out[words[1 + i]], t);
    }
}

void NodeTreeAnim::sampleSubsetMatrices(XForm3* out, float t, void* cache) const
{
    const auto* words = static_cast<const uint32_t*>(cache);
    const uint32_t n = words[0] < uint32_t(nodeCount_) ? words[0] : uint32_t(nodeCount_);
    for (uint32_t i = 0; i < n; ++i) {
        if (isNode(int(words[1 + i])))
            sampleNodeMatrix(int(words[1 + i]), out[words[1 + i]], t);
    }
}

std::unique_ptr<PositionCurve> NodeTreeAnim::buildPositionCurve(int) const
{
    std::fprintf(stderr, "NodeTreeAnim::buildPositionCurve: this kind of animation has no position curve\n");
    return nullptr;
}

const NodeTreeAnim* asNodeTreeAnim(const ResourceRef& ref)
{
    ResourceBase* resource = ref.get();
    // The type is compared first because static_cast checks nothing at run time.
    return resource && resource->getType() == &gRTNodeTreeAnim ? static_cast<const NodeTreeAnim*>(resource)
                                                                 : nullptr;
}
