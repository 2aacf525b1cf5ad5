// The "WorldObject" script type on a world object: the facing and rotation arithmetic, the
// conversions between world and object space, the template property getters, the flag
// setters and the collision info, movers, stale values.
#include "World/MoverInterface.h"
#include "World/WCollisionInfo.h"
#include "World/WMover.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "WorldTestSupport.h"
#include "fuzz/FuzzBook.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "parser/PVariablePointer.h"
#include "tests/support/PropertyBookWriter.h"

#include <memory>
#include <vector>

namespace worldtest {

// A world object that counts its transform notifications and may take a template.
class Counted : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    void onTransformChanged(void* source) override
    {
        // Counted before the base handles the change, and the base still runs, so the object
        // behaves like a plain world object.
        ++changes;
        WorldObject::onTransformChanged(source);
    }
    // Lets a test attach a property set after allocation, without passing one to init.
    void useTemplate(const PropertySet* set) { setTemplate(set); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    int changes = 0;
};
TypedObjectClass Counted::sClass(int32_t(sizeof(Counted)), &constructTypedObject<Counted>, "TestCounted",
                                 "WorldObject");

// A world object whose collision info is a member.
class Embedded : public WorldObject {
public:
    // The info is tied to this object's own transform. It is registered in the constructor body,
    // when the member is already built.
    Embedded() : info(&transform_) { setCollisionInfo(&info); }
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    // The pointer is cleared before the member is destroyed and before the base destructor runs,
    // so the base never sees an info that is gone or that it does not own.
    ~Embedded() override { setCollisionInfo(nullptr); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    WCollisionInfo info;
};
TypedObjectClass Embedded::sClass(int32_t(sizeof(Embedded)), &constructTypedObject<Embedded>, "TestEmbedded",
                                  "WorldObject");

namespace {

using W = WorldObjectInterface;

// Holds one pooled object and a script value bound to it. The helpers call methods by index
// through that value, as a script would, and the tests compare the results with the object's own
// state.
class WorldObjectValues : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        object = allocate<Counted>();
        ASSERT_NE(object, nullptr);
        value.setObject(object);
    }
    // Runs after each test of this fixture: no script call may leave a stack behind in the shared
    // context.
    ~WorldObjectValues() override { EXPECT_FALSE(context.hasStack()); }

    template <class... Arguments>
    void call(int index, PVariable* result, Arguments*... arguments)
    {
        // The closing null keeps the array from being empty when there are no arguments; it is not
        // included in the count passed on.
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        EXPECT_TRUE(pvCallMethod(&value, index, context, result, int(sizeof...(Arguments)), list));
    }
    template <class... Arguments>
    Point3 point(int index, Arguments*... arguments)
    {
        // The result starts at -9 so that a method which writes nothing fails the comparison
        // instead of passing by chance.
        PPoint3 result(-9.0f, -9.0f, -9.0f);
        call(index, &result, arguments...);
        return result.get();
    }
    float real(int index)
    {
        PFloat result(-9.0f);
        call(index, &result);
        return result.value;
    }
    void rotationIs(const Point3& x, const Point3& y, const Point3& z, float tolerance = 1e-6f)
    {
        // Compares the three rotation rows only; row 3 is the translation and is checked
        // separately through getPosition.
        const XForm3& t = object->getTransform();
        const Point3* rows[] = {&x, &y, &z};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(t.row[i].x, rows[i]->x, tolerance) << "row " << i;
            EXPECT_NEAR(t.row[i].y, rows[i]->y, tolerance) << "row " << i;
            EXPECT_NEAR(t.row[i].z, rows[i]->z, tolerance) << "row " << i;
        }
    }
    static void near(const Point3& got, const Point3& want, float tolerance = 1e-6f)
    {
        EXPECT_NEAR(got.x, want.x, tolerance);
        EXPECT_NEAR(got.y, want.y, tolerance);
        EXPECT_NEAR(got.z, want.z, tolerance);
    }

    // A plain pointer that is not cleared when a test frees the object. "value" is what notices
    // the free, so tests go on using that afterwards.
    Counted* object = nullptr;
    W value;
    PVMContext context;
};

TEST_F(WorldObjectValues, FacingAndRotations)
{
    // Yaw is measured from +X, and an unturned object faces +Y along row 1, hence pi/2. The
    // degrees come out slightly above 90 through float rounding.
    EXPECT_FLOAT_EQ(real(W::kGetYaw), 1.57079637f);
    EXPECT_FLOAT_EQ(real(W::kGetDirectionDegrees), 90.0000763f);

    XForm3 t;
    t.setIdentity();
    t.setYawPitchRoll(0.3f, 0.2f, 0.1f);
    t.row[3].set(4, 5, 6);
    object->setTransform(t);
    // The facing comes back as pitch, roll, yaw: the inputs 0.3, 0.2, 0.1 return as (0.2, 0.1,
    // 0.3), apart from rounding.
    const Point3 facing = point(W::kGetFacing);
    near(facing, Point3(0.2f, 0.099999994f, 0.299999923f));
    PPoint3 angles(facing.x, facing.y, facing.z);
    // The rotation is wiped first, so the match below can only come from kSetFacing rebuilding it
    // from the three angles.
    object->transform().setIdentity();
    object->transform().row[3].set(4, 5, 6);
    call(W::kSetFacing, nullptr, &angles);
    rotationIs(t.row[0], t.row[1], t.row[2], 1e-7f);

    // Row 1 becomes the facing direction, scaled to unit length: (3, 4, 0) has length 5 and gives
    // (0.6, 0.8, 0). Row 0 is then row 1 crossed with up, (0.8, -0.6, 0). For a vertical direction
    // that product is zero, so each method needs its own answer: kSetFacingDir turns level to +X,
    // while kSetFacingVector really points row 1 up and takes +X as row 0.
    const struct {
        int method;
        Point3 argument, x, y, z;
    } facings[] = {
        {W::kSetFacingDir, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  // vertical: faces +X
        {W::kSetFacingVector, {3, 4, 0}, {0.8f, -0.6f, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}},
        {W::kSetFacingVector, {0, 0, 2}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    for (const auto& c : facings) {
        PPoint3 argument(c.argument.x, c.argument.y, c.argument.z);
        call(c.method, nullptr, &argument);
        rotationIs(c.x, c.y, c.z);
        near(object->getPosition(), Point3(4, 5, 6));  // the translation stays
    }

    // 90 degrees about a vertical axis through the origin, the rows kept.
    object->transform().setIdentity();
    object->transform().row[3].set(1, 0, 5);
    PFloat ninety(90.0f);
    PPoint3 origin(0, 0, 0);
    call(W::kRotateAroundPoint, nullptr, &ninety, &origin);
    // (1, 0) turns counterclockwise to (0, 1), with the float cosine of pi/2 left in x. The height
    // of 5 stays because the axis is vertical.
    near(object->getPosition(), Point3(-4.37e-8f, 1, 5), 1e-7f);
    rotationIs({1, 0, 0}, {0, 1, 0}, {0, 0, 1});

    // Axis and angle, with an axis that is not of unit length.
    PFloat one(1.0f);
    // The axis has length 2. It must be normalised before use, or the rows would be scaled; the
    // getter then returns the same angle with a unit axis.
    PPoint3 up(0, 0, 2);
    call(W::kSetRotationAA, nullptr, &one, &up);
    PFloat angle(-1.0f);
    PPoint3 axis;
    call(W::kGetRotationAA, nullptr, &angle, &axis);
    EXPECT_FLOAT_EQ(angle.value, 1.0f);
    near(axis.get(), Point3(0, 0, 0.99999994f));
    EXPECT_NEAR(object->getTransform().row[0].length2(), 1.0f, 1e-6f) << "no scaling";
    // Without a rotation there is no axis to recover, so the getter answers with angle 0 and +X.
    object->transform().setIdentity();
    call(W::kGetRotationAA, nullptr, &angle, &axis);
    EXPECT_EQ(angle.value, 0.0f);
    near(axis.get(), Point3(1, 0, 0));
    PFloat tenth(0.1f);
    PPoint3 unitUp(0, 0, 1);
    call(W::kRotateAADelta, nullptr, &tenth, &unitUp);
    // The yaw grows by atan(0.1), about 0.09967, and not by the full 0.1: 1.57080 + 0.09967 =
    // 1.67046. The delta acts as a small-angle step, so large angles would fall well short.
    EXPECT_FLOAT_EQ(real(W::kGetYaw), 1.67046499f);

    // At (1, 2, 3) turned 90 degrees about Z.
    object->transform().setIdentity();
    object->transform().setRotationZ(1.57079637f);
    object->transform().row[3].set(1, 2, 3);
    PPoint3 p(1, 3, 3);
    // (1, 3, 3) less the position (1, 2, 3) is (0, 1, 0). The object's X axis points along world
    // +Y, so this is (1, 0, 0) in object space. The call after it takes the same point back.
    near(point(W::kWorldToObject, &p), Point3(1, -4.37e-8f, 0), 1e-6f);
    PPoint3 local(1, 0, 0);
    near(point(W::kObjectToWorld, &local), Point3(1, 3, 3), 1e-6f);
}

TEST_F(WorldObjectValues, TemplatePropertiesGiveTheirDefaultOtherwise)
{
    testsupport::PropertyBookWriter writer;
    // The sets cover the cases of the getters: components that are fractional, out of range or
    // missing, a nested path, and entries whose type or component names do not fit the request.
    auto& set = writer.addSet("Props");
    set.addInt("hp", 7).addFloat("speed", 2.5f).addString("label", "door");
    set.addSet("tint").addFloat("c0", 1.9f).addFloat("c1", 2.9f).addFloat("c2", 3.9f);
    set.addSet("glow").addFloat("c0", 255).addFloat("c1", 128).addFloat("c2", 0).addFloat("c3", 64);
    set.addSet("hot").addFloat("c0", 300).addFloat("c1", -5).addFloat("c2", 1e20f);
    set.addSet("four").addFloat("c0", 1).addFloat("c1", 2).addFloat("c2", 3).addFloat("c3", 4);
    set.addSet("three").addFloat("x", 1).addFloat("y", 2).addFloat("z", 3);
    set.addSet("nested").addInt("depth", 3);
    std::vector<uint8_t> image = writer.build();
    std::unique_ptr<PropertyBook> book = fuzzBook(image);
    ASSERT_NE(book, nullptr);
    object->useTemplate(book->findSet("Props"));

    // The fallback of 0.5 and the starting value of -1 differ from each other and from the colours
    // stored in the sets, so a failed lookup can be told from a result never written.
    const auto colour = [&](const char* name) {
        PString key(name);
        PColor fallback(0.5f, 0.5f, 0.5f, 0.5f);
        PColor result(-1, -1, -1, -1);
        call(W::kGetColorProp, &result, &key, &fallback);
        return result.get();
    };
    // Components are stored as 0 to 255, cut to whole numbers and divided by 255: 1.9 becomes
    // 1/255, about 0.0039. A missing c3 gives alpha 1, as in "tint". In "hot", 300 and 1e20 are
    // limited to 255 and -5 to 0. "hp" is an integer and not a set, so the fallback is returned.
    const struct {
        const char* name;
        Color want;
    } colours[] = {
        {"tint", {0.00392156886f, 0.00784313772f, 0.011764707f, 1.0f}},
        {"glow", {1.0f, 0.501960814f, 0.0f, 0.250980407f}},
        {"hot", {1.0f, 0.0f, 1.0f, 1.0f}},  // clamped before the truncation
        {"four", {1.0f / 255, 2.0f / 255, 3.0f / 255, 4.0f / 255}},
        {"hp", {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const auto& c : colours) {
        const Color got = colour(c.name);
        EXPECT_FLOAT_EQ(got.r, c.want.r) << c.name;
        EXPECT_FLOAT_EQ(got.g, c.want.g) << c.name;
        EXPECT_FLOAT_EQ(got.b, c.want.b) << c.name;
        EXPECT_FLOAT_EQ(got.a, c.want.a) << c.name;
    }

    PString hp("hp"), speed("speed"), label("label"), three("three"), four("four"), depth(".nested.depth");
    PInt intFallback(-1);
    PFloat floatFallback(-1.0f);
    PPoint3 pointFallback(9, 9, 9);
    PInt gotInt(0);
    call(W::kGetIntProp, &gotInt, &hp, &intFallback);
    EXPECT_EQ(gotInt.value, 7);
    call(W::kGetIntProp, &gotInt, &depth, &intFallback);
    EXPECT_EQ(gotInt.value, 3) << "a dotted path";
    // "speed" is a float entry. It is not converted to an integer; the fallback is returned.
    call(W::kGetIntProp, &gotInt, &speed, &intFallback);
    EXPECT_EQ(gotInt.value, -1) << "another entry type";
    PFloat gotFloat(0.0f);
    call(W::kGetFloatProp, &gotFloat, &speed, &floatFallback);
    EXPECT_EQ(gotFloat.value, 2.5f);
    PString gotText("x");
    call(W::kGetStringProp, &gotText, &label);
    EXPECT_STREQ(gotText.text(), "door");
    // The string getter takes no fallback: an entry of another type empties the result, which
    // still held "door".
    call(W::kGetStringProp, &gotText, &hp);
    EXPECT_STREQ(gotText.text(), "");
    // A point is read from components named x, y and z. "four" has enough numbers but under other
    // names, so it counts as no point.
    near(point(W::kGetPoint3Prop, &three, &pointFallback), Point3(1, 2, 3));
    near(point(W::kGetPoint3Prop, &four, &pointFallback), Point3(9, 9, 9));

    // A stale value gives the defaults.
    gTypedObjectPool.free(object);
    // "three" is still in the book, but it was reached through the freed object, so even a
    // property that exists now gives the fallback.
    near(point(W::kGetPoint3Prop, &three, &pointFallback), Point3(9, 9, 9));
    call(W::kGetIntProp, &gotInt, &hp, &intFallback);
    EXPECT_EQ(gotInt.value, -1);
}

TEST_F(WorldObjectValues, FlagsCollisionsMoversAndStaleValues)
{
    // Of these bits, scripts may change the first, while 0x2 and 0x80 are left alone by the script
    // setters.
    PInt solid(0x8000);
    PInt active(0x2);
    PInt moved(0x80);
    // Measured as a difference, since the object may have been notified before this point.
    const int before = object->changes;
    call(W::kSetFlags, nullptr, &solid);
    EXPECT_EQ(object->changes, before + 1);
    call(W::kSetFlags, nullptr, &solid);
    EXPECT_EQ(object->changes, before + 1) << "the word did not change";
    const uint32_t flags = object->getFlags();
    call(W::kSetFlags, nullptr, &active);
    // Writes the word directly, past the filter that the script methods apply, so that 0x80 is set
    // when the script tries to clear it.
    object->setFlagsWord(object->getFlags() | 0x80);
    call(W::kClearFlags, nullptr, &moved);
    EXPECT_EQ(object->getFlags(), flags | 0x80) << "bits the world owns stay as they are";
    PInt gotFlags(0);
    call(W::kGetFlags, &gotFlags);
    EXPECT_EQ(uint32_t(gotFlags.value), flags | 0x80);

    // Collisions: none, made, flagged, removed; an embedded info is only detached.
    PInt collision(5);
    // Starts at 5, so the 0 shows that the getter does write a result when there is no collision
    // info.
    call(W::kGetCollisionFlags, &collision);
    EXPECT_EQ(collision.value, 0);
    object->makeCollisionInfo();
    PInt bits(0x30);
    call(W::kSetCollisionFlags, nullptr, &bits);
    call(W::kGetCollisionFlags, &collision);
    EXPECT_EQ(collision.value, 0x30);
    call(W::kDisableCollisions, nullptr);
    EXPECT_EQ(object->getCollisionInfo(), nullptr);  // deleted (LSan)
    Embedded* edge = allocate<Embedded>();
    W edgeValue;
    edgeValue.setObject(edge);
    // Called directly because the fixture's helper always goes through "value", which is bound to
    // the other object.
    pvCallMethod(&edgeValue, W::kDisableCollisions, context, nullptr, 0, nullptr);
    EXPECT_EQ(edge->getCollisionInfo(), nullptr);
    gTypedObjectPool.free(edge);  // its member info goes with it (ASan: not freed twice)

    // A mover another object holds moves over, not freed.
    Counted* other = allocate<Counted>();
    auto* mover = static_cast<WMover*>(gTypedObjectPool.allocate(&LinkedMover::sClass));
    ASSERT_NE(mover, nullptr);
    // The link has two ends, the holder's link data and the mover's object. Both are set by hand
    // here, and both must be right after the move.
    other->setLinkData(mover);
    mover->setObject(other);
    MoverInterface moverValue;
    moverValue.setObject(mover);
    call(W::kSetMover, nullptr, &moverValue);
    // Three things change together: the new holder gets the mover, the old holder lets go of it,
    // and the mover points at its new object. If the old holder kept its pointer, two objects
    // would claim one mover.
    EXPECT_EQ(object->getLinkData(), mover);
    EXPECT_EQ(other->getLinkData(), nullptr);
    EXPECT_EQ(mover->getObject().get(), object);
    MoverInterface none;
    call(W::kSetMover, nullptr, &none);
    EXPECT_EQ(object->getLinkData(), nullptr) << "no mover clears it (the old one freed)";
    // The value follows the mover's lifetime, so it turns invalid without being rebound.
    EXPECT_FALSE(moverValue.isValid());

    // Copies from a value of another class are unbound; a stale value does nothing.
    TObjectInterface data;
    // A data object that is not a world object: copying its value must leave the target unbound,
    // not bound to something of the wrong class.
    data.setObject(allocate<TDataObject>());
    W copy;
    copy.copyFrom(data);
    EXPECT_FALSE(copy.isTrue());
    copy.copyFrom(value);
    EXPECT_EQ(copy.getWorldObject(), object);
    gTypedObjectPool.free(other);
    gTypedObjectPool.free(object);
    PPoint3 where(1, 2, 3);
    call(W::kSetPositionPt, nullptr, &where);
    // On a stale value the flags getter leaves the result untouched, so 77 survives. This differs
    // from the property getters, which write their fallback.
    PInt left(77);
    call(W::kGetFlags, &left);
    EXPECT_EQ(left.value, 77);
    call(W::kClearObject, nullptr);
    EXPECT_FALSE(value.isTrue());
    EXPECT_EQ(PVariable::invokeInt(&value, PMethodIndex::kIsValid, context), 0);
}

// A parent following its own child, a grandchild or itself is refused: the parent chain
// would loop. The child's own link stays.
TEST_F(WorldObjectValues, FollowingItsOwnChildIsRefused)
{
    Counted* child = allocate<Counted>();
    Counted* grandchild = allocate<Counted>();
    ASSERT_NE(grandchild, nullptr);
    W childValue, grandchildValue;
    childValue.setObject(child);
    grandchildValue.setObject(grandchild);
    PFloat blend(0.0f);
    PString noNode("");
    // The follower is the receiver and the target the first argument, so follow(a, b) makes b the
    // parent of a.
    const auto follow = [&](W& follower, W& target) {
        PVariable* const list[] = {&target, &blend, &noNode, &noNode, nullptr};
        EXPECT_TRUE(pvCallMethod(&follower, W::kFollowObject, context, nullptr, 4, list));
    };
    // Builds a chain of three: the grandchild follows the child, which follows the object.
    follow(childValue, value);
    follow(grandchildValue, childValue);
    ASSERT_EQ(child->getParentObject(), object);
    ASSERT_EQ(grandchild->getParentObject(), child);
    EXPECT_TRUE(child->hasFlags(WOF_LINKED));
    // Kept so that the later check can tell the original link from a new one that merely has the
    // same parent.
    TScriptedObject* const childLink = child->getLinkData();
    ASSERT_NE(childLink, nullptr);
    // Loops of length two, three and one. A refusal must leave nothing half done: no parent, no
    // link data and no linked flag.
    for (W* target : {&childValue, &grandchildValue, &value}) {
        follow(value, *target);
        EXPECT_EQ(object->getParentObject(), nullptr);
        EXPECT_EQ(object->getLinkData(), nullptr);
        EXPECT_FALSE(object->hasFlags(WOF_LINKED));
    }
    // Here the follower already has a parent. The loop must be found before the old link is
    // dropped, or the refused call would leave the child unlinked.
    follow(childValue, grandchildValue);
    EXPECT_EQ(child->getParentObject(), object) << "the child still follows its parent";
    EXPECT_EQ(child->getLinkData(), childLink);

    // Unlinked, the former parent may follow it.
    EXPECT_TRUE(pvCallMethod(&childValue, W::kUnlink, context, nullptr, 0, nullptr));
    EXPECT_EQ(child->getParentObject(), nullptr);
    // Allowed now, because the chain up from the child no longer reaches the object. The
    // grandchild has followed the child all along.
    follow(value, childValue);
    EXPECT_EQ(object->getParentObject(), child);
    // The remaining links are undone before the frees, so no object is freed while another follows
    // it.
    EXPECT_TRUE(pvCallMethod(&value, W::kUnlink, context, nullptr, 0, nullptr));
    EXPECT_TRUE(pvCallMethod(&grandchildValue, W::kUnlink, context, nullptr, 0, nullptr));
    gTypedObjectPool.free(grandchild);
    gTypedObjectPool.free(object);
    gTypedObjectPool.free(child);
}

// "requestDelete" outside the world and "setMover"'s previous mover, from inside the
// object's own script (its "onMessage", the mover's "onUpdateObject"): freed when the call
// ends (ASan: nothing touched after the free).
TEST_F(WorldObjectValues, FreesAskedForInsideTheObjectsOwnScriptWaitForTheCall)
{
    auto* mover = static_cast<WMover*>(gTypedObjectPool.allocate(&LinkedMover::sClass));
    ASSERT_NE(mover, nullptr);
    object->setLinkData(mover);
    mover->setObject(object);
    MoverInterface moverValue;
    moverValue.setObject(mover);
    {
        // While this guard lives, the object counts as running its script, and a free asked for in
        // that time is only marked. It has to be a named variable: a temporary would end the call
        // at once.
        const TScriptedObject::ScriptCall inObjectScript(*object);
        {
            const TScriptedObject::ScriptCall inMoverScript(*mover);
            MoverInterface none;
            // Passing no mover would normally free the old one immediately. As the mover is inside
            // its own call, it is only marked and its value stays valid until the inner scope
            // closes.
            call(W::kSetMover, nullptr, &none);
            EXPECT_TRUE(mover->isFreePending());
            EXPECT_TRUE(moverValue.isValid());
        }
        EXPECT_FALSE(moverValue.isValid()) << "the mover went when its call ended";
        // The object's own guard is still open, so the delete waits for the outer scope,
        // independently of the mover that has already gone.
        call(W::kRequestDelete, nullptr);
        EXPECT_TRUE(object->isFreePending());
        EXPECT_TRUE(value.isValid());
    }
    // The object is freed by now, so only the value may be asked; the fixture's plain pointer must
    // not be used.
    EXPECT_FALSE(value.isValid());
}

} // namespace
} // namespace worldtest
