/*
 * Implements the functions that scripts call by name, from printing and symbol table upkeep to
 * float and integer arithmetic. A call enters through execute, which wraps the context in a
 * PVMCallBlock, reads its arguments by type, stores a result if there is one, and reaches finish
 * on every path so that the block is popped. BuiltInSymbol::Id links the parts: it indexes the
 * table of names and signatures, the descriptors made from that table and the object list of
 * PBuiltInBlock, so all three must keep the enum's order. Unsuitable arguments raise no error
 * here; the built-in mostly leaves the result or the table as it was.
 */
#include "parser/PBuiltIns.h"

#include "parser/PBaseTypes.h"
#include "parser/PSymbolTable.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"
#include "parser/ParserType.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One row per built-in, the source for both the name lookup and the descriptor made later. Types
// are held as names rather than pointers, so the table needs no type object to exist when it is
// initialised.
struct BuiltInInfo {
    const char* name;
    bool math;
    // Signature by type names: the result ("void" for none) and up to two arguments; a
    // variadic built-in takes any number of arguments of its first argument type.
    const char* result;
    // A missing second argument is left null by the initialiser, which is what ends the argument
    // loop in fillSignatures.
    const char* arguments[2];
    bool variadic;
};

// Rows are found by position, not by name: a new built-in needs its row at the place its Id has in
// the enum.
const BuiltInInfo kBuiltIns[BuiltInSymbol::kCount] = {
    {"print", false, "void", {"string"}, true},
    {"emit", false, "void", {"string"}, true},
    {"type_name", false, "string", {"variable"}, false},
    {"set_parser_name", false, "void", {"string"}, false},
    {"clear", false, "void", {"string"}, true},
    {"dump", false, "void", {"string"}, true},
    {"sqrt", true, "float", {"float"}, false},
    {"sin", true, "float", {"float"}, false},
    {"cos", true, "float", {"float"}, false},
    {"atan", true, "float", {"float"}, false},
    {"atan2", true, "float", {"float", "float"}, false},
    {"exists", false, "float", {"string"}, false},
    {"min", true, "int", {"int", "int"}, false},
    {"max", true, "int", {"int", "int"}, false},
    {"abs", true, "int", {"int"}, false},
    {"fmin", true, "float", {"float", "float"}, false},
    {"fmax", true, "float", {"float", "float"}, false},
    {"fabs", true, "float", {"float"}, false},
    {"blend", true, "void", {"variable"}, true},
};

// A type of the signatures: "void", a base type, or "variable" standing in for a base type
// that is not built.
ParserType* signatureType(const char* name)
{
    // "void" is tested before the lookup because it maps to gTypeInvalid, the same object that
    // ends an argument list.
    if (std::strcmp(name, "void") == 0)
        return &gTypeInvalid;
    ParserType* type = pvFindBaseType(name);
    return type ? type : &gTypePVariable;
}

// Backing storage for one descriptor, which points into types and flags of the same object. A
// Signature must therefore stay where it was filled; a copy would still point at the original's
// arrays. Three slots hold two arguments and the end marker.
struct Signature {
    ParserType* types[3];
    uint8_t flags[3];
    PMethodDescriptor descriptor;
};

bool fillSignatures(Signature* signatures)
{
    for (int id = 0; id < BuiltInSymbol::kCount; ++id) {
        const BuiltInInfo& info = kBuiltIns[id];
        Signature& s = signatures[id];
        int n = 0;
        // A variadic row becomes the kPVariadicArgs marker followed by the one accepted type, both
        // with flag 0. "print" thus gives kPVariadicArgs, string.
        if (info.variadic) {
            s.types[n] = kPVariadicArgs;
            s.flags[n++] = 0;
            s.types[n] = signatureType(info.arguments[0]);
            s.flags[n++] = 0;
        } else {
            // A fixed row lists its arguments with flag 1 and closes with gTypeInvalid and flag 0.
            // "atan2" gives float, float, gTypeInvalid with flags 1, 1, 0, while "sqrt" stops at
            // the null second name and gives float, gTypeInvalid with flags 1, 0.
            for (const char* argument : info.arguments) {
                if (!argument)
                    break;
                s.types[n] = signatureType(argument);
                s.flags[n++] = 1;
            }
            s.types[n] = &gTypeInvalid;
            s.flags[n++] = 0;
        }
        s.descriptor = {0, 0, signatureType(info.result), s.types, s.flags};
    }
    return true;
}

// The descriptors name the basic value types, so they are made on first use.
const PMethodDescriptor* signatureOf(BuiltInSymbol::Id id)
{
    static Signature signatures[BuiltInSymbol::kCount];
    // The static bool exists for its initialiser: the language runs it once, on the first call,
    // even when several threads arrive together. The array is static too, so the returned pointers
    // stay valid for later calls.
    static const bool filled = fillSignatures(signatures);
    (void)filled;
    return &signatures[id].descriptor;
}

// The shared bodies of the computing built-ins: read the arguments of one kind, write the
// result when it is of the right kind; any other argument leaves the result untouched.

template <class F>
void floatFunction(PVMContext& context, F function)
{
    // The argument is read through its pointer and the result stored before finish pops the block;
    // that order has to stay.
    PVMCallBlock call(context);
    if (const float* x = call.argFloat(0))
        call.setResultFloat(function(*x));
    call.finish();
}

template <class F>
void floatFunction2(PVMContext& context, F function)
{
    PVMCallBlock call(context);
    const float* a = call.argFloat(0);
    const float* b = call.argFloat(1);
    // Both arguments must be floats; with only one usable, function is not called at all.
    if (a && b)
        call.setResultFloat(function(*a, *b));
    call.finish();
}

template <class F>
void intFunction2(PVMContext& context, F function)
{
    PVMCallBlock call(context);
    const int32_t* a = call.argInt(0);
    const int32_t* b = call.argInt(1);
    if (a && b)
        call.setResultInt(function(*a, *b));
    call.finish();
}

void printArguments(PVMContext& context, bool newLine)
{
    PVMCallBlock call(context);
    PVAdapter& adapter = context.adapter();
    // Arguments without text are skipped and the rest still printed. With no arguments "print"
    // writes just the line end and "emit" writes nothing.
    for (int i = call.count() - 1; i >= 0; --i)
        if (const char* text = call.argText(i))
            adapter.print(text);
    if (newLine)
        adapter.print("\n");
    call.finish();
}

} // namespace

// The id is used as an index without a check, so it must be below kCount.
const char* BuiltInSymbol::nameOf(Id id)
{
    return kBuiltIns[id].name;
}

bool BuiltInSymbol::isMath(Id id)
{
    return kBuiltIns[id].math;
}

// A built-in has no named methods of its own, so asking for one gives null; the null name stands
// for calling the built-in itself.
const PMethodDescriptor* BuiltInSymbol::findMethod(const char* name)
{
    return name ? nullptr : signatureOf(id_);
}

void PPrintSymbol::execute(int, PVMContext& context)
{
    printArguments(context, true);
}

void PEmitSymbol::execute(int, PVMContext& context)
{
    printArguments(context, false);
}

void PGetTypeNameSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock call(context);
    if (PVariable* value = call.arg(0))
        call.setResultText(value->getScriptType()->getName());
    call.finish();
}

void PSetNameSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock call(context);
    // Without an owner table, or with an argument that has no text, the call changes nothing.
    PSymbolTable* table = context.ownerTable();
    const char* name = call.argText(0);
    if (table && name)
        table->setName(name);
    call.finish();
}

void PClearTableSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock call(context);
    PSymbolTable* table = context.ownerTable();
    if (!table) {
        call.finish();
        return;
    }
    if (call.count() == 0) {
        PSymbol* symbol = table->next(nullptr);
        while (symbol) {
            // The successor is fetched first, because retire unlinks the symbol and the walk could
            // not continue from it afterwards.
            PSymbol* following = table->next(symbol);
            if (!(symbol->flags() & PSymbol::kProtected))
                table->retire(symbol);
            symbol = following;
        }
        call.finish();
        return;
    }
    PVAdapter& adapter = context.adapter();
    // Names are handled one at a time from the highest index down. An unknown or protected name
    // prints a message and ends the loop, so names handled before it stay cleared and the
    // remaining ones are left alone. An argument without text is only skipped.
    for (int i = call.count() - 1; i >= 0; --i) {
        const char* name = call.argText(i);
        if (!name)
            continue;
        PSymbol* symbol = table->find(name);
        if (!symbol) {
            adapter.printf("There is no symbol table entry for \"%s\".\n", name);
            break;
        }
        if (symbol->flags() & PSymbol::kProtected) {
            adapter.printf("Cannot clear built-in symbol \"%s\".\n", name);
            break;
        }
        table->retire(symbol);
    }
    call.finish();
}

void PDumpTableSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock call(context);
    PSymbolTable* table = context.ownerTable();
    if (!table) {
        call.finish();
        return;
    }
    PVAdapter& adapter = context.adapter();
    if (call.count() == 0) {
        // Nothing is removed here, so the walk can step on from the current symbol, unlike the one
        // in "clear".
        for (PSymbol* symbol = table->next(nullptr); symbol; symbol = table->next(symbol)) {
            adapter.printf("Symbol \"%s\" has hash value 0x%lx.\n", symbol->name(),
                           static_cast<unsigned long>(symbol->hash()));
            symbol->dump(adapter);
        }
        call.finish();
        return;
    }
    // Runs from index 0 upwards, the opposite direction to "clear". The first unknown name ends
    // the dump after its message; symbols already dumped keep their output.
    for (int i = 0; i < call.count(); ++i) {
        const char* name = call.argText(i);
        if (!name)
            continue;
        PSymbol* symbol = table->find(name);
        if (!symbol) {
            adapter.printf("There is no symbol table entry for \"%s\".\n", name);
            break;
        }
        symbol->dump(adapter);
        adapter.print("\n");
    }
    call.finish();
}

void PSqrtSymbol::execute(int, PVMContext& context)
{
    // A negative input gives 0 instead of the NaN that std::sqrt would return; a NaN input fails
    // the comparison and stays NaN.
    floatFunction(context, [](float x) { return x < 0.0f ? 0.0f : std::sqrt(x); });
}

void PSinSymbol::execute(int, PVMContext& context)
{
    floatFunction(context, [](float x) { return std::sin(x); });
}

void PCosSymbol::execute(int, PVMContext& context)
{
    floatFunction(context, [](float x) { return std::cos(x); });
}

void PAtanSymbol::execute(int, PVMContext& context)
{
    floatFunction(context, [](float x) { return std::atan(x); });
}

void PAtan2Symbol::execute(int, PVMContext& context)
{
    // The first script argument is y: atan2(1, 0) gives about 1.571, not 0.
    floatFunction2(context, [](float y, float x) { return std::atan2(y, x); });
}

void PExistsSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock call(context);
    PSymbolTable* table = context.ownerTable();
    const char* name = call.argText(0);
    // Zero is stored only for a lookup that was made and failed; without a table or a text
    // argument the result slot is not written.
    if (table && name)
        call.setResultFloat(table->find(name) ? 1.0f : 0.0f);
    call.finish();
}

void PMinSymbol::execute(int, PVMContext& context)
{
    intFunction2(context, [](int32_t a, int32_t b) { return a < b ? a : b; });
}

void PMaxSymbol::execute(int, PVMContext& context)
{
    intFunction2(context, [](int32_t a, int32_t b) { return a > b ? a : b; });
}

void PAbsSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock call(context);
    // Wraps around for the most negative value, as 32-bit arithmetic does.
    if (const int32_t* x = call.argInt(0))
        call.setResultInt(*x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(*x)) : *x);
    call.finish();
}

void PFMinSymbol::execute(int, PVMContext& context)
{
    // When the comparison is false, b is returned, which also covers NaN: (NaN, 1) gives 1, but
    // (1, NaN) gives NaN. PFMaxSymbol treats NaN the same way.
    floatFunction2(context, [](float a, float b) { return b > a ? a : b; });
}

void PFMaxSymbol::execute(int, PVMContext& context)
{
    floatFunction2(context, [](float a, float b) { return b < a ? a : b; });
}

void PFAbsSymbol::execute(int, PVMContext& context)
{
    floatFunction(context, [](float x) { return std::fabs(x); });
}

void PBlendSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock call(context);
    const int count = call.count();
    // The target is the argument with the highest index, and an even count or one below 3 leaves
    // no target. With 5 arguments n is 2: weights are 0 and 1, values 2 and 3, the target 4.
    PVariable* target = count >= 3 && count % 2 == 1 ? call.arg(count - 1) : nullptr;
    if (!target) {
        call.finish();
        return;
    }
    const int n = count / 2;
    ParserType* targetType = target->getScriptType();
    ParserType* floatType = pvFindBaseType("float");
    // A few values fit here; a long blend takes the heap.
    constexpr int kLocal = 16;
    PVariable* local[2 * kLocal];
    std::vector<PVariable*> heap;
    PVariable** weights = local;
    if (n > kLocal) {
        heap.resize(2 * static_cast<size_t>(n));
        weights = heap.data();
    }
    // Weights and values share one array of 2n pointers, the values starting right after the n
    // weights, whether it lies on the stack or the heap.
    PVariable** values = weights + n;
    for (int i = 0; i < n; ++i) {
        PVariable* weight = call.arg(i);
        PVariable* value = call.arg(n + i);
        ParserType* weightType = weight ? weight->getScriptType() : nullptr;
        // A weight may be of a type derived from float, tested by name when no float base type is
        // registered. A value must have the very type object of the target.
        const bool isFloat = weightType && (floatType ? weightType->isA(floatType) : weightType->isAByName("float"));
        if (!isFloat || !value || value->getScriptType() != targetType) {
            call.finish();
            return;
        }
        weights[i] = weight;
        values[i] = value;
    }
    // Reached only after every pair has passed the checks, so a bad argument anywhere leaves the
    // target unchanged.
    targetType->blend(n, weights, values, target);
    call.finish();
}

// The order here must follow the Id enum, since at(id) picks by position. The pointers refer to
// members of this same object, which is why copying is deleted.
PBuiltInBlock::PBuiltInBlock()
    : entries_{&print_, &emit_, &typeName_, &setName_, &clear_, &dump_, &sqrt_, &sin_, &cos_, &atan_,
               &atan2_, &exists_, &min_, &max_, &abs_, &fmin_, &fmax_, &fabs_, &blend_}
{
}
