#include "character/ChXFormTreeInst.h"

#include "character/ChData.h"
#include "character/ChProcAnim.h"
#include "character/CharacterBase.h"
#include "graphics/NodeTree.h"

#include <algorithm>
#include <new>

ChXFormTreeInst::~ChXFormTreeInst()
{
    ChXFormTreeInst::releaseTree();
}

void ChXFormTreeInst::releaseTree()
{
    XFormTreeInstBase::releaseTree();
    setMatrixArray(nullptr, 0);
    matrixStore_.reset();
    attachments_.reset();
    scratch_.reset();
    scratchCount_ = 0;
}

bool ChXFormTreeInst::init(CharacterBase& character)
{
    releaseTree();
    const ChData* data = character.getData();
    const NodeTree* tree = data ? data->getNodeTree() : nullptr;
    if (!tree)
        return false;
    const int n = tree->getNodeCount();
    const size_t slots = size_t(n > 0 ? n : 1);
    matrixStore_.reset(new (std::nothrow) XForm3[slots]);
    attachments_.reset(new (std::nothrow) ChProcAnim*[2 * slots]());
    const int poses = std::max(n, int(data->getBoneCount()));
    scratch_.reset(new (std::nothrow) QuatXForm[size_t(poses > 0 ? poses : 1)]);
    scratchCount_ = scratch_ ? poses : 0;
    if (!matrixStore_ || !attachments_ || !scratch_) {
        releaseTree();
        return false;
    }
    for (int i = 0; i < n; ++i)
        matrixStore_[size_t(i)].setIdentity();
    setMatrixArray(matrixStore_.get(), n);
    for (int i = 0; i < scratchCount_; ++i) {
        scratch_[size_t(i)] = QuatXForm();
        if (i < n) {
            const NodeTreeNode* node = tree->getNode(i);
            scratch_[size_t(i)].rotation = node->bindRotation;
            scratch_[size_t(i)].position = node->bindPosition;
            scratch_[size_t(i)].position.w = 0.0f;
        }
    }
    // The tree is shared read-only data; binding only holds a reference to it.
    return bindTree(const_cast<NodeTree&>(*tree));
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

void ChXFormTreeInst::buildPose(Quat& rootRotation, Point3& rootTranslation)
{
    // Local matrices from the bind pose, so that composing never compounds.
    const NodeTree* tree = getTree();
    const int n = tree ? getNodeCount() : 0;
    for (int i = 0; i < n; ++i) {
        const NodeTreeNode* node = tree->getNode(i);
        node->bindRotation.toXForm3(matrices_[i]);
        matrices_[i].row[3] = node->bindPosition;
        matrices_[i].row[3].w = 0.0f;
    }
    rootRotation = Quat();
    rootTranslation = Point3();
}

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
            if (!anim)
                break;
            anim->apply(i, matrices_[i]);
        }
    }
}

void ChXFormTreeInst::update()
{
    Quat rotation;
    Point3 translation;
    buildPose(rotation, translation);
    composeWorld();
}

void ChXFormTreeInst::attachProcAnim(ChProcAnim* anim)
{
    const int n = getNodeCount();
    for (int16_t bone : anim->getBones()) {
        if (!attachments_ || bone < 0 || bone >= n)
            continue;
        ChProcAnim** slot = &attachments_[2 * size_t(bone)];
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
