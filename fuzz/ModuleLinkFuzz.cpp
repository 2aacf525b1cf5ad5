// Feeds arbitrary bytes to the module linker as a ".pvm" image, into a fresh table with
// the language's types and a small binding, twice, and destroys what links before the
// table is cleared. What links runs through the module harness (fuzz/FuzzModuleRun.h):
// linked code must never take the interpreter outside its checks.
#include "parser/PBinding.h"
#include "parser/PModule.h"
#include "parser/PSymbolTable.h"
#include "parser/PVAdapter.h"
#include "fuzz/FuzzModuleRun.h"
#include "fuzz/FuzzReach.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzReached();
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
    fuzzmodule::Numbers numbers(data, size);
    if (first->link(image.get(), size, quiet))
        fuzzmodule::runBounded(*first, table, quiet, numbers);
    auto* second = new PModule(&table);
    second->link(image.get(), size, quiet);
    destroyModule(first);
    destroyModule(second);
    table.clear();
    return 0;
}
