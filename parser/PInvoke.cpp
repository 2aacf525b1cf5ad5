/*
 * Turns native requests into calls of script-visible methods and feeds property-book entries into
 * objects. The calls by index and the setter calls end in pvCallMethod, which marks the context,
 * pushes a call block, runs the method and unwinds to the mark. PVariable::setFromProperty looks
 * up an entry's tag as a method name and sends the entry to a member, to a one-value setter, or
 * through callWithPropertySet to a setter taking several values. Members and temporary arguments
 * take their entries through setFromProperty in turn.
 */
#include "parser/PInvoke.h"

#include "parser/PInt.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PPoint3.h"
#include "parser/PPropertyReader.h"
#include "parser/PVMContext.h"
#include "parser/ParserType.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// Whether an argument-type list ends here: its terminator is any type named like
// TypeInvalid, and the variadic marker reads as one, so a variadic tail is never walked.
bool endsArguments(const ParserType* type)
{
    if (!type)
        return true;
    const char* name = type->getName();
    return !name || std::strcmp(name, gTypeInvalid.getName()) == 0;
}

int declaredArguments(ParserType* const* types)
{
    int count = 0;
    // A null list counts as zero arguments. Otherwise the walk stops only at an ending entry, so a
    // list of int, float and gTypeInvalid gives 2.
    while (types && !endsArguments(types[count]))
        ++count;
    return count;
}

// The values a setter is called with: one per argument type, each at its type's native
// size, built for one call and destroyed (not freed) after it. They live on the native
// stack, or on the heap when they do not fit there.
class SetterArguments {
public:
    SetterArguments(ParserType* const* types, int count)
    {
        // One buffer holds the pointer table and then the objects. With 8-byte pointers and 8-byte
        // alignment, two arguments of 12 and 16 bytes need 16 + 16 + 16 = 48 bytes.
        size_t bytes = sizeof(PVariable*) * static_cast<size_t>(count);
        for (int i = 0; i < count; ++i)
            bytes += roundUp(instanceSize(types[i]));
        unsigned char* storage = local_;
        if (bytes > sizeof local_) {
            heap_.reset(new unsigned char[bytes]);
            storage = heap_.get();
        }
        values_ = reinterpret_cast<PVariable**>(storage);
        unsigned char* memory = storage + sizeof(PVariable*) * static_cast<size_t>(count);
        for (int i = 0; i < count; ++i) {
            const size_t size = instanceSize(types[i]);
            // A type without a positive instance size gets no object; its null pointer still takes
            // its place in the list, so the later arguments keep their positions.
            values_[i] = size ? types[i]->construct(memory) : nullptr;
            memory += roundUp(size);
        }
        count_ = count;
    }
    ~SetterArguments()
    {
        for (int i = count_; i-- > 0;)
            if (values_[i])
                values_[i]->~PVariable();
    }
    SetterArguments(const SetterArguments&) = delete;
    SetterArguments& operator=(const SetterArguments&) = delete;

    int count() const { return count_; }
    PVariable* const* values() const { return values_; }
    PVariable* value(int i) const { return values_[i]; }

private:
    static constexpr size_t kLocalBytes = 512;

    static size_t instanceSize(const ParserType* type)
    {
        const int size = type->getInstanceSize();
        return size > 0 ? static_cast<size_t>(size) : 0;
    }
    // The mask works for alignments that are powers of two: with 8, 13 becomes 16 while 16 and 0
    // stay as they are.
    static size_t roundUp(size_t size) { return (size + kPVariableAlign - 1) & ~(kPVariableAlign - 1); }

    alignas(std::max_align_t) unsigned char local_[kLocalBytes];
    std::unique_ptr<unsigned char[]> heap_;
    PVariable** values_ = nullptr;
    int count_ = 0;
};

// A member accessor: the member it pushes takes the entry.
void applyToMember(PVariable& object, int index, const PropertyEntry& entry, PVMContext& context)
{
    const PVMCallMark mark = context.markCall();
    object.callMethod(index, context);
    const int slot = mark.top + 1;
    // The member is used only when the accessor left exactly one unmarked slot above the mark;
    // anything else is dropped by the unwind below.
    if (context.top() == slot && !context.isMarked(slot))
        if (PVariable* member = context.slot(slot).object)
            member->setFromProperty(&entry, context);
    context.unwindTo(mark);
}

// A setter given one value: a temporary of its first argument type takes the entry.
void callSetter(PVariable& object, const PMethodDescriptor& method, const PropertyEntry& entry,
                PVMContext& context)
{
    if (declaredArguments(method.argTypes) == 0)
        return;
    SetterArguments argument(method.argTypes, 1);
    if (PVariable* value = argument.value(0))
        value->setFromProperty(&entry, context);
    pvCallMethod(&object, method.index, context, nullptr, 1, argument.values());
}

} // namespace

bool pvCallMethod(PVariable* object, int index, PVMContext& context, PVariable* result, int count,
                  PVariable* const* arguments)
{
    if (!object || !context.acquireStack())
        return false;
    // A negative count or a missing list still makes the call, without arguments.
    if (count < 0 || !arguments)
        count = 0;
    const PVMCallMark mark = context.markCall();
    // The block is pushed as result, return position, arguments, count. Two arguments make five
    // pushes, and a push that fails takes the whole block back before the method is called.
    bool pushed = context.push(result) && context.pushCode(context.instructionPointer());
    for (int i = 0; pushed && i < count; ++i)
        pushed = context.push(arguments[i]);
    if (!pushed || !context.pushWord(count)) {
        context.unwindTo(mark);
        return false;
    }
    object->callMethod(index, context);
    // A method ends with its block popped to the result slot; frames left above the mark
    // are those of a script method that yielded.
    const bool ended = context.currentFrame() == mark.frame && context.top() == mark.top + 1;
    // Unwinding resets what the test above reads, so `ended` has to be computed first. The result
    // object belongs to the caller and keeps its value after its slot is gone.
    context.unwindTo(mark);
    return ended;
}

void PVariable::invoke(PVariable* object, int index, PVMContext& context)
{
    pvCallMethod(object, index, context, nullptr, 0, nullptr);
}

int32_t PVariable::invokeInt(PVariable* object, int index, PVMContext& context)
{
    return invokeWithArgsInt(object, index, context, 0, nullptr);
}

void PVariable::invokeWithArgs(PVariable* object, int index, PVMContext& context, int count,
                               PVariable* const* arguments)
{
    pvCallMethod(object, index, context, nullptr, count, arguments);
}

int32_t PVariable::invokeWithArgsInt(PVariable* object, int index, PVMContext& context, int count,
                                     PVariable* const* arguments)
{
    PInt result(0);
    return pvCallMethod(object, index, context, &result, count, arguments) ? result.value : 0;
}

Point3& PVariable::invokePoint3(PVariable* object, int index, PVMContext& context, const Point3& vector,
                                Point3& out)
{
    // The vector is copied before `out` is written, so both may be the same object.
    PPoint3 argument(vector.x, vector.y, vector.z), result;
    PVariable* const arguments[] = {&argument};
    out = pvCallMethod(object, index, context, &result, 1, arguments) ? result.get() : PPoint3().get();
    return out;
}

void PVMContext::callWithPropertySet(const PropertyEntry* set, int index, ParserType* const* argTypes,
                                     PVariable& object)
{
    const PPropertyReader* reader = pvPropertyReader();
    if (!set || !reader || reader->type(*set) != PPropertyReader::kNestedSet)
        return;
    const int declared = declaredArguments(argTypes);
    if (declared == 0)
        return;
    const int entries = reader->setCount(*set);
    // The shorter side decides: three declared types and two entries pass two arguments, and an
    // empty set calls the method with none. Entries fill the arguments by position, not by tag.
    SetterArguments arguments(argTypes, declared < entries ? declared : entries);
    for (int i = 0; i < arguments.count(); ++i)
        if (PVariable* value = arguments.value(i))
            if (const PropertyEntry* entry = reader->setEntry(*set, i))
                value->setFromProperty(entry, *this);
    pvCallMethod(&object, index, *this, nullptr, arguments.count(), arguments.values());
}

void PVariable::setFromProperty(const PropertyEntry* entry, PVMContext& context)
{
    const PPropertyReader* reader = pvPropertyReader();
    if (!entry || !reader || reader->type(*entry) != PPropertyReader::kNestedSet)
        return;
    const ParserType* type = getScriptType();
    const int count = reader->setCount(*entry);
    for (int i = 0; i < count; ++i) {
        const PropertyEntry* item = reader->setEntry(*entry, i);
        char tag[kPMaxTagLength + 1];
        // Tags that cannot be copied or do not begin with a letter are skipped, so an entry tagged
        // 0 names no method.
        if (!item || !pvCopyTag(*reader, *item, tag) || !std::isalpha(static_cast<unsigned char>(tag[0])))
            continue;
        const PMethodDescriptor* method = type->findMethod(tag);
        if (!method)
            continue;
        // The accessor test comes first, so a member receives a nested set whole, while a setter
        // has it spread over its arguments.
        if (method->isAccessor())
            applyToMember(*this, method->index, *item, context);
        else if (reader->type(*item) == PPropertyReader::kNestedSet)
            context.callWithPropertySet(item, method->index, method->argTypes, *this);
        else
            callSetter(*this, *method, *item, context);
    }
}
