// The character's commands beyond states and parts: state requirements, sounds by slot and
// name, layer mirroring, transition groups with their instance block and the candidate
// list, scalar values, and the reaction played while a layer is mirrored.
#include "character/ChAnimLayer.h"
#include "character/ChDataRecords.h"
#include "character/ChState.h"
#include "character/ChTransitionGroupInst.h"
#include "tests/character/ControllerFixture.h"
#include "tests/support/RecordingSoundEvents.h"

#include <cstdint>
#include <string>

using namespace controllertest;

namespace {

using W = CharacterDataWriter;

// Checks the address against the type's own alignment. Records of different types share a group's
// block, so a wrong offset between them would show up here as a misaligned pointer.
template <class T>
bool aligned(const T* p)
{
    return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// With stop at 1 the slot and name select which running sounds end; with stop at 0 they give the
// slot and the sound to start. A slot of -1 leaves the slot open in both cases.
ChActionCommand soundCommand(int16_t stop, int16_t slot, const char* name)
{
    ChActionCommand c;
    c.type = kChCmdSound;
    c.sound = ChSoundOperands{stop, 0, 0, slot, nullptr, name};
    return c;
}

// Replaces the global sound events with a recorder for the length of each test, so the tests can
// read what the character's sound commands did.
class CharacterCommandTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // Saved after the base set-up, so whatever that installs is what comes back at the end.
        previousEvents_ = gWorldSoundEvents;
        gWorldSoundEvents = &events;
    }
    void TearDown() override
    {
        // The base tears down while the recorder is still installed. The global is put back
        // afterwards, before the recorder member is destroyed, so it never points at a dead
        // object.
        ControllerFixture::TearDown();
        gWorldSoundEvents = previousEvents_;
    }
    // Two groups: one transition of one condition, one of two conditions.
    void addGroups()
    {
        W::Condition c;
        c.tests = {{0, 0, 0, 0.5f}};
        W::Transition one;
        one.conditions = {c};
        W::Transition two;
        two.conditions = {c, c};
        two.priority = 3;
        // Both transitions go into one group, which the tests reach as index 0. Their differing
        // condition counts give the instances progress arrays of different lengths, one record and
        // two.
        writer.addTransitionGroup("Pair", {writer.addTransition(one), writer.addTransition(two)});
    }

    testsupport::RecordingSoundEvents events;

private:
    WorldSoundEvents* previousEvents_ = nullptr;
};

} // namespace

// Walks through the four on/off combinations of A and B and sends the same command in each. The
// variable shows whether it ran.
TEST_F(CharacterCommandTest, StateRequirementsLetOneOfFourRun)
{
    for (const char* name : {"A", "B"}) {
        W::State state;
        state.name = name;
        writer.addState(state);
    }
    writer.addVariable({"Speed", "ChValue", ""});
    ASSERT_NE(build(), nullptr);
    ChActionCommand set;
    set.type = kChCmdVariableValue;
    set.variableValue = {0, 0.0f};
    set.stateActive = int16_t(data->findState("A"));
    set.stateInactive = int16_t(data->findState("B"));
    ChState* a = character->findState("A");
    ChState* b = character->findState("B");
    int runs = 0;
    for (bool aOn : {false, true})
        for (bool bOn : {false, true}) {
            // Adjusts a state only when it differs from the wanted value, since the states carry
            // over between passes. Going from A off, B on to A on, B off, for example, raises A
            // and lowers B.
            if (aOn != a->isActive())
                a->adjust(aOn ? 1 : -1, 0);
            if (bOn != b->isActive())
                b->adjust(bOn ? 1 : -1, 0);
            ASSERT_EQ(a->isActive(), aOn);
            ASSERT_EQ(b->isActive(), bOn);
            // Clears the result of the pass before; otherwise a 1 left by an earlier run would be
            // counted again.
            value("Speed")->setBaseFloat(0.0f);
            set.variableValue.value = 1.0f;
            character->executeCommand(set);
            if (value("Speed")->getFloat() == 1.0f) {
                ++runs;
                EXPECT_TRUE(aOn && !bOn);
            }
        }
    // The check inside the loop says which combination may run; this one makes sure that it did
    // run.
    EXPECT_EQ(runs, 1);
}

TEST_F(CharacterCommandTest, VariableValuesSetOnlyScalars)
{
    writer.addVariable({"Speed", "ChValue", ""});
    writer.addVariable({"Where", "ChVector", ""});
    ASSERT_NE(build(), nullptr);
    ChActionCommand set;
    set.type = kChCmdVariableValue;
    // Looks up which index Speed received instead of assuming the order of the writer's calls.
    // With two variables, one minus that index is the other one, which is used below to aim at the
    // vector.
    set.variableValue = {character->findVariable("Speed") == character->getVariable(0) ? 0 : 1, 2.5f};
    character->executeCommand(set);
    EXPECT_EQ(value("Speed")->getFloat(), 2.5f);
    vec("Where")->set(1.0f, 2.0f, 3.0f, 4.0f);
    set.variableValue.variable = 1 - set.variableValue.variable;
    character->executeCommand(set);
    EXPECT_EQ(vec("Where")->get()[0], 1.0f);
    EXPECT_EQ(vec("Where")->get()[3], 4.0f);
    // An index past the two variables; the call only has to return.
    set.variableValue.variable = 7;
    character->executeCommand(set);
}

TEST_F(CharacterCommandTest, SoundsStopBySlotAndName)
{
    ASSERT_NE(build(), nullptr);
    struct Case {
        int16_t slot;
        const char* name;
        bool stepStops, doorStops;
    };
    // Slot and name must both match, where -1 matches any slot and an empty name any sound. Step
    // sits in slot 2 and Door in slot 5, so slot 5 with the name Step stops neither. Names are
    // case sensitive, and slots 14 and -2 lie outside the valid range.
    const Case cases[] = {
        {-1, "", true, true}, {-1, "Door", false, true}, {-1, "door", false, false},
        {2, "", true, false}, {5, "Step", false, false}, {14, "", false, false}, {-2, "", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " in " + std::to_string(k.slot));
        // Stops what the last case left running before the record is cleared, so that Step is
        // event 0 and Door event 1 in every case.
        character->stopSounds(-1);
        events.events.clear();
        ASSERT_EQ(character->setSoundSlot(character->createSound("Step", false, false), 2), 2);
        ASSERT_EQ(character->setSoundSlot(character->createSound("Door", false, false), 5), 5);
        character->executeCommand(soundCommand(1, k.slot, k.name));
        EXPECT_EQ(events.events[0].stopped, k.stepStops);
        EXPECT_EQ(events.events[1].stopped, k.doorStops);
        EXPECT_EQ(gWorldSoundEvents->isValid(character->getSoundHandle(2)), !k.stepStops);
    }
}

TEST_F(CharacterCommandTest, PlayedSoundsStartInTheirSlot)
{
    ASSERT_NE(build(), nullptr);
    character->executeCommand(soundCommand(0, 7, "Step"));
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_TRUE(events.events[0].playing);
    EXPECT_EQ(events.indexOf(character->getSoundHandle(7)), 0);
    // Slot 13 is still empty here, which shows that the next command, with slot -1, is what fills
    // it.
    EXPECT_FALSE(gWorldSoundEvents->isValid(character->getSoundHandle(13)));
    character->executeCommand(soundCommand(0, -1, "Door"));
    EXPECT_EQ(events.indexOf(character->getSoundHandle(13)), 1);
    EXPECT_TRUE(events.events[1].playing);
    // A slot outside the fourteen plays nothing.
    character->executeCommand(soundCommand(0, 20, "Bell"));
    EXPECT_EQ(events.events.size(), 2u);
}

TEST_F(CharacterCommandTest, TransitionGroupBlocksAndTheCandidateList)
{
    addGroups();
    ASSERT_NE(build(), nullptr);
    ChTransitionGroupInst& group = character->getTransitionGroups()[0];
    ASSERT_EQ(group.getTransitionCount(), 2);
    ChTransitionInst* one = group.getInstance(0);
    ChTransitionInst* two = group.getInstance(1);
    ASSERT_EQ(one->getConditionCount(), 1u);
    ASSERT_EQ(two->getConditionCount(), 2u);
    // The bounds of the group's block; both instances and their progress records must lie inside
    // them.
    const auto* base = static_cast<const uint8_t*>(group.getBlock());
    const auto* end = base + group.getBlockSize();
    for (ChTransitionInst* inst : {one, two}) {
        EXPECT_TRUE(aligned(inst));
        EXPECT_TRUE(aligned(inst->progress));
        EXPECT_EQ(inst->group, &group);
        EXPECT_EQ(inst->flags, 0u);
        EXPECT_GE(reinterpret_cast<const uint8_t*>(inst), base);
        EXPECT_LE(reinterpret_cast<const uint8_t*>(inst->progress + inst->getConditionCount()), end);
    }
    // One after the other: the second instance after the first's single record.
    EXPECT_LE(reinterpret_cast<const uint8_t*>(one->progress + 1), reinterpret_cast<const uint8_t*>(two));
    EXPECT_EQ(two->transition->priority, 3);
    for (int i = 0; i < 2; ++i) {
        ChTransitionNode* node = group.getNode(i);
        EXPECT_TRUE(aligned(node));
        EXPECT_EQ(node->instance, group.getInstance(i));
        // The nodes come after the second instance's two progress records.
        EXPECT_GE(reinterpret_cast<const uint8_t*>(node), reinterpret_cast<const uint8_t*>(two->progress + 2));
        EXPECT_EQ(node->next, nullptr);
        EXPECT_EQ(node->previous, nullptr);
    }

    ChAnimController& anim = character->getAnimController();
    ChActionCommand enable;
    enable.type = kChCmdTransitionGroup;
    enable.transitionGroup = {0, 1};
    world.setWorldTime(0.5f);
    character->executeCommand(enable);
    EXPECT_EQ(group.getEnableTime(), 0.5f);
    // Node 1, whose transition has priority 3, stands ahead of node 0, although it was added
    // second.
    EXPECT_EQ(anim.getFirstCandidate(), group.getNode(1));
    EXPECT_EQ(anim.getFirstCandidate()->next, group.getNode(0));
    EXPECT_EQ(anim.getLastCandidate(), group.getNode(0));

    // Enabled again: only the time changes; the progress made stays.
    two->progress[1] = ChTransitionProgress{3u, 2, 0.25f};
    // Non-zero marks in the flags and progress tell the two cases apart: enabling an enabled group
    // keeps them, while disabling and enabling again brings them back to zero.
    two->flags = ChTransitionInst::kArmed;
    world.setWorldTime(1.0f);
    character->executeCommand(enable);
    EXPECT_EQ(group.getEnableTime(), 1.0f);
    EXPECT_EQ(anim.getFirstCandidate(), group.getNode(1));
    EXPECT_EQ(anim.getLastCandidate(), group.getNode(0));
    EXPECT_EQ(anim.getLastCandidate()->next, nullptr);
    EXPECT_EQ(two->progress[1].doneBits, 3u);

    ChActionCommand disable = enable;
    disable.transitionGroup.enable = 0;
    character->executeCommand(disable);
    EXPECT_EQ(anim.getFirstCandidate(), nullptr);
    EXPECT_EQ(anim.getLastCandidate(), nullptr);
    EXPECT_FALSE(anim.isCandidate(group.getNode(0)));
    EXPECT_FALSE(anim.isCandidate(group.getNode(1)));

    character->executeCommand(enable);
    EXPECT_EQ(two->flags, 0u);
    EXPECT_EQ(two->progress[1].doneBits, 0u);
    EXPECT_EQ(two->progress[1].nextStep, 0);
    EXPECT_EQ(two->progress[1].stepTimer, 0.0f);
    // A group index outside the data does nothing; freeing the block leaves the list.
    enable.transitionGroup.group = 4;
    character->executeCommand(enable);
    // The group is enabled at this point, so its nodes are still linked. They have to leave the
    // list along with the block, or the controller would keep pointers into freed memory.
    group.freeBlock();
    EXPECT_EQ(anim.getFirstCandidate(), nullptr);
    EXPECT_EQ(group.getTransitionCount(), 0);
}

TEST_F(CharacterCommandTest, MirroringPicksTheReactionsAlternative)
{
    // Both actions play the same sequence, so only the action itself tells which alternative was
    // chosen.
    const W::SequenceId s = writer.addAnimSequence("Still", 0);
    for (const char* name : {"Hit", "HitMirrored"}) {
        W::Action a;
        a.name = name;
        a.sequence = s;
        writer.addAction(a);
    }
    W::Layer layer;
    layer.name = "Base";
    layer.bones = {0};
    writer.addLayer(layer);
    W::ReactionTable table;
    table.name = "Reactions";
    W::ReactionEntry hit;
    hit.name = "Hit";
    hit.action = "Hit";
    hit.mirroredAction = "HitMirrored";
    // Has no mirrored action, for the fallback checked at the end.
    W::ReactionEntry plain;
    plain.name = "Plain";
    plain.action = "Hit";
    table.entries = {hit, plain};
    writer.addReactionTable(table);
    ASSERT_NE(build(), nullptr);
    EXPECT_EQ(character->playReaction("Hit"), 0);  // no current table
    ChActionCommand choose;
    choose.type = kChCmdReactionTable;
    choose.reactionTable.table = 0;
    character->executeCommand(choose);
    const ChReactionTable* current = character->getReactionTable();
    ASSERT_NE(current, nullptr);
    const ChReactionEntry* entry = current->findEntry("Hit");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(character->getReactionAction(*entry), character->findAction("Hit"));
    EXPECT_EQ(character->playReaction("Nobody"), 0);

    ChActionCommand mirror;
    mirror.type = kChCmdLayerMirror;
    mirror.layerMirror = {0, 0, 0, 0.2f};
    struct Step {
        uint16_t operation;
        float target;
    };
    // Operation 0 turns mirroring on and, sent twice, leaves it on; 2 flips it, from 1 to 0 and
    // back to 1; 7 is unknown and changes nothing; 1 turns it off.
    const Step steps[] = {{0, 1.0f}, {0, 1.0f}, {2, 0.0f}, {2, 1.0f}, {7, 1.0f}, {1, 0.0f}};
    for (const Step& step : steps) {
        mirror.layerMirror.operation = step.operation;
        character->executeCommand(mirror);
        // No time passes between the steps, so the reaction's choice is checked against the mirror
        // target as soon as the command has run.
        EXPECT_EQ(character->getLayers()[0].getMirrorTarget(), step.target) << step.operation;
        EXPECT_EQ(character->getReactionAction(*entry),
                  character->findAction(step.target > 0.0f ? "HitMirrored" : "Hit"));
    }
    // The last step left mirroring off, where Plain would give Hit in any case. Only with it on
    // does this show that an entry without a mirrored action falls back to its normal one.
    mirror.layerMirror.operation = 0;
    character->executeCommand(mirror);
    EXPECT_EQ(character->getReactionAction(*current->findEntry("Plain")), character->findAction("Hit"));
    // A layer outside the data is not touched.
    mirror.layerMirror.layer = 3;
    character->executeCommand(mirror);
}
