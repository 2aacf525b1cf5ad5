/*
 * Gives procedural animations one index space over the skeleton's nodes and the character's extra
 * bones: skeleton nodes come first, extra bones follow, so with 50 nodes index 51 is extras_[1].
 * The constructor gathers the tree, the extra bones and, where it is large enough, the current
 * pose. Lookups turn names into indices or -1, and the other methods walk parents and read
 * transforms from those indices.
 */
#include "character/ChProcAnimNodes.h"

#include "Framework/PropertyBook.h"
#include "Framework/Quat.h"
#include "character/ChData.h"
#include "character/ChDataRecords.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"
#include "graphics/NodeTree.h"

ChProcAnimNodes::ChProcAnimNodes(const CharacterBase* character) : character_(character)
{
    const ChData* data = character ? character->getData() : nullptr;
    tree_ = data ? data->getNodeTree() : nullptr;
    if (!tree_)
        return;
    skeleton_ = tree_->getNodeCount();
    const auto extras = data->getExtraBones();
    extras_ = extras.data();
    extraCount_ = int(extras.size());
    const ChXFormTreeInst* poseTree = character->getPoseTree();
    // The pose is indexed by skeleton node, so one with fewer entries is passed over and the bind
    // pose serves instead.
    if (poseTree && poseTree->getPose() && poseTree->getScratchPoseCount() >= skeleton_)
        pose_ = poseTree->getPose();
}

int ChProcAnimNodes::findSkeletonNode(const PropertySet* set, const char* key) const
{
    return findSkeletonNode(set ? PropertySet::stringOf(set->find(key), nullptr) : nullptr);
}

int ChProcAnimNodes::findSkeletonNode(const char* name) const
{
    const NodeTreeNode* node = name && tree_ ? tree_->findNode(name) : nullptr;
    return node && node->index >= 0 && node->index < skeleton_ ? node->index : -1;
}

int ChProcAnimNodes::findBone(const PropertySet* set, const char* key) const
{
    return findBone(set ? PropertySet::stringOf(set->find(key), nullptr) : nullptr);
}

int ChProcAnimNodes::findBone(const char* name) const
{
    if (!name || !character_ || !tree_)
        return -1;
    const int node = character_->findNode(name);
    // Unlike findSkeletonNode, this lookup also accepts the extra bones.
    return node >= 0 && node < count() ? node : -1;
}

int ChProcAnimNodes::parentOf(int node) const
{
    if (node >= 0 && node < skeleton_)
        return tree_->getParent(node);
    if (node >= skeleton_ && node < count()) {
        const int parent = extras_[node - skeleton_].parent;
        // Only earlier bones are parents.
        return parent >= 0 && parent < node ? parent : -1;
    }
    return -1;
}

bool ChProcAnimNodes::isBelow(int node, int ancestor) const
{
    if (node < 0 || ancestor < 0)
        return false;
    // The climb starts at the parent, so a node is not below itself; the guard ends the loop
    // should the parents form a cycle.
    int k = parentOf(node);
    for (int guard = count(); k >= 0 && guard > 0; --guard) {
        if (k == ancestor)
            return true;
        k = parentOf(k);
    }
    return false;
}

void ChProcAnimNodes::localMatrix(int node, XForm3& out) const
{
    out.setIdentity();
    if (node >= 0 && node < skeleton_) {
        QuatXForm local;
        if (pose_) {
            local = pose_[node];
        } else {
            const NodeTreeNode* n = tree_->getNode(node);
            local.rotation = n->bindRotation;
            local.position = n->bindPosition;
        }
        local.rotation.toXForm3(out);
        out.row[3].set(local.position.x, local.position.y, local.position.z);
    } else if (node >= skeleton_ && node < count()) {
        out = extras_[node - skeleton_].transform;
    }
}

Quat ChProcAnimNodes::rotationBelow(int node, int ancestor) const
{
    if (node < 0 || node >= skeleton_)
        return Quat();
    auto local = [this](int k) { return pose_ ? pose_[k].rotation : tree_->getNode(k)->bindRotation; };
    Quat q = local(node);
    int k = tree_->getParent(node);
    // Rotations gather up to the ancestor but without it: for a chain 2, 3, 4, node 4 under
    // ancestor 2 combines locals 4 and 3. An ancestor off the path, such as -1, carries the climb
    // through to the root.
    for (int guard = skeleton_; k >= 0 && k != ancestor && guard > 0; --guard) {
        quatMul(q, local(k), q);
        k = tree_->getParent(k);
    }
    return q;
}

Point3 ChProcAnimNodes::bindPosition(int node) const
{
    if (node < 0 || node >= skeleton_)
        return Point3();
    QuatXForm model;
    const NodeTreeNode* n = tree_->getNode(node);
    model.rotation = n->bindRotation;
    model.position = n->bindPosition;
    int k = tree_->getParent(node);
    for (int guard = skeleton_; k >= 0 && guard > 0; --guard) {
        const NodeTreeNode* p = tree_->getNode(k);
        QuatXForm parent;
        parent.rotation = p->bindRotation;
        parent.position = p->bindPosition;
        // Each parent's rotation moves the position gathered so far, so whole transforms are
        // composed rather than positions added up. pose_ is not consulted, which keeps the answer
        // the same whatever pose is playing.
        QuatXForm::composeWithParent(model, parent, model);
        k = tree_->getParent(k);
    }
    return model.position;
}
