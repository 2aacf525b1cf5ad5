/*
 * Supplies the default behaviour that script values and native objects inherit, and the protocol
 * by which an object's members are read by name. A caller first turns a name into an index with
 * bindVar, then passes that index to one of the typed getters. callMethod wraps a call block
 * around runMemberAccess, which sends the getters to copyMember. The default text output goes
 * through convertInto, which chooses between copyFrom and convertTo. The remaining defaults are
 * neutral answers for derived classes to override.
 */
#include "parser/PVariable.h"

#include "parser/PBaseTypes.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PStringBuffer.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"
#include "parser/ParserType.h"

#include <cstring>

namespace {

// Size of the virtual table pointer at the start of the object, which a byte copy must skip.
constexpr size_t kTableBytes = sizeof(void*);

// True when `type` is `base` or has it in its getBaseType chain, by pointer: the default
// byte copy trusts only such a source to lay its bytes out like this type.
bool derivesFrom(const ParserType* type, const ParserType* base)
{
    for (const ParserType* t = type; t; t = t->getBaseType())
        if (t == base)
            return true;
    return false;
}

enum class MemberKind { Int, Float, String };

// getIntVar, getFloatVar and getStringVar: the index names one of this object's member
// accessors, whose member is pushed, popped and copied into the result. Any other index,
// or a member of another kind, leaves the result untouched.
void copyMember(PVariable& self, const PVMCallBlock& call, MemberKind kind)
{
    const int32_t* index = call.argInt(0);
    // The protocol's own indices are no accessors; asking for them would recurse here.
    if (!index || *index <= PMethodIndex::kIsValid)
        return;
    const PMethodDescriptor* method = self.getScriptType()->findMethodByIndex(*index);
    if (!method || !method->isAccessor())
        return;
    PVMContext& context = call.context();
    // An accessor pushes exactly one value: with a top of 5 before the call, it must be 6
    // afterwards. On any other outcome the stack goes back to 5 and the result is not written.
    const int top = context.top();
    self.callMethod(*index, context);
    if (context.top() != top + 1) {
        context.popTo(top);
        return;
    }
    PVariable* member = context.pop();
    PVariable* result = call.result();
    if (!member || !result)
        return;
    switch (kind) {
    case MemberKind::Int: {
        // intValue answers null for anything but an int, so a mismatch on either side copies
        // nothing. The float and string cases work the same way.
        const int32_t* from = member->intValue();
        int32_t* to = result->intValue();
        if (from && to)
            *to = *from;
        break;
    }
    case MemberKind::Float: {
        const float* from = member->floatValue();
        float* to = result->floatValue();
        if (from && to)
            *to = *from;
        break;
    }
    case MemberKind::String: {
        const PStringBuffer* from = member->textValue();
        PStringBuffer* to = result->textValue();
        if (from && to)
            to->assign(*from);
        break;
    }
    }
}

// Copies `text` into a caller buffer, cut to size - 1 and terminated; returns the count.
int copyText(char* buffer, int size, const char* text)
{
    if (!buffer || size <= 0)
        return 0;
    // With a size of 4, "hello" is cut to "hel", the zero lands in buffer[3] and 3 is returned,
    // not the full length.
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

} // namespace

ParserType* PVariable::getScriptType() const
{
    return &gTypePVariable;
}

void PVariable::copyFrom(const PVariable& other)
{
    if (&other == this)
        return;
    const ParserType* type = getScriptType();
    const ParserType* otherType = other.getScriptType();
    const int size = type->getInstanceSize();
    // The type must have bytes beyond the table pointer, and the source must be at least as large
    // as this type so that the read stays inside it. With 8-byte pointers and a 16-byte type,
    // bytes 8 to 15 are copied. When a check fails, the object silently keeps its value.
    if (static_cast<size_t>(size) <= kTableBytes || !derivesFrom(otherType, type) || otherType->getInstanceSize() < size)
        return;
    std::memcpy(reinterpret_cast<unsigned char*>(this) + kTableBytes,
                reinterpret_cast<const unsigned char*>(&other) + kTableBytes, static_cast<size_t>(size) - kTableBytes);
}

bool PVariable::isValid() const
{
    return true;
}

void PVariable::callMethod(int index, PVMContext& context)
{
    PVMCallBlock call(context);
    // runMemberAccess leaves the block on the stack, so finish has to follow it here to pop it.
    runMemberAccess(index, call);
    call.finish();
}

void PVariable::runMemberAccess(int index, const PVMCallBlock& call)
{
    switch (index) {
    case PMethodIndex::kBindVar:
        // A missing name argument or an unknown method name writes no result.
        if (const char* name = call.argText(0))
            if (const PMethodDescriptor* method = getScriptType()->findMethod(name))
                call.setResultInt(method->index);
        break;
    case PMethodIndex::kGetIntVar:
        copyMember(*this, call, MemberKind::Int);
        break;
    case PMethodIndex::kGetFloatVar:
        copyMember(*this, call, MemberKind::Float);
        break;
    case PMethodIndex::kGetStringVar:
        copyMember(*this, call, MemberKind::String);
        break;
    case PMethodIndex::kIsValid:
        call.setResultInt(isValid() ? 1 : 0);
        break;
    default:
        break;
    }
}

void PVariable::callMethodDirect(int index, PVMContext& context)
{
    callMethod(index, context);
}

PVariable* PVariable::castTo(ParserType*)
{
    return this;
}

void PVariable::convertTo(ParserType*, PVariable&) {}

void PVariable::bindReference(PVariable*) {}

bool PVariable::isTrue() const
{
    return false;
}

PVariable* PVariable::getElement(int)
{
    return nullptr;
}

int PVariable::toString(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    ParserType* stringType = pvFindBaseType("string");
    // The temporary string is built in this local storage, so its destructor is called by hand
    // below. A string type larger than the storage skips the conversion and ends in "N/A".
    alignas(std::max_align_t) unsigned char storage[128];
    if (stringType && stringType->getInstanceSize() <= static_cast<int>(sizeof storage)) {
        if (PVariable* text = stringType->construct(storage)) {
            // -1 marks a failed conversion, which keeps it apart from a successful one that yields
            // an empty text and a count of 0.
            int written = -1;
            if (convertInto(*text))
                if (const PStringBuffer* converted = text->textValue())
                    written = copyText(buffer, size, converted->text());
            text->~PVariable();
            if (written >= 0)
                return written;
        }
    }
    return copyText(buffer, size, "N/A");
}

void PVariable::dump(PVAdapter& adapter)
{
    adapter.printf("%s value ", getScriptType()->getName());
    char text[1024];
    toString(text, sizeof text);
    adapter.print(text);
}

int32_t* PVariable::intValue()
{
    return nullptr;
}

float* PVariable::floatValue()
{
    return nullptr;
}

PStringBuffer* PVariable::textValue()
{
    return nullptr;
}

bool PVariable::isOfType(const ParserType* type) const
{
    return getScriptType()->isA(type);
}

bool PVariable::convertInto(PVariable& destination)
{
    ParserType* own = getScriptType();
    ParserType* target = destination.getScriptType();
    // Plain assignment is preferred, and conversion is tried only when the types are unrelated in
    // this direction. A true result means that a route was found; copyFrom and convertTo report
    // nothing back.
    if (own->isA(target)) {
        destination.copyFrom(*this);
        return true;
    }
    if (own->canConvertTo(target, true)) {
        convertTo(target, destination);
        return true;
    }
    return false;
}
