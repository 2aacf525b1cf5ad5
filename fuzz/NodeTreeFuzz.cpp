// Feeds arbitrary bytes to the node-tree and animation loaders: a u32 tree image size, the
// tree image, then the animation image. Every node of a tree that loads is looked up by its
// name, and every per-node operation of an animation that loads runs on every node (and a
// few outside the tree) at ordinary and odd phases; then the animation plays on a
// transform-tree instance, looping, held and reversed, whatever its length says.
#include "Framework/BundleFormat.h"
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/XFormTreeInst.h"
#include "World/AnimInst.h"
#include "tests/support/PartImage.h"
#include "fuzz/FuzzReach.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

volatile float gSink;

void exerciseTree(const NodeTree& tree)
{
    const int n = std::min(tree.getNodeCount(), 4096);
    for (int i = -1; i < n; ++i) {
        const NodeTreeNode* node = tree.getNode(i);
        const NodeTreeNode* found = tree.findNode(node->name);
        gSink = gSink + float(found ? found->index : 0) + node->bindRotation.w + node->bindPosition.x;
        for (uint32_t c = 0; c < node->childCount; ++c)
            gSink = gSink + float(node->children[c]);
        for (int p = tree.getParent(i); p >= 0; p = tree.getParent(p))
            gSink = gSink + float(p);
    }
    if (const XForm3* binds = tree.getInverseBinds())
        gSink = gSink + binds[tree.getNodeCount() - 1].row[3].x;
    if (tree.hasMirrorTable()) {
        for (int i = 0; i < tree.getMirrorSingleCount(); ++i)
            gSink = gSink + float(tree.getMirrorSingles()[i]);
        gSink = gSink + float(tree.getMirrorTable()[2 * tree.getMirrorPairCount()]);
    }
}

void exerciseAnim(NodeTreeAnim& anim, NodeTree& tree)
{
    const int n = std::min(anim.getNodeCount(), 512);
    const float phases[] = {0.0f, 0.3f, 0.5f, 0.999f, 1.0f, -0.25f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<uint32_t> masks(size_t(anim.getNodeCount()));
    std::vector<float> lengths(size_t(anim.getNodeCount()));
    anim.getChannelMasks(masks.data());
    anim.getBoneLengths(lengths.data());
    for (int node = -1; node <= n; ++node) {
        gSink = gSink + float(anim.getChannelMask(node)) + anim.getBoneLength(node);
        for (float t : phases) {
            QuatXForm pose;
            XForm3 matrix;
            anim.sampleNodePose(node, pose, t);
            anim.sampleNodeMatrix(node, matrix, t);
            anim.sampleModelPose(node, pose, t);
            anim.sampleModelMatrix(node, matrix, t);
            gSink = gSink + pose.rotation.w + matrix.row[3].z;
        }
    }
    anim.bindNodeTree(tree);
}

// A bad length counts as none: positions and phases stay numbers in 0..1.
void playAnim(NodeTreeAnim& anim, NodeTree& tree)
{
    CharXFormTreeInst inst;
    if (tree.getNodeCount() > 512 || !inst.bindTree(tree))
        return;
    const float steps[] = {0.0f, 1.0f / 60.0f, 0.5f, 3.0f, -1.0f};
    for (int mode = 0; mode < 4; ++mode) {
        auto* inst0 = new AnimInst(&anim, &inst, mode);
        inst0->loop = (mode & 1) != 0;
        inst0->reverse = (mode & 2) != 0;
        inst0->play();
        for (float dt : steps) {
            inst0->advance(dt);
            inst.update();
            gSink = gSink + inst0->getPosition() + inst0->phase;
        }
        inst0->setPosition(0.5f);
        inst0->release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 20))
        return 0;
    fuzzReached();
    const size_t treeSize = std::min<size_t>(loadU32(data), size - 4);
    const testsupport::Bytes treeBytes(data + 4, data + 4 + treeSize);
    const testsupport::Bytes animBytes(data + 4 + treeSize, data + size);
    std::unique_ptr<NodeTree> tree(NodeTree::constructInPlace(testsupport::partImage(treeBytes)));
    if (!tree)
        return 0;
    tree->unlinkDynamic();
    exerciseTree(*tree);
    std::unique_ptr<NodeTreeAnim> anim(NodeTreeAnim::create(testsupport::partImage(animBytes), *tree));
    if (!anim)
        return 0;
    anim->unlinkDynamic();
    exerciseAnim(*anim, *tree);
    playAnim(*anim, *tree);
    return 0;
}
