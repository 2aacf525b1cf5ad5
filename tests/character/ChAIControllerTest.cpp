// The AI controller: the AI built by class name in its own block, its outputs in the
// control variables, the blocked steps, the forwards and the AI's lifetime.
#include "World/ControllerMgr.h"
#include "character/ChAIBase.h"
#include "character/ChAIController.h"
#include "character/ChMover.h"
#include "character/ChYawPitchInput.h"
#include "tests/character/ControllerFixture.h"

#include <string>
#include <vector>

using namespace controllertest;

namespace {

// Checks that an AI controller builds the AI named in its bindings, copies that AI's outputs into
// seven control variables on each update, and zeroes them when the step is blocked. The test AI is
// created by the controller through its type record, so the tests reach it mainly from outside: a
// shared log collects its calls in order, and a static flag sets what its update answers. Both
// outlive a single test and are reset in the fixture's setup. A test adds the variables and
// bindings first, then builds the character, and only then drives the controller.
std::vector<std::string>& aiLog()
{
    static std::vector<std::string> entries;
    return entries;
}

// An AI whose outputs and update answer the tests choose, logging its calls.
class RecordingAI : public ChAIBase {
public:
    static ChTypeRecord sType;
    // Static because the controller creates the object, and a second init replaces it with
    // another.
    static bool answer;
    RecordingAI() : ChAIBase(&sType) {}
    ~RecordingAI() override { aiLog().push_back("destroy"); }
    void init(CharacterBase* character) override
    {
        ChAIBase::init(character);
        aiLog().push_back("init");
    }
    void postInit() override { aiLog().push_back("postInit"); }
    // The entry is logged after the base has finished, and the destructor logs one of its own, so
    // the log shows whether a shutdown came before the destruction and how often it ran.
    void shutdown() override
    {
        ChAIBase::shutdown();
        aiLog().push_back("shutdown");
    }
    bool update() override
    {
        // The base update clears the outputs, so it has to run before the values are written;
        // after them it would wipe them out.
        ChAIBase::update();
        aiLog().push_back("update");
        moveSpeed = 0.5f;
        moveDir.set(0.0f, 1.0f, 0.0f);
        aimDir.set(1.0f, 0.0f, 0.0f);
        joy0.set(0.25f, 0.5f, 0.0f);
        joy1.set(-0.25f, 0.0f, 0.0f);
        acc0.set(1.0f, 2.0f, 3.0f);
        acc1.set(4.0f, 5.0f, 6.0f);
        // The fourth component is set on its own since set takes three, and it shows that the copy
        // into the variables carries all four.
        acc1.w = 7.0f;
        return answer;
    }
    void onActionStarted(const ChAction*) override { aiLog().push_back("action"); }
    void onSequenceStarted(void*) override { aiLog().push_back("sequence"); }
    void getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch) override
    {
        *yaw = part.maxAbsYaw;
        *pitch = 0.25f;
    }
    WorldObject* getTargetObject() override { return target; }
    WorldObject* target = nullptr;
};
// The name is what the AIClassName binding is looked up by, and the size tells how much room the
// object needs.
ChTypeRecord RecordingAI::sType("TestRecordingAI", "ChAIBase", &constructChTyped<RecordingAI>, sizeof(RecordingAI));
bool RecordingAI::answer = true;

class TestControllerMgr : public ControllerMgr {
public:
    // One bit for each port: 0x04 holds port 2, 0x08 port 3 and 0xFF all eight.
    void setHeld(uint8_t mask) { heldPorts_ = mask; }
};

class AIControllerTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // The previous test's character is destroyed after its body ends and logs a shutdown and a
        // destroy, which would otherwise stand at the head of this test's log.
        aiLog().clear();
        RecordingAI::answer = true;
    }
    // A null name leaves the binding out. The result is null if the character cannot be built or
    // its controller is of another type, so callers assert on it.
    ChAIController* buildAI(const char* className)
    {
        addVariables();
        auto bindings = allBindings();
        if (className)
            bindings.push_back({"AIClassName", className});
        addController("ChAIController", bindings);
        if (!build())
            return nullptr;
        return dynamic_cast<ChAIController*>(pad());
    }
    void expectStill()
    {
        EXPECT_EQ(value("MoveSpeed")->getFloat(), 0.0f);
        for (const char* n : {"MoveDir", "AimDir", "Joy0", "Joy1", "Acc0", "Acc1"})
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(vec(n)->get()[i], 0.0f) << n << " " << i;
    }
    // Fills the variables with 9 so that a later zero proves the update wrote it and is not just
    // the starting value.
    void setOutputsToNonZero()
    {
        value("MoveSpeed")->setBaseFloat(9.0f);
        for (const char* n : {"MoveDir", "AimDir", "Joy0", "Joy1", "Acc0", "Acc1"})
            vec(n)->set(9.0f, 9.0f, 9.0f, 9.0f);
    }
    TestControllerMgr mgr;
};

} // namespace

TEST_F(AIControllerTest, TheAIsOutputsReachTheSevenVariables)
{
    ChAIController* c = buildAI("TestRecordingAI");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->getAI(), nullptr);
    EXPECT_TRUE(c->isAIControlled());
    // The AI is constructed in a block the controller provides, so both its alignment and its size
    // have to suit the derived class and not just the base.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c->getAI()) % 16, 0u);
    EXPECT_GE(c->getBlockSize(), sizeof(RecordingAI));
    EXPECT_EQ(c->getAI()->getCharacter(), character.get());
    EXPECT_EQ(c->getStick(0).sector, 76);
    c->update(0.0f);
    EXPECT_EQ(value("MoveSpeed")->getFloat(), 0.5f);
    const float* dir = vec("MoveDir")->get();
    EXPECT_EQ(dir[1], 1.0f);
    EXPECT_EQ(vec("AimDir")->get()[0], 1.0f);
    EXPECT_EQ(vec("Joy0")->get()[1], 0.5f);
    EXPECT_EQ(vec("Joy1")->get()[0], -0.25f);
    EXPECT_EQ(vec("Acc0")->get()[2], 3.0f);
    EXPECT_EQ(vec("Acc1")->get()[3], 7.0f);

    // The forwards.
    auto* ai = static_cast<RecordingAI*>(c->getAI());
    ai->target = character.get();
    EXPECT_EQ(c->getTargetObject(), character.get());
    ChYawPitchInput part;
    part.maxAbsYaw = 0.75f;
    float yaw = 0.0f, pitch = 0.0f;
    c->getAnalogInput(part, &yaw, &pitch);
    EXPECT_EQ(yaw, 0.75f);
    EXPECT_EQ(pitch, 0.25f);
    aiLog().clear();
    c->onActionStarted(nullptr);
    c->onSequenceStarted(nullptr);
    c->postInit();
    EXPECT_EQ(aiLog(), (std::vector<std::string>{"action", "sequence", "postInit"}));
    c->deactivate();
    EXPECT_FALSE(ai->isActive());
    c->activate();
    EXPECT_TRUE(ai->isActive());
}

TEST_F(AIControllerTest, BlockedStepsStandTheCharacterStill)
{
    ChAIController* c = buildAI("TestRecordingAI");
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* what;
        int player;
        uint8_t held;
        bool inputOff;
        bool answer;
        bool blocked;
    };
    // One controller serves all rows, which is why each row sets all four inputs. A character with
    // a player is stopped by its own port alone. Without one, or with an index such as 9 that is
    // no port, it takes every port: 0x7F leaves one free and the character moves.
    const Case cases[] = {
        {"moving", -1, 0, false, true, false},
        {"input off", -1, 0, true, true, true},
        {"no player, every port held", -1, 0xFF, false, true, true},
        {"no player, some ports held", -1, 0x7F, false, true, false},
        {"own port held", 2, 0x04, false, true, true},
        {"another port held", 2, 0x08, false, true, false},
        {"player outside the ports, every port held", 9, 0xFF, false, true, true},
        {"update false", -1, 0, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        character->setPlayerIndex(k.player);
        mgr.setHeld(k.held);
        c->setInputOff(k.inputOff);
        RecordingAI::answer = k.answer;
        setOutputsToNonZero();
        c->update(0.0f);
        if (k.blocked)
            expectStill();
        else
            EXPECT_EQ(value("MoveSpeed")->getFloat(), 0.5f);
    }
}

class AIClassNameTest : public AIControllerTest, public ::testing::WithParamInterface<const char*> {};

// Any registered part would be built as an AI by its name; only creatable AI kinds are.
TEST_P(AIClassNameTest, OnlyCreatableAITypesAreBuilt)
{
    // Kept as a string so that the comparison below is made on the text and not on two pointers.
    const std::string name = GetParam();
    ChAIController* c = buildAI(GetParam());
    ASSERT_NE(c, nullptr);
    // The base AI is creatable; its update asks for nothing, so the character stands.
    EXPECT_EQ(c->getAI() != nullptr, name == "ChAIBase");
    setOutputsToNonZero();
    // With no AI built the controller must still run its update and write zeros over the nines.
    c->update(0.0f);
    expectStill();
}
INSTANTIATE_TEST_SUITE_P(Names, AIClassNameTest, ::testing::Values("ChMover", "ChAIBase", "NoSuchType", "ChAIController"));

TEST_F(AIControllerTest, ASecondInitShutsTheFirstAIDownOnce)
{
    ChAIController* c = buildAI("TestRecordingAI");
    ASSERT_NE(c, nullptr);
    ChAIBase* first = c->getAI();
    // Activating puts the AI on the global list, so the second init has to take it off again
    // before the object is destroyed.
    first->activate();
    EXPECT_EQ(aiLog(), (std::vector<std::string>{"init"}));
    // After this call the old pointer refers to a destroyed object; the test goes on to use its
    // address for comparison only.
    c->init(character.get(), c->getDef());
    EXPECT_EQ(aiLog(), (std::vector<std::string>{"init", "shutdown", "destroy", "init"}));
    ASSERT_NE(c->getAI(), nullptr);
    // The list of active AIs no longer holds the first.
    EXPECT_NE(ChActiveAIList::first(), first);
    aiLog().clear();
    // Destroying the character takes its controller along, and the second AI gets the same
    // shutdown before its destruction.
    character.reset();
    EXPECT_EQ(aiLog(), (std::vector<std::string>{"shutdown", "destroy"}));
}
