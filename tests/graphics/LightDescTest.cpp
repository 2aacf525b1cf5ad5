// Light descriptions: reading them from property sets, the attenuation setters, the shape
// and sphere a light reaches and its score at an object.
#include "graphics/ManagedLight.h"
#include "tests/graphics/LightTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

using lighttest::Book;
using lighttest::PropertyBookWriter;

namespace {

using Set = PropertyBookWriter::Set;

// No alpha is written, so the tests can see that a colour that was read has an alpha of 1.
void addColour(Set& s, const char* name, float r, float g, float b)
{
    s.addSet(name).addFloat("Red", r).addFloat("Green", g).addFloat("Blue", b);
}

void addXYZ(Set& s, const char* name, float x, float y, float z)
{
    s.addSet(name).addFloat("x", x).addFloat("y", y).addFloat("z", z);
}

// Every key a light can have, under the given type text.
void fullLight(Set& s, const std::string& type)
{
    if (!type.empty())
        s.addString("type", type);
    s.addFloat("Theta", 0.4f).addFloat("Phi", 0.6f);
    Set& a = s.addSet("Attenuation");
    a.addFloat("c", 0.9f).addFloat("l", -0.05f).addFloat("q", 0.25f).addFloat("extra", 7.0f);
    // The attenuation entries count by position and not by name, as the entries a and b of a later
    // test show. The written order must therefore stay: sorted by name, extra would come between c
    // and l and end up in A1.
    a.keepOrder = true;
    addColour(s, "Diffuse", 0.5f, 0.25f, 0.125f);
    addXYZ(s, "Position", 1.0f, 2.0f, 3.0f);
    // The length is 5, so a normalised direction reads 0, 0.6, 0.8.
    addXYZ(s, "Direction", 0.0f, 3.0f, 4.0f);
}

// Every set holds every key, so a value left at its default shows that the type ignores the key,
// not that the key was absent.
TEST(LightDescTest, ReadTakesWhatEachTypeUses)
{
    struct Case {
        const char* type;
        int32_t kind;
        // Which groups of keys the type takes; for the others the checks expect the defaults, such
        // as 1, 0, 0 for A0 to A2.
        bool position, direction, attenuation, angles;
    } cases[] = {
        {"Directional", LightDesc::kDirectional, false, true, false, false},
        {"point", LightDesc::kPoint, true, false, true, false},
        {"", LightDesc::kPoint, true, false, true, false},  // no type: point
        {"spot", LightDesc::kSpot, true, true, true, true},
        {"SPOT", LightDesc::kSpot, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Book book([&](PropertyBookWriter& w) { fullLight(w.addSet("L"), c.type); });
        LightDesc d;
        ASSERT_TRUE(d.read(*book.set("L")));
        EXPECT_EQ(d.type, c.kind);
        EXPECT_FLOAT_EQ(d.diffuse.r, 0.5f);
        EXPECT_FLOAT_EQ(d.diffuse.g, 0.25f);
        EXPECT_FLOAT_EQ(d.diffuse.b, 0.125f);
        EXPECT_EQ(d.diffuse.a, 1.0f);
        EXPECT_EQ(d.position.z, c.position ? 3.0f : 0.0f);
        EXPECT_EQ(d.position.x, c.position ? 1.0f : 0.0f);
        EXPECT_NEAR(d.direction.y, c.direction ? 0.6f : 0.0f, 1e-6f);  // normalised
        EXPECT_NEAR(d.direction.z, c.direction ? 0.8f : 0.0f, 1e-6f);
        EXPECT_EQ(d.A0, c.attenuation ? 0.9f : 1.0f);
        EXPECT_EQ(d.A1, c.attenuation ? -0.05f : 0.0f);
        EXPECT_EQ(d.A2, c.attenuation ? 0.25f : 0.0f);
        EXPECT_EQ(d.A3, 0.0f);  // only the first three entries
        EXPECT_EQ(d.Theta, c.angles ? 0.4f : 0.0f);
        EXPECT_EQ(d.Phi, c.angles ? 0.6f : 0.0f);
    }
}

TEST(LightDescTest, AnUnknownTypeFailsAndLeavesTheDescription)
{
    // Letter case does not matter but the whole word does: "Spotlight" only starts with a valid
    // name and "Dir" is only the start of one.
    for (const char* type : {"laser", "Spotlight", "Dir"}) {
        Book book([&](PropertyBookWriter& w) { fullLight(w.addSet("L"), type); });
        // Starts from values that differ from both the defaults and the set, so either a reset or
        // a partial read would show.
        LightDesc d = lighttest::pointLight(Point3(9, 9, 9), 0.3f);
        EXPECT_FALSE(d.read(*book.set("L"))) << type;
        EXPECT_EQ(d.position.x, 9.0f);
        EXPECT_EQ(d.diffuse.r, 0.3f);
    }
}

TEST(LightDescTest, MissingKeysAndEntriesOfOtherKindsKeepTheDefaults)
{
    Book book([](PropertyBookWriter& w) {
        w.addSet("Empty").addString("type", "Spot");
        Set& odd = w.addSet("Odd");
        odd.addInt("type", 3);                       // not a string: point
        odd.addInt("Theta", 2);
        odd.addFloat("Diffuse", 1.0f);               // not a set
        // An integer is not converted to a float, so x stays 0 while y, next to it, is read.
        odd.addSet("Position").addInt("x", 5).addFloat("y", 2.0f);
        // An entry of another kind still uses up its place: the string leaves A0 at 1, and b goes
        // to A1 rather than moving up.
        odd.addSet("Attenuation").addString("a", "x").addFloat("b", -0.5f);
        // Refers to the Attenuation set added just above, so nothing may be added to odd between
        // the two lines.
        odd.entries.back().set->keepOrder = true;
    });
    LightDesc d;
    ASSERT_TRUE(d.read(*book.set("Empty")));
    EXPECT_EQ(d.type, LightDesc::kSpot);
    EXPECT_EQ(d.diffuse.a, 1.0f);
    EXPECT_EQ(d.diffuse.r, 0.0f);
    EXPECT_EQ(d.A0, 1.0f);
    // No direction: the fallback axis, never NaN.
    EXPECT_EQ(d.direction.x, 0.0f);
    EXPECT_EQ(d.direction.y, 0.0f);
    EXPECT_EQ(d.direction.z, -1.0f);

    // The same object is read again on purpose. It was a spot before, so ending up as a point
    // shows that read starts from the defaults and keeps nothing of the previous light.
    ASSERT_TRUE(d.read(*book.set("Odd")));
    EXPECT_EQ(d.type, LightDesc::kPoint);
    EXPECT_EQ(d.diffuse.r, 0.0f);
    EXPECT_EQ(d.position.x, 0.0f);
    EXPECT_EQ(d.position.y, 2.0f);
    EXPECT_EQ(d.A0, 1.0f);
    EXPECT_EQ(d.A1, -0.5f);
}

TEST(LightDescTest, KeysComeThroughTheTemplate)
{
    Book book([](PropertyBookWriter& w) {
        Set& base = w.addSet("BaseLamp");
        base.addString("type", "Spot");
        base.addFloat("Theta", 0.7f);
        addColour(base, "Diffuse", 1.0f, 0.0f, 0.0f);
        // The lamp itself has only a position; its type, angle and colour have to be found through
        // the set that TemplateName names.
        Set& lamp = w.addSet("Lamp");
        lamp.addString("TemplateName", "BaseLamp");
        addXYZ(lamp, "Position", 4.0f, 0.0f, 0.0f);
    });
    LightDesc d;
    ASSERT_TRUE(d.read(*book.set("Lamp")));
    EXPECT_EQ(d.type, LightDesc::kSpot);
    EXPECT_EQ(d.Theta, 0.7f);
    EXPECT_EQ(d.diffuse.r, 1.0f);
    EXPECT_EQ(d.position.x, 4.0f);
}

TEST(LightDescTest, DirectionsAreUnitOrTheFallbackAxis)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Point3 in, out;
    } cases[] = {
        {Point3(0, 0, 5), Point3(0, 0, 1)},
        {Point3(3, -4, 0), Point3(0.6f, -0.8f, 0)},
        {Point3(0, 0, 0), Point3(0, 0, -1)},
        {Point3(nan, 1, 0), Point3(0, 0, -1)},
        {Point3(inf, 0, 0), Point3(0, 0, -1)},
        {Point3(1e30f, 1e30f, 0), Point3(0, 0, -1)},  // its square is not finite
    };
    for (const Case& c : cases) {
        LightDesc d;
        d.setDirection(c.in);
        // EXPECT_NEAR fails when the value is NaN, so the rows with NaN and infinity also prove
        // that none gets into the direction.
        EXPECT_NEAR(d.direction.x, c.out.x, 1e-6f);
        EXPECT_NEAR(d.direction.y, c.out.y, 1e-6f);
        EXPECT_NEAR(d.direction.z, c.out.z, 1e-6f);
    }
}

// In mode 0 a falloff from start to end gives A1 = -1 / (end - start) and A0 = end / (end -
// start): 2 to 12 gives -0.1 and 1.2, which is 1 at distance 2 and 0 at 12. A span of 0 or less is
// taken as 0.001, so 5 to 5 gives -1000 and 1 + 5 x 1000 = 5001. Mode 1 keeps a constant 1, and
// other modes give 0.
TEST(LightDescTest, AttenuationSetters)
{
    struct Case {
        const char* what;
        bool linear;
        // Range and factor for setAttenuation, start and end for setLinearFalloff.
        float a, b;
        int mode;
        float A0, A1;
    } cases[] = {
        {"range 10, factor 0", false, 10.0f, 0.0f, 0, 1.2f, -0.12f},
        {"range 10, factor 1: ends at 6 x 10", false, 10.0f, 1.0f, 0, 1.2f, -0.02f},
        {"no fading", false, 10.0f, 0.5f, 1, 1.0f, 0.0f},
        {"range below 0.001", false, 0.0005f, 0.0f, 0, 0.0f, -1.0f},
        {"range below 0.001, mode 1", false, 0.0f, 0.0f, 1, 1.0f, 0.0f},
        {"other mode", false, 10.0f, 0.0f, 2, 0.0f, 0.0f},
        {"falloff 2 to 12", true, 2.0f, 12.0f, 0, 1.2f, -0.1f},
        {"falloff, no fading", true, 2.0f, 12.0f, 1, 1.0f, 0.0f},
        {"falloff, other mode", true, 2.0f, 12.0f, 3, 0.0f, 0.0f},
        {"falloff of no span", true, 5.0f, 5.0f, 0, 5001.0f, -1000.0f},
        {"falloff backwards", true, 5.0f, 1.0f, 0, 5001.0f, -1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LightDesc d;
        // Set to non-zero values beforehand, so the checks for 0 show that both setters clear the
        // higher terms.
        d.A2 = 3.0f;
        d.A3 = 4.0f;
        if (c.linear)
            d.setLinearFalloff(c.a, c.b, c.mode);
        else
            d.setAttenuation(c.a, c.b, c.mode);
        // The tolerance grows with the expected value, as the results range from 0 to 5001.
        EXPECT_NEAR(d.A0, c.A0, std::fabs(c.A0) * 1e-5f + 1e-6f);
        EXPECT_NEAR(d.A1, c.A1, std::fabs(c.A1) * 1e-5f + 1e-6f);
        EXPECT_EQ(d.A2, 0.0f);
        EXPECT_EQ(d.A3, 0.0f);
    }
}

TEST(LightDescTest, AttenuationOfRangeTenFadesToTheRange)
{
    LightDesc d = LightDesc::defaults(LightDesc::kPoint);
    d.diffuse = Color(1, 1, 1, 1);
    d.setAttenuation(10.0f, 0.0f, 0);
    // With A0 = 1.2 and A1 = -0.12, distance 5 gives 1.2 - 0.6 = 0.6, and the fading reaches 0 at
    // 1.2 / 0.12 = 10.
    EXPECT_NEAR(d.brightnessAt(Point3(5, 0, 0), 0.0f), 0.6f, 1e-5f);
    EXPECT_NEAR(d.range(), 10.0f, 1e-4f);
    // The sum here is 1.08 and at distance 11 it is -0.12, so the fading has to be limited to 0 to
    // 1 at both ends.
    EXPECT_EQ(d.brightnessAt(Point3(1, 0, 0), 0.0f), 1.0f);  // full near the light
    EXPECT_EQ(d.brightnessAt(Point3(11, 0, 0), 0.0f), 0.0f);
    // Distance counts beyond the object's radius, never below 0.
    EXPECT_NEAR(d.brightnessAt(Point3(8, 0, 0), 3.0f), 0.6f, 1e-5f);
    // The object's radius reaches past the light: 1 - 50 is negative and counts as distance 0.
    EXPECT_EQ(d.brightnessAt(Point3(1, 0, 0), 50.0f), 1.0f);
}

TEST(LightDescTest, ScoreIsTheFadingTimesTheLargestColourComponent)
{
    LightDesc d = LightDesc::defaults(LightDesc::kPoint);
    d.diffuse = Color(0.2f, 0.7f, 0.4f, 9.0f);  // alpha is no part of it
    d.setLinearFalloff(0.0f, 10.0f, 0);
    // Halfway along the falloff the fading is 0.5, and 0.5 x 0.7 = 0.35. Had alpha counted, its 9
    // would have been the largest component.
    EXPECT_NEAR(d.brightnessAt(Point3(0, 5, 0), 0.0f), 0.35f, 1e-6f);
    d.type = LightDesc::kDirectional;  // no fading at any distance
    EXPECT_NEAR(d.brightnessAt(Point3(0, 500, 0), 0.0f), 0.7f, 1e-6f);
}

TEST(LightDescTest, TheRangeFadesOnlyFromTheSlopeThreshold)
{
    struct Case {
        // Given as bits because the cases around the threshold are neighbouring floats, too close
        // together to tell apart safely in short decimals.
        uint32_t a1Bits;
        bool fades;
    } cases[] = {
        {0xB58637BEu, true},   // -1.0000001e-6: the threshold itself
        {0xB58637BFu, true},   // steeper
        {0xB58637BDu, false},  // -1e-6, just above it
        {0x00000000u, false},
        {0x3F800000u, false},  // rising
    };
    for (const Case& c : cases) {
        LightDesc d = LightDesc::defaults(LightDesc::kPoint);
        d.A1 = std::bit_cast<float>(c.a1Bits);
        // The range is where A0 + A1 x d reaches 0, and A0 is 1 by default, which leaves -1 / A1.
        // A flatter or rising slope gives the fixed default range instead, avoiding a huge or
        // negative quotient.
        if (c.fades)
            EXPECT_FLOAT_EQ(d.range(), -1.0f / d.A1) << std::hex << c.a1Bits;
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(d.range()), 0x5F7FFFFFu) << std::hex << c.a1Bits;
    }
}

TEST(LightDescTest, BoundsByType)
{
    LightDesc point = lighttest::pointLight(Point3(1, 2, 3), 1.0f, 10.0f);
    Primitive p;
    BoundSphere s;
    point.buildBounds(p, s);
    EXPECT_EQ(p.type, PrimitiveType::Sphere);
    EXPECT_NEAR(p.size1, 10.0f, 1e-4f);
    EXPECT_EQ(s.getCentre().x, 1.0f);
    EXPECT_EQ(s.getCentre().z, 3.0f);
    EXPECT_NEAR(s.radius, 10.0f, 1e-4f);

    // A point light that never fades reaches everywhere, at full score.
    LightDesc far = lighttest::pointLight(Point3(0, 0, 0), 0.8f);
    // The primitive and the sphere are reused from the light before, so buildBounds has to
    // overwrite what they held.
    far.buildBounds(p, s);
    EXPECT_EQ(p.size1, lightDefaultRange);
    EXPECT_TRUE(p.intersectsSphere(Point3(1e15f, -1e15f, 3e14f), 0.0f));
    EXPECT_EQ(far.brightnessAt(Point3(1e15f, 0, 0), 0.0f), 0.8f);

    LightDesc none = LightDesc::defaults(LightDesc::kNone);
    // A light of no kind must also clear the earlier shape: no type, an empty sphere and an
    // identity transform.
    none.buildBounds(p, s);
    EXPECT_EQ(p.type, PrimitiveType::None);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(p.transform.isIdentity());
}

TEST(LightDescTest, WideSpotsGetABoxNarrowOnesACone)
{
    // The light is at z = 10 shining down with a range of 10, so its reach ends at z = 0.
    LightDesc spot = LightDesc::defaults(LightDesc::kSpot);
    spot.position = Point3(0, 0, 10);
    spot.setDirection(Point3(0, 0, -1));
    spot.setLinearFalloff(0.0f, 10.0f, 0);
    Primitive p;
    BoundSphere s;

    spot.Theta = 0.5f;
    spot.buildBounds(p, s);
    EXPECT_EQ(p.type, PrimitiveType::Cone);
    EXPECT_NEAR(p.size1, 5.463f, 1e-3f);  // 10 tan 0.5
    EXPECT_NEAR(p.size2, 10.0f, 1e-4f);
    EXPECT_EQ(p.transform.row[3].z, 10.0f);  // apex at the light
    EXPECT_TRUE(p.intersectsSphere(Point3(0, 0, 1), 0.5f));
    // At depth 9.5 the cone's radius is 9.5 x 0.5463, about 5.19, so x = 5 is inside. At depth 5
    // it is about 2.73, far short of the 8 tested below.
    EXPECT_TRUE(p.intersectsSphere(Point3(5.0f, 0, 0.5f), 0.1f));
    EXPECT_FALSE(p.intersectsSphere(Point3(0, 0, 12), 0.5f));   // behind
    EXPECT_FALSE(p.intersectsSphere(Point3(8.0f, 0, 5), 0.5f)); // outside the cone

    // At 1.5 radians the tangent is about 14, so a cone 10 long would be about 141 wide at its
    // end; the box stays within the range instead.
    spot.Theta = 1.5f;
    spot.buildBounds(p, s);
    EXPECT_EQ(p.type, PrimitiveType::Box);
    // The sizes are full extents: twice the range across and once along the axis. Centred at z =
    // 5, the box covers x and y from -10 to 10 and z from 0 to 10.
    EXPECT_NEAR(p.size1, 20.0f, 1e-4f);
    EXPECT_NEAR(p.size2, 20.0f, 1e-4f);
    EXPECT_NEAR(p.size3, 10.0f, 1e-4f);
    EXPECT_NEAR(p.transform.row[3].z, 5.0f, 1e-4f);  // half the range along the axis
    EXPECT_TRUE(p.intersectsSphere(Point3(9, 9, 1), 0.1f));
    EXPECT_FALSE(p.intersectsSphere(Point3(0, 0, 11), 0.5f));

    // The threshold angle itself still makes a cone; the axes are orthonormal for an axis
    // along x too.
    spot.Theta = 1.4922565f;
    // The side axes have to be built from the direction alone, and a fixed helper axis parallel to
    // it would give a zero vector. Directions along a coordinate axis are where that would show.
    spot.setDirection(Point3(1, 0, 0));
    spot.buildBounds(p, s);
    EXPECT_EQ(p.type, PrimitiveType::Cone);
    // Taking each row with the next, wrapping at 3, covers all three pairs.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p.transform.row[i].length(), 1.0f, 1e-5f);
        EXPECT_NEAR(dotVectors(p.transform.row[i], p.transform.row[(i + 1) % 3]), 0.0f, 1e-5f);
    }
    // Row 2 of the transform is the light's direction.
    EXPECT_EQ(p.transform.row[2].x, 1.0f);
}

} // namespace
