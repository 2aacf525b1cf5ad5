// Times the actors' per-step animation against its floor, side by side in one run
// (bench/BenchCompare.h): `WActor::process` of 200 actors, each with a 20-node tree and
// two layers, layer 0 cross-fading between two animations, against the bare work that
// process makes of it: per actor three channel weight and phase sets,
// CharXFormTreeInst::update and NodePose::update on trees of the same shape. Before timing,
// the project side runs 20 times under an allocation counter: any heap allocation fails
// the program. Every run checks a sum of its results.
#include "World/ActorAnimController.h"
#include "World/AnimInst.h"
#include "World/WActor.h"
#include "World/WorldBase.h"
#include "Framework/ResourceType.h"
#include "graphics/KeyInterpAnimTempl.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"
#include "graphics/XFormTreeInst.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kActors = 200;
constexpr int kNodes = 20;
constexpr int kAnims = 3;
constexpr float kStep = 1.0f / 60.0f;

using testsupport::KeyedAnimWriter;
using testsupport::NodeTreeWriter;

NodeTreeWriter chainOfBones()
{
    NodeTreeWriter w;
    for (int node = 0; node < kNodes; ++node) {
        Quat q;
        q.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.1f * float(node % 5));
        w.addNode("bone" + std::to_string(node), node == 0 ? -1 : (node - 1) / 2, q, Point3(0.2f, 1.0f, 0.0f));
        XForm3 inverse;
        inverse.setIdentity();
        inverse.row[3] = Point3(0.0f, -float(node), 0.0f);
        w.inverseBinds.push_back(inverse);
    }
    return w;
}

// Every node keyed in rotation over a loop of `length` seconds.
KeyedAnimWriter turning(float length, float turn)
{
    KeyedAnimWriter w;
    w.length = length;
    w.flags.assign(kNodes, 1);
    for (int node = 0; node < kNodes; ++node) {
        KeyedAnimWriter::RotationChannel r;
        r.node = uint32_t(node);
        for (int k = 0; k < 4; ++k) {
            Quat q;
            q.setAxisAngle(Point3(0.6f, 0.0f, 0.8f), turn * float(k) / 3.0f + 0.01f * float(node));
            r.keys.push_back({k == 3 ? w.endTime() : uint32_t(k * w.endTime() / 3), q, std::nullopt});
        }
        w.rotations.push_back(r);
    }
    return w;
}

// The actors' shape: a node tree, nothing to draw.
class BoneShape : public CullableContent {
public:
    explicit BoneShape(NodeTree* tree) : tree_(tree) { boundSphere.set(0.0f, 0.0f, 0.0f, 2.0f); }
    ResourceType* getType() const override
    {
        static ResourceType kind("BenchBoneShape", 1);
        return &kind;
    }
    void prepare() override {}
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override { return out; }
    NodeTree* getNodeTree() override { return tree_; }
    uint32_t getInstanceFlags() override { return kOwnPose; }

private:
    NodeTree* tree_;
};

class BenchWorld : public WorldBase {
public:
    BenchWorld() { stepTime_ = kStep; }
};

struct Bare {
    CharXFormTreeInst inst;
    NodePose pose;
    AnimChannel* channels[kAnims] = {};
    float time = 0.0f;
};

struct Scene {
    BenchWorld world;
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anims[kAnims];
    std::unique_ptr<BoneShape> shape;
    std::vector<std::unique_ptr<WActor>> actors;
    std::vector<std::unique_ptr<Bare>> bare;
};

Scene& scene()
{
    static Scene s;
    return s;
}

bool build(Scene& s)
{
    s.tree.reset(NodeTree::constructInPlace(testsupport::partImage(chainOfBones().build())));
    if (!s.tree)
        return false;
    s.tree->unlinkDynamic();
    const float lengths[kAnims] = {1.0f, 2.0f, 1.5f};
    for (int i = 0; i < kAnims; ++i) {
        s.anims[i].reset(NodeTreeAnim::create(testsupport::partImage(turning(lengths[i], 0.5f + 0.3f * float(i)).build()),
                                              *s.tree));
        if (!s.anims[i])
            return false;
        s.anims[i]->unlinkDynamic();
    }
    s.shape = std::make_unique<BoneShape>(s.tree.get());
    for (int a = 0; a < kActors; ++a) {
        auto actor = std::make_unique<WActor>();
        actor->setContent(s.shape.get());
        ActorAnimController* c = actor->getAnimController();
        if (!c || !c->setAnim(s.anims[0].get(), 0, true, 1.0f) || !c->setAnim(s.anims[1].get(), 1, true, 0.5f))
            return false;
        AnimInst* fading = c->createInst(s.anims[2].get(), true, 0.0f, 0);
        // A fade that outlasts every run, half way through: layer 0 blends two animations
        // at about half weight each throughout.
        c->crossFadeLayer(fading, 0, 1000.0f);
        fading->release();
        c->getLayer(0)->fadeElapsed = 500.0f;
        c->setLayerWeight(1, 0.5f);
        s.actors.push_back(std::move(actor));

        auto bare = std::make_unique<Bare>();
        bare->inst.bindTree(*s.tree);
        bare->pose.bind(*s.tree, bare->inst);
        for (int i = 0; i < kAnims; ++i)
            bare->channels[i] = bare->inst.addChannelByPriority(*s.anims[i], i == 1 ? 1 : 0, false);
        s.bare.push_back(std::move(bare));
    }
    return true;
}

float sumOf(const NodePose& pose)
{
    return pose.getSkinningMatrices()[kNodes - 1].row[3].x;
}

// One step of every actor; the sum of each last bone's position.
bool runProcess()
{
    Scene& s = scene();
    float sum = 0.0f;
    for (const auto& actor : s.actors) {
        actor->process();
        sum += sumOf(*actor->getPose());
    }
    benchcompare::doNotOptimize(sum);
    return std::isfinite(sum);
}

bool runBare()
{
    Scene& s = scene();
    float sum = 0.0f;
    const float lengths[kAnims] = {1.0f, 2.0f, 1.5f};
    const float weights[kAnims] = {0.5f, 0.5f, 0.5f};
    for (const auto& b : s.bare) {
        b->time += kStep;
        for (int i = 0; i < kAnims; ++i) {
            b->inst.setChannelWeight(b->channels[i], weights[i]);
            const float t = b->time / lengths[i];
            b->inst.setChannelPhase(b->channels[i], t - std::floor(t));
        }
        b->inst.update();
        b->pose.update(0.0f);
        sum += sumOf(b->pose);
    }
    benchcompare::doNotOptimize(sum);
    return std::isfinite(sum);
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!build(scene())) {
        std::fprintf(stderr, "the actors could not be built\n");
        return 1;
    }
    runProcess();
    if (!benchcompare::allocatesNothing("WActor::process of 200 actors", runProcess))
        return 1;
    return benchcompare::run("WActor::process of 200 actors (20 nodes, two layers, layer 0 cross-fading) against "
                             "the bare channel sets, CharXFormTreeInst::update and NodePose::update",
                             "bare", {{"Process200", runProcess, runBare}}, options);
}
