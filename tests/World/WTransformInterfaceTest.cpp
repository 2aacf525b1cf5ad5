// Transforms and sound elements through their script types, below "NamedObject": the
// transform's rows and Euler angles, its second binding slot; the sound element's flags,
// position (only finite points) and fade time.
#include "World/WTransformInterface.h"

#include "World/WSoundElement.h"
#include "World/WSoundElementInterface.h"
#include "World/WTransform.h"
#include "World/WTrigger.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldObject.h"
#include "parser/PXForm3.h"
#include "tests/World/PlacedTypesWorld.h"

#include <limits>

namespace worldtest {
namespace {

using X = WTransformInterface;
using S = WSoundElementInterface;

// Drives the two script types by calling their functions by number and checks the pool object
// bound to each. What goes in through the script binding is read back through the script or
// straight from the C++ object. Both tests allocate the object, bind it, then set and read, and
// free it at the end; the transform's test makes one more call after the free, to see what a dead
// binding does.
class NamedTypes : public PlacedTypesTest {};

TEST_F(NamedTypes, ATransformsRowsAndItsFacingAsAWorldObjectGivesIt)
{
    auto* transform = static_cast<WTransform*>(gTypedObjectPool.allocate(&WTransform::sClass));
    ASSERT_NE(transform, nullptr);
    X value;
    value.bindTransform(transform);
    EXPECT_EQ(value.getTransformObject(), transform);
    XForm3 m;
    m.setIdentity();
    m.setYawPitchRoll(0.3f, 0.2f, 0.1f);
    m.row[3] = Point3(4, 5, 6);
    PXForm3 matrix;
    matrix.set(m);
    calls.call(value, X::kSetXForm, matrix);
    const Point3 facing = calls.pointResult(value, X::kGetFacing, Point3());
    // The angles come back in another order than they were set: pitch 0.2 in x, roll 0.1 in y and
    // yaw 0.3 in z.
    EXPECT_FLOAT_EQ(facing.x, 0.2f);
    EXPECT_FLOAT_EQ(facing.y, 0.099999994f);
    EXPECT_FLOAT_EQ(facing.z, 0.299999923f);
    const Point3 position = calls.pointResult(value, X::kGetPosition, Point3());
    EXPECT_EQ(position.y, 5.0f);
    const Point3 y = calls.pointResult(value, X::kGetFacingVector, Point3());
    EXPECT_EQ(y.x, m.row[1].x);
    EXPECT_EQ(y.z, m.row[1].z);
    // Another class's object leaves a copy unbound.
    auto* object = make<WTrigger>();
    X other;
    other.copyFrom(Bound<WorldObjectInterface>(object));
    EXPECT_FALSE(other.isValid());
    gTypedObjectPool.free(transform);
    // The third argument stays the result when the call writes nothing, so x is 1 here and not the
    // 4 that was stored.
    EXPECT_EQ(calls.pointResult(value, X::kGetPosition, Point3(1, 2, 3)).x, 1.0f) << "stale: left";
}

TEST_F(NamedTypes, SoundElementSettersAndAPositionThatIsNotFinite)
{
    auto* sound = static_cast<WSoundElement*>(gTypedObjectPool.allocate(&WSoundElement::sClass));
    ASSERT_NE(sound, nullptr);
    Bound<S> value(sound);
    calls.call(value, S::kSetSoundFlags, PInt(0x13));
    calls.call(value, S::kSetSoundFadeTime, PFloat(2.5f));
    calls.call(value, S::kSetSoundPosition, PPoint3(1, 2, 3));
    // One bad coordinate must refuse the whole point: z stays 3 below, though this call passes a
    // finite 0 for it.
    calls.call(value, S::kSetSoundPosition, PPoint3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    EXPECT_EQ(sound->getSoundFlags(), 0x13);
    EXPECT_EQ(sound->getSoundFadeTime(), 2.5f);
    EXPECT_EQ(sound->getSoundPosition().x, 1.0f);
    EXPECT_EQ(sound->getSoundPosition().z, 3.0f);
    gTypedObjectPool.free(sound);
}

} // namespace
} // namespace worldtest
