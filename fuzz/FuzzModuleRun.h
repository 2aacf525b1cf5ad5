// The harness of the module targets: what links from an input runs under the
// interpreter's run bound, as the game runs it (grouped): the initialiser, every function
// (by a pushed call and through its symbol) and every method of every class on an
// instance, with arguments of the declared types whose numbers come from the input,
// setState and getState included. Instances are also copied, compared, listed and
// resolved without running their code.
#pragma once

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PModule.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserStructType.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/ParserType.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fuzzmodule {

// The script classes of the table.
template <class Visit>
inline void eachClass(PSymbolTable& table, Visit visit)
{
    for (PSymbol* symbol = table.next(nullptr); symbol; symbol = table.next(symbol))
        if (auto* type = symbol->hasFlags(PSymbol::kType) ? dynamic_cast<PTypeSymbol*>(symbol) : nullptr)
            if (auto* made = dynamic_cast<PUserStructType*>(type->type()))
                visit(*made);
}

// Builds, copies, compares, lists and resolves instances of every class without running
// any of their code (a method or handler nests a run that no step bound reaches).
inline void exerciseClasses(PSymbolTable& table, PVAdapter& adapter)
{
    // Deep chains of wide levels would take long: a bound on the lookups of one input.
    int lookups = 50000;
    eachClass(table, [&](PUserStructType& made) {
        PUserStructVariable a(&made), b(&made);
        b.copyFrom(a);
        a.copyFrom(a);
        made.compare(&a, &b);
        char text[256];
        a.toString(text, sizeof text);
        a.dump(adapter);
        for (const PUserStructType* level = &made; level && lookups > 0; level = level->parent()) {
            for (int m = 0; m < 256 && --lookups > 0; ++m) {
                a.resolveMethod(level->indexBase() + m, false);
                a.resolveMethod(level->indexBase() + m, true);
                a.getMember(level->indexBase() + m);
            }
            a.getState(level);
        }
    });
}

// Numbers for arguments, taken from the input in turn.
class Numbers {
public:
    Numbers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t next()
    {
        uint32_t word = 0;
        for (int i = 0; i < 4 && size_ > 0; ++i)
            word = word << 8 | data_[(at_++) % size_];
        return word;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Values of the types of an argument list (a variadic tail gets two values) and of a
// result, built in memory of their own and destroyed with the set.
class Values {
public:
    // The longest argument lists of the script types have 10.
    static constexpr int kMost = 10;

    // Fills a value after the numbers have (a string's text, an object's binding); none
    // by default.
    using Fill = void (*)(PVariable* value, Numbers& numbers);

    Values(const PMethodDescriptor* method, Numbers& numbers, Fill fill = nullptr) : fill_(fill)
    {
        if (!method)
            return;
        for (ParserType* const* type = method->argTypes; type && count_ < kMost; ++type) {
            if (*type == kPVariadicArgs) {
                if (ParserType* tail = type[1]; tail && tail != &gTypeInvalid)
                    for (int i = 0; i < 2 && count_ < kMost; ++i)
                        arguments_[count_++] = make(tail, numbers);
                break;
            }
            if (!*type || *type == &gTypeInvalid)
                break;
            arguments_[count_++] = make(*type, numbers);
        }
        if (method->resultType && method->resultType != &gTypeInvalid)
            result_ = make(method->resultType, numbers);
    }
    ~Values()
    {
        for (PVariable* value : built_)
            value->~PVariable();
    }
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;

    int count() const { return count_; }
    PVariable* const* arguments() const { return arguments_; }
    PVariable* result() const { return result_; }

private:
    PVariable* make(ParserType* type, Numbers& numbers)
    {
        const int size = type->getInstanceSize();
        if (size <= 0 || size > (1 << 20))
            return nullptr;
        memory_.emplace_back(new unsigned char[static_cast<size_t>(size)]);
        PVariable* value = type->construct(memory_.back().get());
        if (!value)
            return nullptr;
        built_.push_back(value);
        if (auto* number = dynamic_cast<PInt*>(value))
            number->value = static_cast<int32_t>(numbers.next());
        else if (auto* real = dynamic_cast<PFloat*>(value))
            real->value = std::bit_cast<float>(numbers.next());
        if (fill_)
            fill_(value, numbers);
        return value;
    }

    Fill fill_;
    PVariable* arguments_[kMost] = {};
    int count_ = 0;
    PVariable* result_ = nullptr;
    std::vector<std::unique_ptr<unsigned char[]>> memory_;
    std::vector<PVariable*> built_;
};

// What one call may spend of the run bound, and how often a call that yields is resumed.
constexpr uint64_t kCallBound = 1000;
constexpr int kMostResumes = 16;

// A pushed call of the code, run as the game runs it and resumed after each yield.
inline void runCall(PVMContext& context, PVMCodePtr entry, const PMethodDescriptor* signature, Numbers& numbers)
{
    if (!entry)
        return;
    Values values(signature, numbers);
    if (context.pushCall(entry, values.result(), values.count(), values.arguments()) < 0)
        return;
    PVMContext::setRunBound(kCallBound);
    int result = PVMContext::kContinue;
    for (int n = 0; n < kMostResumes && result != PVMContext::kReturned; ++n)
        result = context.run();
    context.clear();
}

// A native call of a method or function value (a nested run), as native code makes it.
inline void callMethod(PVMContext& context, PVariable* object, int index, const PMethodDescriptor* signature,
                       Numbers& numbers, Values::Fill fill = nullptr)
{
    Values values(signature, numbers, fill);
    PVMContext::setRunBound(kCallBound);
    pvCallMethod(object, index, context, values.result(), values.count(), values.arguments());
    context.clear();
}

// Every method of every level of the class, on one instance, then each of its states set
// by name and read back.
inline void callClassMethods(PUserStructType& made, PVMContext& context, Numbers& numbers)
{
    PUserStructVariable instance(&made);
    int calls = 256;
    for (const PUserStructType* level = &made; level && calls > 0; level = level->parent()) {
        for (int m = 0; m < level->memberCount() && --calls > 0; ++m) {
            const PMethodDescriptor& method = level->member(m).descriptor;
            callMethod(context, &instance, method.index, &method, numbers);
        }
        for (int state = 0; state < level->stateCount() && --calls > 0; ++state) {
            PString name(level->stateName(state));
            PVariable* const arguments[] = {&name};
            PVMContext::setRunBound(kCallBound);
            pvCallMethod(&instance, level->indexBase() + PMethodIndex::kSetStateOffset, context, nullptr, 1, arguments);
            PString got;
            pvCallMethod(&instance, level->indexBase() + PMethodIndex::kGetStateOffset, context, &got, 0, nullptr);
            context.clear();
        }
    }
}

// Runs the initialiser, every function the module defines and every class method.
inline void runBounded(PModule& module, PSymbolTable& table, PVAdapter& adapter, Numbers& numbers)
{
    exerciseClasses(table, adapter);
    PVMContext context;
    context.initForScript(&table, &adapter);
    runCall(context, getModuleEntry(&module), nullptr, numbers);
    for (int i = 0; i < module.functionCount() && i < 64; ++i) {
        PFuncSymbol* function = module.function(i);
        runCall(context, function->entry(), function->signature(), numbers);
        callMethod(context, function->getValue(), 0, function->signature(), numbers);
    }
    int classes = 16;
    eachClass(table, [&](PUserStructType& made) {
        if (--classes >= 0)
            callClassMethods(made, context, numbers);
    });
    PVMContext::clearRunBound();
}

} // namespace fuzzmodule
