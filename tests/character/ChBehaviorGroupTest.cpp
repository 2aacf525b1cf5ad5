// Behaviour groups: the forced, priority and pool selection with the remembered behaviour,
// the weighted draw by the AI's generator, the removals and clears, behaviours removing
// themselves from inside their calls, and the ownership of behaviours, groups and the
// navigator with their life tokens.
#include "character/ChAIBase.h"
#include "character/ChAINavigator.h"
#include "character/ChBehavior.h"
#include "character/ChBehaviorGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& behaviourLog()
{
    static std::vector<std::string> entries;
    return entries;
}

// A behaviour with a chosen score and update answer, logging its calls; a test may hang
// an action on any call.
class RecBehavior : public ChBehavior {
public:
    RecBehavior(std::string n, float s) : name(std::move(n)), scoreValue(s) {}
    ~RecBehavior() override { behaviourLog().push_back("delete " + name); }
    float score() override
    {
        if (onScore)
            onScore();
        return scoreValue;
    }
    bool update() override
    {
        behaviourLog().push_back("update " + name);
        if (onUpdate)
            onUpdate();
        return goOn;
    }
    void onSelected() override
    {
        behaviourLog().push_back("selected " + name);
        if (onSelect)
            onSelect();
    }
    void onLeave() override
    {
        behaviourLog().push_back("leave " + name);
        if (onLeaving)
            onLeaving();
    }
    void reset() override { behaviourLog().push_back("reset " + name); }

    std::string name;
    float scoreValue;
    bool goOn = true;
    std::function<void()> onScore, onUpdate, onSelect, onLeaving;
};

// The generator's next value becomes v.
void setNextRandom(AdditiveRandom& random, uint32_t v)
{
    random.w[random.i] = v;
    random.w[random.j] = 0;
}

class BehaviorGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        behaviourLog().clear();
        ai.init(nullptr);
        group = new ChBehaviorGroup;
        ai.addGroup(group);
    }
    void TearDown() override { ai.shutdown(); }

    RecBehavior* pool(const char* name, float score)
    {
        auto* b = new RecBehavior(name, score);
        group->addToPool(b);
        return b;
    }
    RecBehavior* priority(const char* name, float score)
    {
        auto* b = new RecBehavior(name, score);
        group->addPriority(b);
        return b;
    }
    void selectWith(uint32_t next)
    {
        setNextRandom(ai.getRandom(), next);
        group->select();
    }

    ChAIBase ai;
    ChBehaviorGroup* group = nullptr;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(BehaviorGroupTest, PriorityTakesTheFirstStrictlyHighestScore)
{
    RecBehavior* low = priority("low", 0.5f);
    RecBehavior* high = priority("high", 2.0f);
    RecBehavior* tie = priority("tie", 2.0f);
    group->select();
    EXPECT_EQ(group->getCurrent(), high);
    EXPECT_EQ(group->getState(), ChBehaviorGroup::kRunningPriority);
    EXPECT_EQ(behaviourLog(), (Log{"selected low", "selected high"}));
    EXPECT_FLOAT_EQ(low->getLastScore(), 0.5f);
    // It keeps running with every score at 0, and the pool is not considered.
    pool("idle", 1.0f);
    low->scoreValue = high->scoreValue = tie->scoreValue = 0.0f;
    behaviourLog().clear();
    group->select();
    EXPECT_EQ(group->getCurrent(), high);
    EXPECT_TRUE(behaviourLog().empty());
    // A higher score still takes over, without onLeave for the one it replaces.
    tie->scoreValue = 1.0f;
    group->select();
    EXPECT_EQ(group->getCurrent(), tie);
    EXPECT_EQ(behaviourLog(), Log{"selected tie"});
}

TEST_F(BehaviorGroupTest, ScoresOfZeroOrLessSelectNothing)
{
    struct Case {
        const char* what;
        std::vector<float> priorities, pools;
        const char* current;  // after the selection with r 0
    };
    const Case cases[] = {
        {"priorities 0 or less leave the pool its pick", {0.0f, -1.0f}, {1.0f}, "pool0"},
        {"a pool all 0 or less selects nothing", {}, {0.0f, -2.0f}, nullptr},
        {"nothing at all", {-1.0f}, {}, nullptr},
        {"a NaN score is no score", {std::nanf("")}, {std::nanf(""), 0.0f}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->clearAll();
        for (size_t i = 0; i < c.priorities.size(); ++i)
            priority(("prio" + std::to_string(i)).c_str(), c.priorities[i]);
        for (size_t i = 0; i < c.pools.size(); ++i)
            pool(("pool" + std::to_string(i)).c_str(), c.pools[i]);
        selectWith(0);
        auto* current = static_cast<RecBehavior*>(group->getCurrent());
        EXPECT_EQ(current ? current->name : std::string(), c.current ? c.current : "");
        EXPECT_EQ(group->getState(), c.current ? ChBehaviorGroup::kRunningPool : ChBehaviorGroup::kNone);
        // A pool behaviour running, priorities of 0 or less still do not interrupt it.
        group->select();
        EXPECT_EQ(group->getState(), c.current ? ChBehaviorGroup::kRunningPool : ChBehaviorGroup::kNone);
    }
}

TEST_F(BehaviorGroupTest, ThePoolDrawsByTheGeneratorsNextValue)
{
    struct Case {
        std::vector<float> scores;
        uint32_t next;
        int winner;
    };
    const Case cases[] = {
        {{1.0f, 3.0f}, 0x40000000u, 0},  // r 0.25: the first's share ends there
        {{1.0f, 3.0f}, 0x40000100u, 1},  // r 0.25000006
        {{1.0f, 3.0f}, 0u, 0},
        {{1.0f, 10.0f, 1.0f}, 0xFFFFFFFFu, 2},  // r 1 above the total 0.99999994: the last
        {{1.0f, 10.0f, 1.0f}, 0xFFFFFF80u, 2},
        {{0.0f, 2.0f, -1.0f, 2.0f}, 0x80000000u, 1},  // only positive scores count
        {{0.0f, 2.0f, -1.0f, 2.0f}, 0x80000100u, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        group->clearAll();
        std::vector<RecBehavior*> behaviours;
        for (size_t i = 0; i < c.scores.size(); ++i)
            behaviours.push_back(pool(("b" + std::to_string(i)).c_str(), c.scores[i]));
        behaviourLog().clear();
        selectWith(c.next);
        EXPECT_EQ(group->getCurrent(), behaviours[size_t(c.winner)]);
        EXPECT_EQ(behaviourLog(), Log{"selected " + behaviours[size_t(c.winner)]->name});
        for (RecBehavior* b : behaviours)
            EXPECT_EQ(b->getFlags() & ChBehavior::kCandidate, 0u);
    }
}

TEST_F(BehaviorGroupTest, ARunningPoolBehaviourIsDrawnAgainstThoseThatMayInterrupt)
{
    for (const uint32_t next : {0x40000000u, 0x80000000u}) {
        SCOPED_TRACE(next);
        group->clearAll();
        RecBehavior* first = pool("first", 1.0f);
        pool("other", 5.0f);  // neither current nor asking: not a candidate
        RecBehavior* third = pool("third", 3.0f);
        selectWith(0);
        ASSERT_EQ(group->getCurrent(), first);
        third->setFlags(ChBehavior::kMayInterrupt);
        behaviourLog().clear();
        selectWith(next);
        if (next == 0x40000000u) {  // r 0.25: the current keeps running, no onSelected
            EXPECT_EQ(group->getCurrent(), first);
            EXPECT_TRUE(behaviourLog().empty());
        } else {  // r 0.5 switches, the replaced one getting no onLeave
            EXPECT_EQ(group->getCurrent(), third);
            EXPECT_EQ(behaviourLog(), Log{"selected third"});
        }
        EXPECT_EQ(third->getFlags() & (ChBehavior::kMayInterrupt | ChBehavior::kCandidate), 0u);
    }
}

TEST_F(BehaviorGroupTest, AForcedBehaviourOverridesAndIsDeletedAtItsEnd)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        group->clearAll();
        RecBehavior* walk = pool("walk", 1.0f);
        RecBehavior* alarm = priority("alarm", 0.0f);
        group->update();
        alarm->scoreValue = 1.0f;
        group->update();
        ASSERT_EQ(group->getCurrent(), alarm);
        ASSERT_EQ(group->getRemembered(), walk);
        auto* forced = new RecBehavior("forced", 0.0f);
        forced->goOn = false;
        if (kept)
            forced->setFlags(ChBehavior::kNotOwned);
        group->addForced(forced, true);
        behaviourLog().clear();
        group->update();
        // Switched at the selection, the pool behaviour forgotten; ended in the same step.
        Log expected{"selected forced", "update forced", "leave forced"};
        if (!kept)
            expected.push_back("delete forced");
        EXPECT_EQ(behaviourLog(), expected);
        EXPECT_EQ(group->getRemembered(), nullptr);
        EXPECT_EQ(group->countBehaviors(ChBehaviorGroup::kForced), 0);
        EXPECT_EQ(group->getState(), ChBehaviorGroup::kNone);
        if (kept) {
            EXPECT_EQ(forced->getGroup(), nullptr);
            delete forced;
        }
    }
}

TEST_F(BehaviorGroupTest, TheRememberedPoolBehaviourResumesAfterAPriorityOne)
{
    RecBehavior* walk = pool("walk", 1.0f);
    RecBehavior* alarm = priority("alarm", 0.0f);
    group->update();
    ASSERT_EQ(group->getCurrent(), walk);

    // Removing the running priority behaviour resumes the pool one without onSelected.
    alarm->scoreValue = 1.0f;
    group->update();
    ASSERT_EQ(group->getCurrent(), alarm);
    behaviourLog().clear();
    alarm->setFlags(ChBehavior::kNotOwned);
    group->removeBehavior(ChBehaviorGroup::kPriority, alarm);
    EXPECT_EQ(group->getCurrent(), walk);
    EXPECT_EQ(group->getState(), ChBehaviorGroup::kRunningPool);
    EXPECT_TRUE(behaviourLog().empty());

    // A priority behaviour ending resumes it with onSelected.
    group->addPriority(alarm);
    group->update();
    ASSERT_EQ(group->getCurrent(), alarm);
    alarm->goOn = false;
    alarm->scoreValue = 0.0f;
    behaviourLog().clear();
    group->update();
    EXPECT_EQ(behaviourLog(), (Log{"update alarm", "leave alarm", "selected walk"}));
    EXPECT_EQ(group->getCurrent(), walk);
    EXPECT_EQ(group->getRemembered(), walk);  // kept when it resumes

    // Started while nothing runs, a priority behaviour resumes the one remembered earlier.
    walk->goOn = false;
    walk->scoreValue = 0.0f;
    group->update();
    ASSERT_EQ(group->getState(), ChBehaviorGroup::kNone);
    alarm->scoreValue = 1.0f;
    alarm->goOn = true;
    group->update();
    ASSERT_EQ(group->getCurrent(), alarm);
    alarm->scoreValue = 0.0f;
    alarm->goOn = false;
    behaviourLog().clear();
    group->update();
    EXPECT_EQ(group->getCurrent(), walk);
    EXPECT_EQ(behaviourLog(), (Log{"update alarm", "leave alarm", "selected walk"}));

    // The remembered one removed first, the priority behaviour's end leaves nothing.
    walk->goOn = true;
    alarm->scoreValue = 1.0f;
    alarm->goOn = true;
    group->update();
    ASSERT_EQ(group->getRemembered(), walk);
    group->removeBehavior(ChBehaviorGroup::kPool, walk);
    EXPECT_EQ(group->getRemembered(), nullptr);
    EXPECT_EQ(group->getCurrent(), alarm);
    alarm->scoreValue = 0.0f;
    alarm->goOn = false;
    group->update();
    EXPECT_EQ(group->getState(), ChBehaviorGroup::kNone);
    EXPECT_EQ(group->getCurrent(), nullptr);
    group->removeBehavior(ChBehaviorGroup::kPriority, alarm);
    delete alarm;
}

TEST_F(BehaviorGroupTest, BehavioursJoinOneListOnce)
{
    RecBehavior* b = pool("b", 1.0f);
    ChBehaviorGroup other;
    group->addToPool(b);
    group->addPriority(b);
    other.addForced(b, false);
    EXPECT_EQ(group->countBehaviors(ChBehaviorGroup::kPool), 1);
    EXPECT_EQ(group->countBehaviors(ChBehaviorGroup::kPriority), 0);
    EXPECT_EQ(other.countBehaviors(ChBehaviorGroup::kForced), 0);
    // Removing it from a list it is not in does nothing.
    group->removeBehavior(ChBehaviorGroup::kPriority, b);
    other.removeBehavior(ChBehaviorGroup::kPool, b);
    EXPECT_EQ(b->getGroup(), group);
    EXPECT_TRUE(behaviourLog().empty());
    // A group is added to one AI once.
    ChAIBase second;
    second.addGroup(group);
    ai.addGroup(group);
    EXPECT_EQ(second.getBehaviorGroup(0), nullptr);
    EXPECT_EQ(ai.getBehaviorGroup(0), group);
    EXPECT_EQ(ai.getBehaviorGroup(1), nullptr);
    EXPECT_EQ(ai.getBehaviorGroup(-1), nullptr);

    // Forced ones go to the back or the front; each is initialised with the group's AI.
    auto* f1 = new RecBehavior("f1", 0.0f);
    auto* f2 = new RecBehavior("f2", 0.0f);
    group->addForced(f1, true);
    group->addForced(f2, false);
    EXPECT_EQ(group->getFirst(ChBehaviorGroup::kForced), f2);
    EXPECT_EQ(f2->getNext(), f1);
    EXPECT_EQ(f1->getAI(), &ai);
}

TEST_F(BehaviorGroupTest, ClearsLeaveNeitherCurrentNorRemembered)
{
    RecBehavior* walk = pool("walk", 1.0f);
    RecBehavior* alarm = priority("alarm", 0.0f);
    group->update();
    alarm->scoreValue = 1.0f;
    group->update();
    ASSERT_EQ(group->getRemembered(), walk);
    group->clearList(ChBehaviorGroup::kPool);
    EXPECT_EQ(group->getRemembered(), nullptr);
    EXPECT_EQ(group->getCurrent(), alarm);
    group->clearAll();
    EXPECT_EQ(group->getCurrent(), nullptr);
    EXPECT_EQ(group->getState(), ChBehaviorGroup::kNone);
    EXPECT_EQ(behaviourLog(), (Log{"selected walk", "update walk", "selected alarm", "update alarm", "delete walk",
                                   "delete alarm"}));
    group->update();  // nothing left to run
}

TEST_F(BehaviorGroupTest, ABehaviourRemovedFromItsOwnCallIsDeletedAfterIt)
{
    struct Case {
        const char* what;
        int call;  // 0 score, 1 update, 2 onSelected, 3 onLeave
    };
    const Case cases[] = {{"score", 0}, {"update", 1}, {"onSelected", 2}, {"onLeave", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->clearAll();
        RecBehavior* self = pool("self", 1.0f);
        RecBehavior* next = pool("next", 1.0f);
        self->goOn = c.call != 3;
        const uint32_t token = self->getLifeToken();
        auto removeSelf = [this, self] {
            group->removeBehavior(ChBehaviorGroup::kPool, self);
            // Still alive inside its call.
            behaviourLog().push_back("removed " + self->name);
        };
        (c.call == 0 ? self->onScore : c.call == 1 ? self->onUpdate : c.call == 2 ? self->onSelect
                                                                                   : self->onLeaving) = removeSelf;
        behaviourLog().clear();
        for (int step = 0; step < 2 && ChLifeToken::isLive(token); ++step) {
            setNextRandom(ai.getRandom(), 0);  // r 0: the first candidate
            group->update();
        }
        EXPECT_FALSE(ChLifeToken::isLive(token));
        const Log& log = behaviourLog();
        const auto removed = std::find(log.begin(), log.end(), "removed self");
        ASSERT_NE(removed, log.end());
        // Deleted right after the call; the walk ended: nothing else ran in that step.
        ASSERT_NE(removed + 1, log.end());
        EXPECT_EQ(*(removed + 1), "delete self");
        EXPECT_EQ(removed + 2, log.end());
        EXPECT_NE(group->getCurrent(), self);
        // The next step goes on with the rest.
        group->update();
        EXPECT_EQ(group->getCurrent(), next);
    }
}

TEST_F(BehaviorGroupTest, OwnershipAndLifeTokens)
{
    // A behaviour deleted by its owner leaves its group first.
    RecBehavior* walk = pool("walk", 1.0f);
    group->update();
    ASSERT_EQ(group->getCurrent(), walk);
    const uint32_t walkToken = walk->getLifeToken();
    EXPECT_NE(walkToken, 0u);
    EXPECT_TRUE(ChLifeToken::isLive(walkToken));
    delete walk;
    EXPECT_FALSE(ChLifeToken::isLive(walkToken));
    EXPECT_EQ(group->getCurrent(), nullptr);
    EXPECT_EQ(group->countBehaviors(ChBehaviorGroup::kPool), 0);

    // Shutdown deletes the owned groups with their behaviours and clears the others; the
    // navigator goes.
    auto* kept = new ChBehaviorGroup;
    kept->setFlags(ChBehaviorGroup::kNotOwned);
    ai.addGroup(kept);
    RecBehavior* inOwned = pool("owned", 1.0f);
    auto* inKept = new RecBehavior("kept", 1.0f);
    kept->addPriority(inKept);
    auto* navigator = new ChAINavigator;
    const uint32_t navigatorToken = navigator->getLifeToken();
    ai.setNavigator(navigator);
    EXPECT_EQ(ai.getBehaviorGroup(1), kept);
    EXPECT_EQ(inOwned->getAI(), &ai);
    behaviourLog().clear();
    ai.postInit();
    EXPECT_EQ(behaviourLog(), (Log{"reset owned", "reset kept"}));
    behaviourLog().clear();
    ai.shutdown();
    EXPECT_EQ(behaviourLog(), (Log{"delete owned", "delete kept"}));
    EXPECT_FALSE(ChLifeToken::isLive(navigatorToken));
    EXPECT_EQ(ai.getBehaviorGroup(0), nullptr);
    EXPECT_EQ(kept->countBehaviors(ChBehaviorGroup::kPriority), 0);
    delete kept;
    group = nullptr;
}

TEST_F(BehaviorGroupTest, ARunningBehaviourScoringNaNEndsTheDraw)
{
    RecBehavior* first = pool("first", 1.0f);
    selectWith(0);
    ASSERT_EQ(group->getCurrent(), first);
    first->scoreValue = std::nanf("");
    RecBehavior* other = pool("other", 1.0f);
    other->setFlags(ChBehavior::kMayInterrupt);
    behaviourLog().clear();
    selectWith(0xFFFFFFFFu);
    // The sum is NaN: nothing is drawn, the current one keeps running, the flags are clear.
    EXPECT_EQ(group->getCurrent(), first);
    EXPECT_TRUE(behaviourLog().empty());
    EXPECT_EQ(other->getFlags() & (ChBehavior::kMayInterrupt | ChBehavior::kCandidate), 0u);
}
