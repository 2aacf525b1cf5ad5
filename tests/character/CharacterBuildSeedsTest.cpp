#include "character/ChData.h"
#include "character/ChState.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/CharacterBuildSeeds.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

// The corpus in fuzz/corpus/CharacterBuild is written by this test when
// CHARACTER_BUILD_FUZZ_SEED_DIR names a folder; every run checks that each seed loads and
// builds with the fixture's tree and animations mounted, as the target mounts them.
TEST(CharacterBuildFuzzSeeds, LoadAndBuild)
{
    testsupport::ResourceTestScope scope;
    gResourceTypeRegistry.provideType(gRTNodeTree);
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    initCharacterSystem();
    testsupport::RomBundle rom(testsupport::fixtureBundle(nullptr));
    ASSERT_TRUE(rom);
    const char* folder = std::getenv("CHARACTER_BUILD_FUZZ_SEED_DIR");
    for (const testsupport::CharacterSeed& seed : testsupport::characterBuildSeeds()) {
        SCOPED_TRACE(seed.fileName);
        std::unique_ptr<ChData> data(ChData::createFromImage(testsupport::partImage(seed.bytes)));
        ASSERT_EQ(data != nullptr, seed.loads);
        data->unlinkDynamic();
        CharacterBase c;
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, false));
        EXPECT_GT(c.getVariableCount() + c.getSphereCount() + int(data->getStates().size()) + c.getProcAnimCount(), 0);
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}
