/*
 * Implements the script's "float" value together with the singleton type object that describes it.
 * The two halves meet in the method table: a lookup on the type yields a descriptor carrying an
 * index, and callMethod switches on that same index. Operators, comparison and blending arrive at
 * the type object as generic variables, are reduced to raw float pointers by floatOf, and then run
 * on plain numbers. A null pointer from that step means there is nothing to work on, and the
 * result is left alone. The text helpers at the centre also serve values made of several floats.
 */
#include "parser/PFloat.h"

#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PVMCallBlock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Constant initialisation makes the object usable even while other globals are still being
// constructed.
constinit TypePFloat gTypePFloat;

namespace {

// The argument list has no count; gTypeInvalid closes it, and the flags beside it close with 0, so
// both must grow together.
ParserType* const kTwoFloats[] = {&gTypePFloat, &gTypePFloat, &gTypeInvalid};
const uint8_t kTwoArgumentFlags[] = {1, 1, 0};

// "toInt" and "clamp" name gTypeInvalid as their result because they change the object in place
// and set no result; "abs" and "sqrt" do the reverse.
const PMethodEntry kMethods[] = {
    {"abs", {PFloat::kAbs, 0, &gTypePFloat, nullptr, nullptr}},
    {"sqrt", {PFloat::kSqrt, 0, &gTypePFloat, nullptr, nullptr}},
    {"toInt", {PFloat::kToInt, 0, &gTypeInvalid, nullptr, nullptr}},
    {"clamp", {PFloat::kClamp, 0, &gTypeInvalid, kTwoFloats, kTwoArgumentFlags}},
};

// Passes null through, so callers need a single test on the field pointer instead of one on the
// object and one on the field.
float* floatOf(PVariable* value)
{
    return value ? value->floatValue() : nullptr;
}

// The values are only read; the accessor hands out a writable field.
const float* floatOf(const PVariable* value)
{
    return floatOf(const_cast<PVariable*>(value));
}

} // namespace

// PFloat

ParserType* PFloat::getScriptType() const
{
    return &gTypePFloat;
}

void PFloat::copyFrom(const PVariable& other)
{
    if (const float* v = floatOf(&other))
        value = *v;
}

// Every case leaves the switch by break, never by return, because finish() has to run even for an
// unknown index or a missing argument.
void PFloat::callMethod(int index, PVMContext& context)
{
    PVMCallBlock call(context);
    switch (index) {
    case kAbs:
        call.setResultFloat(std::fabs(value));
        break;
    case kSqrt:
        // The comparison is also false for NaN, so both -4 and NaN give 0 instead of a NaN result.
        call.setResultFloat(value > 0.0f ? std::sqrt(value) : 0.0f);
        break;
    case kToInt:
        // Works on the float itself and is not limited to the int range: -2.7 becomes -2.0, and
        // 1e20 stays as it is.
        value = std::trunc(value);
        break;
    case kClamp: {
        const float* minimum = call.argFloat(0);
        const float* maximum = call.argFloat(1);
        if (!minimum || !maximum)
            break;
        // At most one bound is applied. With minimum 5 and maximum 1, a value of 3 becomes 5 but 7
        // becomes 1. NaN fails both tests and stays.
        if (*minimum > value)
            value = *minimum;
        else if (*maximum < value)
            value = *maximum;
        break;
    }
    default:
        break;
    }
    call.finish();
}

void PFloat::convertTo(ParserType* type, PVariable& destination)
{
    // The type picks the branch, yet the destination's own field decides whether anything is
    // written; a null field or another target type leaves it unchanged.
    if (pvIsType(type, gTypePInt, "int")) {
        if (int32_t* to = destination.intValue())
            *to = toInt32(value);
    } else if (pvIsType(type, gTypePString, "string")) {
        if (PStringBuffer* to = destination.textValue()) {
            char text[kTextSize];
            toText(value, text);
            to->assignText(text);
        }
    }
}

int PFloat::toString(char* buffer, int size)
{
    // Keeps all six decimals, so 2 prints as 2.000000 here while a conversion to "string" gives
    // 2.0.
    return formatToBuffer(buffer, size, "%f", static_cast<double>(value));
}

void PFloat::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    const PPropertyReader* reader = pvPropertyReader();
    // The entry's type is checked before its value is read; without a reader the present value
    // stays.
    if (entry && reader && reader->type(*entry) == PPropertyReader::kFloat)
        value = reader->floatValue(*entry);
}

int PFloat::toText(float value, char (&text)[kTextSize])
{
    int length = std::snprintf(text, kTextSize, "%f", static_cast<double>(value));
    if (length < 0) {
        text[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, not the length it stored, so this keeps later
    // indexing inside the buffer.
    if (length >= kTextSize)
        length = kTextSize - 1;
    if (const char* point = std::strchr(text, '.')) {
        // Keep one digit after the point.
        const int keep = static_cast<int>(point - text) + 2;
        while (length > keep && text[length - 1] == '0')
            --length;
        text[length] = 0;
    } else if (length + 2 < kTextSize) {
        // Reached by texts such as "inf", which becomes "inf.0". The condition above leaves room
        // for two characters and the terminator.
        text[length++] = '.';
        text[length++] = '0';
        text[length] = 0;
    }
    return length;
}

void PFloat::tupleText(std::span<const float> values, PStringBuffer& out)
{
    out.assignText("(");
    for (size_t i = 0; i < values.size(); ++i) {
        char text[kTextSize];
        // The separator is printed in front of the number, so trimming from the end cannot touch
        // it.
        int length = std::snprintf(text, kTextSize, i == 0 ? "%f" : ", %f", static_cast<double>(values[i]));
        if (length < 0)
            length = 0;
        if (length >= kTextSize)
            length = kTextSize - 1;
        // The decimal point stops this loop, which protects zeros of the integer part: 100.000000
        // shrinks to "100." and the next step leaves "100".
        while (length > 0 && text[length - 1] == '0')
            --length;
        if (length > 0 && text[length - 1] == '.')
            --length;
        out.append(text, length);
    }
    out.append(")", 1);
}

// TypePFloat

ParserType* TypePFloat::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePFloat::getName() const
{
    return "float";
}

int TypePFloat::getInstanceSize() const
{
    return static_cast<int>(sizeof(PFloat));
}

PVariable* TypePFloat::construct(void* memory) const
{
    return pvConstruct<PFloat>(memory);
}

const PMethodDescriptor* TypePFloat::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePFloat::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePFloat::canConvertTo(const ParserType* type, bool isExplicit) const
{
    // Dropping the fraction needs an explicit request. convertTo does not know how it was
    // requested, so that rule is enforced only here.
    return pvIsType(type, gTypePString, "string") || (isExplicit && pvIsType(type, gTypePInt, "int"));
}

bool TypePFloat::supportsOperator(int code) const
{
    // This set and the cases in PFloat::apply have to stay in step; a code added to one belongs in
    // the other.
    return pvIsNumberOperator(code);
}

void TypePFloat::applyOperator(int code, PVariable* left, PVariable* right, int, PVariable* result) const
{
    // Compound codes write through the left pointer, and an operand that a code does not use may
    // be null.
    PFloat::apply(code, floatOf(left), floatOf(right), floatOf(result));
}

int TypePFloat::compare(const PVariable* left, const PVariable* right) const
{
    const float* a = floatOf(left);
    const float* b = floatOf(right);
    // A 0 can also mean that one side was not a float or was NaN, so it does not prove equality.
    return a && b ? PFloat::compareValues(*a, *b) : 0;
}

void TypePFloat::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    // The result is written only after the loop, so a bad entry halfway leaves it untouched, and
    // it may be one of the inputs. Weights 1 and 3 with values 2 and 6 give 20 / 4 = 5. The loop
    // has already proved values[0] readable when the fallback uses it.
    float* to = floatOf(result);
    if (!to || count <= 0 || !weights || !values)
        return;
    float weightSum = 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float* w = floatOf(weights[i]);
        const float* v = floatOf(values[i]);
        if (!w || !v)
            return;
        weightSum += *w;
        sum += *w * *v;
    }
    *to = weightSum < PFloat::kBlendMinWeightSum ? *floatOf(values[0]) : sum / weightSum;
}
