// Animation instances: advance, positioning, reversal, play and stop on a transform-tree
// instance, and the count that keeps them.
#include "AnimFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace animfixture;

// Checks a single animation instance without a controller: how time, position and phase follow
// from one another, and how playing takes a channel on the transform-tree instance and gives it
// back. Position is the progress from 0 to 1, while phase is the frame shown, which runs the other
// way when reversed. The rig is declared before the instances in each test, so they are released
// while their tree and animations still exist.
static_assert(std::is_same_v<AnimSequence, AnimInst>, "one class serves the GUI and the world");

TEST(AnimInst, AdvanceWrapsWhenLoopingAndHoldsOneFrameBeforeTheEndOtherwise)
{
    AnimRig rig;
    // On the 2 s length, 2.5 wraps to 0.5 s, position 0.25, when looping. Held, the time stops at
    // 2.0 but the position stays 1/30 s short of the end: 1 - (1/30) / 2 = 0.98333. The last two
    // cases lie inside the length and pass unchanged.
    const struct {
        bool loop;
        float to;
        float time, position;
    } cases[] = {
        {true, 2.5f, 0.5f, 0.25f},
        {false, 2.5f, 2.0f, 0.983333349f},
        {true, 1.0f, 1.0f, 0.5f},
        {false, 1.9f, 1.9f, 0.95f},
    };
    for (const auto& c : cases) {
        Held a(rig.make(2.0f, 0, c.loop));
        a->play();
        a->advance(123.0f);  // the first advance starts at 0 whatever dt
        EXPECT_EQ(a->time, 0.0f);
        EXPECT_EQ(a->getPosition(), 0.0f);
        a->advance(c.to);
        EXPECT_FLOAT_EQ(a->time, c.time) << c.loop << " " << c.to;
        EXPECT_FLOAT_EQ(a->getPosition(), c.position) << c.loop << " " << c.to;
        EXPECT_FLOAT_EQ(a->getChannel()->phase, c.position);
    }
}

TEST(AnimInst, ReversedPhaseMirrorsThePositionAndStopsShortWhenHeld)
{
    AnimRig rig;
    Held held(rig.make(1.0f, 0, false));
    held->reverse = true;
    held->play();
    held->setPosition(0.25f);
    held->advance(0.0f);
    // A held, reversed instance scales the mirrored position by the same one-frame margin: 0.75 *
    // (1 - 1/30) = 0.725 for a 1 s length. The looping one below has no margin and shows 0.75.
    EXPECT_EQ(held->phase, 0.724999964f);
    EXPECT_EQ(held->getChannel()->phase, 0.724999964f);
    held->advance(5.0f);
    // Reversed, the position does reach 1.0, since the frame shown there is the first one, phase
    // 0.
    EXPECT_EQ(held->getPosition(), 1.0f);
    EXPECT_EQ(held->phase, 0.0f);

    Held looping(rig.make(1.0f, 0, true));
    looping->reverse = true;
    looping->setPosition(0.25f);
    looping->advance(0.0f);
    EXPECT_FLOAT_EQ(looping->phase, 0.75f);
}

TEST(AnimInst, ReversingKeepsTheFrameAcrossTheNextAdvance)
{
    // A reversed instance set to position p shows phase 1 - p, and its time is the
    // progress, so the next advance continues from that frame instead of jumping back.
    AnimRig rig;
    Held a(rig.make(1.0f, 0, true));
    a->advance(0.0f);
    a->advance(0.3f);
    const float before = a->phase;
    a->reverse = true;
    // At position 0.3 this sets 0.7, whose mirrored phase is again 0.3. The next 0.1 s raises the
    // position to 0.8 and takes the phase back to 0.2.
    a->setPosition(1.0f - a->getPosition());
    EXPECT_FLOAT_EQ(a->position, 0.7f);
    EXPECT_FLOAT_EQ(a->phase, before);
    a->advance(0.1f);
    EXPECT_FLOAT_EQ(a->position, 0.8f);
    EXPECT_FLOAT_EQ(a->phase, 0.2f);
}

TEST(AnimInst, SetPositionClampsAndAnInstanceWithoutLengthReadsTheEnd)
{
    AnimRig rig;
    Held a(rig.make(2.0f));
    a->setPosition(1.5f);
    EXPECT_EQ(a->position, 1.0f);
    EXPECT_EQ(a->phase, 1.0f);
    // The time is set along with the position, 1.0 * 2 s, so a later advance carries on from
    // there.
    EXPECT_EQ(a->time, 2.0f);
    a->reverse = true;
    a->setPosition(1.5f);
    EXPECT_EQ(a->phase, 0.0f);
    a->setPosition(-3.0f);
    EXPECT_EQ(a->position, 0.0f);
    a->setPosition(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(a->position, 0.0f);

    // Lengths of 0, a negative one or one that is no number all count as 0.
    for (const float length : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()}) {
        Held z(rig.make(length));
        EXPECT_EQ(z->getLength(), 0.0f);
        z->advance(0.0f);
        // The first advance only starts the instance, so a second one is needed to move it. With a
        // length of 0 it must read as the end and not divide by the length.
        z->advance(0.5f);
        EXPECT_EQ(z->getPosition(), 1.0f) << length;
        EXPECT_FALSE(std::isnan(z->phase));
    }

    // No animation at all: the end, and nothing to play.
    Held none(new AnimInst(nullptr, &rig.inst, 0));
    EXPECT_EQ(none->getPosition(), 1.0f);
    none->play();
    EXPECT_EQ(none->getChannel(), nullptr);
}

TEST(AnimInst, PlayTakesOneChannelOrderedByLayerAndStopGivesItBack)
{
    AnimRig rig;
    Held upper(rig.make(1.0f, 1));
    Held base(rig.make(1.0f, 0));
    upper->play();
    // Playing again keeps the channel already held.
    upper->play();
    EXPECT_EQ(rig.channelCount(), 1);
    EXPECT_EQ(upper->getChannel()->priority, 1);
    // A later layer-0 channel sorts before the layer-1 one.
    base->play();
    EXPECT_EQ(rig.inst.getFirstChannel(), base->getChannel());
    EXPECT_EQ(rig.inst.getLastChannel(), upper->getChannel());
    upper->stop();
    EXPECT_EQ(upper->getChannel(), nullptr);
    EXPECT_EQ(rig.channelCount(), 1);

    // The weight handed to the channel is clamped.
    base->weight = 3.0f;
    // The weight reaches the channel on advance, so setting the field alone is not enough.
    base->advance(0.0f);
    EXPECT_EQ(base->getChannel()->weight, 1.0f);

    // Without a transform-tree instance there is nowhere to take a channel from.
    Held orphan(new AnimInst(rig.anim(1.0f), nullptr, 0));
    orphan->play();
    EXPECT_EQ(orphan->getChannel(), nullptr);
}

TEST(AnimInst, TheLastReleaseLeavesTheChannel)
{
    AnimRig rig;
    // A raw pointer, not a Held, because the test itself gives up the last count. There is no call
    // to stop: the final release alone must free the channel.
    AnimInst* a = rig.make(1.0f);
    a->play();
    a->addRef();
    a->release();
    EXPECT_EQ(rig.channelCount(), 1);
    a->release();
    EXPECT_EQ(rig.channelCount(), 0);
}

TEST(AnimInst, CloneCopiesTheSettingsOnAnotherInstanceAndStartsOver)
{
    AnimRig rig;
    Held a(rig.make(2.0f, 3, false));
    a->name = "Walk";
    a->weight = 0.5f;
    a->speed = 2.0f;
    a->reverse = true;
    // Starts the original, so that the copy's time of -1, not yet started, is seen not to be
    // copied.
    a->advance(0.0f);
    CharXFormTreeInst other;
    other.bindTree(*rig.tree);
    // The copy comes with a count of its own. It is declared after other and so released before
    // that instance is destroyed.
    Held copy(a->clone(&other));
    EXPECT_STREQ(copy->name.c_str(), "Walk");
    EXPECT_EQ(copy->getAnimation(), a->getAnimation());
    EXPECT_EQ(copy->getInstance(), &other);
    // The layer is not carried over: the original is on 3, the copy on none.
    EXPECT_EQ(copy->getLayer(), -1);
    EXPECT_EQ(copy->weight, 0.5f);
    EXPECT_EQ(copy->speed, 2.0f);
    EXPECT_FALSE(copy->loop);
    EXPECT_TRUE(copy->reverse);
    EXPECT_EQ(copy->time, -1.0f);
}
