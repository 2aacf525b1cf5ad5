// "Point3", "Point2", "Color" and "XForm3": methods called through the call block as scripts
// call them, operators, compare, blend, conversions and property entries.

#include "Framework/FastMath.h"
#include "parser/PBaseTypes.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PPoint2.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PXForm3.h"
#include "parser/PVMFramePool.h"
#include "ModuleTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace valuetest;
using namespace POperator;

namespace {

// Absolute tolerance for coordinates and channels that pass through rounding arithmetic. Results
// that floats hold exactly are compared with EXPECT_EQ instead, and the table estimate and the
// half turn about a long axis pass wider tolerances.
constexpr float kEps = 1e-5f;

// The coordinates are value objects, hence the .value. A NaN coordinate fails here too, because
// EXPECT_NEAR needs the difference to be within the tolerance.
void expectPoint(const PPoint3& p, float x, float y, float z, float eps = kEps)
{
    EXPECT_NEAR(p.x.value, x, eps);
    EXPECT_NEAR(p.y.value, y, eps);
    EXPECT_NEAR(p.z.value, z, eps);
}

// Channels are bare floats, unlike point coordinates, and are given as red, green, blue, alpha
// even where a test deals with a packed word that has alpha on top.
void expectColor(const PColor& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.red, r, kEps);
    EXPECT_NEAR(c.green, g, kEps);
    EXPECT_NEAR(c.blue, b, kEps);
    EXPECT_NEAR(c.alpha, a, kEps);
}

// Copies the matrix out, so the caller can compare it with memcmp after the transform has changed
// or gone.
XForm3 matrixOf(const PXForm3& value)
{
    XForm3 m;
    value.get(m);
    return m;
}

// A matrix with every one of its sixteen floats set: row r, column c holds 10r + c + 1.
XForm3 numberedMatrix()
{
    // The values run 1 to 4, 11 to 14, 21 to 24 and 31 to 34. No two are equal, so a float that is
    // swapped or left out in a copy shows up in a byte comparison.
    XForm3 m;
    for (int r = 0; r < 4; ++r) {
        m.row[r].set(10.0f * r + 1, 10.0f * r + 2, 10.0f * r + 3);
        // set() receives three coordinates, so the fourth column has to be written on its own; row
        // 3 gets 34 here.
        m.row[r].w = 10.0f * r + 4;
    }
    return m;
}

// Converts to a string and returns the text. The destination starts as "untouched", which tells a
// conversion that succeeds without writing, as XForm3's does, from one that writes an empty
// string.
std::string converted(PVariable& value)
{
    PString text("untouched");
    EXPECT_TRUE(value.convertInto(text));
    return text.text();
}

// Fixture for method calls. The wrappers choose the result object and leave the call itself, with
// its check of the result slot, to Calls::run. Googletest builds a new fixture for each test, so
// stack contents do not carry over.
class VectorTypes : public ::testing::Test {
protected:
    float callFloat(PVariable& object, int method, std::initializer_list<PVariable*> arguments)
    {
        // Seeded with -1 so that a call which leaves its result alone is recognisable; the
        // wrong-type test relies on getting exactly this value back.
        PFloat result(-1.0f);
        calls.run(object, method, &result, arguments);
        return result.value;
    }
    int32_t callInt(PVariable& object, int method, std::initializer_list<PVariable*> arguments)
    {
        // An untouched result would read as 0xFFFFFFFF once cast to unsigned, which none of the
        // packed colours expected from toInt equals.
        PInt result(-1);
        calls.run(object, method, &result, arguments);
        return result.value;
    }
    // The result stays null for methods that change the object itself, such as scale, set and
    // normalize. It comes last so that those calls can leave it out.
    void call(PVariable& object, int method, std::initializer_list<PVariable*> arguments, PVariable* result = nullptr)
    {
        calls.run(object, method, result, arguments);
    }

    // Holds the stack shared by the calls of one test. run() pops back to index 0 after each call,
    // so the calls of a test do not pile up.
    Calls calls;
};

} // namespace

// ---------------------------------------------------------------------------------------
// The types

TEST(VectorTypeObjects, NamesSizesFlagsAndNewValues)
{
    const struct {
        ParserType* type;
        const char* name;
        int compiledSize;
        bool scalar;
    } types[] = {
        {&gTypePPoint3, "Point3", 28, false},
        {&gTypePPoint2, "Point2", 20, false},
        {&gTypePColor, "Color", 20, true},
        {&gTypePXForm3, "XForm3", 8, false},
    };
    for (const auto& t : types) {
        EXPECT_STREQ(t.type->getName(), t.name);
        EXPECT_EQ(t.type->getCompiledSize(), t.compiledSize) << t.name;
        EXPECT_EQ(t.type->isNamedOrScalarType(), t.scalar) << t.name;
        EXPECT_EQ(t.type->getBaseType(), &gTypePVariable) << t.name;
        // Lookup by name must lead to the same type object, not just to one with an equal name.
        EXPECT_EQ(pvFindBaseType(t.name), t.type);
        // Built in raw memory as frames and constants are; the value is of its own type.
        std::vector<std::byte> memory(static_cast<size_t>(t.type->getInstanceSize()));
        // Construction is in place, in a buffer of exactly getInstanceSize() bytes, so a size
        // reported too small would make the constructor write past the end.
        PVariable* value = t.type->construct(memory.data());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getScriptType(), t.type);
        // A new value is false whatever it contains: Color is false here although its four
        // channels are 1.
        EXPECT_FALSE(value->isTrue()) << t.name;
        if (t.type == &gTypePColor)
            expectColor(*static_cast<PColor*>(value), 1, 1, 1, 1);
        // The buffer belongs to the vector, so the value is ended by a direct destructor call
        // rather than delete. Without it the matrix owned by a transform would leak.
        value->~PVariable();
        // Null memory must give null back instead of a value built at address zero.
        EXPECT_EQ(t.type->construct(nullptr), nullptr);
    }

    expectColor(PColor(), 1, 1, 1, 1);
    expectPoint(PPoint3(), 0, 0, 0);
    EXPECT_EQ(PPoint2().x.value, 0.0f);
    EXPECT_EQ(PPoint2().y.value, 0.0f);

    // A new transform: unit axes, zero translation, fourth column (0, 0, 0, 1).
    XForm3 identity;
    identity.setIdentity();
    // The corner of the fourth column is written explicitly, since the comparison below covers the
    // full matrix and not just the axes and the translation.
    identity.row[3].w = 1.0f;
    const XForm3 made = matrixOf(PXForm3());
    // A byte comparison is stricter than a numeric one: a -0.0 in place of 0.0 would fail.
    EXPECT_EQ(std::memcmp(&made, &identity, sizeof identity), 0);
}

TEST(VectorTypeObjects, MethodIndicesAreThoseCompiledModulesUse)
{
    // Pins each method name to its number. Inserting a name in the middle of a table would shift
    // the numbers after it, so a call by index would reach a different method.
    const struct {
        ParserType* type;
        // The position in the list is the expected index. The same name can have different numbers
        // in different types: "length" is 3 for Point3 but 2 for Point2, which has no "z".
        std::vector<const char*> names;  // in index order from 0
    } tables[] = {
        {&gTypePPoint3,
         {"x", "y", "z", "length", "scale", "getScaledBy", "distFrom", "distFrom2", "normalize", "fastNormalize",
          "length2", "set", "dotVectors", "crossVectors", "interpolate", "rotate", "negate"}},
        {&gTypePPoint2,
         {"x", "y", "length", "scale", "getScaledBy", "distFrom", "distFrom2", "normalize", "length2", "set",
          "dotVectors", "crossVectors", "interpolate"}},
        {&gTypePColor,
         {"set", "interpolate", "getRed", "getGreen", "getBlue", "getAlpha", "setRed", "setGreen", "setBlue",
          "setAlpha", "set255", "scale", "toInt", "setFromInt"}},
    };
    for (const auto& table : tables) {
        for (size_t i = 0; i < table.names.size(); ++i) {
            const PMethodDescriptor* d = table.type->findMethod(table.names[i]);
            ASSERT_NE(d, nullptr) << table.type->getName() << "." << table.names[i];
            EXPECT_EQ(d->index, static_cast<int>(i)) << table.type->getName() << "." << table.names[i];
            // Looking up by index must return the very descriptor that the name gave, so both ways
            // into the table agree.
            EXPECT_EQ(table.type->findMethodByIndex(static_cast<int>(i)), d);
        }
        // Value types offer no member-access protocol.
        EXPECT_EQ(table.type->findMethod("bindVar"), nullptr);
        EXPECT_EQ(table.type->findMethod("isValid"), nullptr);
    }
    for (const char* name : {"x", "y", "z"})
        EXPECT_TRUE(gTypePPoint3.findMethod(name)->isAccessor()) << name;
    EXPECT_FALSE(gTypePPoint3.findMethod("length")->isAccessor());
    // The cross product of two Point3 values is a Point3, while for Point2 it is a single number;
    // callers must supply a result object of the matching type.
    EXPECT_EQ(gTypePPoint3.findMethod("crossVectors")->resultType, &gTypePPoint3);
    EXPECT_EQ(gTypePPoint2.findMethod("crossVectors")->resultType, &gTypePFloat);
    EXPECT_EQ(gTypePColor.findMethod("toInt")->resultType, &gTypePInt);
    EXPECT_EQ(gTypePPoint3.findMethod("rotate")->argTypes[0], &gTypePPoint3);
    // rotate takes an axis and an angle, so the entry after those two holds the invalid type that
    // ends the argument list.
    EXPECT_EQ(gTypePPoint3.findMethod("rotate")->argTypes[2], &gTypeInvalid);
    for (const char* name : {"x", "set", "get", "isValid"})
        EXPECT_EQ(gTypePXForm3.findMethod(name), nullptr) << name;
}

// ---------------------------------------------------------------------------------------
// "Point3"

TEST_F(VectorTypes, Point3AccessorsPushTheMemberSoAssignmentChangesThePoint)
{
    PPoint3 p(1, 2, 3);
    PFloat seven(7.0f);
    const PPoint3::Method accessors[] = {PPoint3::kX, PPoint3::kY, PPoint3::kZ};
    PFloat* members[] = {&p.x, &p.y, &p.z};
    // The accessor is called on the object directly and not through run(), because it only pushes
    // one entry and has no call block or result slot to check.
    for (int i = 0; i < 3; ++i) {
        const int before = calls.context.top();
        p.callMethod(accessors[i], calls.context);
        ASSERT_EQ(calls.context.top(), before + 1);
        PVariable* member = calls.context.slot(calls.context.top()).object;
        // Identity of the address is the point: a pushed copy would hold the same number, but
        // assigning to it would leave p unchanged.
        EXPECT_EQ(member, members[i]);
        // Does what a script's "p.x = 7" does, with the pushed member as both left operand and
        // result.
        gTypePFloat.applyOperator(kAssign, member, &seven, 0, member);
        calls.context.popTo(before);
    }
    expectPoint(p, 7, 7, 7);

    // Copying keeps the members themselves (an accessor handed out earlier stays valid).
    PPoint3 q(4, 5, 6);
    // The pointer is taken before the copy and read after it. It sees 5 only if copyFrom writes
    // into the existing member.
    PFloat* y = &p.y;
    p.copyFrom(q);
    EXPECT_EQ(y->value, 5.0f);
}

TEST_F(VectorTypes, Point3Methods)
{
    // Chosen for whole results: the length is sqrt(1 + 4 + 4) = 3, the difference to q is (3, 4,
    // 0) with length 5, and the dot product is 4 + 12 + 4 = 20.
    PPoint3 p(1, 2, 2);
    PPoint3 q(4, 6, 2);
    PFloat two(2.0f), quarter(0.25f);

    EXPECT_FLOAT_EQ(callFloat(p, PPoint3::kLength, {}), 3.0f);
    EXPECT_FLOAT_EQ(callFloat(p, PPoint3::kLength2, {}), 9.0f);
    EXPECT_FLOAT_EQ(callFloat(p, PPoint3::kDistFrom, {&q}), 5.0f);
    EXPECT_FLOAT_EQ(callFloat(p, PPoint3::kDistFrom2, {&q}), 25.0f);
    EXPECT_FLOAT_EQ(callFloat(p, PPoint3::kDotVectors, {&q}), 20.0f);

    PPoint3 result(-1, -1, -1);
    call(p, PPoint3::kGetScaledBy, {&two}, &result);
    expectPoint(result, 2, 4, 4);
    call(p, PPoint3::kCrossVectors, {&q}, &result);
    // The terms are y1*z2 - z1*y2, z1*x2 - x1*z2 and x1*y2 - y1*x2, giving (-8, 6, -2). Swapping
    // the operands would flip the signs.
    expectPoint(result, 2 * 2 - 2 * 6, 2 * 4 - 1 * 2, 1 * 6 - 2 * 4);
    call(p, PPoint3::kInterpolate, {&q, &quarter}, &result);
    // A quarter of the way from p to q: x is 1 + 0.25 * 3 = 1.75, y is 2 + 0.25 * 4 = 3, and z is
    // equal in both.
    expectPoint(result, 1.75f, 3, 2);
    expectPoint(p, 1, 2, 2);  // none of these change the point itself

    // A result slot that is the point itself gets the whole result.
    call(p, PPoint3::kGetScaledBy, {&two}, &p);
    expectPoint(p, 2, 4, 4);

    call(p, PPoint3::kScale, {&quarter});
    // Continues from (2, 4, 4), the value left by the call that stored its result in p, so the
    // order of these calls matters.
    expectPoint(p, 0.5f, 1, 1);
    call(p, PPoint3::kNegate, {});
    expectPoint(p, -0.5f, -1, -1);
    PFloat x(3.0f), y(-4.0f), z(0.5f);
    call(p, PPoint3::kSet, {&x, &y, &z});
    expectPoint(p, 3, -4, 0.5f);
}

TEST_F(VectorTypes, Point3NormalizeAndRotate)
{
    PPoint3 zero;
    call(zero, PPoint3::kNormalize, {});
    // The origin has no direction and a division by its length would give NaN, so normalize yields
    // the x axis instead.
    expectPoint(zero, 1, 0, 0);
    PPoint3 p(0, 3, 4);
    call(p, PPoint3::kNormalize, {});
    expectPoint(p, 0, 0.6f, 0.8f);

    // The table estimate alone: close to unit length, and the origin stays the origin.
    PPoint3 rough(0, 3, 4);
    call(rough, PPoint3::kFastNormalize, {});
    expectPoint(rough, 0, 0.6f, 0.8f, 0.01f);
    PPoint3 origin;
    call(origin, PPoint3::kFastNormalize, {});
    // Here fastNormalize differs from normalize, which turns the origin into (1, 0, 0).
    expectPoint(origin, 0, 0, 0);

    PPoint3 v(1, 0, 0), zAxis(0, 0, 1), result;
    PFloat quarterTurn(kHalfPi);
    call(v, PPoint3::kRotate, {&zAxis, &quarterTurn}, &result);
    // Angles are in radians and a positive one turns x towards y about the z axis. A reversed sign
    // would give (0, -1, 0).
    expectPoint(result, 0, 1, 0);
    expectPoint(v, 1, 0, 0);
    // The axis is used as given: a doubled axis scales the quaternion, and the rotated
    // vector by its squared length.
    PPoint3 longAxis(0, 0, 2);
    PFloat noTurn(0.0f);
    call(v, PPoint3::kRotate, {&longAxis, &noTurn}, &result);
    // With no turn the vector part of the quaternion is the axis times sin(0), which is zero, so
    // the length of the axis has no effect.
    expectPoint(result, 1, 0, 0);
    PFloat halfTurn(kPi);
    call(v, PPoint3::kRotate, {&longAxis, &halfTurn}, &result);
    // At half a turn the quaternion is the axis times sin(pi / 2), or (0, 0, 2). Its squared
    // length 4 multiplies the turned vector (-1, 0, 0).
    expectPoint(result, -4, 0, 0, 1e-4f);
}

TEST_F(VectorTypes, ArgumentsOfTheWrongTypeDoNothing)
{
    PPoint3 p(1, 2, 3);
    PPoint2 flat(1, 1);
    PInt two(2);
    PFloat half(0.5f);
    PPoint3 result(9, 9, 9);

    // An integer is not converted to the float that scale expects; the call is ignored and p keeps
    // its value.
    call(p, PPoint3::kScale, {&two});
    // One argument short: with only two floats given, set must not store the first two coordinates
    // either.
    call(p, PPoint3::kSet, {&half, &half});
    call(p, PPoint3::kInterpolate, {&flat, &half}, &result);
    // This PInt is the result object here and was the bad argument above. The check for 2 below
    // shows that the call did not write to it.
    call(p, PPoint3::kGetScaledBy, {&half}, &two);  // a result of another type
    // Getting the seed of callFloat back means that no distance was stored.
    EXPECT_EQ(callFloat(p, PPoint3::kDistFrom, {&flat}), -1.0f);
    // An index that no method has must still clear its call block, which run() checks through the
    // top index.
    call(p, 999, {&half});
    expectPoint(p, 1, 2, 3);
    expectPoint(result, 9, 9, 9);
    EXPECT_EQ(two.value, 2);

    PColor c(0.5f, 0.5f, 0.5f, 0.5f);
    call(c, PColor::kSet, {&half, &half, &half});
    call(c, PColor::kSetRed, {&two});
    call(c, PColor::kSetFromInt, {&half});
    expectColor(c, 0.5f, 0.5f, 0.5f, 0.5f);

    // XForm3 has no methods: any index only pops the block.
    PXForm3 m;
    call(m, 0, {&half});
}

// ---------------------------------------------------------------------------------------
// "Point2"

TEST_F(VectorTypes, Point2Methods)
{
    PPoint2 p(3, 4), q(0, 1);
    PFloat two(2.0f), half(0.5f);
    EXPECT_FLOAT_EQ(callFloat(p, PPoint2::kLength, {}), 5.0f);
    EXPECT_FLOAT_EQ(callFloat(p, PPoint2::kLength2, {}), 25.0f);
    // The difference of p and q is (3, 3), so the squared distance is 9 + 9 = 18.
    EXPECT_FLOAT_EQ(callFloat(p, PPoint2::kDistFrom, {&q}), std::sqrt(18.0f));
    EXPECT_FLOAT_EQ(callFloat(p, PPoint2::kDistFrom2, {&q}), 18.0f);
    EXPECT_FLOAT_EQ(callFloat(p, PPoint2::kDotVectors, {&q}), 4.0f);
    // The scalar cross product is x1*y2 - y1*x2 = 3 * 1 - 4 * 0.
    EXPECT_FLOAT_EQ(callFloat(p, PPoint2::kCrossVectors, {&q}), 3.0f);

    PPoint2 result;
    call(p, PPoint2::kGetScaledBy, {&two}, &result);
    EXPECT_EQ(result.get().x, 6.0f);
    EXPECT_EQ(result.get().y, 8.0f);
    call(p, PPoint2::kInterpolate, {&q, &half}, &result);
    EXPECT_EQ(result.get().x, 1.5f);
    EXPECT_EQ(result.get().y, 2.5f);

    call(p, PPoint2::kScale, {&half});
    EXPECT_EQ(p.x.value, 1.5f);
    call(p, PPoint2::kSet, {&two, &half});
    EXPECT_EQ(p.x.value, 2.0f);
    EXPECT_EQ(p.y.value, 0.5f);

    const int before = calls.context.top();
    p.callMethod(PPoint2::kY, calls.context);
    EXPECT_EQ(calls.context.slot(calls.context.top()).object, &p.y);
    calls.context.popTo(before);

    // Below the length threshold the point becomes (1, 0), however it pointed.
    PPoint2 tiny(0.0001f, 0.0f);
    call(tiny, PPoint2::kNormalize, {});
    EXPECT_EQ(tiny.x.value, 1.0f);
    EXPECT_EQ(tiny.y.value, 0.0f);
    // Points down the y axis, so the result (1, 0) cannot come from scaling it up; the direction
    // is replaced.
    PPoint2 up(0, -0.0005f);
    call(up, PPoint2::kNormalize, {});
    EXPECT_EQ(up.x.value, 1.0f);
    PPoint2 diagonal(3, 4);
    call(diagonal, PPoint2::kNormalize, {});
    EXPECT_NEAR(diagonal.x.value, 0.6f, kEps);
    EXPECT_NEAR(diagonal.y.value, 0.8f, kEps);
}

// ---------------------------------------------------------------------------------------
// "Color"

TEST_F(VectorTypes, ColorStoresClampButInterpolateDoesNot)
{
    PColor c;
    PFloat over(1.5f), under(-0.5f), half(0.5f), quarter(0.25f);
    call(c, PColor::kSet, {&over, &half, &under, &quarter});
    // The clamp works per channel: 1.5 becomes 1 and -0.5 becomes 0, while 0.5 and 0.25 pass
    // unchanged.
    expectColor(c, 1, 0.5f, 0, 0.25f);

    call(c, PColor::kSetRed, {&under});
    call(c, PColor::kSetGreen, {&over});
    call(c, PColor::kSetBlue, {&quarter});
    call(c, PColor::kSetAlpha, {&over});
    expectColor(c, 0, 1, 0.25f, 1);
    EXPECT_EQ(callFloat(c, PColor::kGetRed, {}), 0.0f);
    EXPECT_EQ(callFloat(c, PColor::kGetGreen, {}), 1.0f);
    EXPECT_EQ(callFloat(c, PColor::kGetBlue, {}), 0.25f);
    EXPECT_EQ(callFloat(c, PColor::kGetAlpha, {}), 1.0f);

    PFloat b255(255.0f), b51(51.0f), b0(0.0f), b510(510.0f);
    call(c, PColor::kSet255, {&b255, &b51, &b0, &b510});
    // Inputs are on a scale of 0 to 255: 51 / 255 is 0.2, and 510 would be 2 but is held at 1.
    expectColor(c, 1, 0.2f, 0, 1);

    // scale leaves alpha alone and clamps the others.
    PColor s(0.5f, 0.25f, 0.8f, 0.5f);
    PFloat two(2.0f);
    call(s, PColor::kScale, {&two});
    // Red reaches 1 exactly, green doubles to 0.5 and blue would be 1.6 but stops at 1.
    expectColor(s, 1, 0.5f, 1, 0.5f);

    PColor from(0.2f, 0.4f, 0.6f, 0.8f), to(0.6f, 0.8f, 1.0f, 1.0f), result;
    call(from, PColor::kInterpolate, {&to, &two}, &result);
    // The fraction 2 goes past the target: red is 0.2 + 2 * 0.4 = 1.0 and green is 0.4 + 2 * 0.4 =
    // 1.2, kept above 1.
    expectColor(result, 1.0f, 1.2f, 1.4f, 1.2f);
}

TEST_F(VectorTypes, ColorPacking)
{
    PColor red(1, 0, 0, 1);
    // The script's word has red in the top byte and alpha in the lowest, unlike toARGB. The cast
    // to unsigned is needed because a top byte of 0x80 or more makes the int negative.
    EXPECT_EQ(static_cast<uint32_t>(callInt(red, PColor::kToInt, {})), 0xFF0000FFu);
    EXPECT_EQ(red.toARGB(), 0xFFFF0000u);
    // Each channel times 255, truncated: 0.5 gives 127.
    PColor mixed(0.5f, 0.2f, 1.0f, 0.0f);
    EXPECT_EQ(static_cast<uint32_t>(callInt(mixed, PColor::kToInt, {})), 0x7F33FF00u);
    EXPECT_EQ(mixed.toARGB(), 0x007F33FFu);
    // Channels beyond 0 ... 1 (from "interpolate" or a binding) pack their low 8 bits, and
    // even absurd ones pack without fault.
    PColor wide(2.0f, -1.0f, 1e30f, std::nanf(""));
    // Red is 2 * 255 = 510 = 0x1FE, of which 0xFE remains; green is -255, whose low byte is 0x01.
    // The huge blue must give 0xFF and the NaN alpha 0.
    EXPECT_EQ(wide.toARGB(), (0u << 24) | (0xFEu << 16) | (0x01u << 8) | 0xFFu);

    PColor c;
    // Read as red 0x00, green 0xFF, blue 0x00, alpha 0x80, the byte order of toInt.
    PInt word(0x00FF0080);
    call(c, PColor::kSetFromInt, {&word});
    expectColor(c, 0, 1, 0, 128.0f / 255.0f);

    PColor native;
    native.setFromARGB(0x80FF0040u);
    expectColor(native, 1, 0, 64.0f / 255.0f, 128.0f / 255.0f);
    // The way back must be exact: dividing a byte by 255 and then multiplying and truncating may
    // not lose one, so 64 has to come back as 0x40.
    EXPECT_EQ(native.toARGB(), 0x80FF0040u);
}

// ---------------------------------------------------------------------------------------
// Operators

TEST(VectorOperators, ColorAddsUpToOneAndSubtractsDownToZero)
{
    // The result starts with channels of 9, which the constructor keeps as given, so a channel
    // that the operator skipped would stand out.
    PColor a(0.6f, 0.6f, 0.6f, 1), b(0.6f, 0.2f, 0, 1), result(9, 9, 9, 9);
    gTypePColor.applyOperator(kAdd, &a, &b, 0, &result);
    expectColor(result, 1, 0.8f, 0.6f, 1);

    PColor c(0.2f, 0.2f, 0.2f, 0.5f), d(0.5f, 0, 0, 1);
    gTypePColor.applyOperator(kSubtract, &c, &d, 0, &result);
    // Alpha takes part like the other channels: 0.5 - 1 is held at 0, as is red with 0.2 - 0.5.
    expectColor(result, 0, 0.2f, 0.2f, 0);
    expectColor(c, 0.2f, 0.2f, 0.2f, 0.5f);

    // Compound assignment stores into its left operand, so no result object is passed.
    gTypePColor.applyOperator(kAddAssign, &a, &b, 0, nullptr);
    expectColor(a, 1, 0.8f, 0.6f, 1);
    gTypePColor.applyOperator(kSubtractAssign, &c, &d, 0, nullptr);
    expectColor(c, 0, 0.2f, 0.2f, 0);

    PColor plus(0.1f, 0.2f, 0.3f, 0.4f);
    gTypePColor.applyOperator(kUnaryPlus, &plus, nullptr, 0, &result);
    expectColor(result, 0.1f, 0.2f, 0.3f, 0.4f);
}

TEST(VectorOperators, PointsAddAndSubtractCoordinateWise)
{
    PPoint3 a(1, 2, 3), b(0.5f, -1, 10), result;
    gTypePPoint3.applyOperator(kAdd, &a, &b, 0, &result);
    expectPoint(result, 1.5f, 1, 13);
    gTypePPoint3.applyOperator(kSubtract, &a, &b, 0, &result);
    expectPoint(result, 0.5f, 3, -7);
    // The following subtraction undoes this addition, which brings a back to its starting value.
    gTypePPoint3.applyOperator(kAddAssign, &a, &b, 0, nullptr);
    expectPoint(a, 1.5f, 1, 13);
    gTypePPoint3.applyOperator(kSubtractAssign, &a, &b, 0, nullptr);
    expectPoint(a, 1, 2, 3);

    PPoint2 p(1, 2), q(3, 5), r;
    gTypePPoint2.applyOperator(kSubtract, &p, &q, 0, &r);
    EXPECT_EQ(r.x.value, -2.0f);
    EXPECT_EQ(r.y.value, -3.0f);
    gTypePPoint2.applyOperator(kAddAssign, &p, &q, 0, nullptr);
    EXPECT_EQ(p.x.value, 4.0f);
    EXPECT_EQ(p.y.value, 7.0f);
}

TEST(VectorOperators, OnlyTheirOwnCodesAndOperandsAreHandled)
{
    const int pointCodes[] = {kAdd, kSubtract, kAddAssign, kSubtractAssign};
    const int colorCodes[] = {kAdd, kSubtract, kUnaryPlus, kAddAssign, kSubtractAssign};
    // Sweeps the codes from 0 to 91, so a type that starts to claim a further operator in this
    // range fails as well as one that drops its own.
    for (int code = 0; code <= 91; ++code) {
        const bool point = std::find(std::begin(pointCodes), std::end(pointCodes), code) != std::end(pointCodes);
        const bool color = std::find(std::begin(colorCodes), std::end(colorCodes), code) != std::end(colorCodes);
        EXPECT_EQ(gTypePPoint3.supportsOperator(code), point) << code;
        EXPECT_EQ(gTypePPoint2.supportsOperator(code), point) << code;
        EXPECT_EQ(gTypePColor.supportsOperator(code), color) << code;
        EXPECT_FALSE(gTypePXForm3.supportsOperator(code)) << code;
    }

    // A code the type does not handle, or an operand of another type, changes nothing.
    PPoint3 a(1, 2, 3), b(1, 1, 1), result(7, 7, 7);
    PPoint2 flat(1, 1);
    gTypePPoint3.applyOperator(kMultiply, &a, &b, 0, &result);
    gTypePPoint3.applyOperator(kUnaryPlus, &a, nullptr, 0, &result);
    gTypePPoint3.applyOperator(kAdd, &a, &flat, 0, &result);
    gTypePPoint3.applyOperator(kAddAssign, &a, &flat, 0, nullptr);
    // Both operands fit and the result object does not; the check of flat.x below shows that
    // nothing was written to it.
    gTypePPoint3.applyOperator(kAdd, &a, &b, 0, &flat);
    expectPoint(a, 1, 2, 3);
    expectPoint(result, 7, 7, 7);
    EXPECT_EQ(flat.x.value, 1.0f);
    PColor c, white;
    gTypePColor.applyOperator(kAdd, &c, nullptr, 0, &white);
    gTypePColor.applyOperator(kNegate, &c, nullptr, 0, &white);
    expectColor(white, 1, 1, 1, 1);
}

// ---------------------------------------------------------------------------------------
// compare and blend

TEST(VectorCompare, CoordinatesInTheirOrder)
{
    // The first coordinate that differs decides and later ones are ignored: {0, 9, 9} sorts before
    // {1, 0, 0}. Equality is numeric, so -0.0 and 0 tie although their bits differ.
    const struct {
        PPoint3 a, b;
        int order;
    } points[] = {
        {{1, 5, 0}, {1, 2, 9}, 1},  // y decides
        {{1, 2, 9}, {1, 5, 0}, -1},
        {{0, 9, 9}, {1, 0, 0}, -1},
        {{1, 2, 3}, {1, 2, 4}, -1},
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{-0.0f, 0, 0}, {0, 0, 0}, 0},
    };
    for (const auto& c : points)
        EXPECT_EQ(gTypePPoint3.compare(&c.a, &c.b), c.order);

    PPoint2 p(2, 1), q(2, 3);
    EXPECT_EQ(gTypePPoint2.compare(&p, &q), -1);
    EXPECT_EQ(gTypePPoint2.compare(&q, &p), 1);
    EXPECT_EQ(gTypePPoint2.compare(&p, &p), 0);

    // Alpha first, then red, green, blue.
    PColor opaqueBlack(0, 0, 0, 1), translucentWhite(1, 1, 1, 0.5f), blue(0, 0, 1, 1), green(0, 1, 0, 1);
    // Opaque black sorts above translucent white because alpha 1 against 0.5 settles it before red
    // is looked at.
    EXPECT_EQ(gTypePColor.compare(&opaqueBlack, &translucentWhite), 1);
    // Alpha and red tie, then green 0 against 1 decides, so the greater blue channel does not
    // count.
    EXPECT_EQ(gTypePColor.compare(&blue, &green), -1);
    EXPECT_EQ(gTypePColor.compare(&blue, &blue), 0);
}

TEST(VectorCompare, TransformsCompareTheirMatricesNotTheirAddresses)
{
    PXForm3 a, b;
    // Each transform has its own matrix, so comparing the addresses would not give 0 for two new
    // ones.
    EXPECT_EQ(gTypePXForm3.compare(&a, &b), 0);
    XForm3 m = matrixOf(a);
    m.row[3].x = 2.0f;  // 0x40000000 against 0: the first byte that differs is the high one
    b.set(m);
    EXPECT_EQ(gTypePXForm3.compare(&a, &b), -1);
    EXPECT_EQ(gTypePXForm3.compare(&b, &a), 1);
}

TEST(VectorBlend, WeightedMeansAndTheFirstValueForTinyWeights)
{
    PFloat w1(1.0f), w3(3.0f);
    PVariable* weights[] = {&w1, &w3};

    PPoint3 a(0, 4, 8), b(4, 0, -8), p;
    PVariable* points[] = {&a, &b};
    gTypePPoint3.blend(2, weights, points, &p);
    // Each coordinate is the weighted sum over the total weight 4: x is (1 * 0 + 3 * 4) / 4 = 3
    // and z is (1 * 8 - 3 * 8) / 4 = -4.
    expectPoint(p, 3, 1, -4);

    PPoint2 c(0, 4), d(4, 0), q;
    PVariable* flats[] = {&c, &d};
    gTypePPoint2.blend(2, weights, flats, &q);
    EXPECT_FLOAT_EQ(q.x.value, 3.0f);
    EXPECT_FLOAT_EQ(q.y.value, 1.0f);

    // Not clamped.
    PColor e(0, 0, 0, 1), f(2, 1, 0.5f, 0), color;
    PVariable* colors[] = {&e, &f};
    gTypePColor.blend(2, weights, colors, &color);
    // Red is 3 * 2 / 4 = 1.5 and stays above 1, unlike the results of the colour operators.
    expectColor(color, 1.5f, 0.75f, 0.375f, 0.25f);

    // Weights summing below 1e-9 (8e-10, and 0) give the first value.
    PFloat tiny(4e-10f), one(1.0f);
    PVariable* tinyWeights[] = {&tiny, &tiny};
    gTypePPoint3.blend(2, tinyWeights, points, &p);
    expectPoint(p, 0, 4, 8);
    PFloat minusOne(-1.0f);
    // The test is on the sum, not on single weights: 1 and -1 are both large but cancel, and
    // dividing by their sum would be a division by zero.
    PVariable* zeroSum[] = {&one, &minusOne};
    gTypePColor.blend(2, zeroSum, colors, &color);
    expectColor(color, 0, 0, 0, 1);

    // A weight that is no float, or a value of another type, leaves the result untouched.
    PInt intWeight(1);
    // The first weight is valid and the second is not, so the result must not receive a partial
    // sum before the bad one is met.
    PVariable* badWeights[] = {&w1, &intWeight};
    PPoint3 untouched(7, 7, 7);
    gTypePPoint3.blend(2, badWeights, points, &untouched);
    PVariable* mixed[] = {&a, &c};
    gTypePPoint3.blend(2, weights, mixed, &untouched);
    // With a count of 0 there is no first value to fall back on, so the result stays as it was.
    gTypePPoint3.blend(0, weights, points, &untouched);
    expectPoint(untouched, 7, 7, 7);
}

TEST(VectorBlend, TransformsCopyTheMatrixOfTheGreatestWeight)
{
    PXForm3 a, b, c, result;
    b.set(numberedMatrix());
    XForm3 other = numberedMatrix();
    // The one difference between b and c, so that the comparison below can tell which of the two
    // equal weights won.
    other.row[1].y = -5.0f;
    c.set(other);
    // A tie keeps the earlier value.
    PFloat w2(0.2f), w7(0.7f);
    PVariable* weights[] = {&w2, &w7, &w7};
    PVariable* values[] = {&a, &b, &c};
    gTypePXForm3.blend(3, weights, values, &result);
    EXPECT_EQ(gTypePXForm3.compare(&result, &b), 0);
    // The result must receive the contents into its own matrix; taking over the pointer would give
    // two transforms one matrix.
    EXPECT_NE(&result.matrix(), &b.matrix());
}

// ---------------------------------------------------------------------------------------
// Conversions and text

TEST(VectorConversions, WhatEachTypeConvertsTo)
{
    // The answers are the same for implicit and explicit conversion, so both are run through the
    // same checks.
    for (bool isExplicit : {false, true}) {
        for (ParserType* type : {static_cast<ParserType*>(&gTypePPoint3), static_cast<ParserType*>(&gTypePPoint2),
                                 static_cast<ParserType*>(&gTypePXForm3), static_cast<ParserType*>(&gTypePColor)}) {
            EXPECT_TRUE(type->canConvertTo(&gTypePString, isExplicit)) << type->getName();
            EXPECT_FALSE(type->canConvertTo(&gTypePInt, isExplicit)) << type->getName();
            // Color alone converts to a float, which receives its packed word.
            EXPECT_EQ(type->canConvertTo(&gTypePFloat, isExplicit), type == &gTypePColor) << type->getName();
            // This covers Point3 itself too: canConvertTo does not report the identity as a
            // conversion.
            EXPECT_FALSE(type->canConvertTo(&gTypePPoint3, isExplicit)) << type->getName();
        }
    }
    // A type of the same name counts as the type.
    const scripttest::ValueType<scripttest::Text> otherString("string", 32);
    EXPECT_TRUE(gTypePPoint3.canConvertTo(&otherString, false));
    EXPECT_FALSE(gTypePPoint3.canConvertTo(nullptr, false));
}

TEST(VectorConversions, StringsDropTrailingZerosAndToStringPrintsFull)
{
    PPoint3 p(1, 2.5f, 0);
    EXPECT_EQ(converted(p), "(1, 2.5, 0)");
    EXPECT_EQ(textOf(p), "(1.000000, 2.500000, 0.000000)");

    PPoint3 q(-0.125f, 100, 1e-7f);
    // Zeros are dropped only after the decimal point, so 100 keeps its own. 1e-7 is 0.000000 at
    // six decimals and shrinks to 0.
    EXPECT_EQ(converted(q), "(-0.125, 100, 0)");
    PPoint2 flat(3, -1.25f);
    EXPECT_EQ(converted(flat), "(3, -1.25)");
    EXPECT_EQ(textOf(flat), "(3.000000, -1.250000)");
    PColor c(1, 0.5f, 0, 1);
    EXPECT_EQ(converted(c), "(1, 0.5, 0, 1)");
    EXPECT_EQ(textOf(c), "(1.000000, 0.500000, 0.000000, 1.000000)");
    // Cut to the caller's buffer and terminated.
    EXPECT_EQ(textOf(p, 8), "(1.0000");

    // The longest numbers (39 digits before the point) come out whole.
    PColor huge(3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f);
    const std::string text = converted(huge);
    // The float nearest to 3.4e38 lies slightly below it, so its digits begin with 339.
    EXPECT_EQ(text.substr(0, 4), "(339");
    // Brackets add 1 at each end, the three separators 2 each, and the two negative numbers have a
    // minus before their 39 digits: 166 characters.
    EXPECT_EQ(text.size(), 1 + 39 + 2 + 40 + 2 + 39 + 2 + 40 + 1u);
    EXPECT_EQ(text.find('.'), std::string::npos);

    // XForm3 converts to nothing and prints nothing.
    PXForm3 m;
    EXPECT_EQ(converted(m), "untouched");
    char buffer[8] = "garbage";
    // Nothing is printed, yet the buffer must still be terminated, or the caller would go on to
    // read the old contents.
    EXPECT_EQ(m.toString(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(VectorConversions, ColorToFloatStoresThePackedBits)
{
    PColor red(1, 0, 0, 1);
    PFloat f(0.0f);
    EXPECT_TRUE(red.convertInto(f));
    // The bits are compared because this pattern is a NaN when read as a float, and a NaN does not
    // even equal itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(f.value), 0xFFFF0000u);
    PColor grey(0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_TRUE(grey.convertInto(f));
    EXPECT_EQ(std::bit_cast<uint32_t>(f.value), 0x007F7F7Fu);

    // Other destinations are left alone.
    PInt i(5);
    EXPECT_FALSE(red.convertInto(i));
    red.convertTo(&gTypePInt, i);
    EXPECT_EQ(i.value, 5);
}

// ---------------------------------------------------------------------------------------
// Transforms own their matrix

TEST(VectorTransforms, AssignmentCopiesTheMatrixIntoItsOwn)
{
    // Held by pointer so that the source can be destroyed while the target lives on.
    auto source = std::make_unique<PXForm3>();
    source->set(numberedMatrix());
    PXForm3 target;
    target.copyFrom(*source);
    EXPECT_NE(&target.matrix(), &source->matrix());
    XForm3 changed = numberedMatrix();
    changed.row[0].x = -1.0f;
    // Changing the source after the copy exposes a shared matrix: the target would then hold -1 in
    // its first float instead of 1.
    source->set(changed);
    // Destroying the source leaves the target whole (no shared matrix, no double free).
    source.reset();
    const XForm3 expected = numberedMatrix();
    const XForm3 got = matrixOf(target);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);

    // Only another transform is copied.
    PPoint3 p(1, 2, 3);
    target.copyFrom(p);
    EXPECT_EQ(target.matrix().row[0].x, 1.0f);
    // Copying onto itself must keep the contents; the corner value 34 shows that the matrix is
    // still whole.
    target.copyFrom(target);
    EXPECT_EQ(target.matrix().row[3].w, 34.0f);
}

// ---------------------------------------------------------------------------------------
// Property entries

TEST(VectorProperties, EachTypeTakesItsOwnEntryType)
{
    PVMContext context;
    FakeEntry point3, point2, color, matrix, shortMatrix, floatEntry;
    point3.type = PPropertyReader::kPoint3;
    // The 99 is surplus that a Point3 must not pick up; in the Point2 entry two such values follow
    // the coordinates.
    point3.floats = {1, 2, 3, 99};
    point2.type = PPropertyReader::kPoint2;
    point2.floats = {4, 5, 99, 99};
    color.type = PPropertyReader::kColor;
    color.floats = {0.1f, 0.2f, 1.5f, 0.4f};
    matrix.type = PPropertyReader::kMatrix;
    const XForm3 numbered = numberedMatrix();
    const auto* rows = reinterpret_cast<const float*>(&numbered);
    matrix.floats.assign(rows, rows + 16);
    shortMatrix.type = PPropertyReader::kMatrix;
    // Has the matrix type but four floats instead of sixteen, so the reader refuses to fill the
    // larger span. It is offered after the good matrix, which must survive it.
    shortMatrix.floats = {5, 5, 5, 5};
    floatEntry.type = PPropertyReader::kFloat;
    floatEntry.f = 8.0f;
    // Floats are supplied although the type is wrong, so that an entry accepted in error would
    // leave visible eights in the values.
    floatEntry.floats = {8, 8, 8, 8};

    PPoint3 p;
    PPoint2 q;
    PColor c;
    PXForm3 m;
    // Without a reader nothing is read.
    p.setFromProperty(asEntry(point3), context);
    expectPoint(p, 0, 0, 0);

    // From here on the reader is installed; its destructor removes it even if the test ends early,
    // so other tests start without one.
    ReaderScope reader;
    const FakeEntry* entries[] = {&point3, &point2, &color, &matrix, &shortMatrix, &floatEntry};
    // Each value is offered each entry, and the final checks pass only if it took its own kind and
    // ignored the rest, before and after.
    for (const FakeEntry* entry : entries) {
        p.setFromProperty(asEntry(*entry), context);
        q.setFromProperty(asEntry(*entry), context);
        c.setFromProperty(asEntry(*entry), context);
        m.setFromProperty(asEntry(*entry), context);
    }
    // A null entry while a reader is installed must leave the value as it is.
    p.setFromProperty(nullptr, context);
    m.setFromProperty(nullptr, context);
    expectPoint(p, 1, 2, 3);
    EXPECT_EQ(q.x.value, 4.0f);
    EXPECT_EQ(q.y.value, 5.0f);
    expectColor(c, 0.1f, 0.2f, 1.5f, 0.4f);  // taken as stored
    const XForm3 got = matrixOf(m);
    EXPECT_EQ(std::memcmp(&got, &numbered, sizeof got), 0);
}

// ---------------------------------------------------------------------------------------
// In a running script

// float f() { Point3 a; Point3 b; XForm3 m; XForm3 n; a.y = 2.5; b = a; b += a; n = m;
// return b.y; }: coordinates assigned in place through the accessor, assignment and
// compound assignment of points, and a transform assigned to another; both transforms are
// destroyed when the frame ends.
TEST(VectorTypesInScripts, LocalsAssignAddAndEndCleanly)
{
    using moduletest::PVMAssembler;
    PVMAssembler a;
    const auto floatType = a.nativeType("float");
    const auto pointType = a.nativeType("Point3");
    const auto xformType = a.nativeType("XForm3");
    const auto y = a.memberRef(pointType, "y");
    const auto twoAndHalf = a.floatConstant(2.5f);
    const auto entry = a.label();
    // The function is declared with a label whose position is fixed further down, after the
    // module's own code.
    a.function("f", entry, PVMAssembler::signature(floatType));
    // The module's own body comes first in the code: an empty frame and an immediate return.
    a.enter(a.frame({})).ret();
    // Locals are numbered in this order: 0 is a, 1 is b, 2 is m and 3 is n.
    const auto f = a.frame({pointType, pointType, xformType, xformType});
    a.place(entry).enter(f);
    // Pushes a, replaces it by its y through the accessor, assigns 2.5 and drops the value that
    // the assignment leaves on the stack.
    a.local(f, 0).call(y).constant(twoAndHalf).op(kAssign, 3).drop(1);
    a.local(f, 1).local(f, 0).op(kAssign, 3).drop(1);
    a.local(f, 1).local(f, 0).op(kAddAssign, 7, pointType).drop(1);
    // Assigns one transform to the other so that leaving the frame destroys two that have met in a
    // copy; a shared matrix would be freed twice.
    a.local(f, 3).local(f, 2).op(kAssign, 3).drop(1);
    // b.y was 2.5 after the assignment and 5 after adding a, so 5 is the value returned.
    a.local(f, 1).call(y).returnValue();
    const PVMAssembler::Module file = a.finish();

    moduletest::ModuleTable table;
    PVMContext context;
    context.initForScript(&table);
    // Taken before linking and running, as the baseline for the frame count at the end.
    const int liveFrames = PVMFramePool::liveFrames();
    moduletest::Linked linked = moduletest::link(table, file.bytes);
    ASSERT_TRUE(linked) << linked.output;
    ASSERT_EQ(context.pushCallVarArgs(getModuleEntry(linked.module.get()), nullptr, 0), 2);
    // The module's body has to finish before its entry is popped and the function is looked up.
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    context.pop();

    auto* function = dynamic_cast<PFuncSymbol*>(table.find("f"));
    ASSERT_NE(function, nullptr);
    // The second run enters the function again after the first frame was left, so locals damaged
    // or not released by the first run have a chance to show.
    for (int run = 0; run < 2; ++run) {
        PFloat result(-1.0f);
        context.pushFunctionCall(function, &result, 0);
        ASSERT_EQ(context.run(), PVMContext::kReturned);
        // The result object is what remains on the stack after the return, and popping it leaves
        // the stack ready for the next run.
        EXPECT_EQ(context.pop(), &result);
        EXPECT_EQ(result.value, 5.0f);
    }
    EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames);
    context.clear();
}
