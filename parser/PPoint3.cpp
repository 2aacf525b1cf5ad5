/*
 * Implements the script type "Point3": the value object with its three coordinates, and the
 * singleton type object that the interpreter asks for methods, operators, comparison and blending.
 * A method name or index is looked up in kMethods, and the index found there selects the case in
 * PPoint3::callMethod. The calculations work on Point3 copies, so a method or operator that
 * changes the point has to store the copy back with set. Operands, arguments and results pass
 * through pointOf, which turns anything that is not exactly a "Point3" into null, and the callers
 * then leave their target as it was.
 */
#include "parser/PPoint3.h"

#include "Framework/FastMath.h"
#include "Framework/Quat.h"
#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/POperator.h"
#include "parser/PPropertyReader.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PVMCallBlock.h"

#include <array>

// Constant initialisation puts the singleton in place before any dynamic initialiser runs, so the
// tables below and other statics can take its address at any time.
constinit TypePPoint3 gTypePPoint3;

namespace {

// Argument lists end with gTypeInvalid, and the byte lists hold a 1 for each argument and then a
// 0. The order must match what callMethod reads: kPointFloat means a point as argument 0 and a
// float as argument 1.
ParserType* const kFloatArg[] = {&gTypePFloat, &gTypeInvalid};
ParserType* const kPointArg[] = {&gTypePPoint3, &gTypeInvalid};
ParserType* const kThreeFloats[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
ParserType* const kPointFloat[] = {&gTypePPoint3, &gTypePFloat, &gTypeInvalid};
const uint8_t kOne[] = {1, 0};
const uint8_t kTwo[] = {1, 1, 0};
const uint8_t kThree[] = {1, 1, 1, 0};

constexpr PMethodDescriptor accessor(int32_t index)
{
    return {index, PMethodDescriptor::kAccessor, &gTypePFloat, nullptr, nullptr};
}

using P = PPoint3;
// The index in each row ties the script name to a case of callMethod. A new method therefore needs
// an enum value, a row here and a case there, with the argument list agreeing with the arguments
// that the case reads.
const PMethodEntry kMethods[] = {
    {"x", accessor(P::kX)},
    {"y", accessor(P::kY)},
    {"z", accessor(P::kZ)},
    {"length", {P::kLength, 0, &gTypePFloat, nullptr, nullptr}},
    {"scale", {P::kScale, 0, &gTypeInvalid, kFloatArg, kOne}},
    {"getScaledBy", {P::kGetScaledBy, 0, &gTypePPoint3, kFloatArg, kOne}},
    {"distFrom", {P::kDistFrom, 0, &gTypePFloat, kPointArg, kOne}},
    {"distFrom2", {P::kDistFrom2, 0, &gTypePFloat, kPointArg, kOne}},
    {"normalize", {P::kNormalize, 0, &gTypeInvalid, nullptr, nullptr}},
    {"fastNormalize", {P::kFastNormalize, 0, &gTypeInvalid, nullptr, nullptr}},
    {"length2", {P::kLength2, 0, &gTypePFloat, nullptr, nullptr}},
    {"set", {P::kSet, 0, &gTypeInvalid, kThreeFloats, kThree}},
    {"dotVectors", {P::kDotVectors, 0, &gTypePFloat, kPointArg, kOne}},
    {"crossVectors", {P::kCrossVectors, 0, &gTypePPoint3, kPointArg, kOne}},
    {"interpolate", {P::kInterpolate, 0, &gTypePPoint3, kPointFloat, kTwo}},
    {"rotate", {P::kRotate, 0, &gTypePPoint3, kPointFloat, kTwo}},
    {"negate", {P::kNegate, 0, &gTypeInvalid, nullptr, nullptr}},
};

// The exact comparison with the singleton is what makes the static_cast valid. PPoint3 is final,
// so no derived class is shut out by it.
PPoint3* pointOf(PVariable* value)
{
    return value && value->getScriptType() == &gTypePPoint3 ? static_cast<PPoint3*>(value) : nullptr;
}

const PPoint3* pointOf(const PVariable* value)
{
    return pointOf(const_cast<PVariable*>(value));
}

// The value is dropped when the call has no result slot or the slot holds another type.
void setResult(const PVMCallBlock& call, const Point3& p)
{
    if (PPoint3* result = pointOf(call.result()))
        result->set(p);
}

// v rotated by the quaternion of axis and angle, as q (v, 0) q*; the axis is taken as it
// is, not normalised.
Point3 rotated(const Point3& v, const Point3& axis, float angle)
{
    Quat q;
    q.setAxisAngle(axis, angle);
    Quat qv;
    quatMulVec(q, v, qv);
    Quat out;
    quatMulConjugate(qv, q, out);
    return {out.x, out.y, out.z};
}

} // namespace

// PPoint3

ParserType* PPoint3::getScriptType() const
{
    return &gTypePPoint3;
}

void PPoint3::copyFrom(const PVariable& other)
{
    if (const PPoint3* from = pointOf(&other))
        set(from->get());
}

void PPoint3::callMethod(int index, PVMContext& context)
{
    // Accessors must return before the call block is built: they only push a member, and there are
    // no arguments to read or pop.
    switch (index) {
    case kX: context.push(&x); return;
    case kY: context.push(&y); return;
    case kZ: context.push(&z); return;
    default: break;
    }
    PVMCallBlock call(context);
    // p is a copy, so the cases that change the point write it back with set.
    Point3 p = get();
    // Argument 0 is read both as a float and as a point before the method is known. Each case
    // tests the one it needs, and a null makes it skip its work.
    const float* f = call.argFloat(0);
    const PPoint3* other = pointOf(call.arg(0));
    switch (index) {
    case kLength:
        call.setResultFloat(p.length());
        break;
    case kScale:
        if (f) {
            p.scale(*f);
            set(p);
        }
        break;
    case kGetScaledBy:
        if (f) {
            Point3 scaled;
            setResult(call, p.getScaledBy(*f, scaled));
        }
        break;
    case kDistFrom:
        if (other)
            call.setResultFloat(p.distFrom(other->get()));
        break;
    case kDistFrom2:
        if (other)
            call.setResultFloat(p.distFrom2(other->get()));
        break;
    case kNormalize:
        p.normalize();
        set(p);
        break;
    case kFastNormalize:
        // No check for zero length: the estimate of 1/sqrt(0) is large but finite, so the
        // origin stays the origin.
        p.scale(fastInvSqrtEstimate(p.length2()));
        set(p);
        break;
    case kLength2:
        call.setResultFloat(p.length2());
        break;
    case kSet: {
        const float* py = call.argFloat(1);
        const float* pz = call.argFloat(2);
        // The three arguments are checked together, so a bad one never leaves the point half
        // changed.
        if (f && py && pz)
            set(*f, *py, *pz);
        break;
    }
    case kDotVectors:
        if (other)
            call.setResultFloat(dotVectors(p, other->get()));
        break;
    case kCrossVectors:
        if (other) {
            Point3 c;
            setResult(call, crossVectors(p, other->get(), c));
        }
        break;
    // Both methods take a point and a float, so they share the checks. For interpolate, (0, 0, 0)
    // towards (10, 0, 0) with 0.25 gives (2.5, 0, 0); the factor is not clamped, so 2 gives (20,
    // 0, 0). For rotate, the point is the axis and the float the angle.
    case kInterpolate:
    case kRotate: {
        const float* t = call.argFloat(1);
        if (!other || !t)
            break;
        const Point3 q = other->get();
        setResult(call, index == kInterpolate ? p + (q - p) * *t : rotated(p, q, *t));
        break;
    }
    case kNegate:
        p.negate();
        set(p);
        break;
    default:
        break;
    }
    // Cases that rejected their arguments arrive here too, since the call block has to be popped
    // whatever the method did.
    call.finish();
}

void PPoint3::convertTo(ParserType* type, PVariable& destination)
{
    if (!pvIsType(type, gTypePString, "string"))
        return;
    if (PStringBuffer* to = destination.textValue()) {
        const float values[] = {x.value, y.value, z.value};
        PFloat::tupleText(values, *to);
    }
}

int PPoint3::toString(char* buffer, int size)
{
    // The fixed six decimals differ from the text of convertTo: (1, 2.5, 0) becomes "(1.000000,
    // 2.500000, 0.000000)" here and "(1, 2.5, 0)" there.
    return formatToBuffer(buffer, size, "(%f, %f, %f)", static_cast<double>(x.value), static_cast<double>(y.value),
                          static_cast<double>(z.value));
}

namespace {

// A nested set of exactly three float entries, the form levels and books store a point in.
bool readPointSet(const PPropertyReader& reader, const PropertyEntry& entry, float (&values)[3])
{
    if (reader.type(entry) != PPropertyReader::kNestedSet || reader.setCount(entry) != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        const PropertyEntry* item = reader.setEntry(entry, i);
        // An int item is not converted: a set of 1, 2.5, 0.0 whose first item is an int entry is
        // refused as a whole. By then values may be partly filled, so the caller may use it only
        // after true.
        if (!item || reader.type(*item) != PPropertyReader::kFloat)
            return false;
        values[i] = reader.floatValue(*item);
    }
    return true;
}

} // namespace

void PPoint3::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    const PPropertyReader* reader = pvPropertyReader();
    if (!entry || !reader)
        return;
    // Left uninitialised on purpose of the flow below: the array is read only when one of the two
    // readers has answered true.
    float values[3];
    const bool read = reader->type(*entry) == PPropertyReader::kPoint3 ? reader->pointValues(*entry, values)
                                                                       : readPointSet(*reader, *entry, values);
    if (read)
        set(values[0], values[1], values[2]);
}

// TypePPoint3

ParserType* TypePPoint3::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePPoint3::getName() const
{
    return "Point3";
}

int TypePPoint3::getInstanceSize() const
{
    return static_cast<int>(sizeof(PPoint3));
}

PVariable* TypePPoint3::construct(void* memory) const
{
    return pvConstruct<PPoint3>(memory);
}

const PMethodDescriptor* TypePPoint3::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePPoint3::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePPoint3::canConvertTo(const ParserType* type, bool) const
{
    return pvIsType(type, gTypePString, "string");
}

bool TypePPoint3::supportsOperator(int code) const
{
    using namespace POperator;
    return code == kAdd || code == kSubtract || code == kAddAssign || code == kSubtractAssign;
}

void TypePPoint3::applyOperator(int code, PVariable* left, PVariable* right, int, PVariable* result) const
{
    using namespace POperator;
    PPoint3* a = pointOf(left);
    const PPoint3* b = pointOf(right);
    // Both operands must be points, for the assigning operators as well; otherwise neither the
    // result nor the left operand changes.
    if (!a || !b)
        return;
    switch (code) {
    case kAdd:
        // The sum is complete before set stores it, so the result may be the same object as an
        // operand.
        if (PPoint3* to = pointOf(result))
            to->set(a->get() + b->get());
        break;
    case kSubtract:
        if (PPoint3* to = pointOf(result))
            to->set(a->get() - b->get());
        break;
    case kAddAssign: a->set(a->get() + b->get()); break;
    case kSubtractAssign: a->set(a->get() - b->get()); break;
    default: break;
    }
}

int TypePPoint3::compare(const PVariable* left, const PVariable* right) const
{
    const PPoint3* a = pointOf(left);
    const PPoint3* b = pointOf(right);
    if (!a || !b)
        return 0;
    // Later coordinates count only on a tie: (1, 5, 0) against (1, 3, 9) ties on x, gives 1 on y,
    // and z is not looked at. Operands that are not points compare as 0, the same answer as equal
    // ones.
    int order = PFloat::compareValues(a->x.value, b->x.value);
    if (order == 0)
        order = PFloat::compareValues(a->y.value, b->y.value);
    if (order == 0)
        order = PFloat::compareValues(a->z.value, b->z.value);
    return order;
}

void TypePPoint3::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    PPoint3* to = pointOf(result);
    if (!to)
        return;
    // Tells blendComponents whether a value is a point; for any other type it answers false and
    // leaves out alone.
    const auto read = [](const PVariable* value, std::array<float, 3>& out) {
        const PPoint3* p = pointOf(value);
        if (p)
            out = {p->x.value, p->y.value, p->z.value};
        return p != nullptr;
    };
    std::array<float, 3> mean;
    // mean has no defined content before this call succeeds, so the result is written only then.
    if (PFloat::blendComponents(count, weights, values, read, mean))
        to->set(mean[0], mean[1], mean[2]);
}
