// The character types' seeds in fuzz/corpus/WorldTypes are written by this test when
// WORLD_TYPES_FUZZ_SEED_DIR names a folder; every run checks that each seed links against
// the character system's world package with one function per method of its type, and that
// each function, called with an unbound value, leaves the context's stack as it found it.
#include "character/ChWorldPackage.h"
#include "World/WorldScript.h"
#include "parser/PBinding.h"
#include "parser/PModule.h"
#include "parser/PSymbol.h"
#include "parser/PVAdapter.h"
#include "parser/PVMContext.h"
#include "tests/support/WorldTypesFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class Quiet final : public PVAdapter {
public:
    void print(const char*) override {}
    void printf(const char*, ...) override {}
};

int methodCount(const ParserType* type)
{
    int count = 0;
    for (; type; type = type->getBaseType())
        if (const auto* binding = dynamic_cast<const TypePBindingBase*>(type))
            count += int(binding->methods().size());
    return count;
}

TEST(CharacterTypesFuzzSeeds, EachSeedLinksAndCallsEveryMethodOfItsType)
{
    const char* folder = std::getenv("WORLD_TYPES_FUZZ_SEED_DIR");
    Quiet quiet;
    const auto seeds = testsupport::worldTypesFuzzSeeds(kCharacterScriptTypes);
    ASSERT_EQ(seeds.size(), 23u);
    for (const testsupport::BookSeed& seed : seeds) {
        SCOPED_TRACE(seed.fileName);
        WorldScript script;
        ChWorldPackage package;
        script.table().linkBuiltIns();
        package.registerScriptTypes(script.table());
        auto* module = new PModule(&script.table());
        ASSERT_TRUE(module->link(seed.bytes.data(), seed.bytes.size(), quiet));
        const std::string typeName = seed.fileName.substr(0, seed.fileName.size() - 4);
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(typeName.c_str()));
        ASSERT_NE(symbol, nullptr);
        ParserType* type = symbol->type();
        EXPECT_EQ(module->functionCount(), methodCount(type));

        alignas(std::max_align_t) unsigned char memory[128];
        PVariable* value = type->construct(memory);
        PVMContext& context = script.context();
        for (int i = 0; i < module->functionCount(); ++i) {
            SCOPED_TRACE(module->function(i)->name());
            script.callFunction(module->function(i), 1, value);
            EXPECT_FALSE(context.hasStack()) << "the call left its block";
        }
        value->~PVariable();
        destroyModule(module);
        script.table().clear();
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
