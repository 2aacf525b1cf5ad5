// Triggers and colliders through their script types: the trigger's flag tests, its box
// and the points inside it, occupants by index; the collider's box, sphere, kept and
// removed shapes.
#include "World/WTriggerInterface.h"

#include "World/WCollider.h"
#include "World/WColliderInterface.h"
#include "World/WCollisionInfo.h"
#include "World/WTrigger.h"
#include "World/WorldObjectInterface.h"
#include "tests/World/PlacedTypesWorld.h"

#include <limits>

namespace worldtest {
namespace {

using T = WTriggerInterface;
using C = WColliderInterface;

// Each test makes a native object, binds a script value to it and calls the script methods through
// calls, then checks the answer or the object itself. The -7 handed to intResult stands for no
// answer: it comes back when the script value has no live object, so it cannot be mistaken for a
// real 0 or 1. Triggers are asked about flags, points and occupants; the collider is checked
// through the WCollisionInfo it holds.
class TriggerTypes : public PlacedTypesTest {};

TEST_F(TriggerTypes, FlagTestsOfNoBitsAnswerAllSetButNoneSet)
{
    auto* trigger = make<WTrigger>();
    ASSERT_NE(trigger, nullptr);
    Bound<T> value(trigger);
    // A mask of 0 has no bit that could be missing, so the all-set test holds, and no bit that
    // could be found, so the other one fails.
    EXPECT_EQ(calls.intResult(value, T::kCheckAllTriggerFlags, -7, PInt(0)), 1);
    EXPECT_EQ(calls.intResult(value, T::kCheckTriggerFlags, -7, PInt(0)), 0);
    // Setting 0x6 and clearing 0x2 leaves 0x4. The mask 0x5 shares 0x4 with it but lacks 0x1, so
    // one test answers 1 and the other 0.
    calls.call(value, T::kSetTriggerFlags, PInt(0x6));
    calls.call(value, T::kClearTriggerFlags, PInt(0x2));
    EXPECT_EQ(trigger->getTriggerFlags(), 0x4u);
    EXPECT_EQ(calls.intResult(value, T::kCheckTriggerFlags, -7, PInt(0x5)), 1);
    EXPECT_EQ(calls.intResult(value, T::kCheckAllTriggerFlags, -7, PInt(0x5)), 0);
    EXPECT_EQ(calls.intResult(value, T::kGetInsideCount, -7), 0);
}

TEST_F(TriggerTypes, ABoxCentredInXAndYRisingFromZ0)
{
    auto* trigger = make<WTrigger>();
    ASSERT_NE(trigger, nullptr);
    Bound<T> value(trigger);
    // The box spans -1 to 1 in x and y and 0 to 2 in z. The point at z 1.5 tells this from a box
    // centred in z, which would end at 1.
    calls.call(value, T::kSetPrimitive, PInt(WTrigger::kBox), PPoint3(2, 2, 2));
    EXPECT_EQ(calls.intResult(value, T::kTestInside, -7, PPoint3(0.5f, 0.5f, 1.5f)), 1);
    EXPECT_EQ(calls.intResult(value, T::kTestInside, -7, PPoint3(0, 0, 2.5f)), 0);
    const Point3 size = calls.pointResult(value, T::kGetDimensions, Point3(9, 9, 9));
    EXPECT_EQ(size.x, 2.0f);
    EXPECT_EQ(size.y, 2.0f);
    EXPECT_EQ(size.z, 2.0f);
}

TEST_F(TriggerTypes, AnOccupantOutsideTheRangeUnbindsTheResult)
{
    auto* trigger = make<WTrigger>();
    auto* other = make<WTrigger>();
    ASSERT_TRUE(trigger && other);
    Bound<T> value(trigger);
    // The trigger has not been stepped and holds nobody, so even index 0 is out of range.
    for (const int32_t index : {-1, 0, 5, std::numeric_limits<int32_t>::max()}) {
        // Bound to another object beforehand, so that an invalid result proves the call cleared
        // it.
        Bound<WorldObjectInterface> result(other);
        calls.run(value, T::kGetInsideObject, result, PInt(index));
        EXPECT_FALSE(result.isValid()) << index;
    }
    // An unbound or stale trigger value leaves the result.
    Stale<T, WTrigger> gone;
    for (T* v : {static_cast<T*>(&gone)}) {
        Bound<WorldObjectInterface> result(other);
        calls.run(*v, T::kGetInsideObject, result, PInt(0));
        EXPECT_EQ(result.getObject(), other);
        EXPECT_EQ(calls.intResult(*v, T::kCheckAllTriggerFlags, -7, PInt(0)), -7);
    }
    T unbound;
    EXPECT_EQ(calls.intResult(unbound, T::kGetInsideCount, -7), -7);
}

TEST_F(TriggerTypes, TheColliderTakesABoxOrASphereKeepsOtherKindsAndDropsKind0)
{
    auto* collider = make<WCollider>();
    ASSERT_NE(collider, nullptr);
    Bound<C> value(collider);
    // The size (2, 4, 3) gives the corners (-1, -2, 0) and (1, 2, 3), checked below as centre
    // minus and plus half extents.
    calls.call(value, C::kSetPrimitive, PInt(1), PPoint3(2, 4, 3));
    const WCollisionInfo* info = collider->getCollisionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(collider->hasFlags(WOF_SOLID));
    EXPECT_EQ(info->getKind(), WCollisionInfo::kBox);
    const Point3& centre = info->getLocalCentre();
    const Point3& half = info->getHalfExtents();
    EXPECT_FLOAT_EQ(centre.x - half.x, -1.0f);
    EXPECT_FLOAT_EQ(centre.y - half.y, -2.0f);
    EXPECT_FLOAT_EQ(centre.z - half.z, 0.0f);
    EXPECT_FLOAT_EQ(centre.x + half.x, 1.0f);
    EXPECT_FLOAT_EQ(centre.y + half.y, 2.0f);
    EXPECT_FLOAT_EQ(centre.z + half.z, 3.0f);

    // A sphere takes its radius from x alone; the 9s would show up in the radius if y or z
    // counted.
    calls.call(value, C::kSetPrimitive, PInt(3), PPoint3(0.5f, 9, 9));
    info = collider->getCollisionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getKind(), WCollisionInfo::kSphere);
    EXPECT_FLOAT_EQ(info->getBoundingRadius(), 0.5f);

    // Kind 2 must leave both the shape object and its radius of 0.5 alone, so the 7s may not
    // appear.
    calls.call(value, C::kSetPrimitive, PInt(2), PPoint3(7, 7, 7));
    ASSERT_EQ(collider->getCollisionInfo(), info);
    EXPECT_EQ(info->getKind(), WCollisionInfo::kSphere);
    EXPECT_FLOAT_EQ(info->getBoundingRadius(), 0.5f);

    // Kind 0 makes the collider let go of its shape, so info is not read from here on.
    calls.call(value, C::kSetPrimitive, PInt(0), PPoint3(7, 7, 7));
    EXPECT_EQ(collider->getCollisionInfo(), nullptr);

    // A collider value copied from a trigger is unbound.
    auto* trigger = make<WTrigger>();
    C fromTrigger;
    fromTrigger.copyFrom(Bound<T>(trigger));
    EXPECT_FALSE(fromTrigger.isValid());
}

} // namespace
} // namespace worldtest
