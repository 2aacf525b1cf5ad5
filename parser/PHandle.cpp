/*
 * Implements the script's "handle" value, a 32-bit word that scripts can test, compare, print and
 * turn into an int but not calculate with. Each operation taking another variable first passes it
 * through handleOf, which yields null for anything that is not a handle, and then works on the
 * word directly.
 */
#include "parser/PHandle.h"

#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PVMCallBlock.h"

constinit TypePHandle gTypePHandle;

namespace {

ParserType* const kHandleArgument[] = {&gTypePHandle, &gTypeInvalid};
const uint8_t kOneFlag[] = {1, 0};

const PMethodEntry kMethods[] = {
    {"isValid", {PHandle::kIsValid, 0, &gTypePInt, nullptr, nullptr}},
    {"isEqual", {PHandle::kIsEqual, 0, &gTypePInt, kHandleArgument, kOneFlag}},
};

// The cast is valid only because the type pointer matched first; any code that reads another
// object's word should go through here.
const PHandle* handleOf(const PVariable* value)
{
    return value && value->getScriptType() == &gTypePHandle ? static_cast<const PHandle*>(value) : nullptr;
}

} // namespace

ParserType* PHandle::getScriptType() const
{
    return &gTypePHandle;
}

void PHandle::copyFrom(const PVariable& other)
{
    if (const PHandle* h = handleOf(&other))
        handle = h->handle;
}

void PHandle::callMethod(int index, PVMContext& context)
{
    PVMCallBlock call(context);
    switch (index) {
    case kIsValid:
        call.setResultInt(handle != 0 ? 1 : 0);
        break;
    case kIsEqual:
        // An argument of another type sets no result at all, which differs from the 0 given for
        // two unequal handles.
        if (const PHandle* other = handleOf(call.arg(0)))
            call.setResultInt(other->handle == handle ? 1 : 0);
        break;
    default:
        break;
    }
    call.finish();
}

void PHandle::convertTo(ParserType* type, PVariable& destination)
{
    if (!pvIsType(type, gTypePInt, "int"))
        return;
    // The bits are kept, so words from 0x80000000 upwards appear as negative ints.
    if (int32_t* to = destination.intValue())
        *to = static_cast<int32_t>(handle);
}

int PHandle::toString(char* buffer, int size)
{
    // The cast matches the argument to %lx on platforms where long is wider than 32 bits.
    return formatToBuffer(buffer, size, "0x%lx", static_cast<unsigned long>(handle));
}

ParserType* TypePHandle::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePHandle::getName() const
{
    return "handle";
}

int TypePHandle::getInstanceSize() const
{
    return static_cast<int>(sizeof(PHandle));
}

PVariable* TypePHandle::construct(void* memory) const
{
    return pvConstruct<PHandle>(memory);
}

const PMethodDescriptor* TypePHandle::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePHandle::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePHandle::canConvertTo(const ParserType* type, bool) const
{
    // No bits are lost in an int, so the explicit flag is ignored.
    return pvIsType(type, gTypePInt, "int");
}

int TypePHandle::compare(const PVariable* left, const PVariable* right) const
{
    const PHandle* a = handleOf(left);
    const PHandle* b = handleOf(right);
    // The signed view sets the order: 0x80000000 sorts before 1. A side that is not a handle gives
    // 0, the same answer as equality.
    return a && b ? PInt::compareValues(static_cast<int32_t>(a->handle), static_cast<int32_t>(b->handle)) : 0;
}
