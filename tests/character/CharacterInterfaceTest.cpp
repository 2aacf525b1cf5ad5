// "CharacterInterface" on a pooled character, and the part values it hands out: stale and
// unbound values, the values it reads, attaching to a reference node and linking to a
// position, the kind and life rules of part values, and the registration of the 23 types.
#include "tests/character/FxCharacterRig.h"

#include "World/TypedObjectPool.h"
#include "World/WorldScript.h"
#include "character/ChAirborneMode.h"
#include "character/ChControllerBase.h"
#include "character/ChGroundMode.h"
#include "character/ChLinkMode.h"
#include "character/ChMover.h"
#include "character/ChPartInterface.h"
#include "character/ChState.h"
#include "character/ChVariable.h"
#include "character/ChWorldPackage.h"
#include "character/CharacterInterface.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVariablePointer.h"
#include "parser/PropertyBookInterface.h"
#include "tests/World/LevelWorld.h"
#include "tests/World/MethodCalls.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace testsupport;

namespace chartest {
namespace {

using W = CharacterDataWriter;
using C = CharacterInterface;

// For values that come out exact up to float rounding; expectNear below is for frames that went
// through a rotation.
void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

// A quarter turn given as 1.5707964f has a cosine near -4.4e-8 instead of 0. EXPECT_FLOAT_EQ,
// which allows a few float steps, would refuse that against 0, so these use a fixed tolerance.
void expectNear(const Point3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

// A world object standing where the test puts it, with no node tree.
class Post : public WorldObject {
public:
    // Nothing to read: the tests place a Post through its transform.
    void init(const PropertySet*) override {}
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
// The size and constructor let the object pool build a Post; the base class is given by name.
TypedObjectClass Post::sClass(int32_t(sizeof(Post)), &constructTypedObject<Post>, "TestPost", "WorldObject");

// Notes what its slot 24 is given.
class AttachNotingCharacter : public CharacterBase {
public:
    bool attach(WorldObject* parent, float blendTime, int parentNode, int ownNode, const XForm3* offset) override
    {
        // Records the arguments and still calls the base, so the character really is linked and
        // the test can check both. A null offset is recorded as a value-initialised XForm3, which
        // is not the identity.
        ++attaches;
        givenParentNode = parentNode;
        givenOwnNode = ownNode;
        givenOffset = offset ? *offset : XForm3{};
        return CharacterBase::attach(parent, blendTime, parentNode, ownNode, offset);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    int attaches = 0;
    // -9 means attach was not called yet; -1 could not serve, since it is what attach is given for
    // no parent node.
    int givenParentNode = -9, givenOwnNode = -9;
    XForm3 givenOffset{};
};
TypedObjectClass AttachNotingCharacter::sClass(int32_t(sizeof(AttachNotingCharacter)),
                                               &constructTypedObject<AttachNotingCharacter>, "TestAttachNoting",
                                               "CharacterBase");

// A script value of each argument or result type of a method, holding a preset: 7, 7.0,
// the text "Hand", (7, 7, 7), unbound objects and parts, a "varptr" to a marker.
class PresetValue {
public:
    // Simple types are created on the heap in value_. Any other type builds itself in raw memory,
    // because the test knows it only as a ParserType.
    explicit PresetValue(ParserType* type, PVariable* marker)
    {
        if (type == &gTypePInt)
            value_ = std::make_unique<PInt>(7);
        else if (type == &gTypePFloat)
            value_ = std::make_unique<PFloat>(7.0f);
        else if (type == &gTypePString)
            value_ = std::make_unique<PString>("Hand");
        else if (type == &gTypePPoint3)
            value_ = std::make_unique<PPoint3>(7.0f, 7.0f, 7.0f);
        else if (type == &gTypePVariablePointer)
            value_ = std::make_unique<PVariablePointer>(marker);
        if (value_)
            return;
        // Objects and parts: an unbound value built by the type.
        memory_ = std::make_unique<std::max_align_t[]>(8);
        // The type constructs in place, so this object has no owner that would destroy it; the
        // destructor below does so by hand.
        constructed_ = type->construct(memory_.get());
    }
    ~PresetValue()
    {
        // Runs the destructor alone. The buffer is freed afterwards with memory_, which is
        // destroyed after this body. For the simple types constructed_ stays null and value_
        // cleans up.
        if (constructed_)
            constructed_->~PVariable();
    }
    PVariable* get() const { return value_ ? value_.get() : constructed_; }

    // Still the preset.
    bool unchanged(PVariable* marker) const
    {
        // Finds the kind by casting, since the value no longer knows which type it was built from.
        // Each kind is compared with the preset of the constructor.
        PVariable* v = get();
        if (auto* i = dynamic_cast<PInt*>(v))
            return i->value == 7;
        if (auto* f = dynamic_cast<PFloat*>(v))
            return f->value == 7.0f;
        if (auto* s = dynamic_cast<PString*>(v))
            return std::string(s->text()) == "Hand";
        if (auto* p = dynamic_cast<PPoint3*>(v)) {
            const Point3 q = p->get();
            return q.x == 7.0f && q.y == 7.0f && q.z == 7.0f;
        }
        if (auto* r = dynamic_cast<PVariablePointer*>(v))
            return r->target() == marker;
        // A property set value is judged by the set it holds, ahead of the general rule below for
        // objects and parts.
        if (auto* set = dynamic_cast<PropertySetInterface*>(v))
            return set->getSet() == nullptr;
        // Objects and parts started unbound, so unchanged means still not valid. A null value
        // counts as changed.
        return v && !v->isValid();
    }

private:
    std::unique_ptr<PVariable> value_;
    std::unique_ptr<std::max_align_t[]> memory_;
    // Points into memory_, and is set only when value_ is empty; get() relies on exactly one of
    // the two being there.
    PVariable* constructed_ = nullptr;
};

class CharacterInterfaceTest : public FxCharacterRig {
protected:
    void SetUp() override
    {
        FxCharacterRig::SetUp();
        // The writer and book must hold every part before build() at the end turns them into a
        // character. Parts name their property set by the text given here, so "SpeedSet" serves
        // the variable "Speed".
        book.addSet("SpeedSet").addFloat("Value", 1.5f);
        book.addSet("AimSet").addFloat("x", 1.0f).addFloat("y", 2.0f).addFloat("z", 3.0f);
        writer.addVariable({"Speed", "ChValue", "SpeedSet"});
        writer.addVariable({"Aim", "ChVector", "AimSet"});
        writer.addController({"Pad", "ChPlayerController", ""});
        W::State idle;
        idle.name = "Idle";
        writer.addState(idle);
        fxSet("FxSet", {kFxAName});
        writer.addComponent({"Fx", "ChAttachedFx", "FxSet"});
        const W::SequenceId still = writer.addAnimSequence("Still", 0);
        // Added out of alphabetical order on purpose of the id check: sorted they are Jump 0, Run
        // 1, Walk 2, so "Walk" is first here but has id 2.
        for (const char* name : {"Walk", "Jump", "Run"}) {
            W::Action a;
            a.name = name;
            a.sequence = still;
            writer.addAction(a);
        }
        W::Layer layer;
        layer.name = "Base";
        layer.bones = {0};
        writer.addLayer(layer);
        character = build();
        ASSERT_NE(character, nullptr);
        // The script value through which the tests call methods; it is bound, not owning, and some
        // tests free or rebuild the character under it.
        value.setObject(character);
    }

    CharacterBase* character = nullptr;
    C value;
    worldtest::MethodCalls calls;
};

TEST_F(CharacterInterfaceTest, StaleAndNonCharacterValuesLeaveEveryResultAndOutArgument)
{
    Post* post = worldtest::allocate<Post>();
    ASSERT_NE(post, nullptr);
    C stale;
    // Bound while the character still lives, then left bound across the release below, which makes
    // it stale. The raw pointer character is not used after that release.
    stale.setObject(character);
    C other;
    other.setObject(post);
    C unbound;
    release(character);
    ASSERT_FALSE(stale.isValid());
    PInt marker(3);
    for (C* v : {&stale, &other, &unbound}) {
        // Starts behind setCharacter, the one method that is meant to act on an unbound value and
        // would change the values under test.
        for (int index = C::kSetCharacter + 1; index < C::kMethodEnd; ++index) {
            SCOPED_TRACE(index);
            const PMethodDescriptor* d = gTypeCharacterInterface.findMethodByIndex(index);
            ASSERT_NE(d, nullptr);
            std::vector<std::unique_ptr<PresetValue>> args;
            std::vector<PVariable*> list;
            // The type list ends at a null or at gTypeInvalid, whichever comes first.
            for (ParserType* const* t = d->argTypes; t && *t != &gTypeInvalid; ++t) {
                args.push_back(std::make_unique<PresetValue>(*t, &marker));
                list.push_back(args.back()->get());
            }
            // The argument list ends with a null that is not part of the count passed to the call.
            list.push_back(nullptr);
            // A method without a result gets an int slot all the same, so that a stray write to
            // the result would show as something other than 7.
            PresetValue result(d->resultType == &gTypeInvalid ? &gTypePInt : d->resultType, &marker);
            // The call reports success even though the value has no character: a script goes on,
            // with its results and out arguments as they were.
            EXPECT_TRUE(pvCallMethod(v, index, calls.context, result.get(), int(args.size()), list.data()));
            EXPECT_TRUE(result.unchanged(&marker));
            for (const auto& a : args)
                EXPECT_TRUE(a->unchanged(&marker));
        }
    }
    // The world methods still serve a value bound to another world object.
    post->transform().row[3].set(1, 2, 3);
    // The Post is a valid world object, so getPosition answers with (1, 2, 3) and not with the
    // preset (7, 7, 7).
    expectPoint(calls.pointResult(other, WorldObjectInterface::kGetPosition, Point3(7, 7, 7)), 1, 2, 3);
    // Confirms that the loop above reached the last method: no method has the index kMethodEnd.
    EXPECT_EQ(gTypeCharacterInterface.findMethodByIndex(C::kMethodEnd), nullptr);
}

TEST_F(CharacterInterfaceTest, SetCharacterBindsAnUnboundValueToAnyObject)
{
    C fresh;
    WorldObjectInterface argument;
    argument.setObject(character);
    calls.call(fresh, C::kSetCharacter, argument);
    EXPECT_EQ(fresh.getCharacter(), character);
    // 7 is the preset in the result slot; reading 2, the character's scale, proves that the method
    // wrote it.
    EXPECT_FLOAT_EQ(calls.floatResult(fresh, C::kGetMasterScale, 7.0f), 2.0f);
    // Another kind of object binds too, and the character methods act as unbound on it.
    Post* post = worldtest::allocate<Post>();
    argument.setObject(post);
    calls.call(fresh, C::kSetCharacter, argument);
    EXPECT_EQ(fresh.getWorldObject(), post);
    EXPECT_EQ(fresh.getCharacter(), nullptr);
    // The value is bound, but not to a character, so the preset 7 survives.
    EXPECT_FLOAT_EQ(calls.floatResult(fresh, C::kGetMasterScale, 7.0f), 7.0f);
    // An unbound argument unbinds.
    WorldObjectInterface none;
    calls.call(fresh, C::kSetCharacter, none);
    EXPECT_FALSE(fresh.isValid());
}

TEST_F(CharacterInterfaceTest, ValuesReadFromTheCharacter)
{
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetMasterScale, 7.0f), 2.0f);
    // Radii are read multiplied by the master scale: at scale 2, 0.8 means a stored radius of 0.4.
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetHorizontalRadius, 7.0f), 0.8f);
    PFloat half(0.5f);
    calls.call(value, C::kSetHorizontalRadius, half);
    // Setting stores the number as it is and reading scales it, so a script that sets 0.5 reads
    // back 1.0 at scale 2. The vertical radius behaves the same.
    EXPECT_FLOAT_EQ(character->getHorizontalRadius(), 0.5f) << "set unscaled";
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetHorizontalRadius, 7.0f), 1.0f);
    calls.call(value, C::kSetVerticalRadius, half);
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetVerticalRadius, 7.0f), 1.0f);

    // Bones: row 3 is the position, a row past it leaves the result.
    PString hand("Hand"), left("LHand");
    EXPECT_EQ(calls.intResult(value, C::kGetBoneIndex, 7, left), kLeftHandBone);
    PInt bone(kHandBone), row3(3), row4(4);
    PPoint3 row(7, 7, 7);
    calls.run(value, C::kGetBoneRowByIndex, row, bone, row3);
    // Row 3 of the hand's frame equals what getBonePosByIndex gives below.
    expectPoint(row.get(), 5, 1, 2);
    // Reset to the preset, or the result of the previous call would hide that row 4 writes
    // nothing.
    row.set(7, 7, 7);
    calls.run(value, C::kGetBoneRowByIndex, row, bone, row4);
    expectPoint(row.get(), 7, 7, 7);
    calls.run(value, C::kGetBonePosByIndex, row, bone);
    expectPoint(row.get(), 5, 1, 2);
    calls.run(value, C::kGetBoneNormalByIndex, row, bone);
    expectPoint(row.get(), 1, 0, 0);

    // The root's velocity over the last step, per second of the step.
    for (const auto& [rate, expected] : {std::pair{60.0f, 29.9999981f}, std::pair{50.0f, 25.0f}}) {
        SCOPED_TRACE(rate);
        world.setStepTime(1.0f / rate);
        // Half a unit in one step is 0.5 * 60 = 30 per second, or 0.5 * 50 = 25. The first is
        // written as 29.9999981, one float step below 30, because 1/60 is not exact. process()
        // must follow the move, as it measures the step.
        character->transform().row[3].x += 0.5f;
        character->process();
        expectPoint(calls.pointResult(value, C::kGetAverageRootVel, Point3(7, 7, 7)), expected, 0, 0);
    }

    // Actions by their place in the sorted array; the third is 2.
    PString walk("Walk"), nope("Nope");
    EXPECT_EQ(calls.intResult(value, C::kGetActionID, 7, walk), 2);
    // An unknown name writes -1 and does not leave the 7, unlike the variable getters, so a script
    // can tell it apart.
    EXPECT_EQ(calls.intResult(value, C::kGetActionID, 7, nope), -1);
    PString fx("Fx");
    EXPECT_EQ(calls.intResult(value, C::kGetComponentID, 7, fx), 0);
    EXPECT_EQ(calls.intResult(value, C::kGetComponentID, 7, nope), -1);

    // A pad outside the eight ports is none.
    for (const auto& [pad, expected] : {std::pair{3, 3}, std::pair{9, -1}, std::pair{-4, -1}, std::pair{7, 7}}) {
        // The order of the pads matters: 9 after 3 shows that a bad pad clears the old one instead
        // of keeping it, and 7 after -4 that a good one is taken again. Valid pads are 0 to 7.
        PInt p(pad);
        calls.call(value, C::kSetPlayer, p);
        EXPECT_EQ(calls.intResult(value, C::kGetPlayerID, 99), expected) << pad;
    }
}

TEST_F(CharacterInterfaceTest, VariablesOfTheOtherKindGiveNothing)
{
    PString speed("Speed"), aim("Aim"), nope("Nope");
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetVal, 7.0f, speed), 1.5f);
    // "Aim" exists but is a vector, so it is treated like the unknown name: the result keeps 7.
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetVal, 7.0f, aim), 7.0f);
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetVal, 7.0f, nope), 7.0f);
    PPoint3 vec(7, 7, 7);
    calls.run(value, C::kGetVec, vec, aim);
    expectPoint(vec.get(), 1, 2, 3);
    vec.set(7, 7, 7);
    calls.run(value, C::kGetVec, vec, speed);
    expectPoint(vec.get(), 7, 7, 7);

    // Each finder with a name of its own kind and of the other; findVariable takes either kind,
    // shown here with the vector.
    const struct {
        int method;
        PString* name;
        bool bound;
    } finds[] = {
        {C::kFindVal, &speed, true},       {C::kFindVal, &aim, false}, {C::kFindVec, &aim, true},
        {C::kFindVec, &speed, false},      {C::kFindVariable, &aim, true},
    };
    for (const auto& f : finds) {
        SCOPED_TRACE(f.method);
        // The result slot must have the class the finder returns, as a slot of another type would
        // stay unbound and hide what is tested.
        std::unique_ptr<ChPartInterface> result;
        if (f.method == C::kFindVal)
            result = std::make_unique<ChValueInterface>();
        else if (f.method == C::kFindVec)
            result = std::make_unique<ChVectorInterface>();
        else
            result = std::make_unique<ChVariableInterface>();
        calls.run(value, f.method, *result, *f.name);
        EXPECT_EQ(result->isValid(), f.bound);
    }
    // "setVal" and "setVec" run and change nothing.
    PFloat two(2.0f);
    calls.call(value, C::kSetVal, speed, two);
    // The call was given 2, yet the variable still reads 1.5.
    EXPECT_FLOAT_EQ(calls.floatResult(value, C::kGetVal, 7.0f, speed), 1.5f);
}

TEST_F(CharacterInterfaceTest, PartValuesHoldTheirClassAndUnbindWhenTheCharacterGoes)
{
    ChMover* mover = character->getMover();
    // Kept bound until the rebuild further down, where it has to become invalid.
    ChMoverInterface moverValue;
    calls.run(value, C::kGetMover, moverValue);
    EXPECT_EQ(moverValue.getPart(), mover);
    EXPECT_EQ(moverValue.getCharacter(), character);
    // A result slot of another type gets nothing.
    ChStateInterface wrongSlot;
    calls.run(value, C::kGetMover, wrongSlot);
    EXPECT_FALSE(wrongSlot.isValid());

    // A part of another class binds as none, by bind and by re-binding; a family value
    // takes any of its members.
    ChGroundModeInterface ground;
    // The mode belongs to the right mover and character; only its class is wrong, and that alone
    // leaves the value unbound.
    ground.bind(mover->getAirborneMode(), character);
    EXPECT_FALSE(ground.isValid());
    ChAirborneModeInterface airborne;
    calls.run(value, C::kGetAirborneMode, airborne);
    ASSERT_TRUE(airborne.isValid());
    // Copying checks the class again, so an airborne mode cannot slip into a ground mode value
    // through another value.
    ground.copyFrom(airborne);
    EXPECT_FALSE(ground.isValid());
    ChMoverModeInterface anyMode;
    // The family type accepts the same mode, since an airborne mode is a mover mode.
    anyMode.copyFrom(airborne);
    EXPECT_EQ(anyMode.getPart(), mover->getAirborneMode());

    // Mover modes: this mover's become current; another character's change nothing.
    calls.call(value, C::kSetMoverMode, anyMode);
    EXPECT_EQ(mover->getCurrentMode(), mover->getAirborneMode());
    CharacterBase* other = build(Point3(0, 0, 0));
    ASSERT_NE(other, nullptr);
    ChLinkModeInterface foreign;
    // A valid value in itself, bound to the second character and its own mover, so the refusal
    // below is due to the owner and not to the binding.
    foreign.bind(other->getMover()->getLinkMode(), other);
    calls.call(value, C::kSetMoverMode, foreign);
    // The airborne mode set before is still current: the foreign mode is ignored and does not
    // clear it.
    EXPECT_EQ(mover->getCurrentMode(), mover->getAirborneMode());
    calls.call(value, C::kClearMoverMode);
    EXPECT_EQ(mover->getCurrentMode(), nullptr);

    // A state value after a rebuild, a mover value of a freed character whose slot a new
    // one took.
    PString idle("Idle");
    ChStateInterface state;
    calls.run(value, C::kFindState, state, idle);
    ASSERT_TRUE(state.isValid());
    // The rebuild makes new parts in the same character. Part values taken earlier go invalid
    // although their character lives, while the character value stays usable and can find the
    // state again.
    ASSERT_TRUE(character->buildFromData(data.front().get(), nullptr, nullptr, false));
    EXPECT_FALSE(state.isValid());
    EXPECT_FALSE(moverValue.isValid());
    calls.run(value, C::kFindState, state, idle);
    EXPECT_TRUE(state.isValid());

    ChMoverInterface otherMover;
    otherMover.bind(other->getMover(), other);
    ASSERT_TRUE(otherMover.isValid());
    release(other);
    // Here the character itself is gone, the other way for a part value to lose its part.
    EXPECT_FALSE(otherMover.isValid());
    // Characters again until one takes the freed slot.
    bool reused = false;
    for (int i = 0; i < 20 && !reused; ++i)
        reused = gTypedObjectPool.allocate(&CharacterBase::sClass) == other;
    // The pool hands out slots until the freed address comes back, within 20 tries. The old
    // pointer is only compared, not read through.
    ASSERT_TRUE(reused);
    // A live character at the old address is not enough: the value must tell the new occupant from
    // the one it was bound to.
    EXPECT_FALSE(otherMover.isValid());
    EXPECT_EQ(otherMover.getPart(), nullptr);
}

TEST_F(CharacterInterfaceTest, AttachingToAReferenceNodeTakesTheFrameIntoTheObjects)
{
    // The class passed to build() makes the pool construct an AttachNotingCharacter, which is what
    // the cast relies on.
    auto* noting = static_cast<AttachNotingCharacter*>(build(Point3(5, 0, 0), 2.0f, &AttachNotingCharacter::sClass));
    ASSERT_NE(noting, nullptr);
    value.setObject(noting);
    Post* post = worldtest::allocate<Post>();
    ASSERT_NE(post, nullptr);
    XForm3 at;
    at.setIdentity();
    // A quarter turn about z makes the post's x axis world (0, 1, 0) and its y axis (-1, 0, 0). A
    // mix-up of world and object space would therefore show in the offset.
    at.setRotationZ(1.5707964f);
    at.row[3].set(10, 0, 0);
    post->setTransform(at);
    WorldObjectInterface object;
    object.setObject(post);
    PFloat factor(0.0f), linkValue(3.0f);
    PPoint3 position(1, 2, 0), direction(0, 2, 0), zero(0, 0, 0);
    PString noNode("");
    calls.call(value, C::kAttachRefNodeToObject, object, factor, linkValue, position, direction, noNode);
    ASSERT_EQ(noting->attaches, 1);
    // No parent node, so the offset is measured in the post's own frame; the character's side is
    // its reference bone.
    EXPECT_EQ(noting->givenParentNode, -1);
    EXPECT_EQ(noting->givenOwnNode, noting->getReferenceBone());
    const XForm3& offset = noting->givenOffset;
    expectNear(offset.row[0], 0, -1, 0);
    // The direction (0, 2, 0) lies along the post's x axis, so in the post's frame it is (2, 0,
    // 0), with its length kept. Row 2 has length 2 as well, but row 0 has length 1.
    expectNear(offset.row[1], 2, 0, 0);
    expectNear(offset.row[2], 0, 0, 2);
    // The position less the post's place is (1, 2, 0) - (10, 0, 0) = (-9, 2, 0). Along the post's
    // x axis (0, 1, 0) that is 2, along its y axis (-1, 0, 0) it is 9.
    expectNear(offset.row[3], 2, 9, 0);
    ChLinkMode* link = noting->getMover()->getLinkMode();
    EXPECT_FLOAT_EQ(link->getLinkValue(), 3.0f);
    EXPECT_EQ(noting->getParentObject(), post);
    EXPECT_EQ(calls.intResult(value, C::kIsLinked, 7), 1);
    // Attaching sets up the link and this step moves the character. It arrives at the world
    // position that was asked for, with row 1 along the direction at unit length.
    noting->process();
    expectNear(noting->getPosition(), 1, 2, 0);
    expectNear(noting->getTransform().row[1], 0, 1, 0);

    // A zero direction: the identity offset.
    calls.call(value, C::kAttachRefNodeToObject, object, factor, linkValue, position, zero, noNode);
    // Position is dropped together with the direction: the offset is the whole identity, not a
    // pure translation.
    EXPECT_TRUE(noting->givenOffset.isIdentityTransform());

    // Itself (or anything below it) is refused: nothing changes.
    C self;
    self.setObject(noting);
    // Differs from the 3 already set, so the check below shows that a refused attach does not
    // reach the link mode either.
    PFloat otherValue(5.0f);
    calls.call(value, C::kAttachRefNodeToObject, self, factor, otherValue, position, direction, noNode);
    EXPECT_EQ(noting->getParentObject(), post);
    EXPECT_FLOAT_EQ(link->getLinkValue(), 3.0f);
}

TEST_F(CharacterInterfaceTest, LinkingToAPositionFacesTheHorizontalDirection)
{
    // The slanted direction has a horizontal part (0, 3) that gives a facing along y; the vertical
    // one has none.
    PPoint3 point(1, 2, 0), slanted(0, 3, 4), vertical(0, 0, 5);
    PFloat now(0.0f);
    // Turned first, so that a kept facing shows.
    XForm3 turned;
    turned.setIdentity();
    turned.setRotationZ(1.5707964f);
    // Keeps the character where it stands, so the transform changes its facing alone.
    turned.row[3] = character->getPosition();
    character->setTransform(turned);
    calls.call(value, C::kLinkToPosition, point, vertical, now);
    character->process();
    // Row 1 is still (-1, 0, 0) from the quarter turn: without a horizontal direction the facing
    // is kept.
    expectNear(character->getTransform().row[1], -1, 0, 0);
    calls.call(value, C::kLinkToPosition, point, slanted, now);
    character->process();
    expectNear(character->getPosition(), 1, 2, 0);
    // Of (0, 3, 4) the rise is dropped and the rest normalised, giving (0, 1, 0). The character
    // stays upright, with row 2 at (0, 0, 1).
    expectNear(character->getTransform().row[1], 0, 1, 0);
    expectNear(character->getTransform().row[0], 1, 0, 0);
    expectNear(character->getTransform().row[2], 0, 0, 1);
}

// Registration ------------------------------------------------------------------------------

TEST(CharacterScriptTypes, TheWorldPackageRegistersTheTwentyThreeAfterTheWorldsTypes)
{
    // In the order of kCharacterScriptTypes, as the loop compares both by the same index. A new
    // type has to be added to both at the same place.
    const char* const names[] = {
        "CharacterInterface", "ChController", "ChPlayerController", "ChMover", "ChMoverMode", "ChGroundMode",
        "ChAirborneMode", "ChLinkMode", "ChState", "ChVariable", "ChComponent", "ChValue", "ChVector",
        "ChProcAnim", "ChPointTracker", "Ch3PointIK", "ChFollowEffect", "ChScriptedComponent", "ChCollideable",
        "ChCollideableRod", "ChCollideableCone", "ChCollideableSphere", "ChAttachedFx",
    };
    // Must hold before the loop, which indexes both arrays by the length of this one.
    ASSERT_EQ(std::size(kCharacterScriptTypes), std::size(names));
    WorldScript script;
    ChWorldPackage package;
    script.table().linkBuiltIns();
    package.registerScriptTypes(script.table());
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        ParserType* type = kCharacterScriptTypes[i];
        EXPECT_STREQ(type->getName(), names[i]);
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(names[i]));
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->type(), type);
        EXPECT_EQ(type->getGlobalName(), nullptr);
        // Its base is registered before it.
        const ParserType* base = type->getBaseType();
        // A base is fine if it is one of the two from outside the array, or else stands at a
        // smaller index. For the first entry the inner loop is empty, so its base has to be one of
        // those two.
        bool baseEarlier = base == &gTypePVariable || base == &gTypeWorldObjectInterface;
        for (size_t j = 0; j < i; ++j)
            baseEarlier = baseEarlier || kCharacterScriptTypes[j] == base;
        EXPECT_TRUE(baseEarlier);
        // The first entry, CharacterInterface, takes 12 and each part type 8. The level test's
        // script module declares CharacterInterface with the same 12.
        EXPECT_EQ(type->getCompiledSize(), i == 0 ? 12 : 8);
        alignas(16) unsigned char memory[64];
        // Checked before construct(), which builds into this buffer without being told its size.
        ASSERT_LE(size_t(type->getInstanceSize()), sizeof memory);
        PVariable* fresh = type->construct(memory);
        // A value fresh from its type is unbound, counts as false, and still knows its type.
        EXPECT_FALSE(fresh->isValid());
        EXPECT_FALSE(fresh->isTrue());
        EXPECT_EQ(fresh->getScriptType(), type);
        fresh->~PVariable();
    }
    for (const char* name : {"WorldObject", "ActorInterface", "PropertySet"})
        EXPECT_NE(script.table().find(name), nullptr) << name;
    auto* character = dynamic_cast<PTypeSymbol*>(script.table().find("CharacterInterface"));
    ASSERT_NE(character, nullptr);
    const PMethodDescriptor* getPosition = character->type()->findMethod("getPosition");
    ASSERT_NE(getPosition, nullptr);
    // Calls go by index, as pvCallMethod takes it above, so a method that moves to another index
    // would make such a call reach a different one. These three pin the numbers down.
    EXPECT_EQ(getPosition->index, 0x111);
    EXPECT_EQ(character->type()->findMethod("setupTriCache")->index, 0x190);
    EXPECT_EQ(character->type()->findMethod("getFacingVector")->index, 0x17a) << "its own row first";
}

} // namespace
} // namespace chartest
