/*
 * Implements a script value holding two floats, together with the type object that describes it to
 * the virtual machine. A name is looked up in one static method table, and the index found there
 * selects the case in callMethod, which reads its arguments and stores its result through a call
 * block. Operators, comparison and blending enter through the type object instead and work on the
 * components directly. The address of the single type object serves as the type's identity, and
 * the helper pointOf tests it before a variable is cast.
 */
#include "parser/PPoint2.h"

#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/POperator.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PVMCallBlock.h"

#include <array>
#include <cmath>

// constinit makes the build fail if this object ever needs run-time initialization, so its address
// and contents are ready before dynamic initializers in other files run.
constinit TypePPoint2 gTypePPoint2;

namespace {

// Argument lists end with gTypeInvalid; the flag arrays below run parallel to them, with a 0 byte
// at the end marker's position.
ParserType* const kFloatArg[] = {&gTypePFloat, &gTypeInvalid};
ParserType* const kPointArg[] = {&gTypePPoint2, &gTypeInvalid};
ParserType* const kTwoFloats[] = {&gTypePFloat, &gTypePFloat, &gTypeInvalid};
ParserType* const kPointFloat[] = {&gTypePPoint2, &gTypePFloat, &gTypeInvalid};
const uint8_t kOne[] = {1, 0};
const uint8_t kTwo[] = {1, 1, 0};

using P = PPoint2;
// Each index here needs a matching case in callMethod, since an unmatched one reaches the default
// and does nothing but finish the call. A result type of gTypeInvalid marks a method that stores
// no result.
const PMethodEntry kMethods[] = {
    {"x", {P::kX, PMethodDescriptor::kAccessor, &gTypePFloat, nullptr, nullptr}},
    {"y", {P::kY, PMethodDescriptor::kAccessor, &gTypePFloat, nullptr, nullptr}},
    {"length", {P::kLength, 0, &gTypePFloat, nullptr, nullptr}},
    {"scale", {P::kScale, 0, &gTypeInvalid, kFloatArg, kOne}},
    {"getScaledBy", {P::kGetScaledBy, 0, &gTypePPoint2, kFloatArg, kOne}},
    {"distFrom", {P::kDistFrom, 0, &gTypePFloat, kPointArg, kOne}},
    {"distFrom2", {P::kDistFrom2, 0, &gTypePFloat, kPointArg, kOne}},
    {"normalize", {P::kNormalize, 0, &gTypeInvalid, nullptr, nullptr}},
    {"length2", {P::kLength2, 0, &gTypePFloat, nullptr, nullptr}},
    {"set", {P::kSet, 0, &gTypeInvalid, kTwoFloats, kTwo}},
    {"dotVectors", {P::kDotVectors, 0, &gTypePFloat, kPointArg, kOne}},
    {"crossVectors", {P::kCrossVectors, 0, &gTypePFloat, kPointArg, kOne}},
    {"interpolate", {P::kInterpolate, 0, &gTypePPoint2, kPointFloat, kTwo}},
};

// The match is on the exact type object, so null and any other type, even a derived one, give
// null. Callers rely on that null to skip the work.
PPoint2* pointOf(PVariable* value)
{
    return value && value->getScriptType() == &gTypePPoint2 ? static_cast<PPoint2*>(value) : nullptr;
}

const PPoint2* pointOf(const PVariable* value)
{
    return pointOf(const_cast<PVariable*>(value));
}

void setResult(const PVMCallBlock& call, float x, float y)
{
    if (PPoint2* result = pointOf(call.result()))
        result->set(x, y);
}

// For (1, 2) and (4, 6) the differences are -3 and -4, giving 25; distFrom takes the root, 5.
float distance2(const Point2& a, const Point2& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

// PPoint2

ParserType* PPoint2::getScriptType() const
{
    return &gTypePPoint2;
}

void PPoint2::copyFrom(const PVariable& other)
{
    if (const PPoint2* from = pointOf(&other))
        set(from->get());
}

void PPoint2::callMethod(int index, PVMContext& context)
{
    // Accessors push the component variable itself, not a copy, and must return before the call
    // block below is built.
    switch (index) {
    case kX: context.push(&x); return;
    case kY: context.push(&y); return;
    default: break;
    }
    PVMCallBlock call(context);
    Point2 p = get();
    // Both readings of argument 0 are taken up front whatever the method; each case tests the one
    // it needs, and a null leaves the point and the result untouched.
    const float* f = call.argFloat(0);
    const PPoint2* other = pointOf(call.arg(0));
    switch (index) {
    case kLength:
        call.setResultFloat(std::sqrt(p.length2()));
        break;
    case kScale:
        if (f)
            set(p.x * *f, p.y * *f);
        break;
    case kGetScaledBy:
        if (f)
            setResult(call, p.x * *f, p.y * *f);
        break;
    case kDistFrom:
        if (other)
            call.setResultFloat(std::sqrt(distance2(p, other->get())));
        break;
    case kDistFrom2:
        if (other)
            call.setResultFloat(distance2(p, other->get()));
        break;
    case kNormalize:
        // p is a local copy, so the normalized value has to be written back.
        p.normalize();
        set(p);
        break;
    case kLength2:
        call.setResultFloat(p.length2());
        break;
    case kSet:
        // Both floats must be present before anything is written, so the point is never half set.
        if (const float* py = call.argFloat(1); f && py)
            set(*f, *py);
        break;
    case kDotVectors:
        if (other)
            call.setResultFloat(p.x * other->x.value + p.y * other->y.value);
        break;
    case kCrossVectors:
        // The sign depends on the order: (1, 0) with (0, 1) gives 1, and swapped gives -1.
        if (other)
            call.setResultFloat(p.x * other->y.value - p.y * other->x.value);
        break;
    case kInterpolate:
        if (const float* t = call.argFloat(1); other && t) {
            const Point2 q = other->get();
            // t is not clamped: from (0, 0) to (10, 20), 0.25 gives (2.5, 5) and 2 gives (20, 40).
            setResult(call, p.x + *t * (q.x - p.x), p.y + *t * (q.y - p.y));
        }
        break;
    default:
        break;
    }
    // Reached by every non-accessor call, including those whose arguments were rejected.
    call.finish();
}

void PPoint2::convertTo(ParserType* type, PVariable& destination)
{
    // Must accept the same target as canConvertTo, which announces the conversion.
    if (!pvIsType(type, gTypePString, "string"))
        return;
    if (PStringBuffer* to = destination.textValue()) {
        const float values[] = {x.value, y.value};
        PFloat::tupleText(values, *to);
    }
}

int PPoint2::toString(char* buffer, int size)
{
    return formatToBuffer(buffer, size, "(%f, %f)", static_cast<double>(x.value), static_cast<double>(y.value));
}

void PPoint2::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    const PPropertyReader* reader = pvPropertyReader();
    float values[2];
    // The order of the tests matters: values is uninitialized until pointValues succeeds, and the
    // entry's type is confirmed before it is read as a point.
    if (entry && reader && reader->type(*entry) == PPropertyReader::kPoint2 && reader->pointValues(*entry, values))
        set(values[0], values[1]);
}

// TypePPoint2

ParserType* TypePPoint2::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePPoint2::getName() const
{
    return "Point2";
}

int TypePPoint2::getInstanceSize() const
{
    return static_cast<int>(sizeof(PPoint2));
}

PVariable* TypePPoint2::construct(void* memory) const
{
    return pvConstruct<PPoint2>(memory);
}

const PMethodDescriptor* TypePPoint2::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePPoint2::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePPoint2::canConvertTo(const ParserType* type, bool) const
{
    return pvIsType(type, gTypePString, "string");
}

bool TypePPoint2::supportsOperator(int code) const
{
    using namespace POperator;
    // Keep in step with the cases of applyOperator. Comparison codes are absent because the
    // interpreter answers them from compare.
    return code == kAdd || code == kSubtract || code == kAddAssign || code == kSubtractAssign;
}

void TypePPoint2::applyOperator(int code, PVariable* left, PVariable* right, int, PVariable* result) const
{
    using namespace POperator;
    PPoint2* a = pointOf(left);
    const PPoint2* b = pointOf(right);
    if (!a || !b)
        return;
    // All four components are read before any write, so result may be the same variable as an
    // operand, and adding (1, 2) to itself in place gives (2, 4).
    const float ax = a->x.value, ay = a->y.value, bx = b->x.value, by = b->y.value;
    switch (code) {
    case kAdd:
        if (PPoint2* to = pointOf(result))
            to->set(ax + bx, ay + by);
        break;
    case kSubtract:
        if (PPoint2* to = pointOf(result))
            to->set(ax - bx, ay - by);
        break;
    case kAddAssign: a->set(ax + bx, ay + by); break;
    case kSubtractAssign: a->set(ax - bx, ay - by); break;
    default: break;
    }
}

int TypePPoint2::compare(const PVariable* left, const PVariable* right) const
{
    const PPoint2* a = pointOf(left);
    const PPoint2* b = pointOf(right);
    if (!a || !b)
        return 0;
    // x decides first and y only breaks ties: (1, 5) orders before (2, 0).
    const int order = PFloat::compareValues(a->x.value, b->x.value);
    return order != 0 ? order : PFloat::compareValues(a->y.value, b->y.value);
}

void TypePPoint2::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    PPoint2* to = pointOf(result);
    if (!to)
        return;
    // Tells blendComponents whether a value is a point; for any other value it returns false and
    // leaves out unchanged.
    const auto read = [](const PVariable* value, std::array<float, 2>& out) {
        const PPoint2* p = pointOf(value);
        if (p)
            out = {p->x.value, p->y.value};
        return p != nullptr;
    };
    std::array<float, 2> mean;
    if (PFloat::blendComponents(count, weights, values, read, mean))
        to->set(mean[0], mean[1]);
}
