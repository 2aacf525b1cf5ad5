// The animation state of an object whose shape has a node tree: the shape's own
// transform-tree instance, the pose read from it and the layered animation controller
// that drives it. Built together for one shape and deleted together; the actor and the
// sky keep one each. Main thread only.
#pragma once

#include "Framework/XForm3.h"

#include <cstdint>
#include <memory>

class ActorAnimController;
class CharXFormTreeInst;
class NodePose;
class NodeTree;
class RenderContent;
class ResourceRef;

class ShapeAnimation {
public:
    ShapeAnimation();
    ShapeAnimation(const ShapeAnimation&) = delete;
    ShapeAnimation& operator=(const ShapeAnimation&) = delete;
    ~ShapeAnimation();

    // A transform-tree instance and a pose of the tree and a controller bound to both; then
    // the content's own instance (`request` with the content's own bits) goes into `shape`,
    // the pose is bound to it and, when the tree has nodes, put in its bind pose.
    void build(NodeTree& tree, RenderContent& content, uint32_t request, ResourceRef& shape);
    // Deletes the controller, the pose and the instance.
    void reset();
    bool isBuilt() const { return treeInst_ != nullptr; }

    // 0 nodes, and -1 for any name, when not built.
    int getNodeCount() const;
    int findNode(const char* name) const;
    // The pose's matrix of the node in the object's frame, or times the object's transform
    // in the world's; false, `out` untouched, when not built or for a node outside the tree.
    bool getNodeLocalTransform(int node, XForm3& out) const;
    bool getNodeWorldTransform(int node, const XForm3& object, XForm3& out) const;

    CharXFormTreeInst* getTreeInst() const { return treeInst_.get(); }
    NodePose* getPose() const { return pose_.get(); }
    ActorAnimController* getController() const { return controller_.get(); }

private:
    std::unique_ptr<CharXFormTreeInst> treeInst_;
    std::unique_ptr<NodePose> pose_;
    std::unique_ptr<ActorAnimController> controller_;
};
