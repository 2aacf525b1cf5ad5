// An animation of a node tree ("NodeTreeAnim", version 4100): for any phase t in [0, 1] it
// gives each node a rotation and a position relative to its parent.
//
// The image's common part (little-endian; offsets from the image's first byte):
//   0x00 32 bytes reserved for the resource header
//   0x20 reserved
//   0x24 kind: 1 per-segment samples (RawAnim), 2 keys with 15-bit times, 3 keys with
//        31-bit times (KeyInterpAnimTempl)
//   0x28 length in seconds (float; a value not finite or not above 0: none)
//   0x2C resource id of the animated NodeTree
//   0x30 12 bytes reserved (the reference to the tree is held by the object)
//   0x3C the kind's own part (RawAnim.h, KeyInterpAnimTempl.h)
//
// Node indices come from data (a camera definition names its node, for one): every
// per-node operation given a node outside the tree leaves its output untouched and
// answers mask 0 and bone length 0.
#pragma once

#include "Framework/Quat.h"
#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"

#include <cstdint>
#include <memory>

class NodeTree;
class PositionCurve;

class NodeTreeAnim : public ResourceBase {
public:
    static constexpr uint32_t kVersion = 4100;
    static constexpr uint32_t kKindField = 0x24;
    static constexpr uint32_t kLengthField = 0x28;
    static constexpr uint32_t kTreeIdField = 0x2C;
    static constexpr uint32_t kCommonSize = 0x3C;
    enum Kind : uint32_t { kRaw = 1, kKeyed15 = 2, kKeyed31 = 3 };

    // The animation of the kind the image names, bound to `tree`, or null when the kind is
    // unknown or the image is bad for that tree.
    static NodeTreeAnim* create(ResourceImage image, NodeTree& tree);

    ResourceType* getType() const override;

    const NodeTree* getNodeTree() const;
    // The animation's length in seconds, or 0 when the image gives none.
    float getLength() const;
    // The tree's node count; 0 without a tree.
    int getNodeCount() const { return nodeCount_; }
    bool isNode(int node) const { return node >= 0 && node < nodeCount_; }

    // A node's local transform at phase t.
    virtual void sampleNodePose(int node, QuatXForm& out, float t) const = 0;
    // The same as a matrix: the rotation as the 3x3 part, the position as row 3.
    virtual void sampleNodeMatrix(int node, XForm3& out, float t) const = 0;
    virtual void sampleRotation(int node, Quat& out, float t) const = 0;
    // The fourth float of the position is 0.
    virtual void samplePosition(int node, Point3& out, float t) const = 0;
    // The 4-bit channel flags: 1 the rotation is defined, 2 the position is defined, 4 the
    // defined rotation is the bind rotation, 8 the defined position is the bind position.
    virtual uint32_t getChannelMask(int node) const = 0;
    // One word for each of the tree's nodes.
    virtual void getChannelMasks(uint32_t* masks) const;
    virtual float getBoneLength(int node) const = 0;
    // One float for each of the tree's nodes.
    virtual void getBoneLengths(float* lengths) const;
    // The node's transform in the frame of the tree's top: its own, then each ancestor's
    // above node 0; node 0's only when the animation defines both its rotation and its
    // position (node 0 itself always gives its own).
    virtual void sampleModelPose(int node, QuatXForm& out, float t) const;
    virtual void sampleModelMatrix(int node, XForm3& out, float t) const;

    // Sampling caches: ask the size, allocate a block of it (4-aligned), init it once for
    // this animation and node set, then sample through it every frame. The block is the
    // caller's and must not outlive the animation. Node masks hold node i in word i / 32 at
    // bit i mod 32; counts, masks and lists are clipped to the tree's nodes, and list nodes
    // out of ascending order are left out. Outputs are indexed by node; nodes a call does
    // not cover keep what they held.
    //
    // This base layout is {u32 count; u32 nodes}, sampled node by node.
    virtual uint32_t getCacheSize() const;
    virtual void initCache(void* cache) const;
    virtual void samplePoses(QuatXForm* out, float t, void* cache) const;
    virtual void sampleMatrices(XForm3* out, float t, void* cache) const;
    virtual uint32_t getSubsetCacheSize(int count, const uint32_t* mask) const;
    virtual uint32_t getListCacheSize(int count, const uint32_t* nodes) const;
    virtual void initSubsetCache(void* cache, int count, const uint32_t* mask) const;
    virtual void initListCache(void* cache, int count, const uint32_t* nodes) const;
    virtual void sampleSubsetPoses(QuatXForm* out, float t, void* cache) const;
    virtual void sampleSubsetMatrices(XForm3* out, float t, void* cache) const;

    // The path of a node's positions over the phase; null from a kind without one.
    virtual std::unique_ptr<PositionCurve> buildPositionCurve(int node) const;
    virtual bool isPositionAnimated(int node) const = 0;
    virtual bool isRotationAnimated(int node) const = 0;

    // Holds `tree`. The first bind checks the image against the tree and decodes the
    // kind's tables; a later bind only takes the new tree, which must have the same node
    // count (false, nothing changed, otherwise).
    virtual bool bindNodeTree(NodeTree& tree);

protected:
    explicit NodeTreeAnim(ResourceImage image) : image_(std::move(image)) {}
    // The kind's checking pass over the image, run once, against the tree first bound; it
    // keeps what it decodes in the object.
    virtual bool decode(const NodeTree& tree) = 0;
    // A bound node's bind values (the caller checks the node).
    const Quat& bindRotation(int node) const;
    const Point3& bindPosition(int node) const;
    // Calls visit(node) for each node a subset (mask over the first `count` nodes) or a list
    // covers, in ascending order, clipped to the tree.
    template <class Visit> void forSubsetNodes(int count, const uint32_t* mask, Visit visit) const;
    template <class Visit> void forListNodes(int count, const uint32_t* nodes, Visit visit) const;

    ResourceImage image_;

private:
    const NodeTree& tree() const;

    ResourceRef tree_;
    int nodeCount_ = 0;
    bool decoded_ = false;
};

template <class Visit>
void NodeTreeAnim::forSubsetNodes(int count, const uint32_t* mask, Visit visit) const
{
    const int end = count < nodeCount_ ? count : nodeCount_;
    for (int node = 0; node < end; ++node) {
        if (mask[node / 32] & (1u << (node % 32)))
            visit(node);
    }
}

template <class Visit>
void NodeTreeAnim::forListNodes(int count, const uint32_t* nodes, Visit visit) const
{
    int64_t last = -1;
    for (int i = 0; i < count; ++i) {
        if (int64_t(nodes[i]) > last && nodes[i] < uint32_t(nodeCount_)) {
            last = nodes[i];
            visit(int(nodes[i]));
        }
    }
}

// The animation a reference holds, or null when it holds none or something else.
const NodeTreeAnim* asNodeTreeAnim(const ResourceRef& ref);
