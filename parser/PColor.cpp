/*
 * Gives scripts a colour value of four float channels and the type object that describes it. A
 * method name is looked up in kMethods, whose descriptor carries the index that callMethod later
 * switches on; operators, comparison and blending go through the type object instead and act on
 * the PVariable pointers they are given. Both halves narrow those pointers with colorOf and do
 * nothing when an operand they need is not a colour. Packed words come in two layouts, alpha first
 * for native code and the conversion to float, red first for the script methods, and these must
 * not be mixed.
 */
#include "parser/PColor.h"

#include "Framework/FastMath.h"
#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PVMCallBlock.h"

#include <array>
#include <cstring>

// constinit makes the compiler reject any run-time initialisation, so the object is ready before
// dynamic initialisers elsewhere can use it.
constinit TypePColor gTypePColor;

namespace {

// Argument lists end with gTypeInvalid, and the flag arrays below run parallel to them: 1 for each
// argument, 0 for the end marker. A list and its flags must have equal length.
ParserType* const kFloatArg[] = {&gTypePFloat, &gTypeInvalid};
ParserType* const kIntArg[] = {&gTypePInt, &gTypeInvalid};
ParserType* const kFourFloats[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
ParserType* const kColorFloat[] = {&gTypePColor, &gTypePFloat, &gTypeInvalid};
const uint8_t kOne[] = {1, 0};
const uint8_t kTwo[] = {1, 1, 0};
const uint8_t kFour[] = {1, 1, 1, 1, 0};

// Null lists mean the method takes no arguments.
constexpr PMethodDescriptor getter(int32_t index)
{
    return {index, 0, &gTypePFloat, nullptr, nullptr};
}

constexpr PMethodDescriptor setter(int32_t index)
{
    return {index, 0, &gTypeInvalid, kFloatArg, kOne};
}

using C = PColor;
// Each index here must have a matching case in callMethod, and each argument list must agree with
// what that case reads.
const PMethodEntry kMethods[] = {
    {"set", {C::kSet, 0, &gTypeInvalid, kFourFloats, kFour}},
    {"interpolate", {C::kInterpolate, 0, &gTypePColor, kColorFloat, kTwo}},
    {"getRed", getter(C::kGetRed)},
    {"getGreen", getter(C::kGetGreen)},
    {"getBlue", getter(C::kGetBlue)},
    {"getAlpha", getter(C::kGetAlpha)},
    {"setRed", setter(C::kSetRed)},
    {"setGreen", setter(C::kSetGreen)},
    {"setBlue", setter(C::kSetBlue)},
    {"setAlpha", setter(C::kSetAlpha)},
    {"set255", {C::kSet255, 0, &gTypeInvalid, kFourFloats, kFour}},
    {"scale", {C::kScale, 0, &gTypeInvalid, kFloatArg, kOne}},
    {"toInt", {C::kToInt, 0, &gTypePInt, nullptr, nullptr}},
    {"setFromInt", {C::kSetFromInt, 0, &gTypeInvalid, kIntArg, kOne}},
};

constexpr float kByteScale = 1.0f / 255.0f;

// Compares the type object itself, so the static_cast is made only for an exact colour; null and
// any other type give null, which callers must test.
PColor* colorOf(PVariable* value)
{
    return value && value->getScriptType() == &gTypePColor ? static_cast<PColor*>(value) : nullptr;
}

const PColor* colorOf(const PVariable* value)
{
    return colorOf(const_cast<PVariable*>(value));
}

float clamped(float channel)
{
    return clampToRange(channel, 0.0f, 1.0f);
}

// A channel as a byte: times 255, truncated toward zero, the low 8 bits.
uint32_t byteOf(float channel)
{
    // The multiplication does not round: 0.5 gives 127.5 and so 127. Channels beyond 1 wrap
    // through the mask: 2.0 gives 510, whose low byte is 254.
    return static_cast<uint32_t>(PFloat::toInt32(channel * 255.0f)) & 0xFF;
}

float channelOf(uint32_t word, int shift)
{
    // For example, the word 0x80FF0000 with shift 24 gives 128 / 255, about 0.502.
    return static_cast<float>((word >> shift) & 0xFF) * kByteScale;
}

// The four float arguments of "set" and "set255", or false when one is missing.
bool fourFloats(const PVMCallBlock& call, float (&out)[4])
{
    // On failure out may be partly filled, so the caller must not use it.
    for (int i = 0; i < 4; ++i) {
        const float* f = call.argFloat(i);
        if (!f)
            return false;
        out[i] = *f;
    }
    return true;
}

} // namespace

// PColor

uint32_t PColor::toARGB() const
{
    // Opaque red, (1, 0, 0, 1), becomes 0xFFFF0000.
    return byteOf(alpha) << 24 | byteOf(red) << 16 | byteOf(green) << 8 | byteOf(blue);
}

void PColor::setFromARGB(uint32_t argb)
{
    alpha = channelOf(argb, 24);
    red = channelOf(argb, 16);
    green = channelOf(argb, 8);
    blue = channelOf(argb, 0);
}

ParserType* PColor::getScriptType() const
{
    return &gTypePColor;
}

void PColor::copyFrom(const PVariable& other)
{
    // A value of another type leaves this colour as it is.
    if (const PColor* from = colorOf(&other))
        set(from->get());
}

void PColor::callMethod(int index, PVMContext& context)
{
    PVMCallBlock call(context);
    // Read once for the methods with a single float argument. It is null when that argument is
    // missing or no float, so those cases test it before use.
    const float* f = call.argFloat(0);
    // The order matches that of the getter and of the setter indices in the enum, which lets those
    // cases find their channel by subtracting kGetRed or kSetRed.
    float* channels[] = {&red, &green, &blue, &alpha};
    switch (index) {
    case kSet:
    case kSet255: {
        float values[4];
        // All four arguments are read before the first store, so a bad one leaves the colour whole
        // rather than half changed.
        if (!fourFloats(call, values))
            break;
        const float scale = index == kSet255 ? kByteScale : 1.0f;
        // Scaling comes before clamping: "set255" with 255, 128, 0, 300 stores 1, about 0.502, 0
        // and 1.
        for (int i = 0; i < 4; ++i)
            *channels[i] = clamped(values[i] * scale);
        break;
    }
    case kInterpolate: {
        const PColor* other = colorOf(call.arg(0));
        const float* t = call.argFloat(1);
        PColor* result = colorOf(call.result());
        if (!other || !t || !result)
            break;
        // Working on copies keeps the inputs intact even if the result is one of the two colours.
        // The factor is not limited: from 0.2 to 0.6, a factor of 0.25 gives 0.3 and a factor of 3
        // gives 1.4.
        const Color a = get(), b = other->get();
        result->set({a.r + *t * (b.r - a.r), a.g + *t * (b.g - a.g), a.b + *t * (b.b - a.b), a.a + *t * (b.a - a.a)});
        break;
    }
    case kGetRed:
    case kGetGreen:
    case kGetBlue:
    case kGetAlpha:
        call.setResultFloat(*channels[index - kGetRed]);
        break;
    case kSetRed:
    case kSetGreen:
    case kSetBlue:
    case kSetAlpha:
        if (f)
            *channels[index - kSetRed] = clamped(*f);
        break;
    case kScale:
        // Alpha is left out, so scaling changes brightness but not opacity.
        if (f) {
            red = clamped(red * *f);
            green = clamped(green * *f);
            blue = clamped(blue * *f);
        }
        break;
    case kToInt:
        // Red lands in the top byte, so the signed result is negative once red reaches 128: opaque
        // red is 0xFF0000FF, which scripts see as -16776961.
        call.setResultInt(static_cast<int32_t>(byteOf(red) << 24 | byteOf(green) << 16 | byteOf(blue) << 8 | byteOf(alpha)));
        break;
    case kSetFromInt:
        if (const int32_t* v = call.argInt(0)) {
            // Going through unsigned restores the bit pattern of a negative number, so -16776961
            // reads back as red 1, green 0, blue 0, alpha 1.
            const auto word = static_cast<uint32_t>(*v);
            red = clamped(channelOf(word, 24));
            green = clamped(channelOf(word, 16));
            blue = clamped(channelOf(word, 8));
            alpha = clamped(channelOf(word, 0));
        }
        break;
    default:
        break;
    }
    // Every case leaves the switch by break, not return, so that the block is popped here even
    // when nothing was done.
    call.finish();
}

void PColor::convertTo(ParserType* type, PVariable& destination)
{
    if (pvIsType(type, gTypePString, "string")) {
        // A destination that offers no text buffer is left untouched, and so is one without a
        // float in the branch below.
        if (PStringBuffer* to = destination.textValue()) {
            const float values[] = {red, green, blue, alpha};
            PFloat::tupleText(values, *to);
        }
    } else if (pvIsType(type, gTypePFloat, "float")) {
        // The packed word travels as the float's bits (it may be a NaN pattern).
        if (float* to = destination.floatValue()) {
            const uint32_t bits = toARGB();
            // Copying the bytes keeps the pattern; a plain assignment would convert the word to
            // its numeric value.
            std::memcpy(to, &bits, sizeof bits);
        }
    }
}

int PColor::toString(char* buffer, int size)
{
    return formatToBuffer(buffer, size, "(%f, %f, %f, %f)", static_cast<double>(red), static_cast<double>(green),
                          static_cast<double>(blue), static_cast<double>(alpha));
}

void PColor::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    const PPropertyReader* reader = pvPropertyReader();
    float values[4];
    // The tests run in order, so values is read only after pointValues has reported success. A
    // missing entry or reader keeps the present colour.
    if (entry && reader && reader->type(*entry) == PPropertyReader::kColor && reader->pointValues(*entry, values))
        set({values[0], values[1], values[2], values[3]});
}

// TypePColor

ParserType* TypePColor::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePColor::getName() const
{
    return "Color";
}

int TypePColor::getInstanceSize() const
{
    return static_cast<int>(sizeof(PColor));
}

PVariable* TypePColor::construct(void* memory) const
{
    return pvConstruct<PColor>(memory);
}

const PMethodDescriptor* TypePColor::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePColor::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePColor::canConvertTo(const ParserType* type, bool) const
{
    // These are the two targets that convertTo handles; a new conversion has to be added in both
    // places.
    return pvIsType(type, gTypePString, "string") || pvIsType(type, gTypePFloat, "float");
}

bool TypePColor::supportsOperator(int code) const
{
    using namespace POperator;
    // Must list the same codes as the switch in applyOperator, where any other code does nothing.
    return code == kAdd || code == kSubtract || code == kUnaryPlus || code == kAddAssign || code == kSubtractAssign;
}

void TypePColor::applyOperator(int code, PVariable* left, PVariable* right, int, PVariable* result) const
{
    using namespace POperator;
    PColor* a = colorOf(left);
    const PColor* b = colorOf(right);
    PColor* to = colorOf(result);
    // The left operand is needed by every operator. The right one and the result are tested in
    // each case, because unary plus has no use for the first and the assigning forms write into
    // the left operand instead of the result.
    if (!a)
        return;
    // Only the upper bound is applied: 0.8 + 0.5 gives 1, while a negative sum stays negative.
    const auto sum = [](const Color& x, const Color& y) {
        return Color(minFloat(x.r + y.r, 1.0f), minFloat(x.g + y.g, 1.0f), minFloat(x.b + y.b, 1.0f),
                     minFloat(x.a + y.a, 1.0f));
    };
    // Only the lower bound is applied: 0.2 - 0.5 gives 0. Either helper returns a new Color before
    // anything is stored, so an operand may also be the destination.
    const auto difference = [](const Color& x, const Color& y) {
        const auto atLeastZero = [](float v) { return v < 0.0f ? 0.0f : v; };
        return Color(atLeastZero(x.r - y.r), atLeastZero(x.g - y.g), atLeastZero(x.b - y.b), atLeastZero(x.a - y.a));
    };
    switch (code) {
    case kAdd:
        if (b && to)
            to->set(sum(a->get(), b->get()));
        break;
    case kSubtract:
        if (b && to)
            to->set(difference(a->get(), b->get()));
        break;
    case kUnaryPlus:
        if (to)
            to->set(a->get());
        break;
    case kAddAssign:
        if (b)
            a->set(sum(a->get(), b->get()));
        break;
    case kSubtractAssign:
        if (b)
            a->set(difference(a->get(), b->get()));
        break;
    default:
        break;
    }
}

int TypePColor::compare(const PVariable* left, const PVariable* right) const
{
    const PColor* a = colorOf(left);
    const PColor* b = colorOf(right);
    // Zero here means "not comparable" as well as "equal", and the caller cannot tell them apart.
    if (!a || !b)
        return 0;
    // The array order is the sort order. A colour with alpha 1 and red 0 ranks above one with
    // alpha 0.5 and red 1, since red is looked at only when the alphas compare as equal.
    const float order[][2] = {{a->alpha, b->alpha}, {a->red, b->red}, {a->green, b->green}, {a->blue, b->blue}};
    for (const auto& channel : order)
        if (const int r = PFloat::compareValues(channel[0], channel[1]); r != 0)
            return r;
    return 0;
}

void TypePColor::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    PColor* to = colorOf(result);
    if (!to)
        return;
    // Hands one value's channels to blendComponents and returns false for anything but a colour.
    // The channel order must match the one used to store mean below.
    const auto read = [](const PVariable* value, std::array<float, 4>& out) {
        const PColor* c = colorOf(value);
        if (c)
            out = {c->red, c->green, c->blue, c->alpha};
        return c != nullptr;
    };
    std::array<float, 4> mean;
    // The blend is gathered in mean and stored only on success, so a failed blend leaves the
    // result colour unchanged.
    if (PFloat::blendComponents(count, weights, values, read, mean))
        to->set({mean[0], mean[1], mean[2], mean[3]});
}
