// "float": the script language's 32-bit float.
//
// Layout: the table pointer and the public field `value`. An object whose getScriptType()
// is &gTypePFloat is always a PFloat, so a caller that has checked the type may read and
// write `value` directly. The operator semantics are the static functions below, shared by
// TypePFloat::applyOperator and the interpreter's inline fast path: *, +, -, / and their
// compound forms work in floating point; %, &, |, ^, <<, >> and their compound forms (and
// ||=, &&=) convert both operands to 32-bit integers (truncation toward zero, saturating
// outside the int range, NaN as 0), apply the int operator and store the result back as a
// float; ~ complements the 64-bit integer part and keeps its low 24 bits.
#pragma once

#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

class PStringBuffer;

class PFloat final : public PVariable {
public:
    // Method indices.
    enum Method : int32_t { kAbs = 0, kSqrt = 1, kToInt = 2, kClamp = 3 };
    // The text of a float conversion to "string" fits this buffer.
    static constexpr int kTextSize = 64;
    // Blends whose weights sum below this (1e-9 as the single-precision constant
    // 0x30897061) give the first value.
    static constexpr float kBlendMinWeightSum = std::bit_cast<float>(0x30897061u);

    explicit PFloat(float v = 0.0f) : value(v) {}

    ParserType* getScriptType() const override;
    // Copies the number of another "float".
    void copyFrom(const PVariable& other) override;
    // "abs", "sqrt" (0 for 0 or less), "toInt" (the value becomes its integer part, still
    // a float) and "clamp" (minimum, maximum). Any other index only pops the call block.
    void callMethod(int index, PVMContext& context) override;
    // To "int": truncated toward zero (saturating); to "string": see toText.
    void convertTo(ParserType* type, PVariable& destination) override;
    bool isTrue() const override { return value != 0.0f; }
    // "%f".
    int toString(char* buffer, int size) override;
    // A float entry (type 1); other entries are ignored.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;
    float* floatValue() override { return &value; }

    // The text of a conversion to "string": "%f", then trailing zeros after the decimal
    // point removed down to one digit (2.000000 becomes 2.0), or ".0" appended when the text
    // holds no point. Returns the length.
    static int toText(float value, char (&text)[kTextSize]);

    // The text of a vector or colour converted to "string": "(a, b, ...)", each number
    // printed with "%f", then its trailing zeros removed and a point left at the end removed
    // too (1.000000 gives 1, 2.500000 gives 2.5).
    static void tupleText(std::span<const float> values, PStringBuffer& out);

    // The blend of the vector and colour types: each of the N components is
    // (sum of w * v) / (sum of w), or the first value's when the weights sum below
    // kBlendMinWeightSum; nothing is clamped. `read` (PVariable*, std::array<float, N>&)
    // fills a value's components and is false for a value of another type. False, `out`
    // untouched, when a weight is no float or a value does not read.
    template <size_t N, class Read>
    static bool blendComponents(int count, PVariable* const* weights, PVariable* const* values, Read read,
                                std::array<float, N>& out);

    // Truncation toward zero into the int range: values beyond it saturate, NaN gives 0.
    static int32_t toInt32(float v)
    {
        if (!(v == v))
            return 0;
        if (v >= 2147483648.0f)
            return INT32_MAX;
        if (v <= -2147483648.0f)
            return INT32_MIN;
        return static_cast<int32_t>(v);
    }
    // The same into 64 bits, for ~.
    static int64_t toInt64(float v)
    {
        if (!(v == v))
            return 0;
        if (v >= 9223372036854775808.0f)
            return INT64_MAX;
        if (v <= -9223372036854775808.0f)
            return INT64_MIN;
        return static_cast<int64_t>(v);
    }
    static float complement(float v) { return static_cast<float>(~toInt64(v) & 0xFFFFFF); }
    // An int operator applied to the truncated operands.
    template <class IntOperator>
    static float viaInt(float a, float b, IntOperator op)
    {
        return static_cast<float>(op(toInt32(a), toInt32(b)));
    }
    // -1 when a < b, 1 when a > b, else 0 (unordered values compare equal).
    static int compareValues(float a, float b) { return a < b ? -1 : (a > b ? 1 : 0); }

    // Applies an operator code to raw values, as TypePFloat::applyOperator does to objects
    // (operands as for PInt::apply). False for a code that "float" does not handle.
    static bool apply(int code, float* left, const float* right, float* result);

    float value;
};

class TypePFloat final : public TypePVariable {
public:
    constexpr TypePFloat() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    // "abs", "sqrt", "toInt" and "clamp" only.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "string" always, "int" only when explicit.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isNamedOrScalarType() const override { return true; }
    // As "int": 2 to 10, 14, 15, 20, 27, 34 to 45 and 87 to 91.
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
    // -1, 0 or 1; unordered values compare equal.
    int compare(const PVariable* left, const PVariable* right) const override;
    // (sum of w * v) / (sum of w); the first value when the weights sum below 1e-9. A weight
    // or value that is no float leaves the result untouched.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
    int getCompiledSize() const override { return 8; }
};

extern TypePFloat gTypePFloat;

template <size_t N, class Read>
bool PFloat::blendComponents(int count, PVariable* const* weights, PVariable* const* values, Read read,
                             std::array<float, N>& out)
{
    if (count <= 0 || !weights || !values)
        return false;
    float weightSum = 0.0f;
    std::array<float, N> sum{};
    std::array<float, N> first{};
    for (int i = 0; i < count; ++i) {
        const float* w = weights[i] ? weights[i]->floatValue() : nullptr;
        std::array<float, N> v;
        if (!w || !values[i] || !read(values[i], v))
            return false;
        if (i == 0)
            first = v;
        weightSum += *w;
        for (size_t k = 0; k < N; ++k)
            sum[k] += *w * v[k];
    }
    if (weightSum < kBlendMinWeightSum) {
        out = first;
        return true;
    }
    for (size_t k = 0; k < N; ++k)
        out[k] = sum[k] / weightSum;
    return true;
}

inline bool PFloat::apply(int code, float* left, const float* right, float* result)
{
    using namespace POperator;
    const bool binary = left && right && result;
    const bool compound = left && right;
    switch (code) {
    case kMultiply: if (binary) *result = *left * *right; return true;
    case kAdd: if (binary) *result = *left + *right; return true;
    case kSubtract: if (binary) *result = *left - *right; return true;
    case kDivide: if (binary) *result = *left / *right; return true;
    case kModulo: if (binary) *result = viaInt(*left, *right, PInt::moduloOrZero); return true;
    case kBitAnd: if (binary) *result = viaInt(*left, *right, [](int32_t a, int32_t b) { return a & b; }); return true;
    case kBitOr: if (binary) *result = viaInt(*left, *right, [](int32_t a, int32_t b) { return a | b; }); return true;
    case kBitXor: if (binary) *result = viaInt(*left, *right, [](int32_t a, int32_t b) { return a ^ b; }); return true;
    case kShiftLeft: if (binary) *result = viaInt(*left, *right, PInt::shiftLeft); return true;
    case kShiftRight: if (binary) *result = viaInt(*left, *right, PInt::shiftRight); return true;
    case kComplement: if (left && result) *result = complement(*left); return true;
    case kUnaryPlus: if (left && result) *result = *left; return true;
    case kNegate: if (left && result) *result = -*left; return true;
    case kAssign: if (right && result) *result = *right; return true;
    case kAddAssign: if (compound) *left += *right; return true;
    case kSubtractAssign: if (compound) *left -= *right; return true;
    case kMultiplyAssign: if (compound) *left *= *right; return true;
    case kDivideAssign: if (compound) *left /= *right; return true;
    case kModuloAssign: {
        int32_t r = 0;
        if (compound && PInt::modulo(toInt32(*left), toInt32(*right), r))
            *left = static_cast<float>(r);
        return true;
    }
    case kOrAssign: if (compound) *left = viaInt(*left, *right, [](int32_t a, int32_t b) { return a | b; }); return true;
    case kXorAssign: if (compound) *left = viaInt(*left, *right, [](int32_t a, int32_t b) { return a ^ b; }); return true;
    case kAndAssign: if (compound) *left = viaInt(*left, *right, [](int32_t a, int32_t b) { return a & b; }); return true;
    case kLogicalOrAssign:
        if (compound) *left = (toInt32(*left) != 0 || toInt32(*right) != 0) ? 1.0f : 0.0f;
        return true;
    case kLogicalAndAssign:
        if (compound) *left = (toInt32(*left) != 0 && toInt32(*right) != 0) ? 1.0f : 0.0f;
        return true;
    case kShiftLeftAssign: if (compound) *left = viaInt(*left, *right, PInt::shiftLeft); return true;
    case kShiftRightAssign: if (compound) *left = viaInt(*left, *right, PInt::shiftRight); return true;
    case kPreIncrement:
    case kPreDecrement:
    case kPostIncrement:
    case kPostDecrement: {
        if (!left)
            return true;
        const float old = *left;
        *left = (code == kPreIncrement || code == kPostIncrement) ? old + 1.0f : old - 1.0f;
        if (result)
            *result = (code == kPreIncrement || code == kPreDecrement) ? *left : old;
        return true;
    }
    default:
        return false;
    }
}
