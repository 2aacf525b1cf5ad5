// A transition taken through real files and a pad: a level places a character whose data
// comes from a bundle, its player controller on port 0; a virtual pad's button pressed in the
// transition's window makes the target current a step later, with the state it activates.
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChPlayerController.h"
#include "character/ChState.h"
#include "character/ChTrackInst.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "tests/character/PadLevelWorld.h"
#include "tests/support/VirtualPad.h"

#include <gtest/gtest.h>

namespace {

// Supplies the character data for the level: one layer starting in Idle, whose only transition
// leads to Attack, which in turn activates the Attacking state.
class AnimLevelTest : public chartest::PadLevelWorld {
protected:
    void addParts(testsupport::CharacterDataWriter& writer) override
    {
        testsupport::CharacterDataWriter::State attacking;
        attacking.name = "Attacking";
        writer.addState(attacking);
        testsupport::CharacterDataWriter::Sequence still;
        still.typeName = "TestSequence";  // tests/character/AnimFixture.cpp
        still.name = "Still";
        still.instanceSize = 32;
        // Both actions share this sequence, so the test tells them apart by the track's action and
        // not by its sequence.
        const int sequence = writer.addSequence(still);
        testsupport::CharacterDataWriter::Transition attack;
        attack.target = "Attack";
        // The window is compared with the track's phase; the test below waits for 0.25 to be
        // clearly past this 0.2.
        attack.windowStart = 0.2f;
        attack.windowEnd = 1.0f;
        attack.priority = 1;
        testsupport::CharacterDataWriter::Condition pressed;
        pressed.tests = {{21, 4, 0, 1.0f}};  // button bit 12 held
        attack.conditions = {pressed};
        testsupport::CharacterDataWriter::Action idle;
        idle.name = "Idle";
        idle.sequence = sequence;
        // The transition is added to the writer first because the action stores the id it returns.
        idle.transitions = {writer.addTransition(attack)};
        writer.addAction(idle);
        testsupport::CharacterDataWriter::Action hit;
        hit.name = "Attack";
        hit.sequence = sequence;
        hit.activates = {"Attacking"};
        writer.addAction(hit);
        testsupport::CharacterDataWriter::Layer base;
        base.name = "Base";
        base.bones = {0};
        base.initialAction = "Idle";
        writer.addLayer(base);
    }
};

} // namespace

// Tries the three cases in turn: button held with the window closed, window open with no button,
// then both together. Only the last may change the action.
TEST_F(AnimLevelTest, AButtonPressedInTheWindowTakesTheTransition)
{
    ASSERT_EQ(gControllerMgr, &pads);
    testsupport::VirtualPad pad({testsupport::VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, false});
    pad.setPlayerIndex(0);
    // A fatal assertion inside connectPads returns from that function only; this wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(connectPads());

    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    CharacterBase* hero = nullptr;
    for (CharacterBase* c : objectsOf<CharacterBase>())
        hero = c;
    ASSERT_NE(hero, nullptr);
    hero->setPlayerIndex(0);
    pads.setPorts(true, -1);
    const ChAnimLayer& layer = hero->getLayers()[0];
    ASSERT_NE(layer.getCurrentTrack(), nullptr);
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Idle"));

    // Held before the window opens: nothing.
    pad.setButton(testsupport::padButton::X, true);
    // The event manager's update carries the virtual button into the slot's record, so it has to
    // run before the package update that acts on it. The same order holds after each button change
    // below.
    gEventManager->update(kDt);
    ASSERT_TRUE(pads.getSlot(0).record.buttons & (1u << 12));
    // Five steps must stay short of the window: at speed 1 and 1/60 s a step the phase reaches
    // about 0.083, below 0.2.
    for (int i = 0; i < 5; ++i)
        package.update(world.getStepTime());
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Idle"));
    // Released before the window opens; a button still held would take the transition as soon as
    // the phase reached 0.2.
    pad.setButton(testsupport::padButton::X, false);
    gEventManager->update(kDt);
    // Ends only if the sequence advances, and stops at the first step with a phase of 0.25 or
    // more.
    while (layer.getCurrentTrack()->getPhase() < 0.25f)
        package.update(world.getStepTime());
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Idle"));

    pad.setButton(testsupport::padButton::X, true);
    gEventManager->update(kDt);
    package.update(world.getStepTime());
    // A single update is enough for Attack to become current, and its state must be active in that
    // same step.
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Attack"));
    EXPECT_TRUE(hero->findState("Attacking")->isActive());
}
