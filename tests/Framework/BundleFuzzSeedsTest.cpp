#include "tests/support/BundleFuzzSeeds.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The fuzz corpus in fuzz/corpus/Bundle is written by this test when BUNDLE_FUZZ_SEED_DIR
// names a folder; every run checks that each seed mounts and leaves the managers empty.
TEST(BundleFuzzSeeds, MountAndCanBeWritten)
{
    testsupport::ResourceTestScope scope;
    const char* folder = std::getenv("BUNDLE_FUZZ_SEED_DIR");
    for (const testsupport::BundleSeed& seed : testsupport::bundleFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        {
            testsupport::RomBundle bundle(seed.bytes);
            EXPECT_TRUE(bundle);
        }
        EXPECT_TRUE(testsupport::exerciseBundle(seed.bytes.data(), seed.bytes.size()));
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}
