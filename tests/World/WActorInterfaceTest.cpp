// The actor and animation sequence script types on a played level's actor, with a bundle's
// three-node shape and its animations "wave" (1 s) and "walk" (2 s): layers by the rows'
// argument orders, growth and bounds, cross-fades by name, shapes without a node tree,
// nodes, wind and the collision primitive; the sequencer's lists, positions and ends;
// values left stale by a new shape or a freed actor; and arguments that change nothing.
#include "World/WActorInterface.h"

#include "Framework/ResourceManager.h"
#include "World/ActorAnimController.h"
#include "World/AnimInst.h"
#include "World/AnimSequenceInterface.h"
#include "World/AnimSequencer.h"
#include "World/WActor.h"
#include "World/WorldNameTable.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/RenderContent.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/ShapeImageWriter.h"
#include "LevelWorld.h"
#include "MethodCalls.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace worldtest {

// An actor that notes what reaches its wind slot.
class WindActor : public WActor {
public:
    // Counts before it forwards, so winds shows how many calls got through the script method's own
    // checks. The base call at the end keeps the normal wind behaviour of the actor.
    void setWind(const Point3& first, const Point3& second) override
    {
        ++winds;
        windFirst = first;
        windSecond = second;
        WActor::setWind(first, second);
    }
    int winds = 0;
    Point3 windFirst, windSecond;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// The class name must match the string that SetUp hands to addClassInfo. That is how the level's
// template "A" becomes a WindActor and not a plain WActor.
TypedObjectClass WindActor::sClass(int32_t(sizeof(WindActor)), &constructTypedObject<WindActor>, "TestWindActor",
                                   "WActor");

namespace {

using A = WActorInterface;
using Q = AnimSequenceInterface;
using L = AnimSequencerInterface;

// The resource ids share one bundle, so each must differ. Both animations and kShapeId depend on
// kTreeId, while kFlatShapeId belongs to a shape built without a tree.
constexpr uint32_t kLevelId = 0x9510;
constexpr ResourceId kTreeId = 0x9511;
constexpr ResourceId kWaveId = 0x9512;
constexpr ResourceId kWalkId = 0x9513;
constexpr ResourceId kShapeId = 0x9514;
constexpr ResourceId kFlatShapeId = 0x9515;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The animations by their full resource names.
constexpr const char* kWave = "\\wave.prd";
constexpr const char* kWalk = "\\walk.prd";

using Calls = MethodCalls;

// These two wrap plain numbers as script values, the form in which the method calls take their
// arguments.
PFloat f(float v)
{
    return PFloat(v);
}
PInt i(int32_t v)
{
    return PInt(v);
}

// Builds an animation image for the three-node tree in which only node 1, "Arm", turns about z,
// from 0 to 1 radian. Clips made here differ only in their length, so a test tells them apart by
// the length it reads back.
testsupport::Bytes turnAnim(float length)
{
    testsupport::KeyedAnimWriter anim;
    anim.treeId = kTreeId;
    anim.length = length;
    // One entry for each node of the tree, so a node added in SetUp needs one here too. The
    // entries start at zero, and setChannelFlags runs once the rotations are in place.
    anim.flags = {0, 0, 0};
    testsupport::KeyedAnimWriter::RotationChannel turn;
    turn.node = 1;
    Quat start, end;
    start.setAxisAngle(Point3(0, 0, 1), 0.0f);
    end.setAxisAngle(Point3(0, 0, 1), 1.0f);
    // Two keys are enough, one at time 0 and one at the end. endTime() is asked only after length
    // has been set.
    turn.keys = {{0, start, std::nullopt}, {anim.endTime(), end, std::nullopt}};
    anim.rotations = {turn};
    anim.setChannelFlags();
    return anim.build();
}

// Every test starts in a level that is already playing, with value bound to actor "A" and a shape
// with a node tree set, so an animation controller exists. The helpers read layers through the
// script methods and not from the controller, which puts the getters under test as well.
class ActorScriptTypes : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        provideGraphicsResourceTypes();
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", NodeTreeAnim::kVersion);
        bundle.addType("Shape", 4100);
        // Nodes are numbered in the order they are added, and the second argument is the parent's
        // number, -1 for the root. So Root is 0, Arm 1 and Hand 2, which both turnAnim and the
        // node lookups rely on.
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1);
        nodes.addNode("Arm", 0, Quat(), Point3(0.25f, 0.0f, 0.0f));
        nodes.addNode("Hand", 1, Quat(), Point3(0.5f, 0.0f, 0.0f));
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        // The short name given here is the one the tests reach as "\wave.prd" through kWave, so
        // the two must change together.
        bundle.addResource(kWaveId, "NodeTreeAnim", turnAnim(1.0f)).name = "wave";
        bundle.addDependency(kWaveId, kTreeId);
        bundle.addResource(kWalkId, "NodeTreeAnim", turnAnim(2.0f)).name = "walk";
        bundle.addDependency(kWalkId, kTreeId);
        testsupport::ShapeImageSpec shape;
        shape.nodeTreeId = kTreeId;
        bundle.addResource(kShapeId, "Shape", testsupport::shapeImage(shape));
        bundle.addDependency(kShapeId, kTreeId);
        // A default spec names no node tree. An actor given this shape has no nodes and loses its
        // controller.
        bundle.addResource(kFlatShapeId, "Shape", testsupport::shapeImage(testsupport::ShapeImageSpec{}));
        // Ties the script class "TestActor" to the native class "TestWindActor" and places one
        // object of it, "A", in the level. The name lookup and the cast further down depend on
        // both.
        addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& info) {
            levelInfo(info);
            info.addClassInfo("TestActor", {"level"}, "TestWindActor");
            t.addTemplate("TestActor", "A");
        }));
        mount();
        ASSERT_TRUE(package.enterWorld(kLevelId));
        // The step counts in the tests assume this rate: 15 steps are 0.25 s and 150 steps are 2.5
        // s.
        world.setStepTime(1.0f / 60.0f);
        package.startPlay(true);
        actor = dynamic_cast<WindActor*>(gWorldNameTable.find("A"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use actor
        // without checking it again.
        ASSERT_NE(actor, nullptr);
        value.setObject(actor);
        calls.call(value, A::kSetShape, i(int32_t(kShapeId)));
        ASSERT_NE(actor->getAnimController(), nullptr);
    }
    void steps(int count)
    {
        for (int n = 0; n < count; ++n)
            package.step(world.getStepTime());
    }
    // Valid only while the actor has a shape with nodes, as the pointer is not checked. Setting a
    // shape rebuilds the controller, so don't keep the reference across kSetShape.
    ActorAnimController& controller() { return *actor->getAnimController(); }
    // 7.5 is what the result holds before the call. None of the tests expects it from a bound
    // value, so reading it back means the method left its result alone.
    float weight(int layer) { return calls.floatResult(value, A::kGetBlendWeight, 7.5f, i(layer)); }
    float speed(int layer) { return calls.floatResult(value, A::kGetLayerSpeed, 7.5f, i(layer)); }
    float position(int layer) { return calls.floatResult(value, A::kGetLayerPosition, 7.5f, i(layer)); }
    // The actor's sequencer given "idle" (1 s, then 1) and "walk" (2 s, the last).
    void addSequences()
    {
        ResourceRef wave, walk;
        ASSERT_TRUE(gResourceManager.getResource(kWaveId, wave));
        ASSERT_TRUE(gResourceManager.getResource(kWalkId, walk));
        // The loop adds wave first and walk second, so they become sequences 0 and 1, and
        // setNext(1) below leads from the first to the second.
        AnimSequencer& list = controller().sequencer();
        for (ResourceBase* animation : {wave.get(), walk.get()}) {
            AnimInst* inst = controller().createInst(animation, true, 1.0f, 0);
            ASSERT_NE(inst, nullptr);
            list.add(inst);
            // Gives up the reference that came from createInst. The list holds the instance from
            // here on.
            inst->release();
        }
        list.getSequence(0)->setName("idle");
        list.getSequence(0)->setNext(1);
        list.getSequence(1)->setName("walk");
        // Binds the fixture's sequencer value to the present controller. After a new shape the old
        // binding is stale, so a test has to call addSequences again to go on.
        calls.run(value, A::kGetSequencer, sequencer);
        ASSERT_TRUE(sequencer.isValid());
    }

    WindActor* actor = nullptr;
    WActorInterface value;
    AnimSequencerInterface sequencer;
    Calls calls;
};

TEST_F(ActorScriptTypes, TheTypesAnswerAsTheirRowsSay)
{
    struct Row {
        ParserType* type;
        const char* name;
        ParserType* base;
        int size;
        bool namedOrScalar;
    } rows[] = {
        {&gTypeWActorInterface, "ActorInterface", &gTypeWorldObjectInterface, 12, true},
        {&gTypeAnimSequenceInterface, "AnimSequence", &gTypePVariable, 8, false},
        {&gTypeAnimSequencerInterface, "AnimSequencer", &gTypePVariable, 8, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.type->getName(), row.name);
        EXPECT_EQ(row.type->getBaseType(), row.base);
        EXPECT_EQ(row.type->getCompiledSize(), row.size);
        EXPECT_EQ(row.type->isNamedOrScalarType(), row.namedOrScalar);
        EXPECT_NE(script.table().find(row.name), nullptr) << "registered";
    }
    // A value of another class copies as unbound.
    WorldObjectInterface other;
    // The second copy, from a value bound to a real actor, shows that a value left unbound by a
    // refused copy can still be bound later.
    other.setObject(allocate<Walker>());
    WActorInterface copy;
    copy.copyFrom(other);
    EXPECT_FALSE(copy.isTrue());
    copy.copyFrom(value);
    EXPECT_EQ(copy.getActor(), actor);
}

TEST_F(ActorScriptTypes, LayersTakeTheRowsArgumentOrdersAndGrowOnlyWhereTheRowsSay)
{
    calls.call(value, A::kSetAnim, PString(kWave), i(0), i(1));
    EXPECT_EQ(calls.floatResult(value, A::kGetAnimLength, 7.5f, i(0)), 1.0f);
    EXPECT_EQ(weight(0), 1.0f);
    EXPECT_EQ(speed(0), 1.0f);

    // Only layer 0 exists here, so setting layer 3 grows the list to four. Layers 1 and 2 come
    // along as filler, which is why layer 2 can be asked for its speed.
    calls.call(value, A::kSetBlendWeight, i(3), f(0.5f));
    EXPECT_EQ(weight(3), 0.5f);
    EXPECT_EQ(speed(2), 1.0f) << "grown layers start at speed 1";
    EXPECT_EQ(weight(9), 0.0f) << "outside the list";
    calls.call(value, A::kSetLayerSpeed, i(1), f(2.0f));
    EXPECT_EQ(speed(1), 2.0f);
    // The two position setters take their arguments in opposite orders: kSetAnimPos has the
    // position first, kSetLayerPosition the layer first. Swapping them here would test the wrong
    // thing.
    calls.call(value, A::kSetAnimPos, f(0.25f), i(0));
    EXPECT_FLOAT_EQ(position(0), 0.25f);
    calls.call(value, A::kSetLayerPosition, i(0), f(0.5f));
    EXPECT_FLOAT_EQ(position(0), 0.5f);
    calls.call(value, A::kSetLayerPosition, i(0), f(0.25f));
    EXPECT_FLOAT_EQ(position(0), 0.25f);

    const int layers = controller().getLayerCount();
    // One index is modestly too large and the other would need a huge list if growth had no bound.
    // Both must leave the layer count as it was.
    for (int32_t beyond : {64, 1000000000}) {
        calls.call(value, A::kSetBlendWeight, i(beyond), f(0.5f));
        calls.call(value, A::kSetLayerSpeed, i(beyond), f(0.5f));
        EXPECT_EQ(controller().getLayerCount(), layers) << beyond;
    }
    // A layer of -1 removes them all. Layer 0 is then outside the list, so its weight and length
    // read 0 and not the preset 7.5.
    calls.call(value, A::kRemoveAnim, i(-1));
    EXPECT_EQ(controller().getLayerCount(), 0);
    EXPECT_EQ(weight(0), 0.0f);
    EXPECT_EQ(calls.floatResult(value, A::kGetAnimLength, 7.5f, i(0)), 0.0f);
}

TEST_F(ActorScriptTypes, ACrossFadeByNameFadesInAtSixtyHertzAndTheSameNameOnlySetsTheLoop)
{
    calls.call(value, A::kSetAnim, PString(kWave), i(0), i(1));
    calls.call(value, A::kTransitionLayer, i(0), PString(kWalk), f(0.5f), i(1));
    AnimLayerSlot* slot = controller().getLayer(0);
    ASSERT_NE(slot, nullptr);
    AnimInst* walk = slot->incoming;
    ASSERT_NE(walk, nullptr);
    // The fade lasts 0.5 s, which is 30 steps. After 15 of them 0.25 s has passed, and 0.25 times
    // the inverse fade time of 2 gives 0.5. The tolerance allows for rounding in the repeated
    // additions.
    steps(15);
    ASSERT_EQ(slot->incoming, walk);
    EXPECT_NEAR(slot->fadeElapsed * slot->inverseFadeTime, 0.5f, 1e-5f);
    // Another case of the name mid-fade: only the loop flag changes.
    calls.call(value, A::kTransitionLayer, i(0), PString("\\WALK.PRD"), f(0.1f), i(0));
    // Had the call been taken as a new fade, the instance or the fraction would differ: with a
    // fade time of 0.1 s the same 0.25 s would give 2.5.
    EXPECT_EQ(slot->incoming, walk);
    EXPECT_FALSE(walk->loop);
    EXPECT_NEAR(slot->fadeElapsed * slot->inverseFadeTime, 0.5f, 1e-5f);
    // These 15 steps complete the 30 of the first fade time. The incoming instance becomes the
    // current one, and the layer's length changes from wave's 1 s to walk's 2 s.
    steps(15);
    EXPECT_EQ(slot->current, walk);
    EXPECT_EQ(calls.floatResult(value, A::kGetAnimLength, 7.5f, i(0)), 2.0f);
}

TEST_F(ActorScriptTypes, ANegativeLayerClearsEveryLayerForSetAnimAndNothingElse)
{
    calls.call(value, A::kSetAnim, PString(kWave), i(0), i(1));
    // Grows the list to three layers, the count that has to survive the calls with a negative
    // layer below.
    calls.call(value, A::kSetBlendWeight, i(2), f(0.5f));
    for (int method : {A::kSetBlendWeight, A::kSetLayerSpeed, A::kSetLayerPosition})
        calls.call(value, method, i(-1), f(0.25f));
    calls.call(value, A::kTransitionLayer, i(-1), PString(kWalk), f(0.5f), i(1));
    EXPECT_EQ(controller().getLayerCount(), 3);
    EXPECT_EQ(weight(2), 0.5f);
    EXPECT_EQ(controller().getLayer(0)->incoming, nullptr);

    calls.call(value, A::kSetAnim, PString(kWalk), i(-1), i(1));
    EXPECT_EQ(controller().getLayerCount(), 0) << "removed, and nothing plays";
    // Puts a layer back so that the next call has something to clear. That call uses -3 to show
    // that -1 is not the only negative layer that clears.
    calls.call(value, A::kSetAnim, PString(kWave), i(0), i(1));
    calls.call(value, A::kSetAnimWResId, i(int32_t(kWalkId)), i(-3), i(1));
    EXPECT_EQ(controller().getLayerCount(), 0);
    calls.call(value, A::kSetAnimWResId, i(int32_t(kWalkId)), i(1), i(1));
    EXPECT_EQ(calls.floatResult(value, A::kGetAnimLength, 7.5f, i(1)), 2.0f);
}

TEST_F(ActorScriptTypes, WithoutANodeTreeLayerSettersDoNothingAndGettersGiveZero)
{
    calls.call(value, A::kSetShape, i(int32_t(kFlatShapeId)));
    ASSERT_FALSE(actor->hasFlags(WOF_HAS_NODES));
    ASSERT_EQ(actor->getAnimController(), nullptr);
    calls.call(value, A::kSetAnim, PString(kWave), i(0), i(1));
    calls.call(value, A::kSetBlendWeight, i(0), f(0.5f));
    // The getters do write a result here: 0 replaces the preset 7.5. An unbound value, at the end
    // of this test, writes nothing.
    for (int method : {A::kGetAnimLength, A::kGetBlendWeight, A::kGetLayerPosition, A::kGetLayerSpeed})
        EXPECT_EQ(calls.floatResult(value, method, 7.5f, i(0)), 0.0f) << method;
    EXPECT_EQ(calls.intResult(value, A::kGetNodeID, 7, PString("Arm")), -1);
    AnimSequencerInterface none;
    calls.run(value, A::kGetSequencer, none);
    EXPECT_FALSE(none.isValid());
    // An unbound value leaves its results.
    WActorInterface unbound;
    EXPECT_EQ(calls.floatResult(unbound, A::kGetBlendWeight, 7.5f, i(0)), 7.5f);
}

TEST_F(ActorScriptTypes, NodesWindAndTheCollisionPrimitive)
{
    XForm3 at;
    at.setIdentity();
    at.row[3].set(3.0f, 4.0f, 5.0f);
    actor->setTransform(at);
    EXPECT_EQ(calls.intResult(value, A::kGetNodeID, 7, PString("Hand")), 2);
    EXPECT_EQ(calls.intResult(value, A::kGetNodeID, 7, PString("Foot")), -1);
    // The nines are a preset that must be overwritten. Node 99 does not exist, so the result is
    // the actor's own position, the translation in row 3 of the transform set above.
    PPoint3 node(9.0f, 9.0f, 9.0f);
    calls.run(value, A::kGetNodePos, node, i(99));
    EXPECT_EQ(node.get().x, 3.0f);
    EXPECT_EQ(node.get().y, 4.0f);
    EXPECT_EQ(node.get().z, 5.0f);

    calls.call(value, A::kSetWind, PPoint3(1.0f, 0.0f, 0.0f), PPoint3(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(actor->winds, 1);
    EXPECT_EQ(actor->windFirst.x, 1.0f);
    EXPECT_EQ(actor->windSecond.z, 1.0f);
    // One NaN component in either vector would be enough to spoil the wind; here it is in the
    // first, and the whole call is dropped before the actor's slot is reached.
    calls.call(value, A::kSetWind, PPoint3(kNaN, 0.0f, 0.0f), PPoint3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(actor->winds, 1) << "no NaN reaches the wind";

    calls.call(value, A::kSetCollisionPrimitive, i(1), i(0));
    EXPECT_TRUE(actor->hasFlags(WOF_SOLID));
    calls.call(value, A::kSetCollisionPrimitive, i(0), i(0));
    EXPECT_FALSE(actor->hasFlags(WOF_SOLID));
    // Content of another kind is the actor's own shape.
    calls.call(value, A::kSetCollisionPrimitive, i(2), i(int32_t(kWaveId)));
    // The call before this one had cleared the flag, so finding it set proves that the fallback to
    // the actor's shape took effect.
    EXPECT_TRUE(actor->hasFlags(WOF_SOLID));
}

TEST_F(ActorScriptTypes, TheSequencerFindsPlaysAndEndsItsSequences)
{
    addSequences();
    EXPECT_EQ(calls.intResult(sequencer, L::kSize, 99), 2);
    AnimSequenceInterface sequence;
    // Sequence names are compared exactly, unlike the animation names in the cross-fade test,
    // where "\WALK.PRD" matches "\walk.prd".
    calls.run(sequencer, L::kFindSequence, sequence, PString("Walk"));
    EXPECT_FALSE(sequence.isValid()) << "the letter case counts";
    EXPECT_EQ(calls.intResult(sequencer, L::kFindSequenceIndex, 99, PString("walk")), 1);
    // An index outside the two sequences is stored as given. Asking for the current sequence then
    // yields an unbound value.
    calls.call(sequencer, L::kSetSequence, i(5), i(0));
    EXPECT_EQ(calls.intResult(sequencer, L::kGetCurrentSequenceIndex, 99), 5);
    calls.run(sequencer, L::kGetCurrentSequence, sequence);
    EXPECT_FALSE(sequence.isValid());

    calls.call(sequencer, L::kSetSequence, i(0), i(1));
    calls.run(sequencer, L::kGetCurrentSequence, sequence);
    ASSERT_TRUE(sequence.isValid());
    EXPECT_EQ(calls.floatResult(sequence, Q::kGetPosition, 99.0f), 0.0f);
    calls.call(sequence, Q::kSetPosition, f(0.25f));
    // Positions run from 0 to 1, and a change of direction mirrors them: 0.25 becomes 1 - 0.25 =
    // 0.75. Setting the same direction again must not mirror a second time, which would bring back
    // 0.25.
    calls.call(sequence, Q::kSetReverse, i(1));
    EXPECT_FLOAT_EQ(calls.floatResult(sequence, Q::kGetPosition, 99.0f), 0.75f);
    EXPECT_EQ(calls.intResult(sequence, Q::kIsReverse, 99), 1);
    calls.call(sequence, Q::kSetReverse, i(1));
    EXPECT_FLOAT_EQ(calls.floatResult(sequence, Q::kGetPosition, 99.0f), 0.75f) << "the flag it has";
    calls.call(sequence, Q::kSetReverse, i(0));
    // A position past the end is held at 1.
    calls.call(sequence, Q::kSetPosition, f(1.5f));
    EXPECT_EQ(calls.floatResult(sequence, Q::kGetPosition, 99.0f), 1.0f);
    EXPECT_EQ(calls.intResult(sequence, Q::kGetNext, 99), 1);
    PString name("left");
    calls.run(sequence, Q::kGetName, name);
    EXPECT_EQ(std::string(name.text()), "idle");

    // A successor outside the list: the last sequence ends complete and stays current.
    calls.run(sequencer, L::kGetSequence, sequence, i(1));
    calls.call(sequence, Q::kSetNext, i(7));
    calls.call(sequence, Q::kSetLoop, i(1));
    calls.call(sequencer, L::kSetSequence, i(1), i(1));
    // 150 steps are 2.5 s, longer than walk's 2 s, so the sequence has run through once and the
    // loop counter reads 1.
    steps(150);
    EXPECT_EQ(calls.intResult(sequence, Q::kIsComplete, 99), 1);
    EXPECT_EQ(calls.intResult(sequencer, L::kGetCurrentSequenceIndex, 99), 1);
    EXPECT_EQ(calls.intResult(sequence, Q::kGetLoopCounter, 99), 1);

    // Unbound: getNext -1, isValid 0, the rest leave their results.
    calls.call(sequence, Q::kNullify);
    EXPECT_EQ(calls.intResult(sequence, Q::kGetNext, 99), -1);
    EXPECT_EQ(calls.intResult(sequence, Q::kIsValid, 99), 0);
    EXPECT_EQ(calls.intResult(sequence, Q::kIsComplete, 99), 99);
    EXPECT_EQ(calls.intResult(sequence, Q::kGetLoopCounter, 99), 99);
    EXPECT_EQ(calls.floatResult(sequence, Q::kGetPosition, 99.0f), 99.0f);
    EXPECT_EQ(calls.floatResult(sequence, Q::kGetTransitionTime, 99.0f), 99.0f);
}

TEST_F(ActorScriptTypes, SequenceValuesGoStaleWithANewShapeOrAFreedActor)
{
    addSequences();
    AnimSequenceInterface sequence;
    calls.run(sequencer, L::kGetSequence, sequence, i(0));
    ASSERT_TRUE(sequence.isValid());
    calls.call(value, A::kSetShape, i(int32_t(kShapeId)));  // the controller is rebuilt
    EXPECT_FALSE(sequence.isValid());
    EXPECT_FALSE(sequencer.isValid());
    EXPECT_EQ(calls.intResult(sequence, Q::kGetNext, 99), -1);
    // A setter on a stale value must simply return. The same goes for the setters called after the
    // actor is freed.
    calls.call(sequence, Q::kSetName, PString("gone"));
    EXPECT_EQ(calls.intResult(sequencer, L::kSize, 99), 99);

    addSequences();
    calls.run(sequencer, L::kGetSequence, sequence, i(1));
    ASSERT_TRUE(sequence.isValid());
    // From here on actor points to freed memory, so the rest of the test may touch only the script
    // values and not controller() or the actor.
    gTypedObjectPool.free(actor);
    EXPECT_FALSE(sequence.isValid());
    EXPECT_FALSE(sequencer.isValid());
    calls.call(sequence, Q::kSetPosition, f(0.5f));
    calls.call(sequencer, L::kSetSequence, i(0), i(1));
    EXPECT_EQ(calls.intResult(sequencer, L::kSize, 99), 99);
}

TEST_F(ActorScriptTypes, NonFiniteArgumentsAndResourcesOfAnotherKindChangeNothing)
{
    calls.call(value, A::kSetAnim, PString(kWave), i(0), i(1));
    // Starts from a position other than 0, so a bad argument that reset the layer would show as
    // well as one that was stored.
    calls.call(value, A::kSetAnimPos, f(0.25f), i(0));
    for (float bad : {kNaN, kInf, -kInf}) {
        calls.call(value, A::kSetBlendWeight, i(0), f(bad));
        calls.call(value, A::kSetLayerSpeed, i(0), f(bad));
        calls.call(value, A::kSetLayerPosition, i(0), f(bad));
        calls.call(value, A::kSetAnimPos, f(bad), i(0));
        calls.call(value, A::kTransitionLayer, i(0), PString(kWalk), f(bad), i(1));
    }
    EXPECT_EQ(weight(0), 1.0f);
    EXPECT_EQ(speed(0), 1.0f);
    EXPECT_FLOAT_EQ(position(0), 0.25f);
    EXPECT_EQ(controller().getLayer(0)->incoming, nullptr);

    // A node tree is neither a shape nor an animation.
    RenderContent* shape = actor->getShape();
    // The first id exists but is of the wrong kind, and the second is not in the bundle. Comparing
    // the shape pointer afterwards shows that the actor kept the very same instance.
    calls.call(value, A::kSetShape, i(int32_t(kTreeId)));
    calls.call(value, A::kSetShape, i(0x7fff0000));
    EXPECT_EQ(actor->getShape(), shape);
    calls.call(value, A::kSetAnimWResId, i(int32_t(kTreeId)), i(0), i(1));
    EXPECT_EQ(calls.floatResult(value, A::kGetAnimLength, 7.5f, i(0)), 1.0f) << "wave plays on";

    addSequences();
    AnimSequenceInterface sequence;
    calls.run(sequencer, L::kGetSequence, sequence, i(0));
    // A finite value goes in first, so the check below can tell a refused argument from a
    // transition time that was never set. No steps run after this, so the position must still be
    // 0.
    calls.call(sequence, Q::kSetTransitionTime, f(0.5f));
    for (float bad : {kNaN, kInf}) {
        calls.call(sequence, Q::kSetPosition, f(bad));
        calls.call(sequence, Q::kSetSpeed, f(bad));
        calls.call(sequence, Q::kSetTransitionTime, f(bad));
    }
    EXPECT_EQ(calls.floatResult(sequence, Q::kGetTransitionTime, 99.0f), 0.5f);
    EXPECT_EQ(calls.floatResult(sequence, Q::kGetPosition, 99.0f), 0.0f);
}

} // namespace
} // namespace worldtest
