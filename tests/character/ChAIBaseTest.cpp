// The AI base: its update over the groups and the navigator, the action request's play
// modes on the character's animation controller, and the active list's broadcasts while
// handlers change the list.
#include "character/ChAIBase.h"
#include "character/ChAINavigator.h"
#include "character/ChBehavior.h"
#include "character/ChBehaviorGroup.h"
#include "character/CharacterBase.h"
#include "tests/character/AnimFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace animtest;

namespace {

// A behaviour that runs the test's action in its update.
class ActingBehavior : public ChBehavior {
public:
    float score() override { return 1.0f; }
    bool update() override
    {
        if (act)
            act();
        return true;
    }
    std::function<void()> act;
};

class CountingNavigator : public ChAINavigator {
public:
    bool update() override
    {
        ++updates;
        return true;
    }
    void bindWorld() override { ++binds; }
    int updates = 0, binds = 0;
};

// An AI that logs the events it hears and runs the test's handler.
class ListeningAI : public ChAIBase {
public:
    ListeningAI(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void onEvent(const ChAIEvent& event) override
    {
        log.push_back(name + " " + std::to_string(event.kind) + " " + std::to_string(event.flag));
        if (handler)
            handler();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> handler;
};

class AIBaseTest : public AnimFixture {
protected:
    // Actions A (with a restart of itself held back by button X) and B on layer 0, A first.
    void makeActions()
    {
        W::Condition x;
        x.tests = {button(21)};
        W::Transition again;
        again.target = "A";
        again.conditions = {x};
        action("A", 0, {writer.addTransition(again)});
        action("B");
        addLayer("Base", {0, 1, 2}, 3, "A");
        make();
    }
    // The AI with one group whose one behaviour requests the action in the mode.
    void requestFromBehaviour(const char* name, int mode)
    {
        ai.init(character.get());
        auto* group = new ChBehaviorGroup;
        auto* b = new ActingBehavior;
        b->act = [this, name, mode] { ai.requestAction(act(name), mode); };
        group->addToPool(b);
        ai.addGroup(group);
    }
    const ChTransitionProgress& restartProgress() { return layer(0).getTransition(0)->progress[0]; }

    ChAIBase ai;
};

} // namespace

TEST_F(AIBaseTest, UpdateRunsTheGroupsAndTheNavigatorAndClearsItsOutputs)
{
    makeActions();
    ai.init(character.get());
    auto* navigator = new CountingNavigator;
    ai.setNavigator(navigator);
    ai.moveSpeed = 3.0f;
    ai.joy1.set(1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(ai.update());  // no request
    EXPECT_EQ(ai.moveSpeed, 0.0f);
    EXPECT_EQ(ai.joy1.z, 0.0f);
    EXPECT_EQ(navigator->updates, 1);
    ai.postInit();
    EXPECT_EQ(navigator->binds, 1);

    // A disabled group is not updated.
    auto* group = new ChBehaviorGroup;
    auto* b = new ActingBehavior;
    int runs = 0;
    b->act = [&runs] { ++runs; };
    group->addToPool(b);
    ai.addGroup(group);
    ai.update();
    group->setFlags(ChBehaviorGroup::kDisabled);
    ai.update();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(b->getCharacter(), character.get());
}

TEST_F(AIBaseTest, RequestsPlayByTheirMode)
{
    makeActions();
    ASSERT_EQ(currentAction(0), act("A"));
    struct Case {
        const char* what;
        const char* action;
        int mode;
        bool triggered;
    };
    const Case cases[] = {
        {"mode 0, the action current on its layer", "A", ChAIBase::kPlayUnlessCurrent, false},
        {"mode 1 in any case", "A", ChAIBase::kPlayTrigger, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ai.shutdown();
        requestFromBehaviour(c.action, c.mode);
        EXPECT_TRUE(ai.update());
        EXPECT_EQ(ai.getRequestedMode(), c.mode);
        EXPECT_FLOAT_EQ(ai.getRequestedBlendTime(), 0.1f);
        EXPECT_EQ(restartProgress().doneBits != 0, c.triggered);
    }

    // Mode 2 plays it at once, at phase 0 with the blend time 0.1.
    ai.shutdown();
    step();
    requestFromBehaviour("B", ChAIBase::kPlayAtOnce);
    EXPECT_TRUE(ai.update());
    ChTrackInst* track = layer(0).getCurrentTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getAction(), act("B"));
    EXPECT_EQ(track->getPhase(), 0.0f);
    EXPECT_FLOAT_EQ(track->getWeight().rate, 10.0f);  // 1 / 0.1 s
    ai.shutdown();
}

TEST_F(AIBaseTest, BroadcastsReachEachListedAIOnce)
{
    makeActions();
    std::vector<std::string> log;
    ListeningAI first("first", log), second("second", log), third("third", log);
    for (ListeningAI* ai : {&first, &second, &third})
        ai->init(character.get());
    first.activate();
    second.activate();
    third.activate();
    ChAIEvent event;
    event.kind = ChAIEvent::kStateChanged;
    event.flag = 1;

    // The first takes itself and the next off the list: the third still hears it, once.
    first.handler = [&] {
        first.deactivate();
        second.deactivate();
    };
    ChActiveAIList::broadcastEvent(event);
    EXPECT_EQ(log, (std::vector<std::string>{"first 2 1", "third 2 1"}));

    // One that joins during a broadcast waits for the next; one freed in a handler is
    // no longer listed; a nested broadcast reaches everyone listed at its start.
    log.clear();
    first.handler = nullptr;
    auto* late = new ListeningAI("late", log);
    auto* doomed = new ListeningAI("doomed", log);
    doomed->activate();
    bool once = false;
    third.handler = [&] {
        if (once)
            return;
        once = true;
        late->activate();
        delete doomed;
        ChAIEvent inner;
        inner.kind = ChAIEvent::kCollideableEnabled;
        ChActiveAIList::broadcastEvent(inner);
    };
    ChActiveAIList::broadcastEvent(event);
    EXPECT_EQ(log, (std::vector<std::string>{"third 2 1", "third 1 0", "late 1 0"}));
    delete late;
    third.deactivate();
    EXPECT_EQ(ChActiveAIList::first(), nullptr);
}

TEST_F(AIBaseTest, AReportingStatesEventReachesTwoAIsInOrder)
{
    W::State loud;
    loud.name = "Loud";
    loud.flags = ChStateDef::kReportToAI;
    writer.addState(loud);
    makeActions();
    std::vector<std::string> log;
    ListeningAI first("first", log), second("second", log);
    first.activate();
    second.activate();
    state("Loud")->adjust(1, 0);
    state("Loud")->adjust(-1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"first 2 1", "second 2 1", "first 2 0", "second 2 0"}));
    // Shutdown leaves the list, so a freed AI is never reached.
    first.shutdown();
    second.shutdown();
    EXPECT_EQ(ChActiveAIList::first(), nullptr);
}
