// Transform-tree instances: one object's per-node matrices for a NodeTree. The base holds
// the tree and the matrices and can put the tree in its bind pose; CharXFormTreeInst adds a
// prioritised list of animation channels, blended into a local pose, optionally mirrored,
// and composed down the hierarchy whenever something changed.
#pragma once

#include "Framework/Quat.h"
#include "Framework/ResourceBase.h"

#include <cstdint>
#include <memory>

class NodeTree;
class NodeTreeAnim;

class XFormTreeInstBase {
public:
    XFormTreeInstBase() = default;
    XFormTreeInstBase(const XFormTreeInstBase&) = delete;
    XFormTreeInstBase& operator=(const XFormTreeInstBase&) = delete;
    virtual ~XFormTreeInstBase() = default;

    virtual void releaseTree();
    // Holds `tree` and puts every node in its bind pose, composed. The matrix array (the
    // subclass's) must hold the tree's nodes: false, nothing changed, otherwise.
    virtual bool bindTree(NodeTree& tree);

    // World matrices from local ones in one pass: parents come before their children.
    void composeWorld();

    const NodeTree* getTree() const;
    // The bound tree's node count; 0 without a tree.
    int getNodeCount() const;
    const XForm3* getNodeMatrices() const { return matrices_; }
    XForm3* getNodeMatrices() { return matrices_; }

protected:
    // The subclass's matrix storage, set before binding.
    void setMatrixArray(XForm3* matrices, int count)
    {
        matrices_ = matrices;
        matrixCount_ = count;
    }

    ResourceRef tree_;
    XForm3* matrices_ = nullptr;
    int matrixCount_ = 0;
};

// A per-node override: when active, the node's local matrix is multiplied by it.
struct NodeOverride {
    uint8_t active = 0;
    XForm3 matrix;
};

// One animation layer of a CharXFormTreeInst.
struct AnimChannel {
    AnimChannel* next = nullptr;
    AnimChannel* previous = nullptr;
    ResourceRef anim;
    float loops = 0.0f;   // whole loops of the last phase set
    float weight = 1.0f;
    float phase = 0.0f;   // within the loop, [0, 1)
    int32_t priority = 0;
    float loopDeltaX = 0.0f;  // node 0's travel over one loop
    float loopDeltaY = 0.0f;
    float startOffsetX = 0.0f;
    float startOffsetY = 0.0f;

    const NodeTreeAnim* getAnim() const;
};

class CharXFormTreeInst final : public XFormTreeInstBase {
public:
    CharXFormTreeInst() = default;
    ~CharXFormTreeInst() override;

    // Frees the arrays, releases the tree and removes every channel.
    void releaseTree() override;
    // Fresh matrices, overrides (none active) and pose scratch for the tree's nodes.
    bool bindTree(NodeTree& tree) override;

    // A new channel at the head (priority 0, weight 1, phase 0). startAtOrigin moves the
    // animation's node 0 to start at x = y = 0.
    AnimChannel* addChannel(NodeTreeAnim& anim, bool startAtOrigin);
    // After `after` with its priority; null appends at the tail.
    AnimChannel* insertChannelAfter(NodeTreeAnim& anim, AnimChannel* after, bool startAtOrigin);
    // After the last channel of the leading run of priorities up to `priority`, so equal
    // priorities keep their insertion order.
    AnimChannel* addChannelByPriority(NodeTreeAnim& anim, int32_t priority, bool startAtOrigin);
    void removeChannel(AnimChannel* channel);
    void clearChannels();
    // loops = floor(t), phase = the rest.
    void setChannelPhase(AnimChannel* channel, float t);
    // Clamped to [0, 1].
    void setChannelWeight(AnimChannel* channel, float w);
    // Evaluates and composes when something changed and there is a channel.
    void update();

    AnimChannel* getFirstChannel() const { return first_; }
    AnimChannel* getLastChannel() const { return last_; }
    NodeOverride* getOverrides() { return overrides_.get(); }
    bool isDirty() const { return dirty_; }
    void setDirty() { dirty_ = true; }

    // Mirrors a local pose through the tree's mirror table (none: unchanged): pairs swap
    // sides, the other nodes mirror in place, the first two of those as the root-side nodes.
    static void mirrorPose(const NodeTree& tree, QuatXForm* pose);

    // Plain fields that the owner sets.
    bool positionsEnabled = true;
    bool mirror = false;

private:
    AnimChannel* makeChannel(NodeTreeAnim& anim, bool startAtOrigin);
    void linkAfter(AnimChannel* channel, AnimChannel* after);
    void evaluate();
    void blendLayer(const AnimChannel& channel);

    std::unique_ptr<XForm3[]> matrixStore_;
    std::unique_ptr<NodeOverride[]> overrides_;
    // Scratch for one evaluation, sized at bind: n poses and n local matrices.
    std::unique_ptr<QuatXForm[]> pose_;
    std::unique_ptr<XForm3[]> local_;
    bool dirty_ = true;
    AnimChannel* first_ = nullptr;
    AnimChannel* last_ = nullptr;
};
