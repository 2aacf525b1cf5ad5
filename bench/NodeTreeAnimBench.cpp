// Times per-node sampling of a 60-node animation with 15-bit keys (channel lookup, key
// search, key decoding, exact slerp) against glm's slerp and mix of the same keys already
// decoded and bracketed: the floor of the work (bench/BenchCompare.h prints the ratio).
// A second case samples whole poses through a cache against the uncached per-node calls.
// Before timing, the engine's sides run 20 times under an allocation counter: any heap
// allocation fails the program.
#include "graphics/KeyInterpAnimTempl.h"
#include "graphics/NodeTree.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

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

// Writes a keyed animation from seeded random values, loads it through the engine and decodes,
// with the engine's own key functions, the two keys around each phase for each node. The sampling
// functions all go phase by phase and, within a phase, node by node, adding w and x into one float
// that agrees() checks. They must share that order, since float sums round differently when their
// terms are reordered.
constexpr int kNodes = 60;
constexpr int kKeys = 24;
constexpr int kPhases = 64;

// Brackets lie phase by phase, so phase i and node n are at i * 60 + n, 3,840 in all. The tree is
// declared before the animation created against it and so outlives it.
struct Fixture {
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anim;
    // Per phase and node, the bracketing keys decoded and the fraction between them.
    struct Bracket {
        glm::quat q0, q1;
        glm::vec3 p0, p1;
        float f;
    };
    std::vector<Bracket> brackets;
    std::vector<float> phases;
};

const Fixture& fixture()
{
    static const Fixture f = [] {
        Fixture out;
        std::mt19937 engine(5);
        std::uniform_real_distribution<float> angle(-1.2f, 1.2f), coordinate(-2.0f, 2.0f);
        testsupport::NodeTreeWriter tree;
        testsupport::KeyedAnimWriter anim;
        anim.flags.assign(kNodes, 3);
        for (int node = 0; node < kNodes; ++node) {
            // Parents follow the layout of a binary heap, node 5 hanging from node 2, so a parent
            // is always added before its children.
            tree.addNode("bone" + std::to_string(node), node == 0 ? -1 : (node - 1) / 2);
            testsupport::KeyedAnimWriter::RotationChannel r;
            testsupport::KeyedAnimWriter::PositionChannel p;
            r.node = p.node = uint32_t(node);
            Quat previous;
            for (int k = 0; k < kKeys; ++k) {
                // Integer division spaces the keys almost evenly over the 15-bit range: 0, 1424,
                // 2849 and so on, up to 0x7FFF for the last.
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
        out.tree.reset(NodeTree::constructInPlace(testsupport::partImage(tree.build())));
        out.tree->unlinkDynamic();
        out.anim.reset(NodeTreeAnim::create(testsupport::partImage(anim.build()), *out.tree));
        out.anim->unlinkDynamic();
        using Keyed = KeyInterpAnimTempl<0>;
        // The cast is unchecked, so the image written above must load as this variant; the key
        // readers below depend on it.
        const auto& keyed = static_cast<const Keyed&>(*out.anim);
        for (int i = 0; i < kPhases; ++i) {
            const float t = (float(i) + 0.37f) / float(kPhases);
            out.phases.push_back(t);
            const uint32_t q = Keyed::quantizePhase(t);
            for (int node = 0; node < kNodes; ++node) {
                const KeyRotationChannel& rc = keyed.getRotationChannel(node);
                const KeyPositionChannel& pc = keyed.getPositionChannel(node);
                // Finds the first key at or after q. Starting at 1 leaves a key before it, and the
                // search ends at the latest on the last key, at 0x7FFF. For the first phase q is
                // about 189, between the keys at 0 and 1424, which gives a fraction of about 0.13.
                uint32_t k = 1;
                while (Keyed::keyTime(rc, k) < q)
                    ++k;
                const uint32_t t0 = Keyed::keyTime(rc, k - 1), t1 = Keyed::keyTime(rc, k);
                const Quat a = Keyed::keyValue(rc, k - 1), b = Keyed::keyValue(rc, k);
                // The position keys were written with the same times as the rotation keys, so the
                // k and the fraction found in the rotation channel serve both.
                const Point3 pa = Keyed::keyValue(pc, k - 1), pb = Keyed::keyValue(pc, k);
                // glm::quat takes w first. Key times rise strictly, so t1 - t0 is never zero.
                out.brackets.push_back({glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z),
                                        glm::vec3(pa.x, pa.y, pa.z), glm::vec3(pb.x, pb.y, pb.z),
                                        float(q - t0) / float(t1 - t0)});
            }
        }
        return out;
    }();
    return f;
}

using benchcompare::allocatesNothing;
using benchcompare::doNotOptimize;

// The sum of every sampled rotation's w and position's x, which both sides must agree on.
float expectedSum()
{
    static const float sum = [] {
        float total = 0;
        for (const Fixture::Bracket& b : fixture().brackets)
            total += glm::slerp(b.q0, b.q1, b.f).w + glm::mix(b.p0, b.p1, b.f).x;
        return total;
    }();
    return sum;
}

// The limit applies to the whole total: over 3,840 samples it allows an average drift of about
// 0.000013 each.
bool agrees(float sum)
{
    return std::fabs(sum - expectedSum()) < 0.05f;
}

bool sampleEngine()
{
    const Fixture& f = fixture();
    float sum = 0;
    for (float t : f.phases) {
        for (int node = 0; node < kNodes; ++node) {
            Quat q;
            Point3 p;
            f.anim->sampleRotation(node, q, t);
            f.anim->samplePosition(node, p, t);
            sum += q.w + p.x;
        }
    }
    doNotOptimize(sum);
    return agrees(sum);
}

bool sampleGlm()
{
    float sum = 0;
    for (const Fixture::Bracket& b : fixture().brackets)
        sum += glm::slerp(b.q0, b.q1, b.f).w + glm::mix(b.p0, b.p1, b.f).x;
    doNotOptimize(sum);
    return agrees(sum);
}

// The same phases through a whole-tree cache (advancing, so searches are rare) against the
// uncached per-node calls.
bool sampleCached()
{
    const Fixture& f = fixture();
    // The cache size is divided by 4 to turn bytes into words. The block is static and initialised
    // once, so it carries over between runs: each later run begins by going back from phase 0.990
    // to 0.006.
    static std::vector<uint32_t> cache = [&] {
        std::vector<uint32_t> block(f.anim->getCacheSize() / 4);
        f.anim->initCache(block.data());
        return block;
    }();
    static std::vector<QuatXForm> poses(kNodes);
    float sum = 0;
    for (float t : f.phases) {
        f.anim->samplePoses(poses.data(), t, cache.data());
        for (const QuatXForm& p : poses)
            sum += p.rotation.w + p.position.x;
    }
    doNotOptimize(sum);
    return agrees(sum);
}

// Baseline for sampleCached: the same poses, fetched one node at a time with no cache passed in.
bool sampleUncachedPoses()
{
    const Fixture& f = fixture();
    float sum = 0;
    for (float t : f.phases) {
        for (int node = 0; node < kNodes; ++node) {
            QuatXForm p;
            f.anim->sampleNodePose(node, p, t);
            sum += p.rotation.w + p.position.x;
        }
    }
    doNotOptimize(sum);
    return agrees(sum);
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!allocatesNothing("sampleRotation/samplePosition", sampleEngine) ||
        !allocatesNothing("samplePoses", sampleCached) || !allocatesNothing("sampleNodePose", sampleUncachedPoses))
        return 1;
    // In the second case both sides are the engine's own, with the uncached calls in the
    // baseline's place.
    return benchcompare::run("Per-node sampling of a 60-node animation with 15-bit keys, 64 phases a run "
                             "(channel lookup, key search, decoding, exact slerp) against glm's slerp and mix "
                             "of the keys already decoded and bracketed",
                             "glm / uncached", {{"SampleNodes", sampleEngine, sampleGlm},
                                               {"CachedPoses", sampleCached, sampleUncachedPoses}}, options);
}
