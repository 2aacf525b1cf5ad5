/*
 * Implements a script value that refers to another object without owning it. Member reads are
 * handed to the target's runMemberAccess, while validity and equality are answered from the
 * pointer itself. Copying makes both values refer to the same target. The type object supplies the
 * method table, the conversion to int and the ordering.
 */
#include "parser/PVariablePointer.h"

#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

#include <unordered_map>

// Constant-initialised, so it is ready before the dynamic initialisation of any other global runs.
constinit TypePVariablePointer gTypePVariablePointer;

namespace {

ParserType* const kStringArgument[] = {&gTypePString, &gTypeInvalid};
ParserType* const kIntArgument[] = {&gTypePInt, &gTypeInvalid};
ParserType* const kPointerArgument[] = {&gTypePVariablePointer, &gTypeInvalid};
const uint8_t kOneFlag[] = {1, 0};

const PMethodEntry kMethods[] = {
    {"bindVar", {PVariablePointer::kBindVar, 0, &gTypePInt, kStringArgument, kOneFlag}},
    {"getIntVar", {PVariablePointer::kGetIntVar, 0, &gTypePInt, kIntArgument, kOneFlag}},
    {"getFloatVar", {PVariablePointer::kGetFloatVar, 0, &gTypePFloat, kIntArgument, kOneFlag}},
    {"getStringVar", {PVariablePointer::kGetStringVar, 0, &gTypePString, kIntArgument, kOneFlag}},
    {"isValid", {PVariablePointer::kIsValid, 0, &gTypePInt, nullptr, nullptr}},
    {"isEqual", {PVariablePointer::kIsEqual, 0, &gTypePInt, kPointerArgument, kOneFlag}},
};

// The type is checked by address, so null or a value of another type gives null and the cast is
// reached only for a real varptr.
const PVariablePointer* pointerOf(const PVariable* value)
{
    return value && value->getScriptType() == &gTypePVariablePointer ? static_cast<const PVariablePointer*>(value)
                                                                     : nullptr;
}

} // namespace

ParserType* PVariablePointer::getScriptType() const
{
    return &gTypePVariablePointer;
}

void PVariablePointer::copyFrom(const PVariable& other)
{
    if (const PVariablePointer* p = pointerOf(&other))
        target_ = p->target_;
}

void PVariablePointer::callMethod(int index, PVMContext& context)
{
    // One block serves the whole call and is finished once at the end. The target gets
    // runMemberAccess instead of callMethod, because callMethod would pop the block itself.
    PVMCallBlock call(context);
    switch (index) {
    case kBindVar:
    case kGetIntVar:
    case kGetFloatVar:
    case kGetStringVar:
        if (target_)
            target_->runMemberAccess(index, call);
        break;
    case kIsValid:
        call.setResultInt(target_ ? 1 : 0);
        break;
    case kIsEqual:
        // Two null pointers count as equal and give 1. An argument that is not a varptr leaves the
        // result unwritten.
        if (const PVariablePointer* other = pointerOf(call.arg(0)))
            call.setResultInt(other->target_ == target_ ? 1 : 0);
        break;
    default:
        break;
    }
    call.finish();
}

void PVariablePointer::convertTo(ParserType* type, PVariable& destination)
{
    if (!pvIsType(type, gTypePInt, "int"))
        return;
    // A destination that holds no int answers null and is left unchanged.
    if (int32_t* to = destination.intValue())
        *to = static_cast<int32_t>(objectId(target_));
}

int PVariablePointer::toString(char* buffer, int size)
{
    // This shows the address itself, whereas convertTo gives the object id, so the two numbers are
    // not interchangeable.
    return formatToBuffer(buffer, size, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(target_)));
}

uint32_t PVariablePointer::objectId(const PVariable* object)
{
    if (!object)
        return 0;
    // Ids are handed out in order of first use and kept, so an address keeps its id.
    static std::unordered_map<const PVariable*, uint32_t> ids;
    // try_emplace inserts only a new address; for a known one the proposed id is dropped. The
    // first object gets 1, the second 2, and asking for the first again still gives 1, with 0
    // reserved for null. Entries are never removed, so the id belongs to the address: an object
    // later built at the same place gets the same number.
    const auto [entry, added] = ids.try_emplace(object, static_cast<uint32_t>(ids.size() + 1));
    return entry->second;
}

ParserType* TypePVariablePointer::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePVariablePointer::getName() const
{
    return "varptr";
}

int TypePVariablePointer::getInstanceSize() const
{
    return static_cast<int>(sizeof(PVariablePointer));
}

PVariable* TypePVariablePointer::construct(void* memory) const
{
    return pvConstruct<PVariablePointer>(memory);
}

const PMethodDescriptor* TypePVariablePointer::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePVariablePointer::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

bool TypePVariablePointer::canConvertTo(const ParserType* type, bool) const
{
    return pvIsType(type, gTypePInt, "int");
}

int TypePVariablePointer::compare(const PVariable* left, const PVariable* right) const
{
    const PVariablePointer* a = pointerOf(left);
    const PVariablePointer* b = pointerOf(right);
    // 0 is also the answer for operands that are not both varptrs, so it does not prove equality.
    if (!a || !b)
        return 0;
    // The comparison is signed, so an address with its top bit set sorts before null.
    const intptr_t x = reinterpret_cast<intptr_t>(a->target());
    const intptr_t y = reinterpret_cast<intptr_t>(b->target());
    return x < y ? -1 : (x > y ? 1 : 0);
}
