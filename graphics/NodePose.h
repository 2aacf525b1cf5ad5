// Skinning matrices and a bounding sphere from a transform-tree instance: skinning matrix
// i = inverse bind matrix i x node i's matrix, optionally scaled.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/Sphere.h"
#include "Framework/XForm3.h"

#include <memory>

class NodeTree;
class XFormTreeInstBase;

class NodePose {
public:
    NodePose() { init(); }

    // No tree, no instance, scale 1, unscaled, no matrices.
    void init();
    // Holds the tree and reads `instance`'s matrices. With inverse binds the matrix array
    // grows to the node count (capacity a multiple of 4).
    void bind(NodeTree& tree, const XFormTreeInstBase& instance);
    // A scale of 0 or 1 is unscaled; any other scales the axes and translations. Without
    // inverse binds only the sphere is computed; an instance of another node count leaves
    // everything as it was.
    void update(float scale);
    // The instance's current matrix of node i, or null without one (no instance, or i
    // outside its nodes).
    const XForm3* findNodeMatrix(int i) const;
    // The instance's current matrix of node i.
    const XForm3& getNodeMatrix(int i) const;
    // getNodeMatrix(i) has a matrix to give: an instance is bound and i is one of its nodes.
    bool hasNodeMatrix(int i) const;
    // The bound tree, or null.
    const NodeTree* tree() const;

    // The tree bound last (null before a bind).
    NodeTree* getNodeTree() const;
    const XForm3* getSkinningMatrices() const { return matrices_.get(); }
    int getSkinningMatrixCount() const { return count_; }
    int getSkinningMatrixCapacity() const { return capacity_; }
    const Sphere& getBounds() const { return sphere_; }
    bool isScaled() const { return scaled_; }
    float getScale() const { return scale_; }

private:
    ResourceRef tree_;
    const XFormTreeInstBase* instance_ = nullptr;
    bool scaled_ = false;
    float scale_ = 1.0f;
    Sphere sphere_;
    std::unique_ptr<XForm3[]> matrices_;
    int capacity_ = 0;
    int count_ = 0;
};
