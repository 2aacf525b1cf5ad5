/*
 * Owns the tree instance, pose and controller that animate one shape, and answers node lookups
 * from them. build makes them in order of dependence, each bound to those before it, and reset
 * deletes them in reverse.
 */
#include "World/ShapeAnimation.h"

#include "World/ActorAnimController.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"
#include "graphics/XFormTreeInst.h"

ShapeAnimation::ShapeAnimation() = default;

ShapeAnimation::~ShapeAnimation()
{
    reset();
}

void ShapeAnimation::build(NodeTree& tree, RenderContent& content, uint32_t request, ResourceRef& shape)
{
    // On a rebuild the old controller must go before the pose and instance it plays on are
    // replaced below.
    reset();
    treeInst_ = std::make_unique<CharXFormTreeInst>();
    treeInst_->bindTree(tree);
    pose_ = std::make_unique<NodePose>();
    pose_->bind(tree, *treeInst_);
    controller_ = std::make_unique<ActorAnimController>();
    controller_->bind(treeInst_.get(), pose_.get());
    content.instantiate(request, shape);
    NodePose* const poses[] = {pose_.get()};
    // The pose is bound to the new instance in `shape`, not to `content`; if `shape` holds no
    // render content, this is skipped.
    if (RenderContent* own = asRenderContent(shape))
        own->bindPose(poses, 1);
    if (tree.getNodeCount() > 0)
        pose_->update(1.0f);
}

void ShapeAnimation::reset()
{
    // The controller plays on the instance and the pose: it goes first.
    controller_.reset();
    pose_.reset();
    treeInst_.reset();
}

int ShapeAnimation::getNodeCount() const
{
    return treeInst_ ? treeInst_->getNodeCount() : 0;
}

int ShapeAnimation::findNode(const char* name) const
{
    const NodeTree* tree = treeInst_ ? treeInst_->getTree() : nullptr;
    // A null name gives -1, like an unknown one.
    const NodeTreeNode* node = tree && name ? tree->findNode(name) : nullptr;
    return node ? node->index : -1;
}

bool ShapeAnimation::getNodeLocalTransform(int node, XForm3& out) const
{
    if (!pose_ || !pose_->hasNodeMatrix(node))
        return false;
    out = pose_->getNodeMatrix(node);
    return true;
}

bool ShapeAnimation::getNodeWorldTransform(int node, const XForm3& object, XForm3& out) const
{
    if (!pose_ || !pose_->hasNodeMatrix(node))
        return false;
    // The node's matrix comes first and the object's transform second.
    mulXForm3(pose_->getNodeMatrix(node), object, out);
    return true;
}
