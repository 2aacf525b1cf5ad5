/*
 * Implements the script's "int" value and its singleton type object. Calls, conversions and
 * property loads act on the value object, while operators, comparison and blending enter through
 * the type object, which unwraps the variables to raw pointers and hands the arithmetic to the
 * static functions of PInt. Blending is the exception that leaves integer arithmetic: it takes
 * float weights, sums in floating point and borrows the threshold and the saturating conversion
 * from PFloat.
 */
#include "parser/PInt.h"

#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PVMCallBlock.h"

#include <cmath>

constinit TypePInt gTypePInt;

namespace {

// The root of an int is declared as a float, matching the setResultFloat call in callMethod.
const PMethodEntry kMethods[] = {
    {"abs", {PInt::kAbs, 0, &gTypePInt, nullptr, nullptr}},
    {"sqrt", {PInt::kSqrt, 0, &gTypePFloat, nullptr, nullptr}},
};

int32_t* intOf(PVariable* value)
{
    return value ? value->intValue() : nullptr;
}

// The values are only read; the accessor hands out a writable field.
const int32_t* intOf(const PVariable* value)
{
    return intOf(const_cast<PVariable*>(value));
}

// Needed for blend, whose weights are floats even though the blended values are ints.
const float* floatOf(const PVariable* value)
{
    return value ? const_cast<PVariable*>(value)->floatValue() : nullptr;
}

} // namespace

// PInt

ParserType* PInt::getScriptType() const
{
    return &gTypePInt;
}

void PInt::copyFrom(const PVariable& other)
{
    // A source without an int field leaves the present value in place.
    if (const int32_t* v = intOf(&other))
        value = *v;
}

void PInt::callMethod(int index, PVMContext& context)
{
    PVMCallBlock call(context);
    switch (index) {
    case kAbs:
        // negate goes through unsigned arithmetic, because a plain minus would overflow for
        // INT32_MIN; that one value comes back unchanged and still negative.
        call.setResultInt(value < 0 ? negate(value) : value);
        break;
    case kSqrt:
        // A double holds every 32-bit int exactly, so rounding to float happens only once the root
        // is taken.
        call.setResultFloat(value <= 0 ? 0.0f : static_cast<float>(std::sqrt(static_cast<double>(value))));
        break;
    default:
        break;
    }
    call.finish();
}

void PInt::convertTo(ParserType* type, PVariable& destination)
{
    if (pvIsType(type, gTypePFloat, "float")) {
        // A float has 24 significant bits, so larger ints may be rounded: 16777217 arrives as
        // 16777216.
        if (float* to = destination.floatValue())
            *to = static_cast<float>(value);
    } else if (pvIsType(type, gTypePString, "string")) {
        if (PStringBuffer* to = destination.textValue()) {
            // The longest text is "-2147483648", 11 characters plus the terminator, so it is never
            // cut.
            char text[32];
            formatToBuffer(text, sizeof text, "%i", value);
            to->assignText(text);
        }
    }
}

int PInt::toString(char* buffer, int size)
{
    return formatToBuffer(buffer, size, "%i", value);
}

void PInt::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    const PPropertyReader* reader = pvPropertyReader();
    // Only an int entry is accepted; a float entry is not converted and changes nothing.
    if (entry && reader && reader->type(*entry) == PPropertyReader::kInt)
        value = reader->intValue(*entry);
}

// TypePInt

ParserType* TypePInt::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePInt::getName() const
{
    return "int";
}

int TypePInt::getInstanceSize() const
{
    return static_cast<int>(sizeof(PInt));
}

PVariable* TypePInt::construct(void* memory) const
{
    return pvConstruct<PInt>(memory);
}

const PMethodDescriptor* TypePInt::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePInt::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePInt::canConvertTo(const ParserType* type, bool isExplicit) const
{
    // The conversion to float can lose digits, so it must be asked for, while text keeps the
    // number exactly.
    return pvIsType(type, gTypePString, "string") || (isExplicit && pvIsType(type, gTypePFloat, "float"));
}

bool TypePInt::supportsOperator(int code) const
{
    return pvIsNumberOperator(code);
}

void TypePInt::applyOperator(int code, PVariable* left, PVariable* right, int, PVariable* result) const
{
    // The return value is dropped: callers learn which codes are handled from supportsOperator,
    // and an unknown code changes nothing.
    PInt::apply(code, intOf(left), intOf(right), intOf(result));
}

int TypePInt::compare(const PVariable* left, const PVariable* right) const
{
    const int32_t* a = intOf(left);
    const int32_t* b = intOf(right);
    // Variables that are not ints also give 0, so the answer means equality only for two ints.
    return a && b ? PInt::compareValues(*a, *b) : 0;
}

void TypePInt::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    int32_t* to = intOf(result);
    // Leaving here or inside the loop keeps the old result, since nothing is stored before all
    // entries have been read.
    if (!to || count <= 0 || !weights || !values)
        return;
    float weightSum = 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float* w = floatOf(weights[i]);
        const int32_t* v = intOf(values[i]);
        if (!w || !v)
            return;
        weightSum += *w;
        sum += *w * static_cast<float>(*v);
    }
    // Adding 0.5 before truncation rounds positive means to the nearest int: 2.6 becomes 3.1 and
    // then 3. Truncation goes toward zero, so -2.6 becomes -2.1 and then -2. The fallback may
    // dereference values[0] because the loop has already accepted it.
    const float mean = weightSum < PFloat::kBlendMinWeightSum ? static_cast<float>(*intOf(values[0])) : sum / weightSum;
    *to = PFloat::toInt32(mean + 0.5f);
}
