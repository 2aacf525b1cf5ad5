// Animation layers: tracks fading in over the current one, restarts, slot capacities and
// moves, the snapshot of recycled tracks, fades and stops, coverage of lower layers, the
// state records of tracks and the mirroring command.
#include "tests/character/AnimFixture.h"

namespace animtest {
namespace {

class ChAnimLayerTest : public AnimFixture {
protected:
    // Goes through the controller, which starts the action at phase 0 and commits it right away,
    // so it is current when the call returns.
    void play(const char* name, float blend) { anim().playAction(act(name), 0.0f, blend, {}); }
    // Fills only the arguments that belong to the type; for a stop the operation is ignored.
    ChActionCommand layerCommand(int type, int layerIndex, int operation, float time)
    {
        ChActionCommand c;
        c.type = type;
        if (type == kChCmdLayerFade)
            c.layerFade = {int16_t(layerIndex), int16_t(operation), time};
        else
            c.layerStop = {layerIndex, time};
        return c;
    }
};

// A track at full weight hides what lies below it, and that is the moment when the older track is
// released.
TEST_F(ChAnimLayerTest, NewTrackFadesInOverTheCurrentAndCoversIt)
{
    action("A");
    action("B");
    addLayer("Base", {0, 1, 2}, 3, "A");
    make();
    play("B", 0.2f);
    ChTrackInst* b = layer(0).getCurrentTrack();
    ASSERT_EQ(b->getAction(), act("B"));
    // The start already counts as one update: 1 / 60 over 0.2 is 1 / 12. Ten more make 11 / 12,
    // and the eleventh reaches 1.
    EXPECT_FLOAT_EQ(b->getWeight().value, 0.0833333135f);
    steps(10);
    EXPECT_EQ(activeTracks(0), 2);
    EXPECT_LT(b->getWeight().value, 0.999f);
    step();  // its 11th advance: B covers, A goes
    EXPECT_NEAR(b->getWeight().value, 1.0f, 1e-6f);
    EXPECT_TRUE(layer(0).getFlags() & ChAnimLayer::kCovered);
    EXPECT_EQ(activeTracks(0), 1);
    EXPECT_EQ(seq("A")->releases, 1);
}

// The current track need not be the newest one. A fades back in within its old track while B,
// still on top, fades to 0, so no second track for A is opened.
TEST_F(ChAnimLayerTest, RestartingAnOlderActionReusesItsTrack)
{
    action("A");
    action("B");
    addLayer("Base", {0, 1, 2}, 3, "A");
    make();
    ChTrackInst* a = layer(0).getCurrentTrack();
    play("B", 0.2f);
    steps(2);
    play("A", 0.2f);
    EXPECT_EQ(activeTracks(0), 2);
    EXPECT_EQ(layer(0).getCurrentTrack(), a);
    EXPECT_EQ(a->getWeight().to, 1.0f);
    EXPECT_EQ(layer(0).getNewestTrack()->getAction(), act("B"));
    EXPECT_EQ(layer(0).getNewestTrack()->getWeight().to, 0.0f);
}

// Instances are followed by one progress entry per condition, so their sizes differ. The counts 1,
// 3, 0, 2 make each start depend on the one before, which shows a missing round-up between them.
TEST_F(ChAnimLayerTest, TransitionInstancesSitAtTheirAlignment)
{
    std::vector<W::TransitionId> ids;
    for (int conditions : {1, 3, 0, 2}) {
        W::Transition t;
        t.target = "B";
        for (int i = 0; i < conditions; ++i)
            t.conditions.push_back(W::Condition());
        ids.push_back(writer.addTransition(t));
    }
    action("A", 0, ids);
    action("B");
    addLayer("Base", {0, 1, 2}, 2, "A");
    make();
    ASSERT_EQ(layer(0).getTransitionCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const ChTransitionInst* t = layer(0).getTransition(i);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % alignof(ChTransitionInst), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t->progress) % alignof(ChTransitionProgress), 0u);
        EXPECT_EQ(t->transition, act("A")->transitions[size_t(i)]);
        // These come from the action itself; a group is only set for transitions that a transition
        // group supplies.
        EXPECT_EQ(t->group, nullptr);
    }
}

// The first slot gets the largest action size, the next slot the next largest, and a slot with no
// size left gets 0. An action with flag 0x10 gives its size to the remaining slots as well.
TEST_F(ChAnimLayerTest, SlotCapacitiesFollowTheActionsSizes)
{
    struct Case {
        const char* what;
        uint8_t flagsOf64;
        uint32_t expected[3];
    };
    const Case cases[] = {
        {"largest first, then none", 0, {256, 64, 0}},
        {"0x10 sizes every later slot", 0x10, {256, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        action("Small", 0, {}, c.flagsOf64, 1.0f, 64);
        // 250 is not a capacity of its own: it is rounded up to the 256 expected of the first
        // slot.
        action("Large", 0, {}, 0, 1.0f, 250);
        addLayer("Base", {0, 1, 2}, 3);
        make();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(layer(0).getSlot(i)->capacity, c.expected[i]);
    }
}

// Slot 0 holds 256 bytes and slot 1 holds 64. C had to start in slot 0 because B was still in slot
// 1, so A, which fits only slot 0, can start only after C has moved.
TEST_F(ChAnimLayerTest, AStartMovesASmallerTrackOutOfTheLargeSlot)
{
    action("A", 0, {}, 0, 1.0f, 256);
    action("B", 0, {}, 0, 1.0f, 64);
    action("C", 0, {}, 0, 1.0f, 64);
    addLayer("Base", {0, 1, 2}, 2, "B");
    make();
    EXPECT_EQ(layer(0).getCurrentTrack()->getSlot(), 1);  // the highest slot that fits
    play("C", 0.0f);
    step();  // C covers; B released
    ChTrackInst* c = layer(0).getCurrentTrack();
    ASSERT_EQ(c->getAction(), act("C"));
    EXPECT_EQ(c->getSlot(), 0);
    EXPECT_EQ(activeTracks(0), 1);
    // Read before the move and compared with the value taken from the instance data afterwards.
    const float phase = c->getPhase();
    play("A", 0.2f);
    EXPECT_EQ(c->getSlot(), 1);
    EXPECT_EQ(c->getBlock(), layer(0).getSlot(1)->buffer);
    EXPECT_EQ(ChSequence::getPhase(*c), phase);  // its bytes moved with it
    EXPECT_EQ(layer(0).getCurrentTrack()->getAction(), act("A"));
    EXPECT_EQ(layer(0).getCurrentTrack()->getSlot(), 0);
}

// With both slots in use, a new track takes the place of the oldest, whose pose is first blended
// into the layer's snapshot so that the picture does not jump.
TEST_F(ChAnimLayerTest, RecycledTracksLiveOnInTheSnapshot)
{
    action("A");
    action("B");
    action("C");
    action("D");
    addLayer("Base", {0, 1, 2}, 2, "A");
    make();
    // The two poses lie on different axes, so the share of each can be read from the blended
    // position.
    seq("A")->pose.position.set(1.0f, 0.0f, 0.0f);
    seq("B")->pose.position.set(0.0f, 1.0f, 0.0f);
    play("B", 0.2f);
    steps(5);  // B at 0.5
    play("C", 0.2f);  // every track busy: A captured at its weight 1
    EXPECT_EQ(layer(0).getSnapshotWeight().value, 1.0f);
    EXPECT_EQ(layer(0).getSnapshotCount(), 3);
    EXPECT_EQ(layer(0).getSnapshot()[0].position.x, 1.0f);
    play("D", 0.2f);  // B captured at 0.5 over A's look
    EXPECT_EQ(layer(0).getSnapshotWeight().value, 1.0f);
    for (int i = 0; i < 3; ++i) {
        const Point3& p = layer(0).getSnapshot()[i].position;
        // B at weight 0.5 over A's (1, 0, 0) gives (0.5, 0.5, 0). The snapshot's weight stays 1,
        // as A had already filled it completely.
        EXPECT_NEAR(p.x, 0.5f, 1e-6f);
        EXPECT_NEAR(p.y, 0.5f, 1e-6f);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(layer(0).getSnapshotMap()[i], i);
    }
    // D began at 1 / 12, so ten updates bring it to 11 / 12 and the snapshot is still needed
    // beneath it.
    steps(10);
    EXPECT_EQ(layer(0).getSnapshotWeight().value, 1.0f);
    step();  // D at full weight covers the layer
    EXPECT_EQ(layer(0).getSnapshotWeight().value, 0.0f);
}

// B's blend of 1 s is longer than the whole run, so A is never covered by B; what releases it is
// the layer's weight reaching 0.
TEST_F(ChAnimLayerTest, FadeOutReleasesAllButTheCurrent)
{
    struct Case {
        const char* what;
        uint8_t currentFlags;
        int left;
    };
    const Case cases[] = {{"current kept", 0, 1}, {"0x01 releases the current", 0x01, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        action("A");
        action("B", 0, {}, c.currentFlags);
        addLayer("Base", {0, 1, 2}, 3, "A");
        make();
        play("B", 1.0f);
        // Operation 1 fades the layer out. Over 0.5 s the weight is half gone after 15 updates and
        // 0 after 30.
        character->executeCommand(layerCommand(kChCmdLayerFade, 0, 1, 0.5f));
        steps(15);
        EXPECT_FLOAT_EQ(layer(0).getWeight().value, 0.499999613f);
        EXPECT_EQ(activeTracks(0), 2);
        steps(15);
        EXPECT_EQ(layer(0).getWeight().value, 0.0f);
        EXPECT_EQ(activeTracks(0), c.left);
    }
}

// The current track is given up at once, while its track goes on fading until its weight is gone.
// The pointer is taken before the stop because the layer no longer returns it afterwards.
TEST_F(ChAnimLayerTest, StopRunsTheEndCommandsAndFadesEveryTrack)
{
    newState("Counter");
    action("A");
    // Its end stops its own layer again: the end runs once.
    lastAction().end = {writer.stateCommand("Counter", 0, 1), writer.layerStopCommand(0, 0.25f)};
    addLayer("Base", {0, 1, 2}, 3, "A");
    make();
    ChTrackInst* a = layer(0).getCurrentTrack();
    character->executeCommand(layerCommand(kChCmdLayerStop, 0, 0, 0.25f));
    EXPECT_EQ(state("Counter")->getActivationCount(), 1);
    EXPECT_EQ(layer(0).getCurrentTrack(), nullptr);
    steps(15);
    // Fifteen updates make up 0.25 s, but rounding leaves a tiny weight, so the track survives
    // this update and is released in the next.
    EXPECT_FLOAT_EQ(a->getWeight().value, 4.47034836e-08f);
    EXPECT_EQ(activeTracks(0), 1);
    step();
    EXPECT_EQ(activeTracks(0), 0);
    EXPECT_EQ(state("Counter")->getActivationCount(), 1);
}

// Top plays on L2 at full weight with bone 1 only, so the two layers below drop that bone from
// their active lists. L1 loses it too, though it has no track.
TEST_F(ChAnimLayerTest, AFullUpperLayerCoversTheLowerLayersBones)
{
    action("Base");
    action("Mid", 1);
    action("Top", 2);
    addLayer("L0", {0, 1, 2}, 2, "Base");
    addLayer("L1", {0, 1, 2}, 2);  // no track: it covers nothing itself
    addLayer("L2", {1}, 2);
    make();
    const int bindsBefore = seq("Base")->binds;
    anim().playAction(act("Top"), 0.0f, 0.0f, {});
    step();
    for (int l = 0; l < 2; ++l) {
        SCOPED_TRACE(l);
        ASSERT_EQ(layer(l).getActiveBoneCount(), 2);
        EXPECT_EQ(layer(l).getActiveBones()[0], 0);
        EXPECT_EQ(layer(l).getActiveBones()[1], 2);
        EXPECT_FALSE(layer(l).hasBone(1));
        EXPECT_TRUE(layer(l).hasBone(2));
    }
    // The smaller bone set makes the sequence bind again, once for the change.
    EXPECT_EQ(seq("Base")->binds, bindsBefore + 1);
    ChActionCommand stop;
    stop.type = kChCmdLayerStop;
    stop.layerStop = {2, 0.1f};
    character->executeCommand(stop);
    // One update of the 0.1 s fade is enough: below full weight Top no longer hides bone 1, so the
    // lower layers must supply it again.
    step();
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(layer(l).getActiveBoneCount(), 3);
        EXPECT_TRUE(layer(l).hasBone(1));
    }
}

// Activations and blocks are written down per track, so that ending the track can take back
// exactly what it added and leave other sources of the same state alone.
TEST_F(ChAnimLayerTest, StatesLastAsLongAsTheirTrackIsCurrent)
{
    newState("Busy");
    newState("Dead");
    action("A");
    lastAction().start = {writer.stateCommand("Busy", 0)};
    action("B");
    action("C");
    lastAction().activates = {"Busy"};
    lastAction().blocks = {"Dead"};
    addLayer("Base", {0, 1, 2}, 3, "A");
    make();
    EXPECT_TRUE(state("Busy")->isActive());
    play("B", 0.0f);
    EXPECT_FALSE(state("Busy")->isActive());

    // A state command run for the pending track goes to its records, then moves with it.
    ASSERT_TRUE(layer(0).start(act("C"), 0.0f, 0.0f));
    // start() leaves C pending beside the current B; it becomes current only through
    // commitAction() below.
    ChTrackInst* pending = layer(0).getPendingTrack();
    const int busy = data->findState("Busy");
    {
        // While this scope lives, state commands are credited to the pending track. It has to end
        // before the commit, hence the inner block.
        ChCommandOwnerScope owner(anim(), pending);
        ChActionCommand on;
        on.type = kChCmdState;
        on.state = {int16_t(busy), 0, 0};
        character->executeCommand(on);
    }
    EXPECT_EQ(layer(0).getPendingRecords()[busy].activations, 1);
    anim().commitAction(act("C"), {});
    EXPECT_EQ(layer(0).getPendingRecords()[busy].activations, 0);
    EXPECT_EQ(layer(0).getCurrentRecords()[busy].activations, 2);  // the command's and C's own
    EXPECT_EQ(layer(0).getCurrentRecords()[data->findState("Dead")].blocks, 1);
    EXPECT_EQ(state("Busy")->getActivationCount(), 2);
    // C's two activations and its block are taken back together, and A's start command then adds
    // one of its own.
    play("A", 0.0f);
    EXPECT_EQ(state("Busy")->getActivationCount(), 1);  // A's own start command
    EXPECT_EQ(state("Dead")->getBlockCount(), 0);
}

// The command names layer 1, which takes the new target for itself, but the immediate ramp goes to
// the track whose start ran the command, here A on layer 0. Layer 1's current track stays
// unmirrored.
TEST_F(ChAnimLayerTest, MirrorWithApplyNowRampsTheOwningTrack)
{
    action("A");
    lastAction().start = {writer.layerMirrorCommand(1, 0, 0.1f, 1)};
    action("Idle", 1);
    addLayer("L0", {0, 1, 2}, 2);
    addLayer("L1", {0, 1, 2}, 2, "Idle");
    make();
    play("A", 0.0f);
    ChTrackInst* a = layer(0).getCurrentTrack();
    EXPECT_EQ(layer(1).getMirrorTarget(), 1.0f);
    EXPECT_EQ(layer(0).getMirrorTarget(), 0.0f);
    EXPECT_TRUE(a->isMirrored());
    EXPECT_EQ(a->getMirroring().to, 1.0f);
    EXPECT_FALSE(layer(1).getCurrentTrack()->isMirrored());
}

} // namespace
} // namespace animtest
