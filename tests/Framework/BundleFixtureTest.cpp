// A bundle typed in by hand from the format, byte by byte, so that the reader and the test
// writer cannot share one misreading of it.
#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TestResourceKinds.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testsupport;

namespace {

// 288 bytes. Resource 0x10 has two stored parts ("abc", "de"), 0x20 one ("WXYZ") and needs
// 0x10. Names: 0x10 is "\fonts\big.fdx.prd" with its folder stored as a prefix reference
// (0xFF, 0x00, 0x01, 0x03, "ts": three characters of string 1 "fonts", then "ts");
// 0x20 is "\fonts\big.prd|hi".
const uint8_t kFixture[] = {
    // 0x00 header: tag "Morvantic bundle v1.03 (little endian)", 0x1A, 0x00
    'M', 'o', 'r', 'v', 'a', 'n', 't', 'i', 'c', ' ', 'b', 'u', 'n', 'd', 'l', 'e',
    ' ', 'v', '1', '.', '0', '3', ' ', '(', 'l', 'i', 't', 't', 'l', 'e', ' ', 'e',
    'n', 'd', 'i', 'a', 'n', ')', 0x1A, 0x00,
    0x00, 0xEB, 0xEB, 0xEB,  // 0x28 format byte, filler
    0x20, 0x01, 0x00, 0x00,  // 0x2C total size 288
    0x01, 0x00, 0x00, 0x00,  // 0x30 type count 1
    0x54, 0x00, 0x00, 0x00,  // 0x34 block 1 at 84
    0x0C, 0x00, 0x00, 0x00,  // 0x38 type table 12 bytes
    0x03, 0x00, 0x00, 0x00,  // 0x3C 3 directory records
    0x60, 0x00, 0x00, 0x00,  // 0x40 directory at 96
    0x01, 0x00, 0x00, 0x00,  // 0x44 1 dependency pair
    0x90, 0x00, 0x00, 0x00,  // 0x48 dependencies at 144
    0xA4, 0x00, 0x00, 0x00,  // 0x4C block 2 at 164
    0x7C, 0x00, 0x00, 0x00,  // 0x50 block 2 is 124 bytes
    // 0x54 type table: version 1, "TestBlob", NUL, one filler byte to an even length
    0x01, 0x00, 'T', 'e', 's', 't', 'B', 'l', 'o', 'b', 0x00, 0x00,
    // 0x60 directory: offset, unpacked | type << 26, stored | compression << 26 | parts << 29, id
    0x98, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x40, 0x10, 0x00, 0x00, 0x00,
    0x9B, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x20, 0x10, 0x00, 0x00, 0x00,
    0x9D, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x20, 0x20, 0x00, 0x00, 0x00,
    // 0x90 dependency: 0x20 needs 0x10
    0x20, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
    // 0x98 data: "abc" "de" "WXYZ", three filler bytes
    'a', 'b', 'c', 'd', 'e', 'W', 'X', 'Y', 'Z', 0x00, 0x00, 0x00,
    // 0xA4 block 2: platform "dx9", NUL, 28 filler bytes
    'd', 'x', '9', 0x00, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB,
    0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB,
    0x02, 0x00, 0x00, 0x00,  // 0xC4 2 name records
    0x06, 0x00, 0x00, 0x00,  // 0xC8 6 strings
    // 0xCC name records: id, folder, name, extension, suffix
    0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00,
    // 0xE4 ids by full name: "\fonts\big.fdx.prd" < "\fonts\big.prd|hi"
    0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
    // 0xEC string offsets
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
    0x0E, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00,
    // 0x104 string data
    0x00,                                  // 0: ""
    'f', 'o', 'n', 't', 's', 0x00,         // 1: "fonts"
    0xFF, 0x00, 0x01, 0x03, 't', 's', 0x00,  // 2: "fon" of string 1, then "ts"
    'b', 'i', 'g', 0x00,                   // 3
    'f', 'd', 'x', 0x00,                   // 4
    'h', 'i', 0x00,                        // 5
    0xFF, 0xFF, 0xFF,                      // filler to a multiple of 4
};
static_assert(sizeof kFixture == 288);

class BundleFixtureTest : public ::testing::Test {
protected:
    ResourceTestScope scope;
};

} // namespace

TEST_F(BundleFixtureTest, HandTypedBundleReadsAsTyped)
{
    BMountedBundleBase* bundle = gBundleManager.mountRomBundle(kFixture, sizeof kFixture);
    ASSERT_NE(bundle, nullptr);

    const BundleDirEntry* first = nullptr;
    ASSERT_TRUE(bundle->findEntry(0x10, first));
    EXPECT_EQ(first->offset, 0x98u);
    EXPECT_EQ(first->unpackedSize(), 3u);
    EXPECT_EQ(first->partsToLast(), 2u);
    EXPECT_EQ(first[1].offset, 0x9Bu);
    EXPECT_EQ(first[1].partsToLast(), 1u);
    EXPECT_EQ(first->typeIndex(), 0u);
    EXPECT_FALSE(first->isCompressed());

    const BundleDependency* pairs = nullptr;
    ASSERT_EQ(bundle->getDependencies(0x20, pairs), 1);
    EXPECT_EQ(pairs->needs, 0x10u);

    EXPECT_STREQ(gBundleManager.idToName(0x10), "\\fonts\\big.fdx.prd") << "string 2 reads as fonts";
    EXPECT_STREQ(gBundleManager.idToName(0x20), "\\fonts\\big.prd|hi");
    EXPECT_EQ(gBundleManager.nameToId("\\FONTS\\BIG.FDX.PRD"), 0x10u);
    EXPECT_EQ(gBundleManager.nameToId("\\fonts\\big.prd|HI"), 0x20u);
    EXPECT_EQ(gBundleManager.bareNameToId("big"), 0x10u) << "0x20 has a suffix";

    gTestBlobKind.counters.created.clear();
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x20, ref));
    ASSERT_EQ(gTestBlobKind.counters.created.size(), 2u);
    EXPECT_EQ(gTestBlobKind.counters.created[0], 0x10u) << "the dependency first";
    const auto* blob = ref.as<TestBlob>();
    ASSERT_EQ(blob->parts.size(), 1u);
    EXPECT_EQ(std::memcmp(blob->parts[0].data(), "WXYZ", 4), 0);
    ASSERT_TRUE(gResourceManager.getResource(0x10, ref));
    blob = ref.as<TestBlob>();
    ASSERT_EQ(blob->parts.size(), 2u);
    EXPECT_EQ(std::memcmp(blob->parts[0].data(), "abc", 3), 0);
    EXPECT_EQ(std::memcmp(blob->parts[1].data(), "de", 2), 0);
}
