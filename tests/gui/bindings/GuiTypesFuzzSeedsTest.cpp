// The fuzz corpus in fuzz/corpus/GuiTypes is written by this test when
// GUI_TYPES_FUZZ_SEED_DIR names a folder; every run checks that each seed links against
// the GUI script types with one function per method of its type, and that each function,
// called with an empty value, leaves the context's stack as it found it.
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "gui/bindings/GuiScriptTypes.h"
#include "parser/PBinding.h"
#include "parser/PModule.h"
#include "parser/PSymbol.h"
#include "parser/PVAdapter.h"
#include "parser/PVMContext.h"
#include "gui/GuiObjectJunction.h"
#include "gui/bindings/GuiManagerJunction.h"
#include "tests/support/GuiCallFuzzSeeds.h"
#include "tests/support/WorldTypesFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

namespace {

// Swallows whatever linking prints, so a seed that does not link shows up through the return value
// of link alone.
class Quiet final : public PVAdapter {
public:
    void print(const char*) override {}
    void printf(const char*, ...) override {}
};

// Walks from the type up through getBaseType and adds the size of the method table of each level
// that is a TypePBindingBase. A level of another kind adds nothing, so its methods need no
// function in the seed.
int methodCount(const ParserType* type)
{
    int count = 0;
    for (; type; type = type->getBaseType())
        if (const auto* binding = dynamic_cast<const TypePBindingBase*>(type))
            count += int(binding->methods().size());
    return count;
}

TEST(GuiTypesFuzzSeeds, EachSeedLinksAndCallsEveryMethodOfItsType)
{
    GuiManager manager;
    GuiManager* const saved = gGuiMgr;
    // Swapped in for the length of the test; the saved pointer goes back at the end, before the
    // local manager is destroyed and the global would dangle.
    gGuiMgr = &manager;
    // Every registered type: all but the last row.
    const std::span<ParserType* const> types(kGuiScriptTypes, kGuiScriptTypeCount - 1);
    const char* folder = std::getenv("GUI_TYPES_FUZZ_SEED_DIR");
    Quiet quiet;
    for (const testsupport::BookSeed& seed : testsupport::worldTypesFuzzSeeds(types)) {
        SCOPED_TRACE(seed.fileName);
        GuiScript script;
        script.table().linkBuiltIns();
        registerGuiScriptTypes(script.table());
        auto* module = new PModule(&script.table());
        ASSERT_TRUE(module->link(seed.bytes.data(), seed.bytes.size(), quiet));
        // Cuts the four-character extension off: a file name of ten characters leaves a type name
        // of six, which the table must know.
        const std::string typeName = seed.fileName.substr(0, seed.fileName.size() - 4);
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(typeName.c_str()));
        ASSERT_NE(symbol, nullptr);
        ParserType* const type = symbol->type();
        EXPECT_EQ(module->functionCount(), methodCount(type));

        alignas(std::max_align_t) unsigned char memory[128];
        // Checked before construct, which builds the value inside this buffer and would otherwise
        // write past its 128 bytes.
        ASSERT_LE(type->getInstanceSize(), int(sizeof memory));
        PVariable* const value = type->construct(memory);
        PVMContext& context = script.context();
        for (int i = 0; i < module->functionCount(); ++i) {
            SCOPED_TRACE(module->function(i)->name());
            // The same value goes to each function in turn, so a later function sees whatever an
            // earlier one did to it.
            script.callFunction(module->function(i), 1, value);
            EXPECT_FALSE(context.hasStack()) << "the call left its block";
        }
        // The value lives in the local buffer, so only its destructor runs; a delete would try to
        // free stack memory.
        value->~PVariable();
        destroyModule(module);
        script.table().clear();
        // Reached only when the seed linked and its type was found, because a failed ASSERT leaves
        // the test. A failed EXPECT does not stop the write.
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
    // Runs while gGuiMgr still points to this manager, before the old pointer is restored.
    manager.destroyAllCoRoutines();
    gGuiMgr = saved;
}

// The seeds that call the GuiObject and GuiManager methods from scripts on empty, stale and
// bound values: each links, has a function per method, and each function runs to its end.
TEST(GuiTypesFuzzSeeds, TheCallSeedsRunEveryObjectAndManagerMethodFromAScript)
{
    GuiManager manager;
    GuiManager* const saved = gGuiMgr;
    gGuiMgr = &manager;
    const char* folder = std::getenv("GUI_TYPES_FUZZ_SEED_DIR");
    Quiet quiet;
    // Sums over the seeds, entry 0 for the node seeds and entry 1 for the manager seeds. One seed
    // holds at most 32 functions, so a type with 70 methods would need at least three.
    int functions[2] = {};
    for (const testsupport::BookSeed& seed : testsupport::guiCallFuzzSeeds(gTypeGuiObjectJunction,
                                                                           gTypeGuiManagerJunction)) {
        SCOPED_TRACE(seed.fileName);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        const bool onNodes = seed.fileName.rfind("GuiObjectCalls", 0) == 0;
        GuiScript script;
        script.table().linkBuiltIns();
        registerGuiScriptTypes(script.table());
        auto* module = new PModule(&script.table());
        ASSERT_TRUE(module->link(seed.bytes.data(), seed.bytes.size(), quiet));
        EXPECT_LE(module->functionCount(), 32);
        functions[onNodes ? 0 : 1] += module->functionCount();
        // Both values are new for each seed but shared by its functions, so a binding made by one
        // function is there for the next.
        GuiObjectJunction node;
        GuiManagerJunction global;
        for (int i = 0; i < module->functionCount(); ++i) {
            SCOPED_TRACE(module->function(i)->name());
            // The two operands have unrelated pointer types; casting one to the base class gives
            // the conditional a common type.
            script.callFunction(module->function(i), 1, onNodes ? static_cast<PVariable*>(&node) : &global);
            EXPECT_FALSE(script.context().hasStack()) << "the call left its block";
        }
        destroyModule(module);
        script.table().clear();
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
    // Compares with the type's own method table only, without the inherited methods that
    // methodCount would add.
    EXPECT_EQ(functions[0], int(gTypeGuiObjectJunction.methods().size()));
    EXPECT_EQ(functions[1], int(gTypeGuiManagerJunction.methods().size()));
    EXPECT_GT(manager.keptRunTimeObjectCount(), 0) << "the bound nodes the seeds made";
    manager.destroyAllCoRoutines();
    gGuiMgr = saved;
}

} // namespace
