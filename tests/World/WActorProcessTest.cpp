// Scripted actors in levels entered from real files: "onInit" once, "process" or the
// "processEx" coroutine every step with its wait and its restart on a state change, the
// process result, and the base animation's message.
#include "LevelWorld.h"

#include "AnimFixture.h"
#include "World/ActorAnimController.h"
#include "World/WActor.h"
#include "World/WorldMessageData.h"
#include "World/WorldNameTable.h"
#include "World/WorldScript.h"
#include "Framework/ResourceType.h"
#include "graphics/RenderContent.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"
#include "tests/support/LevelWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace worldtest {

// Records the messages it sends itself.
class RecordingActor : public WActor {
public:
    int onMessage(WorldMessageData* message) override
    {
        // The sender test keeps messages from other objects out, so tests can assert exact counts.
        // The text goes into a std::string, so a record does not depend on the message once the
        // handler has returned.
        if (message->sender == this)
            messages.push_back({message->id, message->text.c_str()});
        return 0;
    }
    std::vector<std::pair<int32_t, std::string>> messages;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// The registered name has to match the one play() gives to addClassInfo; otherwise the level
// object is not a RecordingActor and the cast in play() yields null.
TypedObjectClass RecordingActor::sClass(int32_t(sizeof(RecordingActor)), &constructTypedObject<RecordingActor>,
                                        "TestRecordingActor", "WActor");

namespace {

class WActorProcessTest : public LevelWorld {
protected:
    static constexpr uint32_t kLevelId = 310;

    // A level of one actor "A" of that script class, stepped at `hz`.
    RecordingActor* play(const char* scriptClass, int hz = 60)
    {
        addBook(kLevelId, levelBook([&](Writer::Set& t, Writer::Set& i) {
            levelInfo(i);
            // All four script classes map to the same native class, but only the requested one
            // gets a template below, so the level holds a single actor.
            for (const char* name : {"TestActor", "WaitActor", "StateActor", "QuietActor"})
                i.addClassInfo(name, {"level"}, "TestRecordingActor");
            t.addTemplate(scriptClass, "A");
        }));
        mount();
        // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void.
        // A failed start shows up again as a null result, which callers check.
        EXPECT_TRUE(package.enterWorld(kLevelId));
        package.startPlay(true);
        // Set before the first step() of a test: 60 gives steps of about 0.0167 s, 50 gives 0.02
        // s.
        world.setStepTime(1.0f / float(hz));
        return dynamic_cast<RecordingActor*>(gWorldNameTable.find("A"));
    }
    void step() { package.step(world.getStepTime()); }
    static PVariable* globalValue(const char* name)
    {
        // Null when there is no world script as well as when the name is unknown; the setters turn
        // both into a failure that prints the name.
        PSymbol* symbol = gWorldScript ? gWorldScript->table().find(name) : nullptr;
        return symbol ? symbol->getValue() : nullptr;
    }
    void setFloat(const char* name, float value)
    {
        PVariable* v = globalValue(name);
        // A fatal failure leaves only this helper, before the null dereference below; the calling
        // test goes on.
        ASSERT_TRUE(v && v->floatValue()) << name;
        *v->floatValue() = value;
    }
    void setInt(const char* name, int32_t value)
    {
        PVariable* v = globalValue(name);
        ASSERT_TRUE(v && v->intValue()) << name;
        *v->intValue() = value;
    }
};

} // namespace

TEST_F(WActorProcessTest, OnInitRunsOnceAfterMessageOneAndProcessGivesItsResult)
{
    RecordingActor* a = play("TestActor");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(global("gAInit"), 1);
    // Guards the index into the first message below.
    ASSERT_FALSE(a->messages.empty());
    EXPECT_EQ(a->messages[0].first, 1);
    // "TestActor" runs the plain "process", so it has no coroutine context; the "processEx"
    // classes below are checked for having one.
    EXPECT_EQ(a->getProcessContext(), nullptr);
    // Read as a base rather than assumed to be zero, so the check covers just the five steps that
    // follow.
    const int before = global("gAProc");
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_EQ(global("gAProc"), before + 5);
    setInt("gARet", 7);
    // Called directly because step() hides the result. The script returns whatever gARet holds, so
    // 7 and then 0 must both come through unchanged.
    EXPECT_EQ(a->process(), 7);
    setInt("gARet", 0);
    EXPECT_EQ(a->process(), 0);
    // Still one after five steps and two direct calls.
    EXPECT_EQ(global("gAInit"), 1);
}

TEST_F(WActorProcessTest, NothingToRunAndChildrenAskingGivesFour)
{
    RecordingActor* a = play("QuietActor");
    ASSERT_NE(a, nullptr);
    // The direct call shows the result itself; the flag check after the step shows that the actor
    // ends up inactive.
    EXPECT_EQ(a->process(), kProcessDeactivate);
    step();
    EXPECT_FALSE(a->hasFlags(WOF_ACTIVE));
}

// A wait of 0.5 yielded, the coroutine resumes on the step that has counted it down, and
// after it returns the next step starts it again.
void checkWaitResumes(RecordingActor* a, int hz, const std::function<void()>& step,
                                 const std::function<int32_t(const char*)>& global)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->getProcessContext(), nullptr);
    const int start = global("gExStart");
    step();  // starts and yields the wait
    EXPECT_EQ(global("gExStart"), start + 1);
    int resumedOn = 0;
    // Bounded at one second of steps, twice the expected wait, so a coroutine that never resumes
    // leaves resumedOn at 0 and fails below instead of looping forever.
    for (int s = 1; s <= hz && !resumedOn; ++s) {
        step();
        if (global("gExEnd") > 0)
            resumedOn = s;
    }
    // A wait of 0.5 s takes 30 steps at 60 Hz and 25 at 50 Hz, not counting the step that yielded
    // it.
    EXPECT_EQ(resumedOn, hz / 2);
    // Resuming continues the same run, so the start counter must not move until the coroutine has
    // returned.
    EXPECT_EQ(global("gExStart"), start + 1);
    step();
    EXPECT_EQ(global("gExStart"), start + 2);
}

TEST_F(WActorProcessTest, AProcessExWaitResumesByStepTimeAt60Hz)
{
    RecordingActor* a = play("WaitActor", 60);
    // Must come before the first step, since that is when the coroutine yields its wait.
    setFloat("gExWait", 0.5f);
    // The helper is a free function, so the lambdas lend it the fixture's step() and global().
    checkWaitResumes(a, 60, [&] { step(); }, [&](const char* n) { return global(n); });
}

TEST_F(WActorProcessTest, AProcessExWaitResumesByStepTimeAt50Hz)
{
    RecordingActor* a = play("WaitActor", 50);
    setFloat("gExWait", 0.5f);
    // The same 0.5 s must now end after 25 steps; a wait counted at a fixed 60 Hz would need 30
    // and fail.
    checkWaitResumes(a, 50, [&] { step(); }, [&](const char* n) { return global(n); });
}

// A state change resolves "processEx" to another entry: the waiting coroutine is dropped and
// the new state's starts on the next step; back in the first state it starts afresh.
TEST_F(WActorProcessTest, AStateChangeRestartsProcessEx)
{
    RecordingActor* a = play("StateActor");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->getProcessContext(), nullptr);
    auto* instance = dynamic_cast<PUserStructVariable*>(a->getScriptInstance());
    ASSERT_NE(instance, nullptr);
    const auto changeTo = [&](const char* state) {
        instance->setState(state, gWorldScript->context());
        // Inside the lambda a fatal failure returns from the lambda only, not from the test.
        ASSERT_STREQ(instance->getState(instance->scriptClass()), state);
    };
    const int idle = global("gStIdle");
    for (int i = 0; i < 3; ++i)
        step();
    EXPECT_EQ(global("gStIdle"), idle + 1);  // started once, then waiting
    EXPECT_EQ(global("gStRun"), 0);

    changeTo("Run");
    step();
    EXPECT_EQ(global("gStRun"), 1);
    step();
    // The second step finds the new coroutine waiting and must not start it again.
    EXPECT_EQ(global("gStRun"), 1);
    EXPECT_EQ(global("gStIdle"), idle + 1);
    EXPECT_GT(a->getYieldResult().waitTime.value, 99.0f);  // the fresh wait of the new entry

    changeTo("Idle");
    step();
    // Two starts in total: the coroutine dropped by the change to "Run" is not picked up where it
    // waited.
    EXPECT_EQ(global("gStIdle"), idle + 2);
    EXPECT_EQ(global("gStRun"), 1);
}

TEST_F(WActorProcessTest, TheBaseAnimationIsAnnouncedOnChangeOnly)
{
    RecordingActor* a = play("QuietActor");
    ASSERT_NE(a, nullptr);
    animfixture::AnimRig rig;
    // A shape of the rig's tree.
    class TreeShape : public CullableContent {
    public:
        explicit TreeShape(NodeTree* tree) : tree_(tree) {}
        ResourceType* getType() const override
        {
            static ResourceType kind("TestTreeShape", 1);
            return &kind;
        }
        void prepare() override {}
        void draw(ContentDrawCursor*) override {}
        void drawOverride(ContentDrawCursor*) override {}
        ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override { return out; }
        NodeTree* getNodeTree() override { return tree_; }
        // Asks for a pose of the actor's own, as a shape with a node tree needs here.
        uint32_t getInstanceFlags() override { return kOwnPose; }

    private:
        NodeTree* tree_;
    } shape(rig.tree.get());
    a->setContent(&shape);
    // Drops what starting play and setting the content recorded, so the counts below cover
    // animation changes only.
    a->messages.clear();
    AnimInst* walk = a->getAnimController()->setAnim(rig.anim(1.0f), 0, true, 1.0f);
    // Named before the first process(), which is the call that reads the name for the message.
    walk->name = "Walk";
    a->process();
    // The animation is unchanged, so this call must add no message; the same pairing follows the
    // removal.
    a->process();
    ASSERT_EQ(a->messages.size(), 1u);
    EXPECT_EQ(a->messages[0], (std::pair<int32_t, std::string>{2, "Walk"}));
    a->getAnimController()->removeAnim(nullptr, 0);
    a->process();
    a->process();
    ASSERT_EQ(a->messages.size(), 2u);
    EXPECT_EQ(a->messages[1], (std::pair<int32_t, std::string>{2, ""}));
    // The shape and the rig are locals while the actor belongs to the world and outlives them, so
    // it has to let go of them here.
    a->setContent(nullptr);
}

} // namespace worldtest
