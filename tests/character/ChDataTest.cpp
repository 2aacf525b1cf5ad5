// Character data: every record of a writer-made image read back, the sequence sizes, the
// loading through a bundle, and malformed images refused.
#include "Framework/PropertyBook.h"
#include "character/ChData.h"
#include "character/ChFx.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"
#include "tests/support/CharacterFixture.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace testsupport;

namespace {

using W = CharacterDataWriter;

// Null means the image was refused, and the refusal tests compare against exactly that. On success
// unlinkDynamic runs before the unique_ptr takes the object over, and the pointer then deletes it
// when the test ends.
std::unique_ptr<ChData> load(const Bytes& bytes)
{
    ChData* data = ChData::createFromImage(partImage(bytes));
    if (data)
        data->unlinkDynamic();
    return std::unique_ptr<ChData>(data);
}

// The fixture's tree and animations mounted for the life of the object.
struct Mounted {
    // Declared before the bundle, so the bundle is destroyed while the scope still stands.
    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;

    // The three resource types have to be known before the bundle is built at the end, because a
    // bundle holding an unknown type does not mount. A null character gives a bundle without
    // character data, which is enough for tests that load their image directly.
    explicit Mounted(const Bytes* character = nullptr)
    {
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        initCharacterSystem();
        rom = std::make_unique<RomBundle>(fixtureBundle(character));
    }
};

// The fixture, loaded with its tree and animations mounted.
struct Loaded {
    // The member order matters. The bundle is mounted before the last member loads the image, so
    // the tree and animation ids resolve; layout exists before build fills it in. Destruction runs
    // backwards, so the data goes while its resources are still mounted.
    Mounted mounted;
    CharacterFixture fixture;
    W::Layout layout;
    Bytes image = fixture.writer.build(&layout);
    std::unique_ptr<ChData> data = load(image);
};

// A std::string may not be built from a null pointer. The marker also keeps a missing text apart
// from an empty one, which some of the checks depend on.
std::string textOf(const char* text)
{
    return text ? text : "<null>";
}

} // namespace

TEST(ChData, HeaderFieldsTextsAndTheEmbeddedBook)
{
    Loaded f;
    // The first test is for the pointer, the second asks the bundle itself whether it mounted.
    // Stopping here separates a broken fixture from a loading error.
    ASSERT_TRUE(f.mounted.rom && *f.mounted.rom);
    ASSERT_NE(f.data, nullptr);
    const ChData& d = *f.data;
    EXPECT_TRUE(d.isFixedUp());
    EXPECT_EQ(d.getType(), &gRTCharacter);
    EXPECT_EQ(d.getBoneCount(), kFixtureBones);
    EXPECT_EQ(d.getTransitionDelay(), 0.25f);
    EXPECT_EQ(d.getCollisionCentre().z, 3.0f);
    EXPECT_EQ(d.getCollisionHeight(), 1.8f);
    EXPECT_EQ(d.getCollisionRadius(), 0.4f);
    EXPECT_EQ(textOf(d.getName()), "Hero");
    EXPECT_EQ(textOf(d.getCentreBoneName()), "Pelvis");
    EXPECT_EQ(textOf(d.getReferenceBoneName()), "Head");
    EXPECT_EQ(textOf(d.getModuleName()), "HeroScript");
    EXPECT_EQ(textOf(d.getClassName()), "CHero");
    // Commands and tests name a script function by its index in this list, so with four names the
    // valid indices are 0 to 3.
    ASSERT_EQ(d.getFunctionNames().size(), 4u);
    EXPECT_EQ(textOf(d.getFunctionNames()[2]), "onStep");
    ASSERT_NE(d.getNodeTree(), nullptr);
    EXPECT_EQ(d.getNodeTree()->getNodeCount(), kFixtureBones);
    EXPECT_EQ(d.getNodeTreeId(), kFixtureTreeId);
    // The book reads its strings from the character's string table.
    ASSERT_NE(d.getPropertyBook(), nullptr);
    const PropertySet* sword = d.findSet("SwordSet");
    ASSERT_NE(sword, nullptr);
    ASSERT_NE(sword->find("Mask"), nullptr);
    EXPECT_EQ(sword->find("Mask")->getInt(), 3);
    EXPECT_EQ(d.findSet("NoSuchSet"), nullptr);
}

TEST(ChData, LayersCarryTheirBonesMasksAndOcclusionLists)
{
    Loaded f;
    ASSERT_NE(f.data, nullptr);
    const auto layers = f.data->getLayers();
    ASSERT_EQ(layers.size(), 3u);
    const ChLayerDef& base = layers[0];
    EXPECT_EQ(textOf(base.name), "Base");
    EXPECT_EQ(base.bones.size(), 40u);
    // 40 bones: two mask words.
    ASSERT_EQ(base.boneMask.size(), 2u);
    // Bone n is bit n % 32 of word n / 32. Bones 0 to 31 fill the first word and bones 32 to 39
    // the low eight bits of the second, 0xFF.
    EXPECT_EQ(base.boneMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(base.boneMask[1], 0xFFu);
    EXPECT_EQ(base.set, f.data->findSet("LayerSet"));
    // A layer holds one list for each layer below it, so layer 0 has none, layer 1 has one and
    // layer 2 has two.
    EXPECT_TRUE(base.occlusion.empty());
    ASSERT_NE(base.initialAction, nullptr);
    EXPECT_EQ(textOf(base.initialAction->name), "Walk");
    EXPECT_EQ(base.initialStartPhase, 0.3f);
    ASSERT_EQ(base.initialCommands.size(), 1u);
    const ChActionCommand& mirror = *base.initialCommands[0];
    EXPECT_EQ(mirror.type, kChCmdLayerMirror);
    EXPECT_EQ(mirror.layerMirror.layer, 0);
    EXPECT_EQ(mirror.layerMirror.operation, 2);
    EXPECT_EQ(mirror.layerMirror.applyToTrack, 1);
    EXPECT_EQ(mirror.layerMirror.blendTime, 0.4f);

    const ChLayerDef& upper = layers[1];
    EXPECT_EQ(upper.index, 1);
    // Bits 10 to 19 are set: the ten bones of this layer.
    EXPECT_EQ(upper.boneMask[0], 0x000FFC00u);
    EXPECT_EQ(upper.initialAction, nullptr);
    ASSERT_EQ(upper.occlusion.size(), 1u);
    EXPECT_EQ(upper.getOcclusion(0).size(), 10u);
    // An occlusion entry is a position in the lower layer's bone list. It must be less than that
    // list's length, so positions over layer 1, with its ten bones, run from 0 to 9.
    EXPECT_EQ(upper.getOcclusion(0)[0], 10);

    // Layer 2 holds its lists for layer 1, then layer 0.
    const ChLayerDef& head = layers[2];
    EXPECT_EQ(head.trackSlots, 1);
    ASSERT_EQ(head.occlusion.size(), 2u);
    ASSERT_EQ(head.getOcclusion(1).size(), 2u);
    EXPECT_EQ(head.getOcclusion(1)[0], 5);
    EXPECT_EQ(head.getOcclusion(1)[1], 6);
    ASSERT_EQ(head.getOcclusion(0).size(), 3u);
    EXPECT_EQ(head.getOcclusion(0)[2], 30);
    // Asking a layer about itself gives an empty list and does not read past the two it holds.
    EXPECT_TRUE(head.getOcclusion(2).empty());
}

TEST(ChData, StatesAndCommandsOfEveryType)
{
    Loaded f;
    ASSERT_NE(f.data, nullptr);
    const ChData& d = *f.data;
    ASSERT_EQ(d.getStates().size(), 3u);
    // The lookup ignores case and answers the place in name order, not the order in which the
    // fixture added the states. Idle was added first but sorts after Alert and Dead, so it is
    // state 2.
    EXPECT_EQ(d.findState("alert"), 0);
    EXPECT_EQ(d.findState("Dead"), 1);
    EXPECT_EQ(d.findState("Idle"), 2);
    EXPECT_EQ(d.findState("Nope"), -1);
    const ChStateDef& idle = d.getStates()[2];
    EXPECT_EQ(idle.flags, ChStateDef::kTimed);
    EXPECT_EQ(idle.timeToLive, 2.5f);
    EXPECT_EQ(idle.period, 0.5f);
    EXPECT_EQ(idle.testFunction, 1);
    ASSERT_EQ(idle.testArgs.size(), 3u);
    // The argument's kind decides which member holds its value: the same list carries an integer,
    // a float and a text.
    EXPECT_EQ(idle.testArgs[0].integer, 3);
    EXPECT_EQ(idle.testArgs[1].real, 1.5f);
    EXPECT_EQ(textOf(idle.testArgs[2].text), "x");
    ASSERT_EQ(idle.activates.size(), 1u);
    // References between states are stored places in name order too, so 0 here means Alert.
    EXPECT_EQ(idle.activates[0], 0);
    EXPECT_EQ(idle.blocks[0], 1);
    ASSERT_EQ(idle.enterCommands.size(), 1u);
    EXPECT_EQ(idle.enterCommands[0]->type, kChCmdState);
    EXPECT_EQ(idle.enterCommands[0]->state.state, 0);
    // -1 leaves the command without a gate state. The timed command below has 0 and so depends on
    // Alert.
    EXPECT_EQ(idle.enterCommands[0]->stateActive, -1);
    EXPECT_EQ(idle.leaveCommands[0]->type, kChCmdComponent);
    EXPECT_EQ(idle.leaveCommands[0]->component.component, d.findComponent("Sword"));
    EXPECT_EQ(idle.leaveCommands[0]->component.activate, 1);
    const ChActionCommand& timed = *idle.timedCommands[0];
    EXPECT_EQ(timed.type, kChCmdScriptCall);
    EXPECT_EQ(timed.time, 0.5f);
    EXPECT_EQ(timed.stateActive, 0);
    EXPECT_EQ(timed.scriptCall.function, 2);
    ASSERT_EQ(timed.getArgs().size(), 1u);
    EXPECT_EQ(timed.getArgs()[0].integer, 4);

    // -1 is accepted for the active controller and the current table.
    const ChStateDef& dead = d.getStates()[1];
    ASSERT_EQ(dead.enterCommands.size(), 5u);
    EXPECT_EQ(dead.enterCommands[0]->controller.controller, d.findController("AI"));
    EXPECT_EQ(dead.enterCommands[1]->controller.controller, -1);
    EXPECT_EQ(dead.enterCommands[2]->reactionTable.table, -1);
    EXPECT_EQ(dead.enterCommands[3]->type, kChCmdLayerStop);
    EXPECT_EQ(dead.enterCommands[3]->layerStop.layer, 2);
    EXPECT_EQ(dead.enterCommands[3]->layerStop.time, 0.5f);
    const ChActionCommand& stop = *dead.enterCommands[4];
    // A sound command that stops a sound has no nested call, and its event name is an empty text
    // where a null might be expected.
    EXPECT_EQ(stop.sound.stop, 1);
    EXPECT_EQ(stop.sound.slot, -1);
    EXPECT_EQ(stop.sound.callback, nullptr);
    EXPECT_EQ(textOf(stop.sound.eventName), "");
}

TEST(ChData, SequencesDecodeAndLayOutTheirInstances)
{
    Loaded f;
    ASSERT_NE(f.data, nullptr);
    const auto sequences = f.data->getSequences();
    // Pre-order: Move, WalkAnim, RunAnim, Jump, Way0-4, Strafe? No: Strafe, Way0-4.
    ASSERT_EQ(sequences.size(), 10u);
    // A mix comes directly before its children and its whole subtree follows it. The loader
    // refuses any other order, so these fixed indices can be used in the checks below.
    const char* const names[] = {"Move", "WalkAnim", "RunAnim", "Jump", "Strafe", "Way0", "Way1", "Way2", "Way3", "Way4"};
    for (size_t i = 0; i < sequences.size(); ++i)
        EXPECT_EQ(textOf(sequences[i]->name), names[i]) << i;

    // The record stores only the name of its type, so the cast shows that the loader built the
    // class that name stands for.
    auto* move = dynamic_cast<ChTreeSeqMixByLevel*>(sequences[0].get());
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(textOf(move->typeName), "ChTreeSeqMixByLevel");
    ASSERT_EQ(move->children.size(), 2u);
    // Children point at the records of the same flat list; they are not second copies.
    EXPECT_EQ(move->children[1], sequences[2].get());
    EXPECT_EQ(move->mixVariable, f.data->findVariable("Level"));
    // Two children meet at a single boundary, hence one threshold. Its blend starts at 0.5 and
    // ends at 1.0.
    ASSERT_EQ(move->thresholds.size(), 1u);
    EXPECT_EQ(move->blendStarts[0], 0.5f);
    EXPECT_EQ(move->thresholds[0], 1.0f);
    EXPECT_EQ(move->defaultLevel, 0.2f);
    EXPECT_EQ(move->smoothing, 0.9f);
    EXPECT_EQ(move->levelScale, 2.0f);
    EXPECT_EQ(move->levelOffset, 0.1f);
    EXPECT_EQ(move->flags, 0x18u);

    auto* jump = dynamic_cast<ChAnimSequence*>(sequences[3].get());
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->playType, ChSequence::kOnce);
    EXPECT_EQ(jump->speed, 1.5f);
    EXPECT_EQ(jump->startTime, 0.1f);
    EXPECT_EQ(jump->length, 0.8f);
    EXPECT_EQ(jump->windowMargin, 0.1f);
    EXPECT_EQ(jump->phaseVariable, f.data->findVariable("Level"));
    EXPECT_EQ(jump->speedVariable, f.data->findVariable("Speed"));
    EXPECT_EQ(jump->turnDirectionVariable, f.data->findVariable("Aim"));
    EXPECT_EQ(jump->fastTurnRate, 4.0f);
    EXPECT_EQ(jump->referenceX, 1.0f);
    // The id is kept beside the resolved animation, which the next check needs for its sizes.
    EXPECT_EQ(jump->animId, kFixtureWalkId);
    ASSERT_NE(jump->getAnim(), nullptr);
    // The nested call of a sound event carries both texts.
    ASSERT_EQ(jump->events.size(), 2u);
    const ChActionCommand& land = *jump->events[0];
    EXPECT_EQ(land.type, kChCmdSound);
    EXPECT_EQ(textOf(land.sound.eventName), "land");
    ASSERT_NE(land.sound.callback, nullptr);
    EXPECT_EQ(land.sound.callback->scriptCall.function, 0);
    ASSERT_EQ(land.sound.callback->getArgs().size(), 2u);
    EXPECT_EQ(textOf(land.sound.callback->getArgs()[0].text), "a");
    EXPECT_EQ(textOf(land.sound.callback->getArgs()[1].text), "b");
    EXPECT_EQ(jump->events[1]->playAction.action, f.data->findAction("Run"));
    EXPECT_EQ(jump->events[1]->playAction.startPhase, 0.5f);
    EXPECT_EQ(jump->startCommands[0]->layerFade.fadeOut, 0);
    EXPECT_EQ(jump->endCommands[0]->layerFade.fadeOut, 1);

    auto* strafe = dynamic_cast<ChTreeSeqMixByDirection*>(sequences[4].get());
    ASSERT_NE(strafe, nullptr);
    // Strafe has five children but only four directions, so angles and dead zones have four
    // entries while the weights further down count all five.
    EXPECT_EQ(strafe->getDirectionalCount(), 4);
    EXPECT_EQ(strafe->directionSpeedVariable, f.data->findVariable("Speed"));
    EXPECT_EQ(strafe->speedThreshold, 2.0f);
    ASSERT_EQ(strafe->angles.size(), 4u);
    EXPECT_EQ(strafe->deadZones[3], 0.1f);

    // Sizes: the animation's cache and node list after its header; a mix's weights after
    // its header, its total with the children's.
    const NodeTreeAnim& anim = *jump->getAnim();
    const uint32_t animHeader = roundUp16(sizeof(ChAnimSeqInstance));
    EXPECT_EQ(jump->headerSize, animHeader);
    // The node list takes two bytes a bone, 80 for the 40 bones. Adding 15 and clearing the low
    // four bits rounds cache and list together up to a multiple of 16.
    EXPECT_EQ(jump->ownSize, animHeader + ((anim.getCacheSize() + 2 * kFixtureBones + 15) & ~15u));
    EXPECT_EQ(jump->totalSize, roundUp16(jump->ownSize));
    EXPECT_EQ(move->headerSize, roundUp16(sizeof(ChMixByLevelInstance)));
    // Two float weights need 8 bytes, which round up to 16.
    EXPECT_EQ(move->ownSize, move->headerSize + 16);
    // A total covers the whole subtree, so the children's totals must be known before the parent's
    // can be worked out.
    EXPECT_EQ(move->totalSize, roundUp16(move->ownSize + sequences[1]->totalSize + sequences[2]->totalSize));
    EXPECT_EQ(strafe->headerSize, roundUp16(sizeof(ChMixByDirectionInstance)));
    EXPECT_EQ(strafe->ownSize, strafe->headerSize + 32);  // five weights
    for (const auto& s : sequences)
        EXPECT_EQ(s->totalSize % 16, 0u);
    // postLoad answers the records of its tree.
    EXPECT_EQ(sequences[0]->postLoad(), 3);
    EXPECT_EQ(sequences[3]->postLoad(), 1);
    EXPECT_EQ(sequences[4]->postLoad(), 6);
}

TEST(ChSequence, InstanceExtraSizes)
{
    // Cache bytes plus two for each node, rounded up to 16: 100 + 2 * 3 = 106 becomes 112.
    EXPECT_EQ(ChAnimSequence::extraSizeFor(100, 3), 112u);
    EXPECT_EQ(ChAnimSequence::extraSizeFor(0, 0), 0u);
    EXPECT_EQ(ChAnimSequence::extraSizeFor(16, 0), 16u);
    // Four bytes a weight, rounded up to 16: five weights need 20 and get 32, while four fill 16
    // exactly.
    EXPECT_EQ(ChTreeSeqMixBase::extraSizeFor(5), 32u);
    EXPECT_EQ(ChTreeSeqMixBase::extraSizeFor(4), 16u);
    EXPECT_EQ(ChTreeSeqMixBase::extraSizeFor(0), 0u);
    // Native headers, multiples of 16.
    ChAnimSequence anim;
    ChTreeSeqMixByLevel level;
    ChTreeSeqMixByDirection direction;
    // The call both stores the header size in the sequence and returns it, which is why headerSize
    // can be read directly on the next line.
    EXPECT_EQ(anim.setInstanceHeaderSize() % 16, 0u);
    EXPECT_GE(anim.headerSize, sizeof(ChAnimSeqInstance));
    EXPECT_GE(level.setInstanceHeaderSize(), sizeof(ChMixByLevelInstance));
    EXPECT_GE(direction.setInstanceHeaderSize(), sizeof(ChMixByDirectionInstance));
}

TEST(ChData, ActionsTransitionsConditionsAndGroups)
{
    Loaded f;
    ASSERT_NE(f.data, nullptr);
    const ChData& d = *f.data;
    ASSERT_EQ(d.getActions().size(), 3u);
    // Actions are sorted by name as well, ignoring case: Jump, Run, Walk, though the fixture added
    // Walk first.
    EXPECT_EQ(d.findAction("JUMP"), 0);
    const ChAction& jump = d.getActions()[0];
    const ChAction& run = d.getActions()[1];
    const ChAction& walk = d.getActions()[2];
    // The stored position has to equal the action's index in the list; an image where they differ
    // is refused.
    EXPECT_EQ(jump.position, 0);
    EXPECT_EQ(jump.layer, 1);
    EXPECT_EQ(jump.sequence, d.getSequences()[3].get());
    ASSERT_EQ(jump.weightedBones.size(), 2u);
    EXPECT_EQ(jump.weightedBones[1], 13);
    // The image lists only the weighted bones. Loading spreads them over an array with one entry
    // for each skeleton bone, so a weight is found by bone number; an action without weighted
    // bones keeps the array empty.
    ASSERT_EQ(jump.boneWeights.size(), size_t(kFixtureBones));
    EXPECT_EQ(jump.boneWeights[12], 0.5f);
    EXPECT_EQ(jump.activates[0], d.findState("Alert"));
    ASSERT_EQ(jump.blocks.size(), 2u);
    EXPECT_EQ(jump.startCommands[0]->procAnim.procAnim, d.findProcAnim("Look"));
    EXPECT_EQ(jump.startCommands[0]->procAnim.blendTime, 0.2f);
    EXPECT_EQ(jump.endCommands[0]->variableValue.variable, d.findVariable("Speed"));
    EXPECT_EQ(jump.endCommands[0]->variableValue.value, 2.0f);
    EXPECT_TRUE(walk.boneWeights.empty());
    EXPECT_EQ(walk.set, d.findSet("SwordSet"));
    EXPECT_EQ(run.flags, 0x10);

    ASSERT_EQ(walk.transitions.size(), 1u);
    const ChTransition& toRun = *walk.transitions[0];
    // A transition two actions share is decoded once.
    ASSERT_EQ(run.transitions.size(), 2u);
    // Comparing addresses, not contents, is what proves that both actions hold the same record.
    EXPECT_EQ(run.transitions[0], &toRun);
    EXPECT_EQ(toRun.target, &run);
    EXPECT_EQ(toRun.startPhase, 0.25f);
    EXPECT_EQ(toRun.windowEnd, 0.8f);
    EXPECT_EQ(toRun.flags, 0x03);
    EXPECT_EQ(toRun.priority, 5);
    EXPECT_EQ(toRun.commands[0]->reactionTable.table, 0);
    ASSERT_EQ(toRun.conditions.size(), 2u);
    const ChTransitionCondition& held = *toRun.conditions[0];
    EXPECT_EQ(held.stepTimeout, 0.3f);
    EXPECT_EQ(held.mode, 1);
    EXPECT_EQ(held.testFunction, 2);
    EXPECT_EQ(held.stateActive, d.findState("Alert"));
    // -1 leaves this side of the state test unused.
    EXPECT_EQ(held.stateInactive, -1);
    ASSERT_EQ(held.tests.size(), 2u);
    EXPECT_EQ(held.tests[0].inputCode, 7);
    EXPECT_EQ(held.tests[0].op, 2);
    EXPECT_EQ(held.tests[0].index, 1);
    EXPECT_EQ(held.tests[1].value, -1.0f);
    EXPECT_EQ(held.args[0].integer, 9);
    // 255 is accepted although only four function names exist, so it marks a condition without a
    // test function. An ordinary index past the names, such as 4, is refused.
    EXPECT_EQ(toRun.conditions[1]->testFunction, 255);
    // A target of -1 is null.
    const ChTransition& nowhere = *run.transitions[1];
    EXPECT_EQ(nowhere.target, nullptr);
    EXPECT_EQ(nowhere.commands[0]->transitionGroup.group, 0);
    EXPECT_EQ(nowhere.commands[0]->transitionGroup.enable, 1);

    ASSERT_EQ(d.getTransitionGroups().size(), 1u);
    EXPECT_EQ(textOf(d.getTransitionGroups()[0].name), "Combat");
    // The group keeps its own order and points at the same records as the actions, so a transition
    // is reachable both ways.
    EXPECT_EQ(d.getTransitionGroups()[0].transitions[0], &nowhere);
    EXPECT_EQ(d.getTransitionGroups()[0].transitions[1], &toRun);
}

TEST(ChData, ReactionTablesPartsSpheresBonesAndMirroring)
{
    Loaded f;
    ASSERT_NE(f.data, nullptr);
    const ChData& d = *f.data;
    ASSERT_EQ(d.getReactionTables().size(), 2u);
    const ChReactionTable& base = d.getReactionTables()[0];
    const ChReactionTable& child = d.getReactionTables()[1];
    EXPECT_EQ(child.parent, &base);
    // The entry is found whatever the case of the name asked for.
    const ChReactionEntry* hit = base.findEntry("hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->action, &d.getActions()[size_t(d.findAction("Jump"))]);
    EXPECT_EQ(hit->mirroredAction, &d.getActions()[size_t(d.findAction("Walk"))]);
    EXPECT_EQ(hit->blendTime, 0.05f);
    EXPECT_EQ(hit->commands[0]->layerFade.time, 0.3f);
    // An entry may exist without an action, so finding one does not mean its action can be used
    // unchecked.
    EXPECT_EQ(base.findEntry("Fall")->action, nullptr);
    // The parent answers what the table lacks.
    EXPECT_EQ(child.findEntry("Hit"), hit);
    EXPECT_EQ(textOf(child.findEntry("Block")->name), "Block");
    // A name that neither the table nor its parent holds ends in null.
    EXPECT_EQ(child.findEntry("Duck"), nullptr);
    // The search goes from child to parent and not the other way: Block belongs to the child
    // alone.
    EXPECT_EQ(base.findEntry("Block"), nullptr);

    ASSERT_EQ(d.getComponents().size(), 2u);
    const ChPartDef& sword = d.getComponents()[size_t(d.findComponent("Sword"))];
    EXPECT_EQ(textOf(sword.typeName), "ChAttachedFx");
    // The type name has been resolved to the class's own type object, so the pointer can be
    // compared directly.
    EXPECT_EQ(sword.type, &ChAttachedFx::sType);
    EXPECT_EQ(sword.set, d.findSet("SwordSet"));
    EXPECT_EQ(d.getVariables().size(), 3u);
    EXPECT_EQ(d.findVariable("aim"), 0);
    EXPECT_EQ(d.getControllers()[size_t(d.findController("AI"))].set, nullptr);  // a set the book lacks
    ASSERT_EQ(d.getProcAnims().size(), 1u);
    const ChProcAnimDef& look = d.getProcAnims()[0];
    EXPECT_EQ(look.word0, 0x1234u);
    EXPECT_EQ(look.typeData0, 0x40u);
    EXPECT_EQ(look.typeData1, 0x50u);
    EXPECT_EQ(textOf(look.typeName), "ChPointTracker");
    EXPECT_EQ(look.set, d.findSet("LookSet"));

    ASSERT_EQ(d.getCollisionSpheres().size(), 2u);
    EXPECT_EQ(d.getCollisionSpheres()[0].bone, 5);
    EXPECT_EQ(d.getCollisionSpheres()[0].mask, 2);
    // The squared radius is kept: 0.3 * 0.3 = 0.09. The float comparison allows for rounding in
    // that product.
    EXPECT_FLOAT_EQ(d.getCollisionSpheres()[0].radius2, 0.09f);
    // Extra bones are numbered on from the skeleton. With 40 skeleton bones, Blade is 40 and Tip
    // is 41, the highest number a sphere may use here.
    EXPECT_EQ(d.getCollisionSpheres()[1].bone, kFixtureBones + 1);  // an extra bone
    ASSERT_EQ(d.getExtraBones().size(), 2u);
    EXPECT_EQ(d.findExtraBone("blade"), 0);
    const ChExtraBone& tip = d.getExtraBones()[1];
    EXPECT_EQ(textOf(tip.name), "Tip");
    // Bone 40 is Blade, so one extra bone may hang from another, provided the parent comes earlier
    // in the list.
    EXPECT_EQ(tip.parent, kFixtureBones);
    EXPECT_EQ(tip.transform.row[3].x, 0.5f);
    EXPECT_EQ(tip.transform.row[0].x, 1.0f);

    const ChMirrorTable& m = d.getMirrorTable();
    // Only the first four bones are covered. Bone 2 is covered but has no partner, and bone 4 lies
    // past the covered range; both answer -1.
    EXPECT_EQ(m.getCoveredCount(), 4);
    EXPECT_EQ(m.getPartner(0), 1);
    EXPECT_EQ(m.getPartner(2), -1);
    EXPECT_EQ(m.getPartner(4), -1);
    ASSERT_NE(m.getMirrorRecord(1), nullptr);
    EXPECT_EQ(m.getMirrorRecord(1)->axisMode, 2);
    EXPECT_EQ(m.getMirrorRecord(1)->flags, 1);
    EXPECT_FLOAT_EQ(m.getMirrorRecord(1)->reference.w, 0.70710677f);
    // A bone with a partner has a mirror record, while the unpaired bone 2 has a record for
    // mirroring in place. Asking for the wrong kind, or for a bone past the covered ones, gives
    // null.
    EXPECT_EQ(m.getMirrorRecord(2), nullptr);
    ASSERT_NE(m.getSelfRecord(2), nullptr);
    EXPECT_EQ(m.getSelfRecord(2)->axisMode, 1);
    EXPECT_EQ(m.getSelfRecord(39), nullptr);
}

TEST(ChData, NoneFieldsGiveNullTextsAndNoBook)
{
    Mounted mounted;
    CharacterFixture f;
    // Resetting the optional writes the field as absent. The loaded text is then null and not
    // empty, so callers have to test the pointer.
    f.writer.centreBone.reset();
    f.writer.referenceBone.reset();
    f.writer.moduleName.reset();
    f.writer.className.reset();
    f.writer.book = nullptr;
    const auto data = load(f.writer.build());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getCentreBoneName(), nullptr);
    EXPECT_EQ(data->getReferenceBoneName(), nullptr);
    EXPECT_EQ(data->getModuleName(), nullptr);
    EXPECT_EQ(data->getClassName(), nullptr);
    EXPECT_EQ(data->getPropertyBook(), nullptr);
    EXPECT_EQ(data->findSet("SwordSet"), nullptr);
    // The component still loads with its name; only the link to its set is missing, because there
    // is no book to look it up in.
    EXPECT_EQ(data->getComponents()[size_t(data->findComponent("Sword"))].set, nullptr);
    EXPECT_EQ(data->getLayers()[0].set, nullptr);
}

TEST(ChData, ABookOfAnotherVersionIsNoBookAndABadOneFailsTheData)
{
    Mounted mounted;
    CharacterFixture f;
    W::Layout layout;
    Bytes image = f.writer.build(&layout);
    Bytes other = image;
    // Changes only the book's version word. The character loads as if it carried no book, and
    // links to sets become null.
    writeU32(other, layout.book + 32, 259);
    const auto data = load(other);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getPropertyBook(), nullptr);
    EXPECT_EQ(data->getLayers()[0].set, nullptr);
    Bytes bad = image;
    // Here the version is left as it was, so the book is read, and its impossible count makes the
    // whole load fail.
    writeU32(bad, layout.book + 36, 1000000);  // top-level set count
    EXPECT_EQ(load(bad), nullptr);
}

TEST(ChData, TheHandCheckedImageLoadsAsHero)
{
    // Nothing is mounted in this test: the image names no tree and has no sequences, so it needs
    // no resources.
    const Bytes hero = heroImage();
    // The exact size matters for the last check, which drops one byte and expects to lose the
    // string's terminator.
    ASSERT_EQ(hero.size(), 289u);
    const auto data = load(hero);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(textOf(data->getName()), "Hero");
    EXPECT_EQ(data->getBoneCount(), 0);
    EXPECT_EQ(data->getCentreBoneName(), nullptr);
    EXPECT_EQ(data->getPropertyBook(), nullptr);
    EXPECT_EQ(data->getNodeTree(), nullptr);
    EXPECT_TRUE(data->getLayers().empty());
    EXPECT_TRUE(data->getSequences().empty());
    EXPECT_EQ(data->getMirrorTable().getCoveredCount(), 0);
    // One byte short of the string's terminator.
    EXPECT_EQ(load(Bytes(hero.begin(), hero.end() - 1)), nullptr);
}

TEST(CharacterResource, ABundleMountsOnlyAfterInitCharacterSystemAndLoadsThroughGetResource)
{
    ResourceTestScope scope;
    gResourceTypeRegistry.provideType(gRTNodeTree);
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    CharacterFixture f;
    const Bytes character = f.writer.build();
    // Linking lasts for the process, so a test that ran earlier may already have linked the type.
    // The early bundle would then mount, and the check has to be skipped.
    if (!gResourceTypeRegistry.isLinked(gRTCharacter)) {
        RomBundle early(fixtureBundle(&character));
        EXPECT_FALSE(early);
    }
    initCharacterSystem();
    RomBundle rom(fixtureBundle(&character));
    ASSERT_TRUE(rom);
    ResourceRef ref;
    // Unlike the other tests, which hand over an image, this one goes through the resource
    // manager, so the type's own loading path is exercised.
    ASSERT_TRUE(gResourceManager.getResource(kFixtureCharacterId, ref));
    ASSERT_EQ(ref->getType(), &gRTCharacter);
    const auto* data = ref.as<ChData>();
    EXPECT_EQ(textOf(data->getName()), "Hero");
    ASSERT_NE(data->getNodeTree(), nullptr);
    const auto* jump = dynamic_cast<const ChAnimSequence*>(data->getSequences()[3].get());
    ASSERT_NE(jump, nullptr);
    EXPECT_NE(jump->getAnim(), nullptr);
}

TEST(CharacterResource, DependenciesOfAnotherKindStayEmptyAndAMismatchedSkeletonFails)
{
    Mounted mounted;
    {
        // The animation id names the tree: the sequence holds nothing.
        CharacterFixture f;
        // Writer handle 0 is the Walk animation. It loads as sequence 1, because Move, the mix
        // above it, comes first in the list.
        f.writer.sequence(0).animId = kFixtureTreeId;
        f.writer.nodeTreeId = kFixtureWalkId;  // an animation, not a tree
        f.writer.renderContentId = kFixtureTreeId;  // a tree, not render content
        const auto data = load(f.writer.build());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->getNodeTree(), nullptr);
        EXPECT_EQ(data->getRenderContent(), nullptr);
        // The stored id survives even though nothing usable was found under it.
        EXPECT_EQ(data->getRenderContentId(), kFixtureTreeId);
        EXPECT_EQ(dynamic_cast<const ChAnimSequence&>(*data->getSequences()[1]).getAnim(), nullptr);
        // Without an animation there is no cache and no node list, so nothing follows the header.
        EXPECT_EQ(data->getSequences()[1]->ownSize, data->getSequences()[1]->headerSize);
    }
    // A skeleton of 39 nodes and an animation over it.
    constexpr uint32_t kSmallTree = 0x7201, kSmallAnim = 0x7202;
    BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addResource(kSmallTree, "NodeTree", fixtureTree(kFixtureBones - 1));
    bundle.addResource(kSmallAnim, "NodeTreeAnim", fixtureAnim(kSmallAnim, kSmallTree, kFixtureBones - 1));
    // The animation depends on the tree it was made for, so the bundle has to declare that link.
    bundle.addDependency(kSmallAnim, kSmallTree);
    RomBundle small(bundle.build());
    ASSERT_TRUE(small);
    {
        // 0x24 differs from the tree's node count.
        CharacterFixture f;
        f.writer.nodeTreeId = kSmallTree;
        // The character still has 40 bones while its tree now has 39. That is a refusal, not an
        // empty tree as with a resource of the wrong kind.
        EXPECT_EQ(load(f.writer.build()), nullptr);
    }
    {
        // An animation's tree differs from 0x24.
        CharacterFixture f;
        f.writer.sequence(0).animId = kSmallAnim;
        EXPECT_EQ(load(f.writer.build()), nullptr);
        f.writer.sequence(0).animId = kFixtureWalkId;
        // Loading again with only the animation id put back shows that the small animation alone
        // caused the refusal.
        EXPECT_NE(load(f.writer.build()), nullptr);
    }
}

TEST(ChData, MalformedImagesFailCleanly)
{
    Mounted mounted;
    CharacterFixture f;
    W::Layout l;
    const Bytes good = f.writer.build(&l);
    ASSERT_NE(load(good), nullptr);
    // The three helpers do not patch at once. They return a function that writes one value at one
    // offset, to be run later on a fresh copy of the image.
    auto u32At = [](uint32_t at, uint32_t v) { return [=](Bytes& b) { writeU32(b, at, v); }; };
    auto u16At = [](uint32_t at, uint16_t v) {
        return [=](Bytes& b) {
            // The image is little-endian, so the low byte goes first.
            b[at] = uint8_t(v);
            b[at + 1] = uint8_t(v >> 8);
        };
    };
    auto u8At = [](uint32_t at, uint8_t v) { return [=](Bytes& b) { b[at] = v; }; };
    const auto seq = [&](int i) { return l.sequences[size_t(i)]; };
    // Writer handles: sequences 0 Walk, 1 Run, 2 Move, 3 Jump, 4-8 Way, 9 Strafe; states
    // 0 Idle, 1 Alert, 2 Dead; actions 0 Walk, 1 Run, 2 Jump; tables 0 Base, 1 Child.
    const uint32_t stringCount = readU32(good, l.stringTable);
    // The table starts with its count, then one offset for each string, measured from the start of
    // the table. A text that is not found gives stringCount, itself an invalid index, so a row
    // using this helper must name a text the fixture really stores.
    auto stringIndex = [&](const char* text) {
        for (uint32_t i = 0; i < stringCount; ++i)
            if (std::strcmp(reinterpret_cast<const char*>(&good[l.stringTable + readU32(good, l.stringTable + 4 + 4 * i)]),
                            text) == 0)
                return i;
        return stringCount;
    };
    const uint32_t walkAnim = l.sequences[0];
    const uint32_t move = l.sequences[2];
    const uint32_t jump = l.sequences[3];
    const uint32_t jumpEvents = readU32(good, jump + 16);
    const uint32_t landCommand = readU32(good, jumpEvents);
    // Arrays hold offsets of records, so two reads are needed: the first finds the action's
    // transition array, the second its first record. The offsets around this one are followed the
    // same way.
    const uint32_t toRun = readU32(good, readU32(good, l.actions[0] + 0x18));
    const uint32_t held = readU32(good, readU32(good, toRun + 0x20));
    const uint32_t idleEnter = readU32(good, readU32(good, l.states[0] + 0x24));
    const uint32_t stateArray = readU32(good, 0xC0);
    struct Row {
        const char* what;
        std::function<void(Bytes&)> patch;
    };
    // Each row breaks one rule in an otherwise good image, so a load that succeeds points at a
    // missing check. Many values are the first invalid one: 3 for a list of three states, 4 for
    // four function names, kFixtureBones for a bone index.
    const Row rows[] = {
        {"name index past the strings", u32At(0xA0, stringCount)},
        {"name -1", u32At(0xA0, 0xFFFFFFFF)},
        {"string table past the end", u32At(0x98, uint32_t(good.size()))},
        {"negative bone count", u32At(0x24, 0x80000000)},
        {"a million layers", u32At(0xAC, 1000000)},
        {"a million states", u32At(0xBC, 1000000)},
        {"a million components", u32At(0xE4, 1000000)},
        {"sequence array past the end", u32At(0xC8, uint32_t(good.size()))},
        {"a misaligned layer", u32At(readU32(good, 0xB0), l.layers[0] + 1)},
        {"layer index not its place", u8At(l.layers[1] + 0x14, 0)},
        {"layer bone past the skeleton", u16At(readU32(good, l.layers[2] + 4), kFixtureBones)},
        {"negative layer bone count", u16At(l.layers[1] + 0x16, 0x8000)},
        {"occlusion position past the lower list", u16At(readU32(good, l.layers[2] + 0x10) + 4, 10)},
        {"negative occlusion count", u32At(readU32(good, l.layers[2] + 0x10), 0xFFFFFFFF)},
        {"initial action not an action", u32At(l.layers[0] + 0x24, l.states[0])},
        {"negative enter count", u8At(l.states[0] + 0x1F, 0x80)},
        {"state test function past the names", u16At(l.states[0] + 0x1A, 4)},
        {"activated state past the states", u16At(readU32(good, l.states[0] + 8), 3)},
        {"command state past the states", u16At(idleEnter + 0x0C, 3)},
        {"command gate state past the states", u16At(idleEnter + 8, 3)},
        {"component -1", u16At(readU32(good, readU32(good, l.states[0] + 0x28)) + 0x0C, 0xFFFF)},
        {"string argument past the strings", u32At(readU32(good, l.states[0] + 4) + 20, stringCount)},
        {"states out of name order", [&](Bytes& b) {
             // Swapping two offsets leaves both records intact, so nothing but the order is wrong.
             const uint32_t first = readU32(b, stateArray);
             writeU32(b, stateArray, readU32(b, stateArray + 4));
             writeU32(b, stateArray + 4, first);
         }},
        {"abstract sequence type", u32At(jump + 8, stringIndex("ChSequence"))},
        {"sequence type not a sequence", u32At(jump + 8, stringIndex("ChAttachedFx"))},
        {"unregistered sequence type", u32At(jump + 8, stringIndex("Idle"))},
        {"play type 4", u32At(jump + 76, 4)},
        {"negative event count", u16At(jump + 68, 0xFFFF)},
        {"phase variable past the variables", u16At(jump + 72, 3)},
        {"events out of time order", u32At(landCommand + 4, 0x3F800000)},
        {"mix child not the next record", [&](Bytes& b) {
             // Both children stay valid sequences. After the swap the first child is no longer the
             // record directly after its parent.
             const uint32_t children = readU32(b, move + 80);
             const uint32_t first = readU32(b, children);
             writeU32(b, children, readU32(b, children + 4));
             writeU32(b, children + 4, first);
         }},
        {"mix child is its own tree", u32At(readU32(good, move + 80), move)},
        {"mix child not a sequence", u32At(readU32(good, move + 80), l.states[0])},
        {"one record twice in the array", u32At(readU32(good, 0xC8) + 4, readU32(good, readU32(good, 0xC8)))},
        {"a million children", u32At(move + 84, 1000000)},
        {"direction angles descending", u32At(readU32(good, seq(9) + 104), 0x40000000)},
        {"nested record of another type with a function", [&](Bytes& b) {
             // Only the type word of the nested record changes; the function it names stays in
             // place.
             writeU32(b, landCommand + 0x14, 0);
         }},
        {"nested sound in a sound", u32At(landCommand + 0x14, 6)},
        {"action position not its place", u16At(l.actions[2], 1)},
        {"action layer past the layers", u8At(l.actions[2] + 4, 3)},
        {"action sequence not a sequence", u32At(l.actions[2] + 0x10, l.states[0])},
        {"weighted bone past the skeleton", u16At(readU32(good, l.actions[2] + 0x30), kFixtureBones)},
        {"transition target not an action", u32At(toRun + 8, walkAnim)},
        {"condition mode 2", u8At(held + 4, 2)},
        {"condition function past the names", u8At(held + 7, 4)},
        {"input test operator 5", u8At(readU32(good, held + 0x0C) + 2, 5)},
        {"reaction parent cycle", u32At(l.tables[0] + 4, l.tables[1])},
        {"reaction parent not a table", u32At(l.tables[1] + 4, l.states[0])},
        {"reaction entries out of order", [&](Bytes& b) {
             // Swapped in the same way as the states: entries within a reaction table have to be
             // in order too.
             const uint32_t entries = readU32(b, l.tables[0] + 0x0C);
             const uint32_t first = readU32(b, entries);
             writeU32(b, entries, readU32(b, entries + 4));
             writeU32(b, entries + 4, first);
         }},
        {"extra bone parent not earlier", u32At(l.extraBones + 0x44, kFixtureBones)},
        {"sphere bone past every bone", u16At(l.spheres + 0x20, kFixtureBones + 2)},
        {"mirror covers more than the skeleton", u16At(0x6A, kFixtureBones + 1)},
        {"negative mirror count", u16At(0x6A, 0xFFFF)},
        {"mirror partner past the covered bones", u16At(l.mirrorPartners, 4)},
        {"partner without a mirror record", u16At(readU32(good, 0x5C), 0xFFFF)},
        {"mirror record outside the image", u16At(readU32(good, 0x5C), 1000)},
        {"in-place record outside the image", u16At(readU32(good, 0x60) + 4, 30000)},
    };
    for (const Row& row : rows) {
        // Patching a copy keeps the damage of one row out of the next, and keeps the offsets read
        // from the good image valid.
        Bytes bad = good;
        row.patch(bad);
        EXPECT_EQ(load(bad), nullptr) << row.what;
    }

    // Cut at each header field, and anywhere before the last string ends.
    for (uint32_t size = 0; size <= ChData::kHeaderSize; size += 4)
        EXPECT_EQ(load(Bytes(good.begin(), good.begin() + size)), nullptr) << size;
    // Trailing zeros are the last string's terminator and possibly padding, and a cut inside
    // padding need not fail. After this loop, end is just past the last byte that is not zero, so
    // any shorter image has lost part of a text.
    uint32_t end = uint32_t(good.size());
    while (end > 0 && good[end - 1] == 0)
        --end;
    // The step of 13 shares no factor with 16, so the cuts fall on all alignments without trying
    // every size.
    for (uint32_t size = ChData::kHeaderSize; size < end; size += 13)
        EXPECT_EQ(load(Bytes(good.begin(), good.begin() + size)), nullptr) << size;
}

TEST(ChData, OpenPointsAsDecided)
{
    // Offsets of empty arrays are not read.
    Bytes hero = heroImage();
    // From 0xAC on the header holds pairs of count and offset, eight bytes apart. The value
    // written is both misaligned and past the end, so using any of these offsets would fail the
    // load.
    for (uint32_t field = 0xAC; field < ChData::kHeaderSize; field += 8)
        writeU32(hero, field + 4, 0xFFFFFFF1);
    for (uint32_t field : {0x50u, 0x54u, 0x58u, 0x5Cu, 0x60u})
        writeU32(hero, field, 0xFFFFFFF1);
    EXPECT_NE(load(hero), nullptr);

    Mounted mounted;
    {
        // An argument of a kind past 2 is kept as stored: only string indices are resolved,
        // and the state's other arguments keep their values.
        CharacterFixture f;
        W::Layout l;
        Bytes image = f.writer.build(&l);
        // An argument takes eight bytes, its kind and then its value, so the first word of the
        // list is the kind of argument 0. By the same layout the value of argument 2 lies at 2 * 8
        // + 4 = 20.
        writeU32(image, readU32(image, l.states[0] + 4), 3);
        const auto data = load(image);
        ASSERT_NE(data, nullptr);
        // The patch went through writer handle 0, but the loaded list is in name order, where Idle
        // is number 2.
        const ChStateDef& idle = data->getStates()[2];
        ASSERT_EQ(idle.testArgs.size(), 3u);
        EXPECT_EQ(idle.testArgs[0].kind, 3);
        EXPECT_EQ(idle.testArgs[0].integer, 3);
        EXPECT_EQ(idle.testArgs[0].text, nullptr);
        EXPECT_EQ(idle.testArgs[1].kind, ChScriptArg::kFloat);
        EXPECT_EQ(idle.testArgs[1].real, 1.5f);
        EXPECT_EQ(idle.testArgs[2].kind, ChScriptArg::kString);
        EXPECT_EQ(textOf(idle.testArgs[2].text), "x");
    }
    // Equal neighbouring names are accepted.
    CharacterFixture twins;
    CharacterDataWriter::State again;
    // This differs from the fixture's Alert only in case, so the two compare as equal. The order
    // check must therefore refuse descending names and let equal ones pass.
    again.name = "alert";
    twins.writer.addState(again);
    const auto data = load(twins.writer.build());
    ASSERT_NE(data, nullptr);
    // Both twins are kept: three states and the added one.
    EXPECT_EQ(data->getStates().size(), 4u);

    // The stored instance sizes are ignored: they are computed from native headers.
    CharacterFixture f;
    W::Layout layout;
    Bytes image = f.writer.build(&layout);
    const auto plain = load(image);
    ASSERT_NE(plain, nullptr);
    // The three words are overwritten in every sequence record. If any were used, the sizes below
    // would differ from those of the untouched image.
    for (uint32_t at : layout.sequences)
        for (uint32_t word : {32u, 36u, 40u})
            writeU32(image, at + word, 0x12345678);
    const auto patched = load(image);
    ASSERT_NE(patched, nullptr);
    for (size_t i = 0; i < plain->getSequences().size(); ++i) {
        EXPECT_EQ(patched->getSequences()[i]->totalSize, plain->getSequences()[i]->totalSize);
        EXPECT_EQ(patched->getSequences()[i]->headerSize, plain->getSequences()[i]->headerSize);
    }

    // The point table runs from 0x9C to the end when 16-aligned, else there is none: either
    // way the data loads.
    for (uint32_t points : {layout.stringTable & ~15u, layout.stringTable | 1u, 0xFFFFFFF0u}) {
        // A fresh image is built for each value. The first is aligned, the second is odd, and the
        // last is aligned but far past the end.
        Bytes moved = f.writer.build();
        writeU32(moved, 0x9C, points);
        EXPECT_NE(load(moved), nullptr) << points;
    }
}

TEST(ChData, ReleasingTheResourcesLetsTheAnimationsGo)
{
    Mounted mounted;
    CharacterFixture f;
    auto data = load(f.writer.build());
    ASSERT_NE(data, nullptr);
    // The reference points into the data. It stays usable after releaseResources, which keeps the
    // sequence records, but not after the reset at the end.
    const auto& walk = dynamic_cast<const ChAnimSequence&>(*data->getSequences()[1]);
    const NodeTreeAnim* anim = walk.getAnim();
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->isReferenced());
    data->releaseResources();
    // No other holder is left, so this shows that the sequence gave up its reference and did not
    // merely clear its pointer.
    EXPECT_FALSE(anim->isReferenced());
    EXPECT_EQ(data->getNodeTree(), nullptr);
    EXPECT_EQ(walk.getAnim(), nullptr);
    data.reset();  // a second release is harmless
}

TEST(ChData, MixingTreesNestAtMost32Deep)
{
    // A chain of mixes of one child each over one animation, `levels` sequences deep.
    auto chain = [](int levels) {
        CharacterDataWriter w;
        w.boneCount = kFixtureBones;
        W::SequenceId below = w.addAnimSequence("Leaf", 0);
        // Counting starts at 1 because the leaf is already one level: 32 levels are one animation
        // under 31 mixes.
        for (int i = 1; i < levels; ++i) {
            W::Sequence mix;
            mix.kind = W::Sequence::kMixByLevel;
            mix.name = "Mix" + std::to_string(i);
            // Each new mix takes the chain so far as its only child, so the mix added last becomes
            // the outermost.
            mix.children = {below};
            below = w.addSequence(mix);
        }
        return w.build();
    };
    const auto deep = load(chain(32));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->getSequences().size(), 32u);
    // The outermost mix is stored first, although it was added last, and counting from it reaches
    // the whole chain.
    EXPECT_EQ(deep->getSequences()[0]->postLoad(), 32);
    // One level more is refused at load, which bounds the depth of any walk over the tree.
    EXPECT_EQ(load(chain(33)), nullptr);
}
