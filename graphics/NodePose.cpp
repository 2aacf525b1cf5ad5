/*
 * Turns the current node matrices of a bound instance into skinning matrices and a sphere around
 * the node positions. bind sizes the matrix array, and each update then reads the instance afresh
 * and rewrites both results. The instance is held by plain pointer and must outlive its use here.
 */
#include "graphics/NodePose.h"

#include "graphics/NodeTree.h"
#include "graphics/XFormTreeInst.h"

void NodePose::init()
{
    tree_.release();
    instance_ = nullptr;
    scale_ = 1.0f;
    scaled_ = false;
    sphere_ = Sphere();
    matrices_.reset();
    capacity_ = 0;
    count_ = 0;
}

void NodePose::bind(NodeTree& tree, const XFormTreeInstBase& instance)
{
    tree_.set(&tree);
    instance_ = &instance;
    if (!tree.getInverseBinds())
        return;
    const int n = tree.getNodeCount();
    if (n > capacity_) {
        // Rounds up to a multiple of 4: 5 nodes give (5 + 3) / 4 * 4 = 8.
        capacity_ = (n + 3) / 4 * 4;
        matrices_ = std::make_unique<XForm3[]>(size_t(capacity_));
    }
    count_ = n;
}

const XForm3& NodePose::getNodeMatrix(int i) const
{
    return instance_->getNodeMatrices()[i];
}

bool NodePose::hasNodeMatrix(int i) const
{
    return instance_ && instance_->getNodeMatrices() && i >= 0 && i < instance_->getNodeCount();
}

const NodeTree* NodePose::tree() const
{
    return static_cast<const NodeTree*>(tree_.get());
}

void NodePose::update(float scale)
{
    const auto* tree = static_cast<const NodeTree*>(tree_.get());
    if (!tree || !instance_ || !instance_->getNodeMatrices() || instance_->getNodeCount() != tree->getNodeCount())
        return;
    scaled_ = scale != 0.0f && scale != 1.0f;
    scale_ = scaled_ ? scale : 1.0f;
    const XForm3* inverseBinds = tree->getInverseBinds();
    const XForm3* nodes = instance_->getNodeMatrices();
    const int n = tree->getNodeCount();
    for (int i = 0; i < n; ++i) {
        // A copy, so scaling leaves the instance's matrices alone and does not build up over
        // updates.
        XForm3 m = nodes[i];
        if (scaled_) {
            for (Point3& row : m.row)
                row.scale(scale_);
        }
        // Node 0 restarts the sphere at zero radius, dropping the previous update's bounds; the
        // other nodes extend it.
        if (i == 0) {
            sphere_.x = m.row[3].x;
            sphere_.y = m.row[3].y;
            sphere_.z = m.row[3].z;
            sphere_.radius2 = 0.0f;
        } else {
            sphere_.addPoint(m.row[3]);
        }
        // The inverse bind comes first: it takes a vertex into the node's bind frame, and m
        // carries it out again.
        if (inverseBinds && i < count_)
            mulXForm3(inverseBinds[i], m, matrices_[i]);
    }
}

NodeTree* NodePose::getNodeTree() const
{
    return static_cast<NodeTree*>(tree_.get());
}

const XForm3* NodePose::findNodeMatrix(int i) const
{
    if (!instance_ || !instance_->getNodeMatrices() || i < 0 || i >= instance_->getNodeCount())
        return nullptr;
    return &instance_->getNodeMatrices()[i];
}
