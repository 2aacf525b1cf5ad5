// The effects a character carries against their floor (bench/BenchCompare.h): 64
// characters with two attached effects each that follow their nodes ("FxFollowFlag", one
// at each hand), a step of every effect through the owner's list (ChEmbFx::update: the
// placement at the node, then the instance's update by the world's step), against the
// same work done bare on 128 instances: CharacterBase::getNodeWorldTransform,
// EffectInst::setTransform and EffectInst::update. The effects have emitters but no
// particles, so the cost measured is the placement and the step around them, not the
// particle work both sides share. Neither side may allocate.
#include "Framework/ResourceManager.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "character/ChData.h"
#include "character/ChFx.h"
#include "character/CharacterBase.h"
#include "graphics/EffectInst.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <memory>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

constexpr int kCharacters = 64;
// The 8192 entry holds one block for each character, so its count follows kCharacters; the {0, 0}
// entry ends the table.
constexpr TypedObjectPool::SizeEntry kTable[] = {{512, 4}, {8192, kCharacters}, {0, 0}};
constexpr uint32_t kTreeId = 0x7d01;
constexpr uint32_t kSparkId = 0x7d02;

// Sets the step by hand, since nothing here advances a world. The two values are reciprocals of
// each other and must change together.
class StepWorld : public WorldBase {
public:
    StepWorld()
    {
        stepTime_ = 1.0f / 60.0f;
        stepsPerSecond_ = 60.0f;
    }
};

// One per attached effect. The owner and node index are taken from the real effect at set-up,
// while the instance is its own, so stepping the bare side leaves the attached effects' instances
// alone.
struct Bare {
    CharacterBase* owner;
    int node;
    std::unique_ptr<EffectInst> instance;
};

struct Bench {
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> rom;
    StepWorld world;
    testsupport::PropertyBookWriter book;
    std::unique_ptr<ChData> data;
    std::vector<CharacterBase*> characters;
    std::vector<ChAttachedFx*> effects;
    std::vector<Bare> bare;
    ResourceRef spark;

    bool setUp();
    // The bare instances and the spark reference go first, while the bundle and the resource scope
    // still stand; those members are destroyed after this body. The characters were built from
    // data, so their pool is shut down before data is freed.
    ~Bench()
    {
        bare.clear();
        spark.release();
        gTypedObjectPool.shutdown();
        data.reset();
    }
};

// The timed functions take no arguments, so they reach the bench through this pointer. main sets
// it before setUp and clears it after the run.
Bench* gBench = nullptr;

bool fail(int step)
{
    std::fprintf(stderr, "CharacterEffectBench: set-up step %d failed\n", step);
    return false;
}

bool Bench::setUp()
{
    if (!gTypedObjectPool.init(kTable))
        return fail(1);
    provideGraphicsResourceTypes();
    initCharacterSystem();
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1);
    nodes.addNode("Hand", 0, Quat(), Point3(0.0f, 0.5f, 1.0f));
    nodes.addNode("LHand", 0, Quat(), Point3(0.0f, -0.5f, 1.0f));
    testsupport::EffectImageSpec spec;
    testsupport::storeU8(spec.params, testsupport::emitterParams::kDrawKind, 4);  // no device
    testsupport::storeU16(spec.params, testsupport::emitterParams::kMaxParticles, 0);
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("WispenFile", 17);
    bundle.addResource(kTreeId, "NodeTree", nodes.build());
    testsupport::BundleResource& effect = bundle.addResource(kSparkId, "WispenFile", testsupport::effectImage(spec));
    // Folder, name and extension together spell the path in the FxDefGroup strings below, apart
    // from its leading backslash and its ".prd" ending.
    effect.folder = "fx";
    effect.name = "spark";
    effect.extension = "emf";
    rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    // The reference is kept for the whole run, because each bare instance is created from it. A
    // bundle that did not load stops the test before the lookup.
    if (!*rom || !gResourceManager.getResource(kSparkId, spark))
        return fail(2);

    testsupport::CharacterDataWriter writer;
    writer.book = &book;
    // Must agree with the three nodes added above.
    writer.boneCount = 3;
    writer.nodeTreeId = kTreeId;
    // Each pass makes a property set and a component that names it: "LHand" gives "LHandSet" and
    // "LHandFx". The component names are looked up again once the characters are built.
    for (const char* hand : {"Hand", "LHand"}) {
        auto& set = book.addSet(std::string(hand) + "Set");
        set.addSet("FxDefGroup").addString("", "\\fx\\spark.emf.prd");
        set.addString("AttachmentNode", hand);
        set.addInt("FxFollowFlag", 1);
        writer.addComponent({std::string(hand) + "Fx", "ChAttachedFx", std::string(hand) + "Set"});
    }
    data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!data)
        return fail(3);
    data->unlinkDynamic();
    XForm3 identity;
    identity.setIdentity();
    for (int i = 0; i < kCharacters; ++i) {
        auto* c = static_cast<CharacterBase*>(gTypedObjectPool.allocate(&CharacterBase::sClass));
        XForm3 at = identity;
        // An 8 by 8 grid with a spacing of 2: character 10 is in column 2 of row 1 and stands at
        // (4, 2, 0).
        at.row[3].set(float(i % 8) * 2.0f, float(i / 8) * 2.0f, 0.0f);
        if (!c || !c->buildFromData(data.get(), nullptr, &at, false))
            return fail(4);
        c->process();
        characters.push_back(c);
        for (const char* name : {"HandFx", "LHandFx"}) {
            // A missing component and one of another type both give null here, and so fail step 5.
            auto* fx = dynamic_cast<ChAttachedFx*>(c->findComponent(name));
            if (!fx)
                return fail(5);
            fx->activate();
            // Without an instance the owner's list would have less to do than the bare side, and
            // the comparison would mean nothing.
            if (!fx->getInstance())
                return fail(6);
            effects.push_back(fx);
            // The identity is just a starting value: bareEffects sets the transform from the node
            // before each update.
            Bare b{c, fx->getNode(), EffectInst::create(spark, identity)};
            b.instance->restart();
            bare.push_back(std::move(b));
        }
    }
    return true;
}

bool ourEffects()
{
    // Goes through the list each character keeps, and stops at the first effect whose update
    // returns false.
    for (CharacterBase* c : gBench->characters)
        for (ChEmbFx* fx = c->getFirstFx(); fx; fx = fx->nextFx)
            if (!fx->update())
                return false;
    return true;
}

bool bareEffects()
{
    const float dt = gWorld->getStepTime();
    XForm3 t;
    for (Bare& b : gBench->bare) {
        // The instance is placed before it is updated, so the update works from this step's node
        // transform. The isFinished test is this side's counterpart to the false that ourEffects
        // looks for.
        b.owner->getNodeWorldTransform(b.node, t);
        b.instance->setTransform(t);
        b.instance->update(dt);
        if (b.instance->isFinished())
            return false;
    }
    doNotOptimize(&t);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    Bench bench;
    gBench = &bench;
    if (!bench.setUp()) {
        std::fprintf(stderr, "CharacterEffectBench: set-up failed\n");
        return 1;
    }
    // Both sides run once before the allocations are counted, so set-up work done on a first step
    // is not charged to the steady state.
    if (!ourEffects() || !bareEffects()) {
        std::fprintf(stderr, "CharacterEffectBench: a side gave the wrong answer\n");
        return 1;
    }
    if (benchcompare::allocationsOf(ourEffects, 3) != 0 || benchcompare::allocationsOf(bareEffects, 3) != 0) {
        std::fprintf(stderr, "CharacterEffectBench: a side allocated per step\n");
        return 1;
    }
    const int status = benchcompare::run("Character effects against their bare placement and update", "bare",
                                         {{"FollowingEffects", ourEffects, bareEffects}}, options);
    // Cleared while bench still exists, so the pointer does not outlive it.
    gBench = nullptr;
    return status;
}
