// The fuzz seed fuzz/corpus/WorldTypes/QVWorldScript.pvm is written by this test when
// WORLD_TYPES_FUZZ_SEED_DIR names a folder; every run checks that it links against the
// world's types and the game's "QVWorldScript" with one function per method of the type's
// chain, and that each function, called without a world, leaves the context's stack as it
// found it.
#include "game/bindings/QVWorldScriptInterface.h"

#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "parser/PModule.h"
#include "parser/PSymbol.h"
#include "parser/PVAdapter.h"
#include "parser/PVMContext.h"
#include "tests/support/WorldTypesFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class Quiet final : public PVAdapter {
public:
    void print(const char*) override {}
    void printf(const char*, ...) override {}
};

TEST(QVWorldScriptFuzzSeeds, TheSeedLinksAndCallsEveryMethodOfTheChain)
{
    ParserType* const types[] = {&gTypeQVWorldScriptInterface};
    const char* folder = std::getenv("WORLD_TYPES_FUZZ_SEED_DIR");
    Quiet quiet;
    for (const testsupport::BookSeed& seed : testsupport::worldTypesFuzzSeeds(types)) {
        WorldScript script;
        WorldPackage package;
        script.table().linkBuiltIns();
        package.registerScriptTypes(script.table());
        script.table().addType(&gTypeQVWorldScriptInterface);
        auto* module = new PModule(&script.table());
        ASSERT_TRUE(module->link(seed.bytes.data(), seed.bytes.size(), quiet));
        int methods = 0;
        for (const ParserType* type = &gTypeQVWorldScriptInterface; type; type = type->getBaseType())
            if (const auto* binding = dynamic_cast<const TypePBindingBase*>(type))
                methods += int(binding->methods().size());
        EXPECT_EQ(module->functionCount(), methods);
        EXPECT_GE(methods, QVWorldScriptInterface::kMethodEnd - QVWorldScriptInterface::kRestartShell);

        QVWorldScriptInterface value;
        PVMContext& context = script.context();
        for (int i = 0; i < module->functionCount(); ++i) {
            SCOPED_TRACE(module->function(i)->name());
            script.callFunction(module->function(i), 1, &value);
            EXPECT_FALSE(context.hasStack()) << "the call left its block";
        }
        destroyModule(module);
        script.table().clear();
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        }
    }
}

} // namespace
