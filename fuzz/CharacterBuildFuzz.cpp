// Builds a character from each input that loads as character data (the fixture's skeleton
// and animations mounted once), activates every state, steps it three times and runs each
// of its collision, bone, reference-point, variable and sweep queries; then runs each
// command of the data once, plays every action, enables every transition group, asks the
// routes to every action, and steps each of its controllers on a neutral and on a full
// pad and on each button alone, asking every input test of the data of it.
#include "World/WorldBase.h"
#include "World/WorldSoundEvents.h"
#include "character/ChAnimController.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChState.h"
#include "character/ChTransitionGroupInst.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/CharacterFixture.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

volatile float gSink;

void sink(float v)
{
    gSink = gSink + v;
}

void sink(const Point3& p)
{
    sink(p.x + p.y + p.z);
}

class StepWorld : public WorldBase {
public:
    StepWorld()
    {
        stepTime_ = 1.0f / 60.0f;
        stepsPerSecond_ = 60.0f;
    }
    WorldStepInput& block() { return stepInput_; }
};

// Sounds that never exist: the commands' slots stay empty.
class SilentEvents final : public WorldSoundEvents {
public:
    WorldSoundHandle create(const char*, const Point3*) override { return {}; }
    void setOwner(WorldSoundHandle&, void*) override {}
    bool isValid(const WorldSoundHandle&) override { return false; }
    WorldSoundHandle findByOwner(const void*) override { return {}; }
    void follow(const WorldSoundHandle&, const Point3*) override {}
    void start(const WorldSoundHandle&) override {}
    void stop(const WorldSoundHandle&) override {}
    bool isPlaying(const WorldSoundHandle&) override { return false; }
    const char* getName(const WorldSoundHandle&) override { return nullptr; }
    void setParameter(const WorldSoundHandle&, const char*, float) override {}
};

struct Mounted {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    StepWorld world;
    SilentEvents events;

    Mounted()
    {
        gWorldSoundEvents = &events;
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        initCharacterSystem();
        rom = std::make_unique<testsupport::RomBundle>(testsupport::fixtureBundle(nullptr));
        if (!*rom)
            std::abort();
    }
};

void query(CharacterBase& c)
{
    WCollisionInfo& info = *c.getCollisionInfo();
    Point3 centre;
    c.getCollisionCentre(centre);
    Point3 n, p, push;
    uint32_t word = 0;
    float t = 0.0f;
    const Point3 dirs[] = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, -1)};
    for (const Point3& d : dirs) {
        const Point3 from = centre - d * 5.0f;
        if (info.rayTest(from, d, 10.0f, &t, &n, &word, ~0u, 0, false))
            sink(t + float(word));
        if (info.sweepSphereTest(from, d, 0.3f, 10.0f, &t, &p, &n, &word, 1, 2, true))
            sink(p);
    }
    if (info.testSphere(centre, 0.5f, n, p, push, &word, ~0u))
        sink(push);
    XForm3 axes;
    axes.setIdentity();
    if (info.testOrientedBox(centre, Point3(0.3f, 0.3f, 0.3f), axes, n, p, push, &word, ~0u))
        sink(push);
    if (info.testCapsule(centre, 0.4f, 0.9f, n, p, push, &word))
        sink(push);
    if (info.testCharacter(centre, Point3(0.3f, 0.3f, 0.9f), axes, n, p, push, &word))
        sink(push);
    int part = -1;
    if (info.testCone(centre - Point3(3, 0, 0), Point3(1, 0, 0), 0.5f, 6.0f, &part, ~0u))
        sink(float(part));
    for (int i = -2; i <= c.getNodeCount() + 1; ++i) {
        Point3 at;
        c.getNodePosition(i, at);
        sink(at);
        XForm3 m;
        sink(c.getNodeWorldTransform(i, m) + float(c.getMirrorNode(i)));
        c.getLayerNodeTransform(0, i, m);
        sink(m.row[3]);
    }
    for (int i = -1; i <= c.getSphereCount(); ++i) {
        Point3 v;
        c.getSphereVelocity(i, v);
        sink(v);
        c.getSphereLocalCentre(i, v);
        sink(v);
        float best = 3.4028235e38f;
        sink(float(c.sweepSphereAgainstCharacter(i, ~0u, 1.0f, c, best, &v)));
    }
    Point3 v;
    c.getFocusOffset(v);
    sink(v);
    c.getAverageRootVel(v);
    sink(v);
    c.worldToModel(centre, v);
    sink(v);
    for (int i = 0; i < c.getVariableCount(); ++i)
        if (const auto* value = dynamic_cast<const ChValue*>(c.getVariable(i)))
            sink(value->getFloat() + float(value->getInt()));
    sink(c.findClosestObj(~0u, 0, 5.0f, 0.5f, 64) ? 1.0f : 0.0f);
    sink(c.findClosestEdge(5.0f, ~0u, 0, -1.0f, 1.0f, 0.5f, 0.0f, nullptr, nullptr, nullptr, 32) ? 1.0f : 0.0f);
}

void runCommands(CharacterBase& c, ChCommandList commands)
{
    for (const ChActionCommand* command : commands)
        if (command)
            c.executeCommand(*command);
}

void runTransitionCommands(CharacterBase& c, ChTransitionList transitions)
{
    for (const ChTransition* t : transitions)
        if (t)
            runCommands(c, t->commands);
}

// Each command the data holds, once; the data outlives the character.
void runEveryCommand(CharacterBase& c, const ChData& d)
{
    for (const ChLayerDef& layer : d.getLayers())
        runCommands(c, layer.initialCommands);
    for (const ChStateDef& state : d.getStates()) {
        runCommands(c, state.enterCommands);
        runCommands(c, state.leaveCommands);
        runCommands(c, state.timedCommands);
    }
    for (const ChAction& action : d.getActions()) {
        runCommands(c, action.startCommands);
        runCommands(c, action.endCommands);
        runTransitionCommands(c, action.transitions);
    }
    for (const ChTransitionGroup& group : d.getTransitionGroups())
        runTransitionCommands(c, group.transitions);
    for (const ChReactionTable& table : d.getReactionTables())
        for (const ChReactionEntry* entry : table.entries)
            if (entry) {
                runCommands(c, entry->commands);
                sink(float(c.playReaction(entry->name)));
            }
}

// Every action played with its own start commands, every group enabled, every route asked.
void playEverything(CharacterBase& c, const ChData& d)
{
    ChAnimController& anim = c.getAnimController();
    for (const ChAction& action : d.getActions())
        sink(float(anim.playAction(&action, 0.25f, 0.1f, action.startCommands)));
    for (size_t i = 0; i < d.getTransitionGroups().size(); ++i)
        c.getTransitionGroups()[i].enable();
    for (const ChAction& action : d.getActions()) {
        sink(anim.findRoute(&action) ? 1.0f : 0.0f);
        anim.triggerTransitionTo(&action);
    }
}

void askInputTests(const ChControllerBase& controller, const ChPadInput& pad, ChTransitionList transitions)
{
    for (const ChTransition* t : transitions)
        if (t)
            for (const ChTransitionCondition* condition : t->conditions)
                if (condition)
                    for (const ChInputTest& test : condition->tests)
                        sink(float(controller.isInputHeld(test, pad, t->flags)) +
                             float(controller.isInputPressed(test, pad, ChControllerBase::kTestMirrors)));
}

// Each controller active in turn on pad 0, neutral then with everything pressed.
void driveControllers(CharacterBase& c, const ChData& d, StepWorld& world)
{
    ChPadInput full{};
    full.buttons = 0x3FFFFu;
    full.flags = 1;
    full.leftX = full.leftY = full.rightX = 1.0f;
    full.rightY = -1.0f;
    for (float& v : full.motionA)
        v = 1.0f;
    for (float& v : full.motionB)
        v = -1.0f;
    full.motionValueA = full.motionValueB = 1.0f;
    c.setPlayerIndex(0);
    // Each button alone, then released, on every controller.
    std::vector<ChPadInput> pads = {ChPadInput{}, full};
    for (int b = 0; b < 18; ++b) {
        ChPadInput one{};
        one.buttons = 1u << b;
        pads.push_back(one);
        pads.push_back(ChPadInput{});
    }
    for (int i = 0; i < c.getControllerCount(); ++i) {
        c.setActiveController(i);
        ChControllerBase* controller = c.getController(i);
        for (const ChPadInput& pad : pads) {
            world.block().ports[0] = pad;
            c.process();
            for (const ChAction& action : d.getActions())
                askInputTests(*controller, pad, action.transitions);
            for (const ChTransitionGroup& group : d.getTransitionGroups())
                askInputTests(*controller, pad, group.transitions);
            Point3 dir;
            controller->getMoveDir(dir);
            sink(dir);
            sink(controller->getMoveSpeed());
        }
    }
    world.block().ports[0] = ChPadInput{};
    c.setPlayerIndex(-1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Mounted mounted;
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::unique_ptr<ChData> loaded(ChData::createFromImage(testsupport::partImage(testsupport::Bytes(data, data + size))));
    if (!loaded)
        return 0;
    loaded->unlinkDynamic();
    auto character = std::make_unique<CharacterBase>();
    XForm3 at;
    at.setIdentity();
    at.row[3].set(2, 1, 0);
    character->setMasterScale(1.5f);
    if (!character->buildFromData(loaded.get(), nullptr, &at, false))
        return 0;
    for (int i = 0; ChState* state = character->getState(i); ++i)
        state->adjust(1, 0);
    for (int step = 0; step < 3; ++step) {
        character->process();
        query(*character);
    }
    runEveryCommand(*character, *loaded);
    playEverything(*character, *loaded);
    driveControllers(*character, *loaded, mounted.world);
    query(*character);
    character.reset();
    return 0;
}
