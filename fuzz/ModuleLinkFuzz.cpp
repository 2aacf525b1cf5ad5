// Feeds arbitrary bytes to the module linker as a ".pvm" image, into a fresh table with
// the language's types and a small binding, twice, and destroys what links before the
// table is cleared. What links is run for a bounded number of steps: linked code must
// never take the interpreter outside its checks. Instances of the classes a module makes
// are built, copied and inspected instead, since class methods run nested.
#include "parser/PBinding.h"
#include "parser/PModule.h"
#include "parser/PSymbolTable.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class Quiet final : public PVAdapter {
public:
    void print(const char*) override {}
    void printf(const char*, ...) override {}
};

class Widget final : public PVariable {
public:
    ParserType* getScriptType() const override;
};
const PMethodEntry kWidgetMethods[] = {
    {"spin", {PMethodIndex::kBindingBase, 0, &gTypeInvalid, nullptr, nullptr}},
};
class TypeWidget final : public TypePBinding<Widget> {
public:
    using TypePBinding::TypePBinding;
};
constinit TypeWidget gTypeWidget{"Widget", &gTypePVariable, kWidgetMethods, 8, "gWidget"};
ParserType* Widget::getScriptType() const
{
    return &gTypeWidget;
}

void prepare(PSymbolTable& table)
{
    table.linkBuiltIns();
    table.addType(&gTypeWidget);
}

// Whether the code can call a function value: such a call nests a run that the step
// bound below does not reach.
bool callsFunctionValues(const PModule& module)
{
    for (uint32_t i = 0; i < module.instructionCount(); ++i) {
        const PVMInstruction& in = module.entry()[i];
        if (in.opcode == PVMInstruction::kSymbol && in.operand.symbol->hasFlags(PSymbol::kFunction))
            return true;
    }
    return false;
}

// The script classes of the table.
template <class Visit>
void eachClass(PSymbolTable& table, Visit visit)
{
    for (PSymbol* symbol = table.next(nullptr); symbol; symbol = table.next(symbol))
        if (auto* type = symbol->hasFlags(PSymbol::kType) ? dynamic_cast<PTypeSymbol*>(symbol) : nullptr)
            if (auto* made = dynamic_cast<PUserStructType*>(type->type()))
                visit(*made);
}

// Builds, copies, compares, lists and resolves instances of every class without running
// any of their code (a method or handler nests a run that no step bound reaches).
void exerciseClasses(PSymbolTable& table, PVAdapter& adapter)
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

// Runs the initialiser and every function the module defines, each for a bounded number of
// steps, with no arguments and no result slot.
void runBounded(PModule& module, PSymbolTable& table, PVAdapter& adapter)
{
    bool hasClasses = false;
    eachClass(table, [&](PUserStructType&) { hasClasses = true; });
    if (hasClasses) {
        exerciseClasses(table, adapter);
        return;
    }
    if (callsFunctionValues(module))
        return;
    PVMContext context;
    context.initForScript(&table, &adapter);
    const auto run = [&](PVMCodePtr entry) {
        if (!entry || context.pushCallVarArgs(entry, nullptr, 0) < 0)
            return;
        int result = PVMContext::kContinue;
        for (int n = 0; n < 20000 && result == PVMContext::kContinue; ++n)
            result = context.step();
        context.clear();
    };
    run(getModuleEntry(&module));
    for (int i = 0; i < module.functionCount(); ++i)
        run(module.function(i)->entry());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that a read past the image is a read past the allocation.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(image.get(), data, size);

    PSymbolTable table;
    prepare(table);
    Quiet quiet;
    // Linked twice, so that the second copy takes over the first one's functions; the
    // first is destroyed first.
    auto* first = new PModule(&table);
    if (first->link(image.get(), size, quiet))
        runBounded(*first, table, quiet);
    auto* second = new PModule(&table);
    second->link(image.get(), size, quiet);
    destroyModule(first);
    destroyModule(second);
    table.clear();
    return 0;
}
