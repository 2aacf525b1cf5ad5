// The animation controller: the build's initial actions, transitions armed by their windows
// and taken by priority, input conditions, the transition delay, group windows, routes, the
// play queue and the plays that must not run away.
#include "tests/character/AnimFixture.h"
#include "tests/support/AllocationCounter.h"

#include <cfloat>

namespace animtest {
namespace {

// Each test describes its actions, states and layers through the writer, calls make(), and only
// then touches layer(), state() or anim(). step() runs one update and returns how many transitions
// it committed, so plays made by events are not in that number.
class ChAnimControllerTest : public AnimFixture {};

// The defaults give a window that is open over the whole phase. The target is a name, so a
// transition can be added before the action it leads to.
W::Transition to(const std::string& target, float windowStart = 0.0f, float windowEnd = 1.0f, uint8_t priority = 1)
{
    W::Transition t;
    t.target = target;
    t.windowStart = windowStart;
    t.windowEnd = windowEnd;
    t.priority = priority;
    return t;
}

// Leaves the mode at its default, which looks at the button in the current update; the
// combinations below set mode 1 to have their tests met one after the other.
W::Condition held(uint16_t code)
{
    W::Condition c;
    c.tests = {button(code)};
    return c;
}

// Follows one update through three changes of action: a committed transition, then two plays
// queued by events of the action being left.
TEST_F(ChAnimControllerTest, BuildStartsTheInitialActionAndPlaysQueueInCallOrder)
{
    newState("Busy");
    newState("Counter");
    const W::TransitionId toWalk = writer.addTransition(to("Walk"));
    action("Idle", 0, {toWalk});
    // With 1 as the last argument the activation does not end with the track, so Counter counts
    // how often the command ran. Busy, in contrast, is tied to Idle and ends when Idle stops being
    // current.
    lastAction().start = {writer.stateCommand("Counter", 0, 1)};
    lastAction().activates = {"Busy"};
    action("Walk");
    action("Jump");
    action("Run");
    // Idle's event at phase 0.01 plays Jump, then Run: both queued by the update.
    const W::CommandId jump = writer.playActionCommand("Jump", 0.0f, 0.0f);
    const W::CommandId run = writer.playActionCommand("Run", 0.0f, 0.0f);
    // One update advances the phase by 1 / 60 = 0.0167, so a time of 0.01 is passed in the very
    // first update.
    writer.command(jump).time = 0.01f;
    writer.command(run).time = 0.01f;
    writer.sequence(actions_[0].sequence).events = {jump, run};
    addLayer("Base", {0, 1, 2}, 3, "Idle");
    make();

    EXPECT_EQ(currentAction(0), act("Idle"));
    EXPECT_EQ(state("Counter")->getActivationCount(), 1);
    EXPECT_TRUE(state("Busy")->isActive());

    // The update commits Walk, then plays Jump and Run in that order: Run ends current.
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(currentAction(0), act("Run"));
    // Jump did start and was not skipped: its track lies directly under Run's.
    EXPECT_EQ(layer(0).getNewestTrack()->getOlder()->getAction(), act("Jump"));
    EXPECT_EQ(anim().getQueueCount(), 0);
    EXPECT_FALSE(state("Busy")->isActive());

    // A direct play returns 1 when the action started and 0 for a null action. The update after it
    // returns 0, as Walk has no transition and a direct play is not counted.
    EXPECT_EQ(anim().playAction(act("Walk"), 0.0f, 0.0f, {}), 1);
    EXPECT_EQ(anim().playAction(nullptr, 0.0f, 0.0f, {}), 0);
    EXPECT_EQ(step(), 0);
}

// Each row builds its own character and names the action that must be current after the given
// number of updates.
TEST_F(ChAnimControllerTest, WindowsFlagsAndPriorities)
{
    struct Case {
        const char* what;
        std::vector<W::Transition> transitions;
        bool withGroup;
        int steps;
        const char* expected;
    };
    // The window opens at 0.5, yet flag 0x40 lets the transition be taken in the first update, at
    // phase 0.0167.
    W::Transition unarmed = to("B", 0.5f, 1.0f);
    unarmed.flags = 0x40;
    W::Transition self = to("A", 0.0f, 1.0f);
    self.flags = 0x08;
    // The window rows sit on either side of the opening: 29 updates reach phase 0.483 and 30 reach
    // 0.5. In the last two rows the competing transitions are both open at once, so only order or
    // priority can decide between B and C.
    const Case cases[] = {
        {"window not open yet", {to("B", 0.5f, 1.0f)}, false, 29, "A"},
        {"window open at update 30", {to("B", 0.5f, 1.0f)}, false, 30, "B"},
        {"0x40 at once", {unarmed}, false, 1, "B"},
        {"0x08 never to its own action", {self}, false, 40, "A"},
        {"equal priority: the layer's first", {to("B", 0.0f, 1.0f, 1)}, true, 1, "B"},
        {"3 over an earlier 2", {to("B", 0.0f, 1.0f, 2), to("C", 0.0f, 1.0f, 3)}, false, 1, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        std::vector<W::TransitionId> ids;
        for (const W::Transition& t : c.transitions)
            ids.push_back(writer.addTransition(t));
        action("A", 0, ids);
        action("B");
        action("C");
        if (c.withGroup)
            writer.addTransitionGroup("G", {writer.addTransition(to("C", 0.0f, 1.0f, 1))});
        addLayer("Base", {0, 1, 2}, 3, "A");
        make();
        if (c.withGroup)
            character->getTransitionGroups()[0].enable();
        int committedAt = 0;
        // step() stands first in the condition so that the update runs on every pass; after the
        // first commit the other operand would otherwise cut it off.
        for (int i = 1; i <= c.steps; ++i)
            if (step() && !committedAt)
                committedAt = i;
        EXPECT_EQ(currentAction(0), act(c.expected));
        // Only the row whose window opens at update 30 gets here. A is by then the older track
        // under B, and the sum of thirty float steps is slightly above 0.5.
        if (c.steps == 30 && committedAt == 30) {
            // The phase A had when its window opened.
            EXPECT_FLOAT_EQ(layer(0).getNewestTrack()->getOlder()->getPhase(), 0.500000179f);
        }
    }
}

TEST_F(ChAnimControllerTest, InputConditions)
{
    struct Case {
        const char* what;
        std::vector<W::Condition> conditions;
        uint16_t flags;
        std::vector<uint32_t> buttons;  // per update
        bool taken;
    };
    // A combination: X, then Y within 0.3 seconds, which is 18 updates. Y after 15 updates (0.25
    // s) is in time, after 21 (0.35 s) it is not.
    W::Condition combo;
    combo.mode = 1;
    combo.stepTimeout = 0.3f;
    combo.tests = {button(21), button(22)};
    // Fails because the rows that use it press X only, while this one asks for button 22, which is
    // Y.
    W::Condition failing = held(22);
    W::Condition needsState = held(21);
    // Nothing in this test activates Busy, so the held button alone must not be enough.
    needsState.activeState = "Busy";
    W::Condition scripted = held(21);
    // An index into functionNames, where the loop below puts one name at 0. Although X is held,
    // the transition must not be taken.
    scripted.testFunction = 0;
    // One entry per update, all released except the two presses. The sizes end the run at the
    // press of Y, so the result is read right after that update.
    std::vector<uint32_t> comboIn15(16, 0), comboIn21(22, 0);
    comboIn15[0] = comboIn21[0] = kButtonX;
    comboIn15[15] = comboIn21[21] = kButtonY;
    const Case cases[] = {
        {"held X", {held(21)}, 0, {kButtonX}, true},
        {"not held", {held(21)}, 0, {0, 0}, false},
        {"X then Y 15 updates later", {combo}, 0, comboIn15, true},
        {"X then Y 21 updates later: reset", {combo}, 0, comboIn21, false},
        {"any of a failing and a holding one", {failing, held(21)}, 0x02, {kButtonX}, true},
        {"all of a failing and a holding one", {failing, held(21)}, 0, {kButtonX}, false},
        {"required state inactive", {needsState}, 0, {kButtonX}, false},
        {"script test 0", {scripted}, 0, {kButtonX}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        writer.functionNames = {"canGo"};
        newState("Busy");
        W::Transition t = to("B");
        t.conditions = c.conditions;
        t.flags = c.flags;
        action("A", 0, {writer.addTransition(t)});
        action("B");
        addLayer("Base", {0, 1, 2}, 3, "A");
        make();
        for (const uint32_t b : c.buttons)
            step(b);
        // Compares two truth values, so that a row expecting no transition fails when B is
        // reached.
        EXPECT_EQ(currentAction(0) == act("B"), c.taken);
    }
}

// A2 needs X, and B, of higher priority, needs X then Y. After X alone A2 is ready but B could
// still follow, so A2 starts as a pending track and is committed only when the delay ends without
// Y.
TEST_F(ChAnimControllerTest, DelayWaitsForTheLongerCombination)
{
    struct Case {
        const char* what;
        uint16_t flagsA;
        bool withB;
        int pressYAt;  // 0 never
        int committedAt;
        const char* expected;
    };
    // The delay of 0.2 s is 12 updates, so an A2 started in update 1 is committed in update 13.
    // Flag 0x10 skips the delay even with B competing; 0x20 asks for it even when no longer
    // combination exists.
    const Case cases[] = {
        {"A pending through the delay", 0, true, 0, 13, "A2"},
        {"Y in time: B", 0, true, 6, 6, "B"},
        {"0x10 at once", 0x10, true, 0, 1, "A2"},
        {"0x20 delayed alone", 0x20, false, 0, 13, "A2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        writer.transitionDelay = 0.2f;
        W::Condition x;
        x.mode = 1;
        x.tests = {button(21)};
        W::Transition ta = to("A2", 0.0f, 1.0f, 1);
        ta.conditions = {x};
        ta.flags = c.flagsA;
        ta.blendTime = 0.2f;
        std::vector<W::TransitionId> ids = {writer.addTransition(ta)};
        if (c.withB) {
            W::Condition xy;
            xy.mode = 1;
            xy.stepTimeout = 0.3f;
            xy.tests = {button(21), button(22)};
            W::Transition tb = to("B", 0.0f, 1.0f, 2);
            tb.conditions = {xy};
            tb.blendTime = 0.5f;
            ids.push_back(writer.addTransition(tb));
        }
        action("Idle", 0, ids);
        action("A2");
        action("B");
        addLayer("Base", {0, 1, 2}, 3, "Idle");
        make();
        int committedAt = 0;
        for (int i = 1; i <= 20; ++i) {
            // X is down in the first update only. Mode 1 remembers the step, so A2 stays pending
            // and B can still complete after X is released.
            const uint32_t buttons = i == 1 ? kButtonX : (i == c.pressYAt ? kButtonY : 0);
            if (step(buttons) && !committedAt)
                committedAt = i;
            if (i == 1 && c.committedAt > 1) {
                // Started and pending while the delay runs.
                ASSERT_NE(layer(0).getPendingTrack(), nullptr);
                EXPECT_EQ(layer(0).getPendingTrack()->getAction(), act("A2"));
                EXPECT_EQ(currentAction(0), act("Idle"));
            }
            if (c.pressYAt && i == c.pressYAt) {
                // A's track was half in; it fades out over the time it faded in.
                ChTrackInst* a = layer(0).getNewestTrack()->getOlder();
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->getAction(), act("A2"));
                // Six updates of a 0.2 s blend, counting the one that started it: 6 / 12 = 0.5.
                EXPECT_FLOAT_EQ(a->getWeight().value, 0.49999994f);
                EXPECT_EQ(a->getWeight().to, 0.0f);
            }
            // A2 faded in for 6 updates and takes 6 to fade out, so it is still there after 5 and
            // released at the next. B's blend lasts 30 updates, which keeps Idle underneath.
            if (c.pressYAt && i == c.pressYAt + 5) {
                EXPECT_EQ(activeTracks(0), 3);
            }
            if (c.pressYAt && i == c.pressYAt + 6) {
                EXPECT_EQ(activeTracks(0), 2);  // B over Idle; A released
                for (ChTrackInst* t = layer(0).getNewestTrack(); t; t = t->getOlder())
                    EXPECT_NE(t->getAction(), act("A2"));
            }
        }
        EXPECT_EQ(committedAt, c.committedAt);
        EXPECT_EQ(currentAction(0), act(c.expected));
    }
}

// The three updates before the enable tell the two ways of counting apart. Measured by A's phase,
// the window at 0.1 would open 3 updates after the enable; measured from the enable it takes 6.
TEST_F(ChAnimControllerTest, GroupWindowCountsFromTheEnable)
{
    action("A");
    action("B");
    writer.addTransitionGroup("G", {writer.addTransition(to("B", 0.1f, 1.0f))});
    addLayer("Base", {0, 1, 2}, 3, "A");
    make();
    steps(3);
    character->getTransitionGroups()[0].enable();
    steps(5);
    EXPECT_EQ(currentAction(0), act("A"));
    EXPECT_EQ(step(), 1);  // 0.100000024 after the enable
    EXPECT_EQ(currentAction(0), act("B"));
}

// Each hop costs one update plus the wait for its window, and the wait is divided by the speed of
// the action the hop leads to.
TEST_F(ChAnimControllerTest, RoutesCostTheWaitsInTheTargetsSpeed)
{
    struct Case {
        const char* what;
        float speedB, speedC, windowEndAB;
        float paceB;  // B's speed variable; 0 none
        bool routed;
        float costB, costC;
    };
    // From phase 0.2, B costs (0.5 - 0.2) / 1 + 1 / 60 = 0.3167 and C adds 0.25 / 1 + 1 / 60,
    // giving 0.5833. At B speed 2 the first wait halves to 0.15, so B costs 0.1667. A target of
    // speed 0 is never reached and costs FLT_MAX. In the last row A's window ended at 0.1, before
    // the start phase, so no route can begin.
    const Case cases[] = {
        {"speed 1", 1.0f, 1.0f, 1.0f, 0.0f, true, 0.316666692f, 0.583333373f},
        {"B speed 2", 2.0f, 1.0f, 1.0f, 0.0f, true, 0.166666672f, 0.433333337f},
        {"B speed 1 times its variable 2", 1.0f, 1.0f, 1.0f, 2.0f, true, 0.166666672f, 0.433333337f},
        {"C speed 0", 1.0f, 0.0f, 1.0f, 0.0f, false, 0.316666692f, FLT_MAX},
        {"nothing seedable", 1.0f, 1.0f, 0.1f, 0.0f, false, FLT_MAX, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        action("A", 0, {writer.addTransition(to("B", 0.5f, c.windowEndAB))});
        action("B", 0, {writer.addTransition(to("C", 0.25f, 1.0f))}, 0, c.speedB);
        action("C", 0, {}, 0, c.speedC);
        if (c.paceB > 0.0f) {
            writer.addVariable({"Pace", "ChValue", ""});
            writer.sequence(actions_[1].sequence).speedVariable = "Pace";
        }
        const int l = addLayer("Base", {0, 1, 2}, 3, "A");
        writer.layer(l).startPhase = 0.2f;
        make();
        if (c.paceB > 0.0f)
            value("Pace")->setBaseFloat(c.paceB);
        // The result is the transition to take now, A to B, and not the last hop into C. The
        // search also fills the costs read below, and marks them valid even when it finds no
        // route.
        ChTransitionInst* route = anim().findRoute(act("C"));
        EXPECT_EQ(route != nullptr, c.routed);
        if (route) {
            EXPECT_EQ(route, layer(0).getTransition(0));
        }
        EXPECT_FLOAT_EQ(anim().getRouteCost(act("B")), c.costB);
        EXPECT_FLOAT_EQ(anim().getRouteCost(act("C")), c.costC);
        EXPECT_TRUE(anim().getFlags() & ChAnimController::kRoutesValid);
    }
}

// No button is pressed here: the trigger stands in for the input. It does not open the window, so
// B still has to wait for phase 0.5.
TEST_F(ChAnimControllerTest, TriggerCompletesTheRoutesConditions)
{
    W::Condition xy;
    xy.mode = 1;
    xy.stepTimeout = 0.3f;
    xy.tests = {button(21), button(22)};
    W::Transition t = to("B", 0.5f, 1.0f);
    t.conditions = {xy};
    action("A", 0, {writer.addTransition(t)});
    action("B");
    const int l = addLayer("Base", {0, 1, 2}, 3, "A");
    // From 0.45 the updates reach 0.467, 0.483 and 0.5, well within the 18 updates that the
    // refilled step timer of 0.3 s lasts.
    writer.layer(l).startPhase = 0.45f;
    make();
    anim().triggerTransitionTo(act("B"));
    const ChTransitionProgress& p = layer(0).getTransition(0)->progress[0];
    EXPECT_EQ(p.doneBits, 0b11u);
    EXPECT_EQ(p.nextStep, 2);
    EXPECT_FLOAT_EQ(p.stepTimer, 0.3f);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(step(), 1);  // armed at 0.5
    EXPECT_EQ(currentAction(0), act("B"));
}

// Loop's start commands play Loop again, which would recurse without end. The count comes before
// the play in the list, so Counter shows how many nested starts ran.
TEST_F(ChAnimControllerTest, SelfPlayingActionStopsAtDepth16)
{
    newState("Counter");
    action("Loop");
    lastAction().start = {writer.stateCommand("Counter", 0, 1), writer.playActionCommand("Loop", 0.0f, 0.0f)};
    action("Other");
    addLayer("Base", {0, 1, 2}, 3, "Other");
    make();
    testing::internal::CaptureStderr();
    EXPECT_EQ(anim().playAction(act("Loop"), 0.0f, 0.0f, {}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state("Counter")->getActivationCount(), ChAnimController::kMaxPlayDepth);
    EXPECT_NE(err.find("16 deep"), std::string::npos);
    // The first and the last match are the same place, so the message was written once and not at
    // each level on the way out.
    EXPECT_EQ(err.find("16 deep"), err.rfind("16 deep"));  // one report
    EXPECT_EQ(currentAction(0), act("Loop"));
    steps(3);
}

// A layer with 0 slots can hold no track, so even its initial action does not start. The commands
// handed to a play still run though the play returns 0.
TEST_F(ChAnimControllerTest, NoTrackSlotsRefusesTheStartButRunsTheCommands)
{
    newState("Counter");
    action("A");
    addLayer("Base", {0, 1, 2}, 0, "A");
    make();
    EXPECT_EQ(currentAction(0), nullptr);
    ChActionCommand count;
    count.type = kChCmdState;
    // The command holds the state's index, which can be looked up only after make().
    count.state = {int16_t(data->findState("Counter")), 0, 1};
    const ChActionCommand* commands[] = {&count};
    EXPECT_EQ(anim().playAction(act("A"), 0.0f, 0.0f, commands), 0);
    EXPECT_TRUE(state("Counter")->isActive());
    steps(2);
}

// Playing the action that is already current stops and restarts its sequence in the same track,
// despite the blend time. The event at 0.5 must then run once on the way through 31 updates.
TEST_F(ChAnimControllerTest, RestartedCurrentActionRunsItsEventsAgain)
{
    newState("Counter");
    action("A");
    const W::CommandId event = writer.stateCommand("Counter", 0, 1);
    writer.command(event).time = 0.5f;
    writer.sequence(actions_[0].sequence).events = {event};
    addLayer("Base", {0, 1, 2}, 3, "A");
    make();
    EXPECT_EQ(anim().playAction(act("A"), 0.0f, 0.2f, {}), 1);
    EXPECT_EQ(activeTracks(0), 1);  // the same track
    EXPECT_EQ(seq("A")->stops, 1);
    steps(31);
    EXPECT_EQ(state("Counter")->getActivationCount(), 1);
}

// Two slots and a steady change between A and B keep tracks being started and released during the
// count.
TEST_F(ChAnimControllerTest, NoAllocationPerStep)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "no allocation counter";
    W::Transition ab = to("B");
    ab.conditions = {held(21)};
    ab.blendTime = 0.1f;
    W::Transition ba = to("A");
    ba.conditions = {held(22)};
    ba.blendTime = 0.1f;
    action("A", 0, {writer.addTransition(ab)});
    action("B", 0, {writer.addTransition(ba)});
    addLayer("Base", {0, 1, 2}, 2, "A");
    make();
    // Taken before the counter exists, so that the first transition is not part of the
    // measurement.
    steps(10, kButtonX);
    testsupport::AllocationCounter counter;
    // The button changes every 7 updates, longer than the 6 of a 0.1 s blend, so each blend can
    // finish before the next transition.
    for (int i = 0; i < 120; ++i)
        step((i / 7) % 2 ? kButtonX : kButtonY);
    anim().playAction(act("A"), 0.0f, 0.1f, {});
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace animtest
