// The operator codes of ParserType::applyOperator and of the interpreter's operator
// instruction. Codes 0, 1 and 16 to 19 are comparison sub-codes, which the interpreter
// answers from the type's compare; every other code is applied by the type. Codes
// 11 to 13, 21 to 26, 28 to 33 and 46 to 86 are used by no type.
#pragma once

#include <cstdint>

namespace POperator {
// Comparison sub-codes.
constexpr int kEqual = 0;
constexpr int kNotEqual = 1;
constexpr int kLess = 16;
constexpr int kGreater = 17;
constexpr int kGreaterEqual = 18;
constexpr int kLessEqual = 19;

// result = left op right.
constexpr int kMultiply = 2;
constexpr int kAdd = 3;
constexpr int kSubtract = 4;
constexpr int kDivide = 5;
constexpr int kModulo = 6;
constexpr int kBitAnd = 7;
constexpr int kBitOr = 9;
constexpr int kBitXor = 10;
constexpr int kShiftLeft = 14;
constexpr int kShiftRight = 15;

// result = op left (right unused).
constexpr int kComplement = 8;
constexpr int kUnaryPlus = 20;
constexpr int kNegate = 87;

// result = right.
constexpr int kAssign = 27;

// left = left op right (no result).
constexpr int kAddAssign = 34;
constexpr int kSubtractAssign = 35;
constexpr int kMultiplyAssign = 36;
constexpr int kDivideAssign = 37;
constexpr int kModuloAssign = 38;
constexpr int kOrAssign = 39;
constexpr int kXorAssign = 40;
constexpr int kAndAssign = 41;
constexpr int kLogicalOrAssign = 42;
constexpr int kLogicalAndAssign = 43;
constexpr int kShiftLeftAssign = 44;
constexpr int kShiftRightAssign = 45;

// left changes by one; result = the new left (prefix) or the old one (postfix).
constexpr int kPreIncrement = 88;
constexpr int kPreDecrement = 89;
constexpr int kPostIncrement = 90;
constexpr int kPostDecrement = 91;

// True for the comparison sub-codes, which no type applies itself.
constexpr bool isComparison(int code)
{
    return code == kEqual || code == kNotEqual || (code >= kLess && code <= kLessEqual);
}

// The answer of a comparison sub-code for a compare result r, as the interpreter stores
// it: 1 or 0, or -1 for a code that is no comparison (nothing is stored then).
constexpr int32_t compareAnswer(int code, int r)
{
    switch (code) {
    case kEqual: return r == 0;
    case kNotEqual: return r != 0;
    case kLess: return r < 0;
    case kGreater: return r > 0;
    case kGreaterEqual: return r >= 0;
    case kLessEqual: return r <= 0;
    default: return -1;
    }
}
} // namespace POperator
