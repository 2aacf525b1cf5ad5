// "int" and "float": operators, methods, conversions, compare and blend.

#include "Framework/FastMath.h"
#include "parser/PBaseTypes.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

using namespace valuetest;
using namespace POperator;

namespace {

// Preloaded into every result operand, so a row that expects it back proves the operator wrote
// nothing there. No real result in the tables may equal this value, or a missed write would pass
// as a correct one.
constexpr int32_t kUntouched = 12345;
constexpr float kUntouchedFloat = -555.0f;

// One row of an operator table: the inputs, then what the result slot and the left operand must
// hold afterwards. Plain operators change only the result, compound assignments only the left
// side, and increments and decrements both.
struct IntCase {
    int code;
    int32_t left, right;
    int32_t result;   // kUntouched when the code writes no result
    int32_t leftAfter;
};

// Applies through the type object, as the interpreter's operator instruction does.
void applyInt(const IntCase& c)
{
    PInt left(c.left), right(c.right), result(kUntouched);
    gTypePInt.applyOperator(c.code, &left, &right, 0, &result);
    EXPECT_EQ(result.value, c.result) << "code " << c.code << " on " << c.left << ", " << c.right;
    EXPECT_EQ(left.value, c.leftAfter) << "code " << c.code << " on " << c.left << ", " << c.right;
    // No operator may write its right operand, not even the compound assignments.
    EXPECT_EQ(right.value, c.right);
    // The raw form the interpreter's fast path uses agrees.
    int32_t l = c.left, r = c.right, res = kUntouched;
    // True means the code is a known operator, not that a result was written: rows such as a
    // compound division by zero also pass through here and leave both outputs alone.
    EXPECT_TRUE(PInt::apply(c.code, &l, &r, &res));
    EXPECT_EQ(res, c.result);
    EXPECT_EQ(l, c.leftAfter);
}

struct FloatCase {
    int code;
    float left, right;
    float result;
    float leftAfter;
};

// Float twin of applyInt. The comparisons are exact, so each expected value must be the very float
// the operation yields. NaN can't go through here, because it never equals itself and the check on
// the left operand would fail.
void applyFloat(const FloatCase& c)
{
    PFloat left(c.left), right(c.right), result(kUntouchedFloat);
    gTypePFloat.applyOperator(c.code, &left, &right, 0, &result);
    EXPECT_EQ(result.value, c.result) << "code " << c.code << " on " << c.left << ", " << c.right;
    EXPECT_EQ(left.value, c.leftAfter) << "code " << c.code << " on " << c.left << ", " << c.right;
    float l = c.left, r = c.right, res = kUntouchedFloat;
    EXPECT_TRUE(PFloat::apply(c.code, &l, &r, &res));
    EXPECT_EQ(res, c.result);
    EXPECT_EQ(l, c.leftAfter);
}

} // namespace

TEST(IntType, OperatorTable)
{
    // Division truncates toward zero and the remainder takes the sign of the left side: -7 / 2 is
    // -3, which leaves -1. Shift counts are masked with 31, so 33 shifts by 1 and 40 by 8. kAssign
    // puts the right value in the result and keeps the left operand. Post-increment of 4 returns 4
    // and stores 5, while pre-increment returns and stores 5.
    const IntCase cases[] = {
        {kMultiply, 6, -7, -42, 6},
        {kMultiply, INT_MAX, 2, -2, INT_MAX},  // wraps
        {kAdd, INT_MAX, 1, INT_MIN, INT_MAX},
        {kSubtract, INT_MIN, 1, INT_MAX, INT_MIN},
        {kDivide, -7, 2, -3, -7},
        {kModulo, -7, 2, -1, -7},
        {kModulo, 7, -2, 1, 7},
        {kBitAnd, 12, 10, 8, 12},
        {kBitOr, 12, 10, 14, 12},
        {kBitXor, 12, 10, 6, 12},
        {kComplement, 0, 99, -1, 0},
        {kShiftLeft, 1, 31, INT_MIN, 1},
        {kShiftLeft, 1, 33, 2, 1},  // low five bits of the count
        {kShiftRight, -8, 1, -4, -8},  // arithmetic
        {kShiftRight, -1, 40, -1, -1},
        {kShiftRight, 256, -1, 0, 256},  // count 31
        {kUnaryPlus, 5, 9, 5, 5},
        {kAssign, 5, 9, 9, 5},
        {kNegate, INT_MIN, 0, INT_MIN, INT_MIN},
        {kNegate, 3, 0, -3, 3},
        {kAddAssign, INT_MAX, 1, kUntouched, INT_MIN},
        {kSubtractAssign, 5, 7, kUntouched, -2},
        {kMultiplyAssign, 5, 7, kUntouched, 35},
        {kDivideAssign, -9, 4, kUntouched, -2},
        {kModuloAssign, -9, 4, kUntouched, -1},
        {kOrAssign, 1, 6, kUntouched, 7},
        {kXorAssign, 7, 2, kUntouched, 5},
        {kAndAssign, 7, 2, kUntouched, 2},
        {kLogicalOrAssign, 0, 0, kUntouched, 0},
        {kLogicalOrAssign, 0, -5, kUntouched, 1},
        {kLogicalAndAssign, 3, -5, kUntouched, 1},
        {kLogicalAndAssign, 3, 0, kUntouched, 0},
        {kShiftLeftAssign, 3, 34, kUntouched, 12},
        {kShiftRightAssign, -16, 2, kUntouched, -4},
        {kPreIncrement, 4, 0, 5, 5},
        {kPreDecrement, 4, 0, 3, 3},
        {kPostIncrement, 4, 0, 4, 5},
        {kPostDecrement, INT_MIN, 0, INT_MIN, INT_MAX},
    };
    for (const IntCase& c : cases)
        applyInt(c);
}

TEST(IntType, DivisionByZeroAndOverflowGiveZeroOrLeaveTheLeftSide)
{
    // Both a zero divisor and INT_MIN / -1 are undefined in plain C++, so these rows pin defined
    // outcomes. The plain operators write 0 to the result, and the compound ones keep the left
    // side, except that INT_MIN % -1 stores its true remainder.
    const IntCase cases[] = {
        {kDivide, 5, 0, 0, 5},
        {kModulo, 5, 0, 0, 5},
        {kDivide, INT_MIN, -1, 0, INT_MIN},
        {kModulo, INT_MIN, -1, 0, INT_MIN},
        {kDivideAssign, 5, 0, kUntouched, 5},
        {kModuloAssign, 5, 0, kUntouched, 5},
        {kDivideAssign, INT_MIN, -1, kUntouched, INT_MIN},
        {kModuloAssign, INT_MIN, -1, kUntouched, 0},  // the remainder exists: 0
    };
    for (const IntCase& c : cases)
        applyInt(c);
}

TEST(IntType, UnhandledCodesAndMissingOperandsChangeNothing)
{
    // The operands here are valid and of the right type, so the code alone can be the reason that
    // nothing changes. Values outside the operator range, such as -1 and 255, must be rejected
    // just as quietly.
    for (int code : {0, 1, 11, 13, 16, 19, 21, 26, 28, 33, 46, 86, 92, 255, -1}) {
        EXPECT_FALSE(gTypePInt.supportsOperator(code)) << code;
        EXPECT_FALSE(gTypePFloat.supportsOperator(code)) << code;
        PInt left(3), right(4), result(kUntouched);
        gTypePInt.applyOperator(code, &left, &right, 0, &result);
        EXPECT_EQ(left.value, 3);
        EXPECT_EQ(right.value, 4);
        EXPECT_EQ(result.value, kUntouched);
    }
    // The type's own answer has to match the shared predicate over the whole range, gaps included,
    // so a code added to one must be added to the other.
    for (int code = 0; code < 100; ++code)
        EXPECT_EQ(gTypePInt.supportsOperator(code), pvIsNumberOperator(code)) << code;
    // Edges of the supported runs: each code here has a direct neighbour in the rejected list
    // above, such as 2 beside 1 and 10 beside 11, so a range check that is off by one fails.
    for (int code : {2, 10, 14, 15, 20, 27, 34, 45, 87, 91}) {
        EXPECT_TRUE(gTypePInt.supportsOperator(code)) << code;
        EXPECT_TRUE(gTypePFloat.supportsOperator(code)) << code;
    }

    // A missing operand, or one of another type, leaves everything as it was.
    PInt left(3), result(kUntouched);
    // A float is not converted on the way into an int operator: 3 + 2.0f gives no result at all
    // instead of 5.
    PFloat wrong(2.0f);
    gTypePInt.applyOperator(kAdd, &left, nullptr, 0, &result);
    gTypePInt.applyOperator(kAdd, &left, &wrong, 0, &result);
    gTypePInt.applyOperator(kAddAssign, &left, &wrong, 0, nullptr);
    gTypePInt.applyOperator(kPreIncrement, nullptr, nullptr, 0, &result);
    EXPECT_EQ(left.value, 3);
    EXPECT_EQ(result.value, kUntouched);
    // The right operand and the result slot are both null here, yet the increment still happens: a
    // unary code needs only its left operand, and a null result just drops the old value.
    gTypePInt.applyOperator(kPostIncrement, &left, nullptr, 0, nullptr);  // no result slot
    EXPECT_EQ(left.value, 4);
}

TEST(FloatType, OperatorTable)
{
    // Above INT_MAX but exactly representable as a float, so the rows that use it test saturation
    // and not rounding.
    const float big = 3.0e9f;
    // Modulo, bitwise, shift and logical codes first truncate both operands to integers: 1.9 <<
    // 2.5 becomes 1 << 2, which is 4. Complement keeps only the low 24 bits, the widest integer
    // that a float holds exactly, so ~0 gives 16777215 and ~1 gives 16777214. Add, subtract,
    // multiply, divide and the increments stay in floating point.
    const FloatCase cases[] = {
        {kMultiply, 1.5f, -2.0f, -3.0f, 1.5f},
        {kAdd, 0.25f, 0.5f, 0.75f, 0.25f},
        {kSubtract, 0.25f, 0.5f, -0.25f, 0.25f},
        {kDivide, 1.0f, 4.0f, 0.25f, 1.0f},
        {kModulo, 5.0f, 3.0f, 2.0f, 5.0f},
        {kModulo, -7.9f, 2.5f, -1.0f, -7.9f},  // -7 % 2
        {kBitAnd, 2.5f, 3.9f, 2.0f, 2.5f},
        {kBitOr, 4.7f, 1.2f, 5.0f, 4.7f},
        {kBitXor, 7.0f, 2.0f, 5.0f, 7.0f},
        {kComplement, 0.0f, 0.0f, 16777215.0f, 0.0f},
        {kComplement, 1.0f, 0.0f, 16777214.0f, 1.0f},
        {kComplement, -1.0f, 0.0f, 0.0f, -1.0f},
        {kShiftLeft, 1.9f, 2.5f, 4.0f, 1.9f},
        {kShiftRight, -8.0f, 1.0f, -4.0f, -8.0f},
        {kUnaryPlus, -2.5f, 0.0f, -2.5f, -2.5f},
        {kAssign, 1.0f, 9.5f, 9.5f, 1.0f},
        {kNegate, 2.5f, 0.0f, -2.5f, 2.5f},
        {kAddAssign, 1.0f, 0.5f, kUntouchedFloat, 1.5f},
        {kSubtractAssign, 1.0f, 0.5f, kUntouchedFloat, 0.5f},
        {kMultiplyAssign, 1.5f, 2.0f, kUntouchedFloat, 3.0f},
        {kDivideAssign, 1.0f, 8.0f, kUntouchedFloat, 0.125f},
        {kModuloAssign, 9.9f, 4.0f, kUntouchedFloat, 1.0f},
        {kOrAssign, 1.5f, 2.5f, kUntouchedFloat, 3.0f},
        {kXorAssign, 3.0f, 1.0f, kUntouchedFloat, 2.0f},
        {kAndAssign, 3.0f, 1.0f, kUntouchedFloat, 1.0f},
        {kLogicalOrAssign, 0.5f, 0.0f, kUntouchedFloat, 0.0f},  // 0.5 truncates to 0
        {kLogicalOrAssign, 0.0f, -2.0f, kUntouchedFloat, 1.0f},
        {kLogicalAndAssign, 2.0f, 3.0f, kUntouchedFloat, 1.0f},
        {kShiftLeftAssign, 3.0f, 2.0f, kUntouchedFloat, 12.0f},
        {kShiftRightAssign, -16.0f, 3.0f, kUntouchedFloat, -2.0f},
        {kPreIncrement, 1.5f, 0.0f, 2.5f, 2.5f},
        {kPreDecrement, 1.5f, 0.0f, 0.5f, 0.5f},
        {kPostIncrement, 1.5f, 0.0f, 1.5f, 2.5f},
        {kPostDecrement, 1.5f, 0.0f, 1.5f, 0.5f},
        // Operands outside the int range saturate in the integer-converting codes.
        {kBitOr, big, 0.0f, 2147483648.0f, big},        // INT_MAX, as a float
        {kBitOr, -big, 0.0f, -2147483648.0f, -big},     // INT_MIN
        {kModulo, big, 10.0f, 7.0f, big},                // 2147483647 % 10
        {kModulo, 5.0f, 0.0f, 0.0f, 5.0f},
        {kModuloAssign, 5.0f, 0.5f, kUntouchedFloat, 5.0f},  // divisor truncates to 0
        {kComplement, 1.0e30f, 0.0f, 0.0f, 1.0e30f},    // ~INT64_MAX, low 24 bits
    };
    for (const FloatCase& c : cases)
        applyFloat(c);

    // NaN converts as 0.
    PFloat nan(std::numeric_limits<float>::quiet_NaN()), three(3.0f), result;
    gTypePFloat.applyOperator(kBitOr, &nan, &three, 0, &result);
    EXPECT_EQ(result.value, 3.0f);
    gTypePFloat.applyOperator(kComplement, &nan, nullptr, 0, &result);
    EXPECT_EQ(result.value, 16777215.0f);
}

TEST(FloatType, Methods)
{
    Calls calls;
    PFloat value(-2.25f), result(kUntouchedFloat);
    calls.run(value, PFloat::kAbs, &result, {});
    EXPECT_EQ(result.value, 2.25f);
    value.value = 9.0f;
    calls.run(value, PFloat::kSqrt, &result, {});
    EXPECT_EQ(result.value, 3.0f);
    // Zero and negative inputs both give 0, so a script never gets NaN from a negative root.
    for (float v : {0.0f, -4.0f}) {
        value.value = v;
        calls.run(value, PFloat::kSqrt, &result, {});
        EXPECT_EQ(result.value, 0.0f);
    }

    // toInt keeps a float: its integer part.
    const float toIntCases[][2] = {{7.9f, 7.0f}, {-7.9f, -7.0f}, {0.5f, 0.0f}, {3.0e9f, 3.0e9f}};
    for (const auto& c : toIntCases) {
        value.value = c[0];
        result.value = kUntouchedFloat;
        calls.run(value, PFloat::kToInt, &result, {});
        EXPECT_EQ(value.value, c[1]);
        EXPECT_EQ(result.value, kUntouchedFloat);
    }

    PFloat low(0.0f), high(1.0f);
    // Clamp also works in place, with the minimum as first argument and the maximum as second, so
    // the call needs no result slot.
    const float clampCases[][2] = {{5.0f, 1.0f}, {-5.0f, 0.0f}, {0.5f, 0.5f}};
    for (const auto& c : clampCases) {
        value.value = c[0];
        calls.run(value, PFloat::kClamp, nullptr, {&low, &high});
        EXPECT_EQ(value.value, c[1]);
    }
    // The minimum is tested first.
    value.value = 5.0f;
    PFloat ten(10.0f);
    // With the limits reversed, 5 is below the minimum of 10 and becomes 10, and the maximum of 0
    // is then not applied. Testing the maximum first would give 0.
    calls.run(value, PFloat::kClamp, nullptr, {&ten, &low});
    EXPECT_EQ(value.value, 10.0f);
    PInt notFloat(0);
    // An int argument makes the whole call do nothing. Had its 0 been accepted as the minimum, the
    // maximum of 0 would have pulled the value from 10 down to 0.
    calls.run(value, PFloat::kClamp, nullptr, {&notFloat, &low});
    EXPECT_EQ(value.value, 10.0f);

    // Any other index only pops the call block: no member-access protocol.
    PInt untouched(kUntouched);
    calls.run(value, 4, &untouched, {});
    calls.run(value, 99, &untouched, {});
    EXPECT_EQ(untouched.value, kUntouched);
}

TEST(IntType, Methods)
{
    Calls calls;
    PInt value(-5), result(kUntouched);
    calls.run(value, PInt::kAbs, &result, {});
    EXPECT_EQ(result.value, 5);
    value.value = INT_MIN;
    calls.run(value, PInt::kAbs, &result, {});
    // INT_MIN has no positive counterpart in 32 bits, so the absolute value wraps back to the same
    // number.
    EXPECT_EQ(result.value, INT_MIN);

    PFloat root(kUntouchedFloat);
    value.value = 16;
    calls.run(value, PInt::kSqrt, &root, {});
    EXPECT_EQ(root.value, 4.0f);
    value.value = -16;
    calls.run(value, PInt::kSqrt, &root, {});
    EXPECT_EQ(root.value, 0.0f);
    // The square root is a float: an int result is not written.
    calls.run(value, PInt::kSqrt, &result, {});
    EXPECT_EQ(result.value, INT_MIN);

    result.value = kUntouched;
    calls.run(value, PMethodIndex::kIsValid, &result, {});
    EXPECT_EQ(result.value, kUntouched);
}

TEST(NumberTypes, Conversions)
{
    // float -> string
    const std::pair<float, const char*> texts[] = {
        {2.0f, "2.0"},   {2.5f, "2.5"},         {1e-7f, "0.0"},     {100.0f, "100.0"},
        {-0.125f, "-0.125"}, {123456789.0f, "123456792.0"}, {0.1f, "0.1"},
    };
    for (const auto& [number, expected] : texts) {
        PFloat value(number);
        PString text;
        ASSERT_TRUE(value.convertInto(text));
        EXPECT_STREQ(text.text(), expected) << number;
    }
    char buffer[PFloat::kTextSize];
    // The return value is the length without the terminator. Infinity has no decimal point, so it
    // gets the same ".0" ending as a whole number.
    EXPECT_EQ(PFloat::toText(std::numeric_limits<float>::infinity(), buffer), 5);
    EXPECT_STREQ(buffer, "inf.0");
    // The longest finite case: a sign, 39 digits and ".0" make 42 characters, so kTextSize must be
    // at least 43 with the terminator.
    PFloat::toText(-std::numeric_limits<float>::max(), buffer);
    EXPECT_STREQ(buffer, "-340282346638528859811704183484516925440.0");

    // toString prints "%f" / "%i", cut to the buffer.
    PFloat two(2.0f);
    EXPECT_EQ(textOf(two), "2.000000");
    // The size counts the terminator, so 4 leaves room for three characters of "2.000000". It
    // matches the converted text "2.0" only by coincidence, as the two paths format differently.
    EXPECT_EQ(textOf(two, 4), "2.0");
    PInt answer(-42);
    EXPECT_EQ(textOf(answer), "-42");

    // float -> int truncates and saturates.
    const std::pair<float, int32_t> ints[] = {
        {7.9f, 7}, {-7.9f, -7}, {3.0e9f, INT_MAX}, {-1.0e20f, INT_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {-std::numeric_limits<float>::infinity(), INT_MIN},
    };
    for (const auto& [number, expected] : ints) {
        PFloat value(number);
        PInt to(kUntouched);
        ASSERT_TRUE(value.convertInto(to));
        EXPECT_EQ(to.value, expected) << number;
    }

    // int -> float and string.
    PInt seven(7);
    PFloat asFloat;
    // Starts with text in it to show that a conversion replaces the old content and doesn't append
    // to it.
    PString asText("old");
    ASSERT_TRUE(seven.convertInto(asFloat));
    EXPECT_EQ(asFloat.value, 7.0f);
    ASSERT_TRUE(answer.convertInto(asText));
    EXPECT_STREQ(asText.text(), "-42");

    // Only explicit conversions between the numbers; a same-named type counts too.
    EXPECT_TRUE(gTypePInt.canConvertTo(&gTypePString, false));
    EXPECT_TRUE(gTypePInt.canConvertTo(&scripttest::gTextType, false));
    EXPECT_FALSE(gTypePInt.canConvertTo(&gTypePFloat, false));
    EXPECT_TRUE(gTypePInt.canConvertTo(&gTypePFloat, true));
    EXPECT_TRUE(gTypePFloat.canConvertTo(&gTypePString, false));
    EXPECT_FALSE(gTypePFloat.canConvertTo(&gTypePInt, false));
    EXPECT_TRUE(gTypePFloat.canConvertTo(&scripttest::gIntType, true));
    EXPECT_FALSE(gTypePFloat.canConvertTo(&gTypePVariable, true));
    EXPECT_FALSE(gTypePString.canConvertTo(&gTypePInt, true));
    PString number("12");
    PInt unchanged(kUntouched);
    // A failed conversion must report false and also leave its target alone, since the caller may
    // go on using the old value.
    EXPECT_FALSE(number.convertInto(unchanged));
    EXPECT_EQ(unchanged.value, kUntouched);
}

TEST(NumberTypes, CompareAndTruth)
{
    // These are so far apart that a - b doesn't fit in 32 bits: -4000000000 would wrap to
    // 294967296 and report the wrong order. Compare therefore can't be a plain subtraction.
    PInt a(-2000000000), b(2000000000);
    EXPECT_LT(gTypePInt.compare(&a, &b), 0);
    EXPECT_GT(gTypePInt.compare(&b, &a), 0);
    EXPECT_EQ(gTypePInt.compare(&a, &a), 0);
    EXPECT_TRUE(a.isTrue());
    EXPECT_FALSE(PInt(0).isTrue());

    PFloat x(1.0f), y(2.0f), nan(std::numeric_limits<float>::quiet_NaN());
    // The float compare is held to exactly -1, 0 or 1, whereas the int checks above rely only on
    // the sign.
    EXPECT_EQ(gTypePFloat.compare(&x, &y), -1);
    EXPECT_EQ(gTypePFloat.compare(&y, &x), 1);
    EXPECT_EQ(gTypePFloat.compare(&x, &nan), 0);  // unordered values compare equal
    EXPECT_EQ(gTypePFloat.compare(&nan, &nan), 0);
    EXPECT_TRUE(x.isTrue());
    EXPECT_FALSE(PFloat(0.0f).isTrue());
    EXPECT_FALSE(PFloat(-0.0f).isTrue());

    // The answers the interpreter stores for the comparison sub-codes.
    EXPECT_EQ(compareAnswer(kGreaterEqual, gTypePFloat.compare(&x, &x)), 1);
    EXPECT_EQ(compareAnswer(kLess, gTypePInt.compare(&a, &b)), 1);
    EXPECT_EQ(compareAnswer(kNotEqual, 0), 0);
    EXPECT_EQ(compareAnswer(kAdd, 0), -1);
}

TEST(NumberTypes, Blend)
{
    PFloat w1(1.0f), w3(3.0f), zero(0.0f), tiny(1e-10f);
    PFloat two(2.0f), six(6.0f), result(kUntouchedFloat);
    PVariable* weights[] = {&w1, &w3};
    PVariable* values[] = {&two, &six};
    // Weighted mean: (1 * 2 + 3 * 6) / (1 + 3) = 5.
    gTypePFloat.blend(2, weights, values, &result);
    EXPECT_EQ(result.value, 5.0f);

    PVariable* zeros[] = {&zero, &zero};
    // The weights sum to zero, so there is no mean to divide out, and the first value is taken as
    // it stands.
    gTypePFloat.blend(2, zeros, values, &result);
    EXPECT_EQ(result.value, 2.0f);  // the first value
    PVariable* tinies[] = {&tiny, &tiny};
    // The previous blend also gave 2, so without this reset a call that wrote nothing would still
    // pass. The tiny weights sum to less than kBlendMinWeightSum and count as zero, otherwise the
    // mean would be 4.
    result.value = kUntouchedFloat;
    gTypePFloat.blend(2, tinies, values, &result);
    EXPECT_EQ(result.value, 2.0f);
    // Compared by bit pattern, so that even a change in the last bit of the threshold shows up.
    EXPECT_EQ(PFloat::kBlendMinWeightSum, std::bit_cast<float>(0x30897061u));

    // Ints: the mean in floating point, plus 0.5, truncated toward zero.
    PInt one(1), twoInt(2), minusOne(-1), minusTwo(-2), seven(7), intResult(kUntouched);
    PVariable* even[] = {&w1, &w1};
    PVariable* positive[] = {&one, &twoInt};
    gTypePInt.blend(2, even, positive, &intResult);
    EXPECT_EQ(intResult.value, 2);  // 1.5 + 0.5
    PVariable* negative[] = {&minusOne, &minusTwo};
    gTypePInt.blend(2, even, negative, &intResult);
    EXPECT_EQ(intResult.value, -1);  // -1.5 + 0.5 = -1.0
    PVariable* first[] = {&seven, &one};
    // The fallback for a zero weight sum copies the first int directly, giving 7.
    gTypePInt.blend(2, zeros, first, &intResult);
    EXPECT_EQ(intResult.value, 7);

    // A weight that is no float or a value of another kind leaves the result untouched.
    PVariable* intWeights[] = {&one, &one};
    intResult.value = kUntouched;
    // Weights must be floats even when ints are blended, and the values must match the blending
    // type. The first call breaks the weight rule and the second the value rule.
    gTypePInt.blend(2, intWeights, positive, &intResult);
    gTypePInt.blend(2, even, values, &intResult);
    EXPECT_EQ(intResult.value, kUntouched);
}

TEST(NumberTypes, TypeObjects)
{
    struct Expected {
        ParserType* type;
        const char* name;
        int compiledSize;
        bool scalar;
    };
    const Expected types[] = {
        {&gTypePInt, "int", 8, true},
        {&gTypePFloat, "float", 8, true},
        {&gTypePString, "string", 32, false},
    };
    for (const Expected& t : types) {
        EXPECT_STREQ(t.type->getName(), t.name);
        EXPECT_EQ(t.type->getBaseType(), &gTypePVariable);
        EXPECT_EQ(t.type->getGlobalName(), nullptr);
        // The compiled size is a fixed number for each type and is separate from getInstanceSize,
        // checked below, which follows the C++ object's sizeof.
        EXPECT_EQ(t.type->getCompiledSize(), t.compiledSize);
        EXPECT_EQ(t.type->isNamedOrScalarType(), t.scalar);
        EXPECT_EQ(t.type->findMethod("isValid"), nullptr) << t.name;  // no protocol
        EXPECT_TRUE(t.type->isA(&gTypePVariable));
        // Lookup by name must return the very same type object, since types are compared by
        // pointer.
        EXPECT_EQ(pvFindBaseType(t.name), t.type);
        EXPECT_EQ(t.type->construct(nullptr), nullptr);
    }
    EXPECT_EQ(gTypePInt.getInstanceSize(), static_cast<int>(sizeof(PInt)));
    EXPECT_EQ(gTypePString.getInstanceSize(), static_cast<int>(sizeof(PString)));

    // Raw storage for construct, which builds the object in place and allocates no memory for the
    // object itself. It is reused for a float below, so a PFloat must fit in the space and
    // alignment of a PString.
    alignas(kPVariableAlign) unsigned char memory[sizeof(PString)];
    PVariable* made = gTypePString.construct(memory);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getScriptType(), &gTypePString);
    EXPECT_EQ(made->textValue()->capacity(), 16);
    EXPECT_EQ(made->textValue()->length(), 0);
    // Objects built in place are ended by an explicit destructor call, never by delete, and this
    // has to happen before the storage is used again.
    made->~PVariable();
    PVariable* number = gTypePFloat.construct(memory);
    EXPECT_EQ(*number->floatValue(), 0.0f);
    number->~PVariable();

    EXPECT_EQ(gTypePFloat.findMethod("clamp")->index, PFloat::kClamp);
    EXPECT_EQ(gTypePFloat.findMethod("clamp")->argTypes[1], &gTypePFloat);
    // gTypeInvalid stands for "no result" and agrees with toInt changing its value in place.
    EXPECT_EQ(gTypePFloat.findMethod("toInt")->resultType, &gTypeInvalid);
    EXPECT_EQ(gTypePInt.findMethod("sqrt")->resultType, &gTypePFloat);
    EXPECT_EQ(gTypePInt.findMethodByIndex(PInt::kAbs), gTypePInt.findMethod("abs"));
    // Method indices may have gaps: int has no method at 2, and the lookup returns null there and
    // not a neighbour.
    EXPECT_EQ(gTypePInt.findMethodByIndex(2), nullptr);
    EXPECT_EQ(gTypePFloat.findMethod("Abs"), nullptr);

    // minFloat gives the first of two equal values.
    EXPECT_EQ(minFloat(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(minFloat(2.0f, 1.0f), 1.0f);
    // -0.0 and 0.0 compare equal, so only the sign bit can show which argument came back.
    EXPECT_TRUE(std::signbit(minFloat(-0.0f, 0.0f)));
    EXPECT_FALSE(std::signbit(minFloat(0.0f, -0.0f)));
}

TEST(NumberTypes, BaseTypesJoinEveryTableInOrder)
{
    std::string order;
    for (ParserType* type : pvBaseTypes())
        order += std::string(type->getName()) + " ";
    // Pins the order as well as the set of types, so adding, removing or moving a base type means
    // updating this string. The trailing space comes from the loop.
    EXPECT_EQ(order, "variable string float int Point3 Point2 XForm3 yield_result handle Color varptr ");

    PSymbolTable table;
    // Has to run before the lookups, as it is what puts the base types into this table.
    table.linkBuiltIns();
    for (ParserType* type : pvBaseTypes()) {
        // The cast gives null both for a missing name and for a symbol of another kind, so the
        // assert below covers both.
        auto* symbol = dynamic_cast<PTypeSymbol*>(table.find(type->getName()));
        ASSERT_NE(symbol, nullptr) << type->getName();
        EXPECT_EQ(symbol->type(), type);
    }
    EXPECT_EQ(table.find("UserRefSuper"), nullptr);
}
