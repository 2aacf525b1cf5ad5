// Times the animation controller's step side by side in one run (bench/BenchCompare.h):
// ChAnimController::updateInputs and ChAnimController::update of 64 characters, each with
// two layers playing an action (12 transitions of two conditions on layer 0's) and an
// enabled transition group of 4 candidates, four steps a run, against the same tests run
// over plain arrays: per step the two tracks' weight ramps, then per transition its window
// test, both conditions fed from the pad record through the comparison of the button's
// bit, and the taking test (priority, window, all conditions done). The pad holds the
// first condition's button and never the second's, so every condition is fed and tested
// and nothing is taken. Goal: a ratio of 1.5 or less. Before timing, the project side runs
// 20 times under an allocation counter: any heap allocation fails the program. Every timed
// run checks the number of done first conditions.
#include "World/WorldBase.h"
#include "character/ChAnimController.h"
#include "character/ChAnimLayer.h"
#include "character/ChBlendValue.h"
#include "character/ChCompareOp.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChTrackInst.h"
#include "character/ChTransitionGroupInst.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 64;
constexpr int kTransitions = 12;
constexpr int kCandidates = 4;
constexpr int kSteps = 4;
constexpr uint32_t kTreeId = 0x7801;
constexpr float kDt = 1.0f / 60.0f;
constexpr uint32_t kHeldButton = 1u << 3;  // code 12; the second conditions ask code 13

using W = testsupport::CharacterDataWriter;

class BenchWorld : public WorldBase {
public:
    BenchWorld() { stepTime_ = kDt; }
    void advance() { worldTime_ += kDt; }
};

class BenchPad : public ChControllerBase {
public:
    void feed(ChAnimController& anim, const ChPadInput& record)
    {
        anim.updateInputs(*this, record);
        previous_ = record;
    }
};

struct Fixture {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    BenchWorld world;
    std::unique_ptr<ChData> data;
    std::vector<std::unique_ptr<CharacterBase>> characters;
    BenchPad pad;
    ChPadInput record{};
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

W::Transition transition(int i)
{
    W::Transition t;
    t.target = "Other";
    t.windowStart = 0.0f;
    t.windowEnd = 1.0f;
    t.priority = uint8_t(1 + i);
    for (uint16_t code : {uint16_t(12), uint16_t(13 + i % 4)}) {
        W::Condition c;
        c.tests = {W::InputTest{code, 4, 0, 1.0f}};
        t.conditions.push_back(c);
    }
    return t;
}

bool build(Fixture& f)
{
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    testsupport::NodeTreeWriter tree;
    tree.addNode("Root", -1, Quat(), Point3());
    tree.addNode("Spine", 0, Quat(), Point3(0.0f, 0.0f, 1.0f));
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", tree.build());
    f.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    W w;
    w.boneCount = 2;
    w.nodeTreeId = kTreeId;
    W::Sequence s;
    s.name = "Still";
    const W::SequenceId still = w.addSequence(s);
    std::vector<W::TransitionId> own;
    for (int i = 0; i < kTransitions; ++i)
        own.push_back(w.addTransition(transition(i)));
    std::vector<W::TransitionId> grouped;
    for (int i = 0; i < kCandidates; ++i)
        grouped.push_back(w.addTransition(transition(i)));
    w.addTransitionGroup("Moves", grouped);
    W::Action idle;
    idle.name = "Idle";
    idle.sequence = still;
    idle.transitions = own;
    w.addAction(idle);
    W::Action upper = idle;
    upper.name = "Upper";
    upper.layer = 1;
    upper.transitions = {};
    w.addAction(upper);
    W::Action other = upper;
    other.name = "Other";
    other.layer = 0;
    w.addAction(other);
    W::Layer base;
    base.name = "Base";
    base.bones = {0, 1};
    base.initialAction = "Idle";
    w.addLayer(base);
    W::Layer top = base;
    top.name = "Top";
    top.bones = {1};
    top.initialAction = "Upper";
    w.addLayer(top);
    f.data.reset(ChData::createFromImage(testsupport::partImage(w.build())));
    if (!f.data || !f.data->getNodeTree())
        return false;
    f.data->unlinkDynamic();
    for (int c = 0; c < kCharacters; ++c) {
        auto character = std::make_unique<CharacterBase>();
        if (!character->buildFromData(f.data.get(), nullptr, nullptr, false))
            return false;
        character->getTransitionGroups()[0].enable();
        f.characters.push_back(std::move(character));
    }
    f.record.buttons = kHeldButton;
    return true;
}

// Every transition's first condition is done after a step.
constexpr int kExpected = kCharacters * (kTransitions + kCandidates);

bool runOurs()
{
    Fixture& f = fixture();
    int done = 0;
    for (int s = 0; s < kSteps; ++s) {
        f.world.advance();
        for (const auto& c : f.characters) {
            ChAnimController& anim = c->getAnimController();
            f.pad.feed(anim, f.record);
            done -= anim.update(kDt);
        }
    }
    for (const auto& c : f.characters) {
        const ChAnimLayer& layer = c->getLayers()[0];
        for (int i = 0; i < layer.getTransitionCount(); ++i)
            done += int(layer.getTransition(i)->progress[0].doneBits & 1u);
        for (ChTransitionNode* n = c->getAnimController().getFirstCandidate(); n; n = n->next)
            done += int(n->instance->progress[0].doneBits & 1u);
    }
    return done == kExpected;
}

// The bare side: the same records as plain arrays.
struct BareCondition {
    ChInputTest test;
    uint32_t done;
};

struct BareTransition {
    float windowStart, windowEnd;
    uint8_t priority;
    uint32_t flags;
    BareCondition conditions[2];
};

struct BareCharacter {
    ChBlendValue weights[2][2];  // per track: weight, mirroring
    float phase[2];
    BareTransition transitions[kTransitions + kCandidates];
};

std::vector<BareCharacter> gBare;

void makeBare()
{
    gBare.resize(kCharacters);
    for (BareCharacter& b : gBare) {
        for (auto& track : b.weights)
            for (ChBlendValue& v : track)
                v.start(1.0f, 0.0f);
        b.phase[0] = b.phase[1] = 0.0f;
        for (int i = 0; i < kTransitions + kCandidates; ++i) {
            BareTransition& t = b.transitions[i];
            const int k = i < kTransitions ? i : i - kTransitions;
            t = BareTransition{0.0f, 1.0f, uint8_t(1 + k), 0, {}};
            t.conditions[0] = {ChInputTest{12, 4, 0, 1.0f}, 0};
            t.conditions[1] = {ChInputTest{uint16_t(13 + k % 4), 4, 0, 1.0f}, 0};
        }
    }
}

bool heldBare(const ChInputTest& test, uint32_t buttons)
{
    const bool down = (buttons >> (test.inputCode - 9)) & 1u;
    return ChCompareOp::compareBool(test.op, down, test.value != 0.0f);
}

bool runBare()
{
    const uint32_t buttons = fixture().record.buttons;
    int done = 0;
    for (int s = 0; s < kSteps; ++s) {
        for (BareCharacter& b : gBare) {
            for (auto& track : b.weights)
                for (ChBlendValue& v : track)
                    v.update(kDt);
            for (BareTransition& t : b.transitions)
                for (BareCondition& c : t.conditions)
                    c.done = heldBare(c.test, buttons) ? c.done | 1u : c.done & ~1u;
            const BareTransition* best = nullptr;
            for (const BareTransition& t : b.transitions) {
                if (best && t.priority <= best->priority)
                    continue;
                if (!(t.windowStart <= b.phase[0] && b.phase[0] <= t.windowEnd))
                    continue;
                bool all = true;
                for (const BareCondition& c : t.conditions)
                    all = all && (c.done & 1u);
                if (all)
                    best = &t;
            }
            done -= best ? 1 : 0;
        }
    }
    for (const BareCharacter& b : gBare)
        for (const BareTransition& t : b.transitions)
            done += int(t.conditions[0].done & 1u);
    benchcompare::doNotOptimize(done);
    return done == kExpected;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!build(fixture())) {
        std::fprintf(stderr, "the characters could not be built\n");
        return 1;
    }
    makeBare();
    if (!benchcompare::allocatesNothing("ChAnimController::update", runOurs))
        return 1;
    return benchcompare::run("ChAnimController::update of 64 characters (2 layers, 12 transitions of 2 conditions, "
                             "4 group candidates), against the same tests over plain arrays",
                             "bare", {{"AnimUpdate64", runOurs, runBare}}, options);
}
