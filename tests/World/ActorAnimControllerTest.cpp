// The layered animation controller: set and replace, cross-fades by step time, layer
// weight and speed, transitions by name, removal, bad layer indices, and the sequencer
// driving layer 0.
#include "AnimFixture.h"
#include "World/ActorAnimController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace animfixture;

namespace {

// Drives the layered controller through short scenarios and reads back layer slots, weights,
// reference counts and the channels left on the transform-tree instance. An animation enters a
// layer by setAnim or replaceAnim, or is made with createInst and handed to crossFadeLayer, and
// update(dt) then moves fades and times. An instance from setAnim is held by its layer alone,
// while one from createInst carries a count that the test releases after handing it over. The rig
// is declared before the controller, so the controller is destroyed first, while the instance and
// pose bound to it still exist.
struct ControllerRig {
    AnimRig rig;
    ActorAnimController controller;
    ControllerRig() { controller.bind(&rig.inst, &rig.pose); }
};

} // namespace

TEST(ActorAnimController, SetAnimPlaysFromTheStartAndReplaceDropsTheLayer)
{
    ControllerRig c;
    AnimInst* walk = c.controller.setAnim(c.rig.anim(2.0f), 1, true, 0.5f);
    ASSERT_NE(walk, nullptr);
    // Setting layer 1 on an empty controller also creates layer 0, hence two layers, with layer 0
    // left without a sequence.
    EXPECT_EQ(c.controller.getLayerCount(), 2);
    EXPECT_EQ(c.controller.getLayerSequence(1), walk);
    EXPECT_EQ(walk->getRefCount(), 1);  // the layer's
    EXPECT_EQ(walk->weight, 1.0f);
    EXPECT_EQ(walk->getPosition(), 0.0f);
    EXPECT_EQ(walk->getLayer(), 1);
    EXPECT_EQ(c.rig.channelCount(), 1);
    // New layers take the table's defaults.
    EXPECT_EQ(c.controller.getLayerWeight(0), 1.0f);
    EXPECT_EQ(c.controller.getLayerSpeed(0), 1.0f);
    EXPECT_EQ(c.controller.getLayerSequence(0), nullptr);

    // The layer held the only count on walk, so walk must not be read after this call. One channel
    // afterwards shows that the old animation gave its own back.
    AnimInst* run = c.controller.replaceAnim(c.rig.anim(1.0f), 1, false);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(c.controller.getLayerSequence(1), run);
    EXPECT_FALSE(run->loop);
    EXPECT_EQ(c.rig.channelCount(), 1);

    // Without a resource, or a resource that is no animation: none, nothing changes.
    EXPECT_EQ(c.controller.setAnim(nullptr, 1, true, 1.0f), nullptr);
    EXPECT_EQ(c.controller.getLayerSequence(1), run);
    // A controller that was never bound has no instance to play on, so both ways of setting an
    // animation return none.
    ActorAnimController unbound;
    EXPECT_EQ(unbound.setAnim(c.rig.anim(1.0f), 0, true, 1.0f), nullptr);
    EXPECT_EQ(unbound.setAnimByName("nothing", 0, true, 1.0f), nullptr);
}

TEST(ActorAnimController, ACrossFadeMovesTheWeightLinearlyByStepTime)
{
    // The fade is measured in seconds, not steps: 0.5 s must take 30 steps at 60 Hz and 25 at 50
    // Hz.
    for (const int hz : {60, 50}) {
        ControllerRig c;
        const float dt = 1.0f / float(hz);
        AnimInst* from = c.controller.setAnim(c.rig.anim(1.0f), 0, true, 1.0f);
        // This extra count keeps from readable after the layer has let go of it. The count of 1
        // checked at the end is this one.
        from->addRef();
        AnimInst* to = c.controller.createInst(c.rig.anim(2.0f), true, 0.0f, 0);
        c.controller.crossFadeLayer(to, 0, 0.5f);
        to->release();
        const AnimLayerSlot& slot = *c.controller.getLayer(0);
        ASSERT_EQ(slot.incoming, to);
        EXPECT_EQ(to->weight, 0.0f);
        const int half = hz / 4, end = hz / 2;
        int endedOn = 0;
        // The two spare steps let a late end be recorded as a wrong step number. A fade that
        // doesn't end in that time leaves endedOn at 0, and the loop still stops.
        for (int step = 1; step <= end + 2 && !endedOn; ++step) {
            c.controller.update(dt);
            // Step 15 of 30 is exactly half way, 0.25 s of 0.5 s. At 50 Hz hz / 4 truncates 12.5
            // to 12, which is no midpoint, so only 60 Hz is checked.
            if (hz == 60 && step == half) {
                EXPECT_NEAR(to->weight, 0.5f, 1e-5f) << hz;
                EXPECT_NEAR(from->weight, 0.5f, 1e-5f) << hz;
            }
            if (!slot.incoming)
                endedOn = step;
        }
        EXPECT_EQ(endedOn, end) << hz;
        EXPECT_EQ(slot.current, to);
        EXPECT_EQ(to->weight, 1.0f);
        // The outgoing animation left the layer and its channel.
        EXPECT_EQ(from->getRefCount(), 1);
        EXPECT_EQ(from->getChannel(), nullptr);
        EXPECT_EQ(c.rig.channelCount(), 1);
        from->release();
    }
}

TEST(ActorAnimController, LayerWeightAndSpeedScaleBothAnimations)
{
    ControllerRig c;
    AnimInst* from = c.controller.setAnim(c.rig.anim(2.0f), 0, true, 1.0f);
    AnimInst* to = c.controller.createInst(c.rig.anim(2.0f), true, 0.0f, 0);
    c.controller.crossFadeLayer(to, 0, 1.0f);
    to->release();
    c.controller.setLayerWeight(0, 0.5f);
    // Layer speed scales the animations' time but not the fade. A fade running at double speed
    // would be over after the 0.5 s update below.
    c.controller.setLayerSpeed(2.0f, 0);
    c.controller.update(0.5f);
    // Half of the 1 s fade gives each animation 0.5, and the layer weight of 0.5 brings that to
    // 0.25.
    EXPECT_FLOAT_EQ(from->weight, 0.25f);
    EXPECT_FLOAT_EQ(to->weight, 0.25f);
    // 0.5 s at speed 2 is 1.0 s, half of the 2 s length. An instance's first advance only starts
    // it at 0, so from must already have been started before this update.
    EXPECT_FLOAT_EQ(from->time, 1.0f);
    EXPECT_FLOAT_EQ(c.controller.getLayerPosition(0), 0.5f);
    c.controller.setLayerPosition(0.25f, 0);
    // During a fade the layer's position is written to the outgoing animation, which is still the
    // current one.
    EXPECT_FLOAT_EQ(from->getPosition(), 0.25f);
    // The layer keeps its own weight of 0.5, separate from the product written to the animations.
    EXPECT_EQ(c.controller.getLayerWeight(0), 0.5f);
    EXPECT_EQ(c.controller.getLayerSpeed(0), 2.0f);
}

TEST(ActorAnimController, AFadeTimeOfZeroOrNoNumberActsAsSet)
{
    // None of these can serve as a divisor for the fade: zero has no quotient, infinity would hold
    // the fraction at 0, and NaN makes every ordered comparison false, so a plain t <= 0 test
    // would let it through.
    const float times[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    for (const float t : times) {
        ControllerRig c;
        c.controller.setAnim(c.rig.anim(1.0f), 0, true, 1.0f);
        AnimInst* to = c.controller.createInst(c.rig.anim(1.0f), true, 0.0f, 0);
        c.controller.crossFadeLayer(to, 0, t);
        to->release();
        const AnimLayerSlot& slot = *c.controller.getLayer(0);
        EXPECT_EQ(slot.current, to) << t;
        EXPECT_EQ(slot.incoming, nullptr) << t;
        c.controller.update(1.0f / 60.0f);
        EXPECT_EQ(to->weight, 1.0f) << t;
        // A NaN fade time must not reach the channel as a weight, where it would spoil the blended
        // pose.
        EXPECT_FALSE(std::isnan(to->getChannel()->weight));
        EXPECT_EQ(c.rig.channelCount(), 1);
    }
}

TEST(ActorAnimController, TransitionToTheNameFadingInOnlySetsItsLoopFlag)
{
    ControllerRig c;
    AnimInst* base = c.controller.setAnim(c.rig.anim(1.0f), 0, true, 1.0f);
    base->name = "Idle";
    AnimInst* walk = c.controller.createInst(c.rig.anim(1.0f), true, 0.0f, 0);
    walk->name = "Walk";
    c.controller.crossFadeLayer(walk, 0, 0.5f);
    walk->release();
    c.controller.update(0.1f);
    const float weight = walk->weight;
    // Names match without regard to case. As walk is already coming in, the fade is not restarted:
    // its weight and the elapsed 0.1 s stay as they were.
    EXPECT_EQ(c.controller.transitionLayer("walk", 0, 0.5f, false), walk);
    EXPECT_FALSE(walk->loop);
    EXPECT_EQ(walk->weight, weight);
    EXPECT_EQ(c.controller.getLayer(0)->fadeElapsed, 0.1f);
    // Naming the outgoing animation returns it and clears its loop flag, but does not turn the
    // fade round: walk is still the incoming one at the end.
    EXPECT_EQ(c.controller.transitionLayer("IDLE", 0, 0.5f, false), base);
    EXPECT_FALSE(base->loop);
    // A name that resolves to nothing, or no name: none, and the layer is left alone.
    EXPECT_EQ(c.controller.transitionLayer("Run", 0, 0.5f, true), nullptr);
    EXPECT_EQ(c.controller.transitionLayer(nullptr, 0, 0.5f, true), nullptr);
    EXPECT_EQ(c.controller.getLayer(0)->incoming, walk);
}

TEST(ActorAnimController, LayerIndicesOutsideZeroTo63NameNoLayer)
{
    // The values sit just below the range, just above it and far above it. Growing the array to
    // fit the last would ask for a billion slots.
    for (const int layer : {-1, 64, 1000000000}) {
        ControllerRig c;
        c.controller.setAnim(c.rig.anim(1.0f), 0, true, 1.0f);
        EXPECT_EQ(c.controller.setAnim(c.rig.anim(1.0f), layer, true, 1.0f), nullptr) << layer;
        EXPECT_EQ(c.controller.replaceAnim(c.rig.anim(1.0f), layer, true), nullptr);
        AnimInst* inst = c.controller.createInst(c.rig.anim(1.0f), true, 1.0f, 0);
        EXPECT_EQ(c.controller.setLayerInst(inst, layer), nullptr);
        c.controller.crossFadeLayer(inst, layer, 0.5f);
        inst->release();
        c.controller.setLayerWeight(layer, 0.25f);
        c.controller.setLayerSpeed(3.0f, layer);
        c.controller.setLayerPosition(0.5f, layer);
        EXPECT_EQ(c.controller.getLayerCount(), 1) << layer;
        // A bad index reads as 0, unlike a layer that exists but was not set, whose weight and
        // speed are 1.
        EXPECT_EQ(c.controller.getLayerWeight(layer), 0.0f);
        EXPECT_EQ(c.controller.getLayerSpeed(layer), 0.0f);
        EXPECT_EQ(c.controller.getLayerPosition(layer), 0.0f);
        EXPECT_EQ(c.controller.getLayerSequence(layer), nullptr);
        EXPECT_EQ(c.rig.channelCount(), 1);
        // For removeAnim -1 means every layer, so only the indices above the range can be tried as
        // bad ones.
        if (layer > 0) {
            c.controller.removeAnim(nullptr, layer);
            EXPECT_EQ(c.controller.getLayerCount(), 1);
        }
    }
    ControllerRig c;
    // 63 is the last valid index, and a setter alone is enough to grow the array to 64 layers.
    c.controller.setLayerWeight(63, 0.5f);
    EXPECT_EQ(c.controller.getLayerCount(), 64);
}

TEST(ActorAnimController, RemoveAnimByLayerByInstanceAndEverything)
{
    ControllerRig c;
    AnimInst* a = c.controller.setAnim(c.rig.anim(1.0f), 0, true, 1.0f);
    AnimInst* b = c.controller.setAnim(c.rig.anim(1.0f), 2, true, 1.0f);
    AnimInst* fading = c.controller.createInst(c.rig.anim(1.0f), true, 0.0f, 0);
    c.controller.crossFadeLayer(fading, 0, 1.0f);
    fading->release();
    // The current one, the incoming one and the one on layer 2 each have a channel, so a fade
    // takes its channel before the first update.
    ASSERT_EQ(c.rig.channelCount(), 3);
    // The current one removed, the incoming one takes its place at weight 1.
    c.controller.removeAnim(a, 0);
    EXPECT_EQ(c.controller.getLayerSequence(0), fading);
    EXPECT_EQ(fading->weight, 1.0f);
    // Every layer: the instance goes wherever it is.
    c.controller.removeAnim(b, -1);
    EXPECT_EQ(c.controller.getLayerSequence(2), nullptr);
    // Emptying the topmost layer does not shrink the array.
    EXPECT_EQ(c.controller.getLayerCount(), 3);
    EXPECT_EQ(c.rig.channelCount(), 1);
    // None on every layer frees the array.
    c.controller.removeAnim(nullptr, -1);
    EXPECT_EQ(c.controller.getLayerCount(), 0);
    EXPECT_EQ(c.controller.getLayer(0), nullptr);
    EXPECT_EQ(c.rig.channelCount(), 0);
}

TEST(ActorAnimController, TheCurrentSequenceDrivesLayerZero)
{
    ControllerRig c;
    AnimSequencer& q = c.controller.sequencer();
    // Held keeps the maker's count, so first.p can still be compared after the layer has dropped
    // the instance.
    Held first(c.rig.make(1.0f, 0, false));
    Held second(c.rig.make(1.0f, 0, true));
    q.add(first)->next = 1;
    // The fade time belongs to the sequence being entered, not to the one being left.
    q.add(second)->transitionTime = 0.5f;
    q.setSequence(0, true);
    c.controller.update(1.0f / 60.0f);
    EXPECT_EQ(c.controller.getLayerSequence(0), first.p);
    EXPECT_EQ(first->weight, 1.0f);
    // Held at its end, the first sequence hands over; the second fades in by its
    // transition time.
    for (int i = 0; i < 70 && q.getCurrentIndex() == 0; ++i)
        c.controller.update(1.0f / 60.0f);
    EXPECT_EQ(q.getCurrentIndex(), 1);
    c.controller.update(1.0f / 60.0f);
    EXPECT_EQ(c.controller.getLayer(0)->incoming, second.p);
    // The 0.5 s fade needs 30 steps at 60 Hz, and the 31st leaves room for rounding.
    for (int i = 0; i < 31; ++i)
        c.controller.update(1.0f / 60.0f);
    EXPECT_EQ(c.controller.getLayerSequence(0), second.p);
    EXPECT_EQ(c.controller.getLayer(0)->incoming, nullptr);
    EXPECT_EQ(c.rig.channelCount(), 1);
}

TEST(ActorAnimController, UpdatePosesTheTree)
{
    ControllerRig c;
    // Taken as a copy, since update overwrites the node matrices in place.
    const XForm3 bind = c.rig.inst.getNodeMatrices()[0];
    c.controller.setAnim(c.rig.anim(2.0f), 0, true, 1.0f);
    c.controller.update(1.0f);
    // Half way through a turn of 1.5 about z.
    XForm3 turned;
    about(Point3(0, 0, 1), 0.75f).toXForm3(turned);
    EXPECT_NEAR(c.rig.inst.getNodeMatrices()[0].row[0].x, turned.row[0].x, 2e-3f);
    EXPECT_NEAR(c.rig.inst.getNodeMatrices()[0].row[0].y, turned.row[0].y, 2e-3f);
    // Guards against a tree that was left in its bind pose.
    EXPECT_NE(c.rig.inst.getNodeMatrices()[0].row[0].y, bind.row[0].y);
}
