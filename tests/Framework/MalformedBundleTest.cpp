// Malformed bundles: every row corrupts one thing a reader relies on. A fault in the
// bundle's structure must fail the mount, cleanly (the suite runs under ASan and UBSan);
// damaged directory records and bad parts fail only their own resource.
#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TestResourceKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;
namespace hdr = testsupport::bd9;

namespace {

// Offsets inside a bundle, taken from its header and block 2 (by hand, not by the reader).
struct Layout {
    // Later offsets are built on earlier ones with no bounds checks, so the image must be an
    // intact bundle. Block 2 starts with 40 bytes whose words at 32 and 36 are the name and string
    // counts; then come 12-byte name records, a 4-byte id per name, a 4-byte offset per string,
    // and the string data. The tests build one Layout from the intact base and pass it to the
    // rows, which edit a copy.
    explicit Layout(const Bytes& b)
    {
        typeTable = hdr::kHeaderSize;
        dir = typeTable + readU32(b, hdr::kTypeTableSize);
        deps = dir + 16 * size_t(readU32(b, hdr::kDirCount));
        block2 = readU32(b, hdr::kBlock2Offset);
        nameCount = readU32(b, block2 + 32);
        stringCount = readU32(b, block2 + 36);
        names = block2 + 40;
        byName = names + 12 * size_t(nameCount);
        offsets = byName + 4 * size_t(nameCount);
        strings = offsets + 4 * size_t(stringCount);
    }
    // Counts directory records, not resources: a resource has one 16-byte record per part, so in
    // baseBundle records 0 and 1 belong to 0x10, record 2 to 0x20 and record 3 to 0x30.
    size_t record(int i) const { return dir + 16 * size_t(i); }
    size_t string(const Bytes& b, int i) const { return strings + readU32(b, offsets + 4 * size_t(i)); }
    // The first string stored with a prefix reference.
    int sharedString(const Bytes& b) const
    {
        // A stored prefix reference is the byte 0xFF, a string index with its high byte first, and
        // then a prefix length. The result is -1 if there is none; the rows use it unchecked, so
        // BaseBundlesMountAndLoad asserts that baseBundle has one.
        for (uint32_t i = 1; i < stringCount; ++i)
            if (b[string(b, int(i))] == 0xFF)
                return int(i);
        return -1;
    }

    size_t typeTable, dir, deps, block2, names, byName, offsets, strings;
    uint32_t nameCount, stringCount;
};

void writeU16(Bytes& b, size_t offset, uint16_t value)
{
    b.at(offset) = uint8_t(value);
    b.at(offset + 1) = uint8_t(value >> 8);
}

// Three resources: 0x10 of two parts (stored, then compressed), 0x20 and 0x30 of one;
// 0x20 needs 0x10 and 0x30 needs 0x20; names that share prefixes.
Bytes baseBundle()
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    BundleResource a;
    a.id = 0x10;
    a.type = "TestBlob";
    a.parts.push_back({Bytes{1, 2, 3}, false, {}, 1});
    // The second part gives 0x10 a second directory record, which the rows about part runs need.
    a.parts.push_back({Bytes(200, 'z'), true, {}, 1});
    a.folder = "textures";
    a.name = "stone";
    a.extension = "dds";
    w.addResource(a);
    BundleResource b;
    b.id = 0x20;
    b.type = "TestBlob";
    b.parts.push_back({Bytes{4, 5, 6, 7}, false, {}, 1});
    b.folder = "textures";
    // This name begins with the whole of the folder "textures", so the string table has an
    // 8-character prefix to share, with "tone" left over.
    b.name = "texturestone";
    b.extension = "dds";
    w.addResource(b);
    w.addResource(0x30, "TestBlob", Bytes{8});
    w.addDependency(0x20, 0x10);
    w.addDependency(0x30, 0x20);
    return w.build();
}

// "\" 200 "\" n ".prd": 255 characters with n = 49.
Bytes longNameBundle(int nameLength)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    BundleResource r;
    r.id = 1;
    r.type = "TestBlob";
    r.parts.push_back({Bytes{1}, false, {}, 1});
    r.folder = std::string(200, 'f');
    // With no extension the length is 1 + 200 + 1 + n + 4 = 206 + n, so n = 50 gives 256, the
    // first length that must not mount.
    r.name = std::string(size_t(nameLength), 'n');
    w.addResource(r);
    return w.build();
}

struct Corruption {
    const char* what;
    std::function<void(Bytes&, const Layout&)> apply;
};

const std::vector<Corruption>& corruptions()
{
    // Several counts aim at sums done in 32 bits: 0x10000001 directory records of 16 bytes come to
    // 2^32 + 16, which truncates to 16 and would seem to fit; 0x10000000 names at 16 bytes (a
    // 12-byte record and a 4-byte id) truncate to 0; 0x40000001 string offsets of 4 bytes truncate
    // to 4. The sorting rows put one key out of place, such as 0x21 ahead of 0x20 in the name
    // records.
    static const std::vector<Corruption> rows = {
        {"empty image", [](Bytes& b, const Layout&) { b.clear(); }},
        {"header cut short", [](Bytes& b, const Layout&) { b.resize(83); }},
        {"tag differs inside its first 21 characters", [](Bytes& b, const Layout&) { b[5] = 'X'; }},
        {"format byte 1", [](Bytes& b, const Layout&) { b[hdr::kFormatByte] = 1; }},
        {"file cut inside block 2", [](Bytes& b, const Layout&) { b.resize(b.size() - 1); }},
        {"block 1 past the end", [](Bytes& b, const Layout&) { writeU32(b, hdr::kBlock1Offset, uint32_t(b.size() - 4)); }},
        {"type table size that wraps 32 bits", [](Bytes& b, const Layout&) { writeU32(b, hdr::kTypeTableSize, 0xFFFFFFF0); }},
        {"directory count whose 16 D wraps 32 bits", [](Bytes& b, const Layout&) { writeU32(b, hdr::kDirCount, 0x10000001); }},
        {"dependency count past the end", [](Bytes& b, const Layout&) { writeU32(b, hdr::kDepCount, 0x20000000); }},
        {"block 2 past the end", [](Bytes& b, const Layout&) { writeU32(b, hdr::kBlock2Offset, uint32_t(b.size() - 10)); }},
        {"block 2 size that wraps", [](Bytes& b, const Layout&) { writeU32(b, hdr::kBlock2Size, 0xFFFFFFFF); }},
        {"block 2 shorter than its header", [](Bytes& b, const Layout&) { writeU32(b, hdr::kBlock2Size, 39); }},
        {"more type records than the table holds", [](Bytes& b, const Layout&) { writeU32(b, hdr::kTypeCount, 1000); }},
        {"type name not terminated inside the table",
         [](Bytes& b, const Layout& l) {
             // A type record is a 16-bit version followed by its name, so the fill starts two
             // bytes in and leaves no terminator before the directory.
             for (size_t i = l.typeTable + 2; i < l.dir; ++i)
                 b[i] = 'x';
         }},
        {"type version differs", [](Bytes& b, const Layout& l) { writeU16(b, l.typeTable, 2); }},
        {"type name unknown", [](Bytes& b, const Layout& l) { b[l.typeTable + 2] = 'B'; }},
        {"directory not sorted", [](Bytes& b, const Layout& l) { writeU32(b, l.record(2) + 12, 0x05); }},
        {"dependencies not sorted", [](Bytes& b, const Layout& l) { writeU32(b, l.deps, 0x31); }},
        {"name count whose 16 N wraps 32 bits", [](Bytes& b, const Layout& l) { writeU32(b, l.block2 + 32, 0x10000000); }},
        {"string count whose 4 M wraps 32 bits", [](Bytes& b, const Layout& l) { writeU32(b, l.block2 + 36, 0x40000001); }},
        {"string offset past the string data", [](Bytes& b, const Layout& l) { writeU32(b, l.offsets + 4, 0xFFFF); }},
        {"string not terminated inside block 2",
         [](Bytes& b, const Layout& l) {
             for (size_t i = l.string(b, int(l.stringCount - 1)); i < b.size(); ++i)
                 b[i] = 'x';
         }},
        {"prefix reference cut by the end of block 2",
         [](Bytes& b, const Layout& l) {
             // The final byte of block 2 becomes a reference marker and string 1 is pointed at it,
             // so the index and length bytes would lie outside the block.
             b.back() = 0xFF;
             writeU32(b, l.offsets + 4, uint32_t(b.size() - 1 - l.strings));
         }},
        {"prefix reference past the string table",
         [](Bytes& b, const Layout& l) {
             const size_t s = l.string(b, l.sharedString(b));
             b[s + 1] = 0x7F;
             b[s + 2] = 0xFF;
         }},
        {"prefix reference to a shared string",
         [](Bytes& b, const Layout& l) {
             const int shared = l.sharedString(b);
             const size_t s = l.string(b, shared);
             // The string is made to refer to itself. The source of a prefix must be stored whole;
             // a reader that followed this chain would never reach its end.
             b[s + 1] = uint8_t(shared >> 8);
             b[s + 2] = uint8_t(shared);
         }},
        {"prefix longer than its source", [](Bytes& b, const Layout& l) { b[l.string(b, l.sharedString(b)) + 3] = 200; }},
        {"name record string index past the table",
         [](Bytes& b, const Layout& l) { writeU16(b, l.names + 4, uint16_t(l.stringCount)); }},
        {"name records not sorted", [](Bytes& b, const Layout& l) { writeU32(b, l.names, 0x21); }},
        {"id-by-name list out of order",
         [](Bytes& b, const Layout& l) {
             // Swapping two entries keeps the same ids in the list, so just its order by name is
             // wrong.
             const uint32_t first = readU32(b, l.byName);
             writeU32(b, l.byName, readU32(b, l.byName + 4));
             writeU32(b, l.byName + 4, first);
         }},
        {"id-by-name list naming an id without a name record", [](Bytes& b, const Layout& l) { writeU32(b, l.byName, 0x999); }},
        {"rebuilt name of 256 characters", [](Bytes& b, const Layout&) { b = longNameBundle(50); }},
    };
    return rows;
}

// A corruption of one resource's directory records, the ids it damages and the ids it
// takes out of the directory.
struct DamagedRecords {
    const char* what;
    std::function<void(Bytes&, const Layout&)> apply;
    std::vector<ResourceId> damaged;
    // The test skips these instead of expecting damage: when record 2 is renamed to 0x10, no
    // record for 0x20 remains.
    std::vector<ResourceId> gone;
};

// In the deflate row the claimed size is 0x3FFFFFF = 67108863 bytes. Deflate expands by at most
// about 1032 to 1, so the 200 or fewer stored bytes of that part can give no more than about
// 206400.
const std::vector<DamagedRecords>& damagedRecords()
{
    // In a record, byte 0 starts the file offset, byte 4 a word with the unpacked size in its low
    // 26 bits and the type index above, byte 8 a word with the stored size in its low 26 bits and
    // the part count in its top three, and byte 12 the id. The counts of a two-part run go 2, 1,
    // so a 2 in record 1 breaks the countdown and a 2 in record 3 runs past the last record.
    // Offset 0xFFFFFFFF plus the single byte of 0x30 wraps to 0.
    static const std::vector<DamagedRecords> rows = {
        {"type index past the type table",
         [](Bytes& b, const Layout& l) { writeU32(b, l.record(0) + 4, readU32(b, l.record(0) + 4) | (1u << 26)); }, {0x10}, {}},
        {"part count 0",
         [](Bytes& b, const Layout& l) { writeU32(b, l.record(2) + 8, readU32(b, l.record(2) + 8) & 0x1FFFFFFF); }, {0x20}, {}},
        {"part run past the directory",
         [](Bytes& b, const Layout& l) { writeU32(b, l.record(3) + 8, (readU32(b, l.record(3) + 8) & 0x1FFFFFFF) | (2u << 29)); }, {0x30}, {}},
        {"part run that does not count down",
         [](Bytes& b, const Layout& l) { writeU32(b, l.record(1) + 8, (readU32(b, l.record(1) + 8) & 0x1FFFFFFF) | (2u << 29)); }, {0x10}, {}},
        {"part run that mixes ids", [](Bytes& b, const Layout& l) { writeU32(b, l.record(1) + 12, 0x11); }, {0x10}, {}},
        {"one id in two runs", [](Bytes& b, const Layout& l) { writeU32(b, l.record(2) + 12, 0x10); }, {0x10}, {0x20}},
        {"part past the end of the file", [](Bytes& b, const Layout& l) { writeU32(b, l.record(3), uint32_t(b.size())); }, {0x30}, {}},
        {"part offset that wraps", [](Bytes& b, const Layout& l) { writeU32(b, l.record(3), 0xFFFFFFFF); }, {0x30}, {}},
        {"compressed part stored larger than unpacked",
         [](Bytes& b, const Layout& l) {
             const uint32_t unpacked = readU32(b, l.record(1) + 4) & 0x3FFFFFF;
             // Bits above the size are kept, so the part count stays right and only the size is
             // wrong: 201 stored for 200 unpacked.
             writeU32(b, l.record(1) + 8, (readU32(b, l.record(1) + 8) & ~0x3FFFFFFu) | (unpacked + 1));
         }, {0x10}, {}},
        {"stored part whose sizes differ",
         [](Bytes& b, const Layout& l) { writeU32(b, l.record(0) + 4, readU32(b, l.record(0) + 4) + 1); }, {0x10}, {}},
        {"compressed part claiming more than deflate can give",
         [](Bytes& b, const Layout& l) { writeU32(b, l.record(1) + 4, (readU32(b, l.record(1) + 4) & ~0x3FFFFFFu) | 0x3FFFFFF); }, {0x10}, {}},
        {"parts of one resource not back to back",
         [](Bytes& b, const Layout& l) { writeU32(b, l.record(1), readU32(b, l.record(1)) + 1); }, {0x10}, {}},
    };
    return rows;
}

// What baseBundle's resources hold, part by part.
const std::vector<Bytes>& baseParts(ResourceId id)
{
    // These must be kept in step with baseBundle by hand. Static storage keeps the returned
    // references valid, and an id other than 0x10 or 0x20 gets the bytes of 0x30.
    static const std::vector<Bytes> a = {Bytes{1, 2, 3}, Bytes(200, 'z')};
    static const std::vector<Bytes> b = {Bytes{4, 5, 6, 7}};
    static const std::vector<Bytes> c = {Bytes{8}};
    return id == 0x10 ? a : id == 0x20 ? b : c;
}

class MalformedBundleTest : public ::testing::Test {
protected:
    ResourceTestScope scope;
};

} // namespace

TEST_F(MalformedBundleTest, BaseBundlesMountAndLoad)
{
    {
        // If the base itself did not mount, EveryRowFailsToMount would pass without testing
        // anything.
        RomBundle bundle(baseBundle());
        ASSERT_TRUE(bundle);
        ASSERT_GE(Layout(baseBundle()).sharedString(baseBundle()), 1) << "the rows need a prefix string";
        ResourceRef ref;
        EXPECT_TRUE(gResourceManager.getResource(0x30, ref));
        // Getting 0x30 pulls in 0x20 and 0x10 through the dependencies, and the resource asked for
        // must be the last one created.
        EXPECT_EQ(gTestBlobKind.counters.created.back(), 0x30u);
    }
    RomBundle longName(longNameBundle(49));
    EXPECT_TRUE(longName) << "255 characters fit";
}

TEST_F(MalformedBundleTest, EveryRowFailsToMount)
{
    const Bytes base = baseBundle();
    const Layout layout(base);
    for (const Corruption& row : corruptions()) {
        SCOPED_TRACE(row.what);
        Bytes bytes = base;
        row.apply(bytes, layout);
        // Catches a row whose write leaves the bytes as they were.
        ASSERT_NE(bytes, base);
        RomBundle bundle(bytes);
        EXPECT_FALSE(bundle);
        // A failed mount must leave no bundle registered, or later rows would run with it still
        // there.
        EXPECT_EQ(gBundleManager.getBundleCount(), 0);
    }
}

// The bundle mounts; the damaged resource gives a null get and is never made, the others
// are made with their own bytes (a get whose dependency is damaged still fails, as for a
// part that fails to load); names and dependencies still answer.
TEST_F(MalformedBundleTest, DamagedRecordsFailOnlyTheirOwnResource)
{
    const Bytes base = baseBundle();
    const Layout layout(base);
    auto contains = [](const std::vector<ResourceId>& ids, ResourceId id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (const DamagedRecords& row : damagedRecords()) {
        SCOPED_TRACE(row.what);
        Bytes bytes = base;
        row.apply(bytes, layout);
        ASSERT_NE(bytes, base);
        RomBundle bundle(bytes);
        ASSERT_TRUE(bundle);
        for (ResourceId id : row.damaged) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(bundle->isDamaged(id));
            ResourceRef ref;
            EXPECT_FALSE(gResourceManager.getResource(id, ref));
            EXPECT_FALSE(ref);
            // Shows that no object was made; a null ref alone could also mean that a need had
            // failed.
            EXPECT_EQ(gResourceManager.findResource(id), nullptr);
        }
        // Names and dependencies live in tables apart from the directory records, so both lookups
        // answer even when 0x10 or 0x30 is the damaged one.
        EXPECT_EQ(bundle->nameToId("\\textures\\stone.dds.prd"), 0x10u);
        const BundleDependency* pairs = nullptr;
        EXPECT_EQ(bundle->getDependencies(0x30, pairs), 1);
        for (ResourceId id : {0x10u, 0x20u, 0x30u}) {
            if (contains(row.damaged, id) || contains(row.gone, id))
                continue;
            SCOPED_TRACE(id);
            EXPECT_FALSE(bundle->isDamaged(id));
            // 0x30 needs 0x20, which needs 0x10; what an id needs was made (or failed) by the
            // gets before, so only a damaged direct need fails the get.
            const bool needsDamaged = contains(row.damaged, id - 0x10);
            ResourceRef ref;
            // With 0x10 damaged, the get of 0x20 fails but still makes 0x20, so the later get of
            // 0x30 succeeds; the ids must run in ascending order for this. With 0x20 gone rather
            // than damaged, the get of 0x30 is expected to succeed too: a need with no directory
            // record does not fail it.
            EXPECT_EQ(gResourceManager.getResource(id, ref), !needsDamaged);
            const auto* blob = static_cast<const TestBlob*>(gResourceManager.findResource(id));
            ASSERT_NE(blob, nullptr) << "made all the same";
            const std::vector<Bytes>& expected = baseParts(id);
            ASSERT_EQ(blob->parts.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(Bytes(blob->parts[i].data(), blob->parts[i].data() + blob->parts[i].size()), expected[i]);
        }
        // The refs above went out of scope with their loops, so none of them holds a resource when
        // the buffers are counted.
        gResourceManager.flush();
        EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0);
    }
}

TEST_F(MalformedBundleTest, BadPartsFailOnlyTheirOwnResource)
{
    const Bytes stream = zlibCompress(Bytes(1000, 'q'));
    Bytes truncated(stream.begin(), stream.begin() + long(stream.size() / 2));
    Bytes corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0x55;
    Bytes badChecksum = stream;
    // A zlib stream ends in an Adler-32 checksum, so this one decodes to the right bytes and fails
    // at the final check.
    badChecksum.back() ^= 1;

    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addType("Binary", 4096);  // a kind without a creator yet
    // unpackedSize sets what the record claims and stored what the file holds, so the two can be
    // made to disagree; the zero bytes matter only for their count.
    auto add = [&](uint32_t id, uint32_t unpackedSize, Bytes stored, uint32_t compression = 1) {
        BundleResource r;
        r.id = id;
        r.type = "TestBlob";
        r.parts.push_back({Bytes(unpackedSize, 0), false, std::move(stored), compression});
        w.addResource(r);
    };
    w.addResource(0x10, "TestBlob", Bytes{1, 2, 3});
    // The low four bits of a zlib stream's first byte name the method, 8 for deflate; 0xA5 has 5
    // there.
    add(0x11, 1000, Bytes(40, 0xA5));                  // not a zlib stream
    add(0x12, 1000, truncated);                        // ends before the stream does
    add(0x13, 1000, corrupt);
    add(0x14, 1000, badChecksum);
    add(0x15, 1001, stream);                           // stream gives less than the record says
    add(0x16, 999, stream);                            // and more
    w.addResource(0x17, "Binary", Bytes{1, 2});
    w.addResource(0x18, "TestBlob", Bytes{4});
    w.addDependency(0x18, 0x13);                       // needs a bad one
    add(0x19, 1000, stream, 5);                        // any non-zero compression is zlib
    RomBundle bundle(w.build());
    ASSERT_TRUE(bundle);

    ResourceRef ref;
    EXPECT_TRUE(gResourceManager.getResource(0x10, ref));
    for (ResourceId id : {0x11u, 0x12u, 0x13u, 0x14u, 0x15u, 0x16u, 0x17u}) {
        SCOPED_TRACE(id);
        ResourceRef bad;
        EXPECT_FALSE(gResourceManager.getResource(id, bad));
        EXPECT_FALSE(bad);
        EXPECT_EQ(gResourceManager.findResource(id), nullptr);
        EXPECT_EQ(gResourceManager.getBatchCount(), 0);
    }
    // A failed dependency fails the get; the rest of its batch is still made.
    ResourceRef dependant;
    EXPECT_FALSE(gResourceManager.getResource(0x18, dependant));
    EXPECT_FALSE(dependant);
    EXPECT_NE(gResourceManager.findResource(0x18), nullptr);
    ASSERT_TRUE(gResourceManager.getResource(0x19, ref));
    EXPECT_EQ(ref.as<TestBlob>()->parts[0].data()[999], 'q');
    // The ref has to let go before the flush, or 0x19 would still be held when the counters are
    // read.
    ref.release();
    gResourceManager.flush();
    EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0) << "every failed entry's buffers were freed";
    EXPECT_EQ(TestBlob::live, 0);
}
