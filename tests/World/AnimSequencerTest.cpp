// Sequences and sequencers: completion at the end of a pass, loop limits, successors,
// restarts, removal and lookup.
#include "AnimFixture.h"
#include "World/AnimSequencer.h"

#include <gtest/gtest.h>

using namespace animfixture;

namespace {

// A sequencer over instances of the given lengths, named A, B, C ...
struct SequencerRig {
    AnimRig rig;
    AnimSequencer sequencer;

    explicit SequencerRig(std::initializer_list<std::pair<float, bool>> items)
    {
        char name[2] = {'A', 0};
        for (const auto& [length, loop] : items) {
            Held a(rig.make(length, 0, loop));
            a->name = name;
            ++name[0];
            a->play();
            a->advance(0.0f);
            sequencer.add(a);
        }
    }
    GuiSequence& at(int i) { return *sequencer.getSequence(i); }
};

} // namespace

TEST(AnimSequencer, AHeldSequenceCompletesAtItsEndAndLoopLimitsCountPasses)
{
    {
        SequencerRig s({{2.0f, false}});
        s.sequencer.setSequence(0, true);
        GuiSequence& a = s.at(0);
        EXPECT_TRUE(a.update(1.9f));
        EXPECT_FALSE(a.complete);
        // 0.983333349 reaches the end mark 0.98333329.
        EXPECT_FALSE(a.update(0.5f));
        EXPECT_EQ(a.getPosition(), 0.983333349f);
        EXPECT_TRUE(a.complete);
        EXPECT_EQ(a.loopCounter, 1);
    }
    {
        SequencerRig s({{1.0f, true}});
        GuiSequence& a = s.at(0);
        a.loopLimit = 2;
        bool running = true;
        bool firstPassRan = false;
        // A looping pass is seen in its last frame: steps shorter than a frame.
        for (int step = 0; step < 600 && running; ++step) {
            running = a.update(1.0f / 60.0f);
            if (a.loopCounter == 1)
                firstPassRan = running && !a.complete;
        }
        EXPECT_TRUE(firstPassRan);
        EXPECT_FALSE(running);
        EXPECT_EQ(a.loopCounter, 2);
        EXPECT_TRUE(a.complete);
    }
    // Without an instance a sequence is complete at once.
    GuiSequence empty(nullptr, "none");
    EXPECT_FALSE(empty.update(0.1f));
    EXPECT_TRUE(empty.complete);
    EXPECT_EQ(empty.getPosition(), 1.0f);
}

TEST(AnimSequencer, UpdateFollowsSuccessorsInsideTheListOnly)
{
    SequencerRig s({{1.0f, false}, {1.0f, true}, {1.0f, true}});
    AnimSequencer& q = s.sequencer;
    EXPECT_FALSE(q.update(0.1f));  // no current item
    s.at(0).next = 1;
    s.at(1).next = 1;  // its own successor
    s.at(2).next = 7;  // beyond the list
    q.setSequence(0, true);
    for (int i = 0; i < 10 && q.getCurrentIndex() == 0; ++i)
        EXPECT_TRUE(q.update(0.2f));
    EXPECT_EQ(q.getCurrentIndex(), 1);
    EXPECT_FALSE(s.at(1).complete);

    // A successor of itself starts again at each end: reset, and counting from 0.
    s.at(1).loopCounter = 5;
    for (int i = 0; i < 70; ++i)
        q.update(1.0f / 60.0f);
    EXPECT_EQ(q.getCurrentIndex(), 1);
    EXPECT_EQ(s.at(1).loopCounter, 0);

    // A successor of 7 among 3 is not followed: it stays current, complete.
    q.setSequence(2, true);
    bool sawComplete = false;
    for (int i = 0; i < 70; ++i) {
        q.update(1.0f / 60.0f);
        sawComplete = sawComplete || s.at(2).complete;
        EXPECT_EQ(q.getCurrentIndex(), 2);
    }
    EXPECT_TRUE(sawComplete);
}

TEST(AnimSequencer, SetSequenceRestartsOnlyWhenAskedOrComplete)
{
    SequencerRig s({{2.0f, false}, {2.0f, false}});
    AnimSequencer& q = s.sequencer;
    q.setSequence(0, true);
    s.at(0).update(1.0f);
    const float playing = s.at(0).getPosition();
    ASSERT_GT(playing, 0.0f);
    q.setSequence(0, false);
    EXPECT_EQ(s.at(0).getPosition(), playing);
    q.setSequence(0, true);
    EXPECT_EQ(s.at(0).getPosition(), 0.0f);
    EXPECT_EQ(s.at(0).lastPosition, 0.0f);

    // Complete: restarts without being asked.
    s.at(0).update(5.0f);
    ASSERT_TRUE(s.at(0).complete);
    q.setSequence(0, false);
    EXPECT_FALSE(s.at(0).complete);
    EXPECT_EQ(s.at(0).getPosition(), 0.0f);

    // Out of range: stored, and no item is current.
    q.setSequence(9, true);
    EXPECT_EQ(q.getCurrentIndex(), 9);
    EXPECT_EQ(q.getSequence(-1), nullptr);
    EXPECT_FALSE(q.update(0.1f));
    q.setSequence(1, false);
    EXPECT_EQ(q.getSequence(-1), &s.at(1));
}

TEST(AnimSequencer, RemovingFixesSuccessorsAndTheCurrentIndex)
{
    SequencerRig s({{1.0f, true}, {1.0f, true}, {1.0f, true}});
    AnimSequencer& q = s.sequencer;
    s.at(0).next = 1;
    s.at(1).next = 2;
    s.at(2).next = 0;
    q.setSequence(2, false);
    q.remove(1);
    ASSERT_EQ(q.getCount(), 2);
    EXPECT_STREQ(s.at(0).name.c_str(), "A");
    EXPECT_EQ(s.at(0).next, -1);
    EXPECT_STREQ(s.at(1).name.c_str(), "C");
    EXPECT_EQ(s.at(1).next, 0);
    // The current item moved down with the list.
    EXPECT_EQ(q.getCurrentIndex(), 1);
    q.remove(1);
    EXPECT_EQ(q.getCurrentIndex(), -1);
    q.remove(5);
    EXPECT_EQ(q.getCount(), 1);
}

TEST(AnimSequencer, NamesAreFoundExactly)
{
    SequencerRig s({{1.0f, true}, {1.0f, true}});
    s.at(0).name = "Walk";
    s.at(1).name = "walk";
    EXPECT_EQ(s.sequencer.findSequenceIndex("walk"), 1);
    EXPECT_EQ(s.sequencer.findSequenceIndex("Walk"), 0);
    EXPECT_EQ(s.sequencer.findSequenceIndex("WALK"), -1);
    EXPECT_EQ(s.sequencer.findSequenceIndex(nullptr), -1);
}

TEST(AnimSequencer, ReverseContinuesFromTheSameFrame)
{
    SequencerRig s({{1.0f, true}});
    GuiSequence& a = s.at(0);
    a.setPosition(0.3f);
    EXPECT_EQ(a.lastPosition, 0.3f);
    a.getAnim()->advance(0.0f);
    const float phase = a.getAnim()->phase;
    a.setReverse(true);
    EXPECT_FLOAT_EQ(a.getPosition(), 0.7f);
    EXPECT_FLOAT_EQ(a.getAnim()->phase, phase);
    a.setReverse(true);  // no change
    EXPECT_FLOAT_EQ(a.getPosition(), 0.7f);
}

TEST(AnimSequencer, ACloneSharesNothingButTheAnimationAndTheSettings)
{
    SequencerRig s({{1.0f, true}});
    GuiSequence& a = s.at(0);
    a.next = 4;
    a.loopLimit = 3;
    a.transitionTime = 0.25f;
    CharXFormTreeInst other;
    other.bindTree(*s.rig.tree);
    std::unique_ptr<GuiSequence> copy(a.clone(nullptr, &other));
    EXPECT_STREQ(copy->name.c_str(), "A");
    EXPECT_EQ(copy->next, 4);
    EXPECT_EQ(copy->loopLimit, 3);
    EXPECT_EQ(copy->transitionTime, 0.25f);
    ASSERT_NE(copy->getAnim(), a.getAnim());
    EXPECT_EQ(copy->getAnim()->getInstance(), &other);
    EXPECT_EQ(copy->getAnim()->getRefCount(), 1);
}
