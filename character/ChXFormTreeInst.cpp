#include "character/ChXFormTreeInst.h"

#include "character/ChData.h"
#include "character/CharacterBase.h"
#include "graphics/NodeTree.h"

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
}

bool ChXFormTreeInst::init(CharacterBase& character)
{
    releaseTree();
    const ChData* data = character.getData();
    const NodeTree* tree = data ? data->getNodeTree() : nullptr;
    if (!tree)
        return false;
    const int n = tree->getNodeCount();
    matrixStore_.reset(new (std::nothrow) XForm3[size_t(n > 0 ? n : 1)]);
    if (!matrixStore_)
        return false;
    for (int i = 0; i < n; ++i)
        matrixStore_[size_t(i)].setIdentity();
    setMatrixArray(matrixStore_.get(), n);
    // The tree is shared read-only data; binding only holds a reference to it.
    return bindTree(const_cast<NodeTree&>(*tree));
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

void ChXFormTreeInst::update()
{
    Quat rotation;
    Point3 translation;
    buildPose(rotation, translation);
    composeWorld();
}
