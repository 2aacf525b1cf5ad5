// Times a character's per-frame pose work against its floor, side by side in one run
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range):
// - CharXFormTreeInst::update of a 60-node tree with three blended channels (15-bit keyed
//   animations) and mirroring, against the per-node sampling calls that update makes
//   (the blending, mirroring and composing are the difference);
// - NodePose::update of 64 bones, unscaled and scaled, against 64 bare mulXForm3 products.
// Before timing, each project side runs 20 times under an allocation counter: any heap
// allocation fails the program. Every timed run checks a sum of its results.
#include "graphics/KeyInterpAnimTempl.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/XFormTreeInst.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kNodes = 60;
constexpr int kKeys = 24;
constexpr int kChannels = 3;
constexpr int kPhases = 64;
constexpr int kBones = 64;

using testsupport::KeyedAnimWriter;
using testsupport::NodeTreeWriter;

// A binary tree of `nodes` nodes with distinct bind poses.
NodeTreeWriter binaryTree(int nodes)
{
    NodeTreeWriter w;
    for (int node = 0; node < nodes; ++node) {
        Quat q;
        q.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.1f * float(node % 7));
        w.addNode("bone" + std::to_string(node), node == 0 ? -1 : (node - 1) / 2, q,
                  Point3(0.3f, 1.0f, 0.1f * float(node % 3)));
    }
    return w;
}

// Every node keyed in rotation and position, kKeys keys spread over the loop.
KeyedAnimWriter keyedAnim(uint32_t seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> angle(-1.2f, 1.2f), coordinate(-2.0f, 2.0f);
    KeyedAnimWriter anim;
    anim.flags.assign(kNodes, 3);
    for (int node = 0; node < kNodes; ++node) {
        KeyedAnimWriter::RotationChannel r;
        KeyedAnimWriter::PositionChannel p;
        r.node = p.node = uint32_t(node);
        Quat previous;
        for (int k = 0; k < kKeys; ++k) {
            const uint32_t time = k == kKeys - 1 ? 0x7FFF : uint32_t(k * 0x7FFF / (kKeys - 1));
            Quat q;
            q.setAxisAngle(Point3(0.6f, 0.0f, 0.8f), angle(engine));
            if (q.dot(previous) < 0)
                q.negate();  // stored sign-consistent
            previous = q;
            r.keys.push_back({time, q, std::nullopt});
            p.keys.push_back({time, Point3(coordinate(engine), coordinate(engine), coordinate(engine)), std::nullopt});
        }
        anim.rotations.push_back(r);
        anim.positions.push_back(p);
    }
    return anim;
}

std::unique_ptr<NodeTree> loadTree(const NodeTreeWriter& w)
{
    std::unique_ptr<NodeTree> tree(NodeTree::constructInPlace(testsupport::partImage(w.build())));
    if (tree)
        tree->unlinkDynamic();
    return tree;
}

// The channels' phases at step i: each advances at its own speed, past the loop's end.
float phaseOf(int channel, int i)
{
    return (float(i) + 0.37f) / float(kPhases) * (1.0f + 0.25f * float(channel));
}

struct Character {
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anims[kChannels];
    CharXFormTreeInst inst;
    AnimChannel* channels[kChannels] = {};
};

Character& character()
{
    static Character c;
    return c;
}

bool buildCharacter(Character& c)
{
    NodeTreeWriter w = binaryTree(kNodes);
    // Pairs (1, 2) .. (55, 56); node 0 and 57 are the root-side nodes, 58 and 59 mirror in place.
    w.writeMirrorTable = true;
    w.mirrorPairs = 28;
    for (uint16_t node = 1; node <= 56; ++node)
        w.mirror.push_back(node);
    for (uint16_t node : {0, 57, 58, 59})
        w.mirror.push_back(node);
    c.tree = loadTree(w);
    if (!c.tree || !c.inst.bindTree(*c.tree))
        return false;
    for (int i = 0; i < kChannels; ++i) {
        c.anims[i].reset(NodeTreeAnim::create(testsupport::partImage(keyedAnim(uint32_t(11 + i)).build()), *c.tree));
        if (!c.anims[i])
            return false;
        c.anims[i]->unlinkDynamic();
        c.channels[i] = c.inst.addChannelByPriority(*c.anims[i], i, i == 0);
    }
    c.inst.setChannelWeight(c.channels[1], 0.6f);
    c.inst.setChannelWeight(c.channels[2], 0.3f);
    c.inst.mirror = true;
    return true;
}

// The last node's world x over every step, which every run must reproduce.
float updateAll(Character& c)
{
    float sum = 0;
    for (int i = 0; i < kPhases; ++i) {
        for (int k = 0; k < kChannels; ++k)
            c.inst.setChannelPhase(c.channels[k], phaseOf(k, i));
        c.inst.update();
        sum += c.inst.getNodeMatrices()[kNodes - 1].row[3].x;
    }
    return sum;
}

// The sampling update makes at step i: every node of every channel, node 0's position
// once more for each blended layer's root motion.
float sampleAll(const Character& c)
{
    float sum = 0;
    for (int i = 0; i < kPhases; ++i) {
        for (int k = 0; k < kChannels; ++k) {
            const float t = phaseOf(k, i);
            const float phase = t - std::floor(t);
            const NodeTreeAnim& anim = *c.anims[k];
            for (int node = 0; node < kNodes; ++node) {
                Quat q;
                Point3 p;
                anim.sampleRotation(node, q, phase);
                anim.samplePosition(node, p, phase);
                sum += q.w + p.x;
            }
            if (k > 0) {
                Point3 p;
                anim.samplePosition(0, p, phase);
                sum += p.y;
            }
        }
    }
    return sum;
}

struct Skinning {
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anim;
    CharXFormTreeInst inst;
    NodePose pose;
    std::vector<XForm3> inverseBinds;
    std::vector<XForm3> bare;
};

Skinning& skinning()
{
    static Skinning s;
    return s;
}

bool buildSkinning(Skinning& s)
{
    NodeTreeWriter w = binaryTree(kBones);
    for (int i = 0; i < kBones; ++i) {
        XForm3 m;
        Quat q;
        q.setAxisAngle(Point3(0, 1, 0), 0.05f * float(i));
        q.toXForm3(m);
        m.row[3] = Point3(-0.3f * float(i), -1.0f, 0.2f);
        w.inverseBinds.push_back(m);
    }
    s.inverseBinds = w.inverseBinds;
    s.bare.resize(kBones);
    s.tree = loadTree(w);
    if (!s.tree || !s.inst.bindTree(*s.tree))
        return false;
    s.pose.bind(*s.tree, s.inst);
    return s.pose.getSkinningMatrixCount() == kBones;
}

float skinningSum(const XForm3* m)
{
    float sum = 0;
    for (int i = 0; i < kBones; ++i)
        sum += m[i].row[3].x + m[i].row[0].y;
    return sum;
}

float bareSum(Skinning& s, float scale)
{
    const XForm3* nodes = s.inst.getNodeMatrices();
    for (int i = 0; i < kBones; ++i) {
        if (scale == 1.0f) {
            mulXForm3(s.inverseBinds[size_t(i)], nodes[i], s.bare[size_t(i)]);
        } else {
            XForm3 m = nodes[i];
            for (Point3& row : m.row)
                row.scale(scale);
            mulXForm3(s.inverseBinds[size_t(i)], m, s.bare[size_t(i)]);
        }
    }
    return skinningSum(s.bare.data());
}

using benchcompare::allocatesNothing;
using benchcompare::doNotOptimize;

bool close(float a, float b)
{
    return std::fabs(a - b) <= 1e-4f * (1.0f + std::fabs(b));
}

float expectedUpdate()
{
    static const float sum = updateAll(character());
    return sum;
}

float expectedSampling()
{
    static const float sum = sampleAll(character());
    return sum;
}

bool runUpdate()
{
    const float sum = updateAll(character());
    doNotOptimize(sum);
    return close(sum, expectedUpdate());
}

bool runSampling()
{
    const float sum = sampleAll(character());
    doNotOptimize(sum);
    return close(sum, expectedSampling());
}

bool runPose(float scale)
{
    Skinning& s = skinning();
    s.pose.update(scale);
    const float sum = skinningSum(s.pose.getSkinningMatrices());
    doNotOptimize(sum);
    static const float expected[2] = {bareSum(s, 1.0f), bareSum(s, 2.0f)};
    return close(sum, expected[scale == 1.0f ? 0 : 1]);
}

bool runBare(float scale)
{
    Skinning& s = skinning();
    const float sum = bareSum(s, scale);
    doNotOptimize(sum);
    static const float expected[2] = {bareSum(s, 1.0f), bareSum(s, 2.0f)};
    return close(sum, expected[scale == 1.0f ? 0 : 1]);
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!buildCharacter(character()) || !buildSkinning(skinning())) {
        std::fprintf(stderr, "the fixtures could not be built\n");
        return 1;
    }
    // The first update composes a changed pose from scratch; skinning reads that pose.
    expectedUpdate();
    expectedSampling();
    const auto pose1 = [] { return runPose(1.0f); };
    const auto pose2 = [] { return runPose(2.0f); };
    if (!allocatesNothing("CharXFormTreeInst::update", runUpdate) || !allocatesNothing("NodePose::update(1)", pose1) ||
        !allocatesNothing("NodePose::update(2)", pose2))
        return 1;
    int status = benchcompare::run(
        "CharXFormTreeInst::update of a 60-node tree, three blended channels and mirroring, 64 steps a run, "
        "against the per-node sampling calls it makes",
        "sampling", {{"ThreeChannelsMirrored", runUpdate, runSampling}}, options);
    status |= benchcompare::run("NodePose::update of 64 bones against 64 bare mulXForm3 products", "mulXForm3",
                                {{"Skinning64", pose1, [] { return runBare(1.0f); }},
                                 {"Skinning64Scaled", pose2, [] { return runBare(2.0f); }}},
                                options);
    return status;
}
