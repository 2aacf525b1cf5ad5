// "int": the script language's signed 32-bit integer.
//
// Layout: the table pointer and the public field `value`. An object whose getScriptType()
// is &gTypePInt is always a PInt, so a caller that has checked the type may read and
// write `value` directly. The operator semantics are the static functions below, shared by
// TypePInt::applyOperator and the interpreter's inline fast path: arithmetic wraps around
// (through unsigned arithmetic), division and modulo truncate toward zero, shift counts use
// their low five bits and shifts right are arithmetic.
#pragma once

#include "parser/POperator.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PInt final : public PVariable {
public:
    // Method indices.
    enum Method : int32_t { kAbs = 0, kSqrt = 1 };

    explicit PInt(int32_t v = 0) : value(v) {}

    ParserType* getScriptType() const override;
    // Copies the word of another "int".
    void copyFrom(const PVariable& other) override;
    // "abs" (wraps for the most negative value) and "sqrt" (a float; 0 for 0 or less). Any
    // other index only pops the call block: value types offer no member-access protocol.
    void callMethod(int index, PVMContext& context) override;
    // To "float": the value as a float; to "string": the text of "%i".
    void convertTo(ParserType* type, PVariable& destination) override;
    bool isTrue() const override { return value != 0; }
    // "%i".
    int toString(char* buffer, int size) override;
    // An int entry (type 0); other entries are ignored.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;
    int32_t* intValue() override { return &value; }

    // The operators, one function per operation.
    static constexpr int32_t add(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
    static constexpr int32_t subtract(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
    static constexpr int32_t multiply(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
    static constexpr int32_t negate(int32_t a) { return wrap(0u - static_cast<uint32_t>(a)); }
    static constexpr int32_t complement(int32_t a) { return ~a; }
    static constexpr int32_t shiftLeft(int32_t a, int32_t count) { return wrap(static_cast<uint32_t>(a) << (count & 31)); }
    static constexpr int32_t shiftRight(int32_t a, int32_t count) { return a >> (count & 31); }
    // Division and modulo exist only for a non-zero divisor, and division not for
    // INT32_MIN / -1 (whose quotient does not fit): false then, and `out` is untouched.
    // The binary operators then give 0, the compound ones leave the left side unchanged.
    static constexpr bool divide(int32_t a, int32_t b, int32_t& out)
    {
        if (b == 0 || (b == -1 && a == INT32_MIN))
            return false;
        out = a / b;
        return true;
    }
    static constexpr bool modulo(int32_t a, int32_t b, int32_t& out)
    {
        if (b == 0)
            return false;
        out = b == -1 ? 0 : a % b;
        return true;
    }
    static constexpr int32_t divideOrZero(int32_t a, int32_t b)
    {
        int32_t q = 0;
        return divide(a, b, q) ? q : 0;
    }
    static constexpr int32_t moduloOrZero(int32_t a, int32_t b)
    {
        int32_t r = 0;
        return modulo(a, b, r) ? r : 0;
    }
    // -1, 0 or 1 by signed order.
    static constexpr int compareValues(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

    // Applies an operator code to raw values, as TypePInt::applyOperator does to objects:
    // binary codes read left and right and write result, compound codes read both and
    // write left, unary codes read left and write result, ++ and -- change left and write
    // result. An operand the code needs that is null makes it do nothing. False for a
    // code that "int" does not handle (nothing changes).
    static constexpr bool apply(int code, int32_t* left, const int32_t* right, int32_t* result);

    int32_t value;

private:
    static constexpr int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }
};

class TypePInt final : public TypePVariable {
public:
    constexpr TypePInt() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    // "abs" and "sqrt" only; no fallback to the member-access protocol.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "string" always, "float" only when explicit.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isNamedOrScalarType() const override { return true; }
    // 2 to 10, 14, 15, 20, 27, 34 to 45 and 87 to 91.
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
    // -1, 0 or 1 by signed order.
    int compare(const PVariable* left, const PVariable* right) const override;
    // Sums in floating point; (sum of w * v) / (sum of w) + 0.5, or the first value + 0.5
    // when the weights sum below 1e-9, truncated toward zero (saturating). A weight that is
    // no float or a value that is no int leaves the result untouched.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
    int getCompiledSize() const override { return 8; }
};

extern TypePInt gTypePInt;

// Whether the int operators handle `code` (the same set for "float").
constexpr bool pvIsNumberOperator(int code)
{
    return (code >= POperator::kMultiply && code <= POperator::kBitXor) || code == POperator::kShiftLeft
        || code == POperator::kShiftRight || code == POperator::kUnaryPlus || code == POperator::kAssign
        || (code >= POperator::kAddAssign && code <= POperator::kShiftRightAssign)
        || (code >= POperator::kNegate && code <= POperator::kPostDecrement);
}

constexpr bool PInt::apply(int code, int32_t* left, const int32_t* right, int32_t* result)
{
    using namespace POperator;
    const bool binary = left && right && result;
    const bool compound = left && right;
    switch (code) {
    case kMultiply: if (binary) *result = multiply(*left, *right); return true;
    case kAdd: if (binary) *result = add(*left, *right); return true;
    case kSubtract: if (binary) *result = subtract(*left, *right); return true;
    case kDivide: if (binary) *result = divideOrZero(*left, *right); return true;
    case kModulo: if (binary) *result = moduloOrZero(*left, *right); return true;
    case kBitAnd: if (binary) *result = *left & *right; return true;
    case kBitOr: if (binary) *result = *left | *right; return true;
    case kBitXor: if (binary) *result = *left ^ *right; return true;
    case kShiftLeft: if (binary) *result = shiftLeft(*left, *right); return true;
    case kShiftRight: if (binary) *result = shiftRight(*left, *right); return true;
    case kComplement: if (left && result) *result = complement(*left); return true;
    case kUnaryPlus: if (left && result) *result = *left; return true;
    case kNegate: if (left && result) *result = negate(*left); return true;
    case kAssign: if (right && result) *result = *right; return true;
    case kAddAssign: if (compound) *left = add(*left, *right); return true;
    case kSubtractAssign: if (compound) *left = subtract(*left, *right); return true;
    case kMultiplyAssign: if (compound) *left = multiply(*left, *right); return true;
    case kDivideAssign: if (compound) divide(*left, *right, *left); return true;
    case kModuloAssign: if (compound) modulo(*left, *right, *left); return true;
    case kOrAssign: if (compound) *left |= *right; return true;
    case kXorAssign: if (compound) *left ^= *right; return true;
    case kAndAssign: if (compound) *left &= *right; return true;
    case kLogicalOrAssign: if (compound) *left = (*left != 0 || *right != 0) ? 1 : 0; return true;
    case kLogicalAndAssign: if (compound) *left = (*left != 0 && *right != 0) ? 1 : 0; return true;
    case kShiftLeftAssign: if (compound) *left = shiftLeft(*left, *right); return true;
    case kShiftRightAssign: if (compound) *left = shiftRight(*left, *right); return true;
    case kPreIncrement:
    case kPreDecrement:
    case kPostIncrement:
    case kPostDecrement: {
        if (!left)
            return true;
        const int32_t old = *left;
        *left = (code == kPreIncrement || code == kPostIncrement) ? add(old, 1) : subtract(old, 1);
        if (result)
            *result = (code == kPreIncrement || code == kPreDecrement) ? *left : old;
        return true;
    }
    default:
        return false;
    }
}
