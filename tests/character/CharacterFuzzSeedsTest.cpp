#include "character/ChData.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/CharacterFixture.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

// The corpus in fuzz/corpus/CharacterData is written by this test when
// CHARACTER_DATA_FUZZ_SEED_DIR names a folder; every run checks that each seed loads or is
// refused as it says, with the fixture's tree and animations mounted as the target mounts
// them.
TEST(CharacterDataFuzzSeeds, LoadAsExpected)
{
    testsupport::ResourceTestScope scope;
    gResourceTypeRegistry.provideType(gRTNodeTree);
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    initCharacterSystem();
    testsupport::RomBundle rom(testsupport::fixtureBundle(nullptr));
    ASSERT_TRUE(rom);
    const char* folder = std::getenv("CHARACTER_DATA_FUZZ_SEED_DIR");
    for (const testsupport::CharacterSeed& seed : testsupport::characterFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        std::unique_ptr<ChData> data(ChData::createFromImage(testsupport::partImage(seed.bytes)));
        if (data)
            data->unlinkDynamic();
        EXPECT_EQ(data != nullptr, seed.loads);
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}
