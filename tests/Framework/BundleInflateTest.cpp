// Inflation of compressed parts in place, on streams that mix deflate's block kinds.
#include "Framework/BundleFormat.h"
#include "Framework/BundleInflate.h"
#include "Framework/FileManager.h"
#include "tests/support/BundleWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using testsupport::Bytes;

namespace {

Bytes randomBytes(size_t n, uint32_t seed)
{
    Bytes out(n);
    for (uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

struct Segment {
    Bytes data;
    int level;
    bool syncFlushEachByte = false;
};

// One zlib stream over the segments, switching the level between them (a level of 0 makes
// stored blocks).
Bytes deflateSegments(const std::vector<Segment>& segments, Bytes* whole = nullptr)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, segments.front().level), Z_OK);
    Bytes out(1 << 22);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (const Segment& s : segments) {
        EXPECT_EQ(deflateParams(&z, s.level, Z_DEFAULT_STRATEGY), Z_OK);
        if (whole)
            whole->insert(whole->end(), s.data.begin(), s.data.end());
        if (s.syncFlushEachByte) {
            for (size_t i = 0; i < s.data.size(); ++i) {
                z.next_in = const_cast<Bytef*>(&s.data[i]);
                z.avail_in = 1;
                EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
            }
        } else {
            z.next_in = const_cast<Bytef*>(s.data.data());
            z.avail_in = uInt(s.data.size());
            EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
        }
    }
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The part as a load holds it: an unpacked-size buffer with the stored bytes at its end.
int inflateInPlace(const Bytes& stream, size_t unpacked, Bytes& result)
{
    result.assign(unpacked, 0);
    if (!stream.empty())
        std::memcpy(result.data() + unpacked - stream.size(), stream.data(), stream.size());
    return inflateWithNotifier(uint32_t(unpacked), result.data(), result.data() + unpacked - stream.size(),
                               uint32_t(stream.size()));
}

class CountingNotifier : public FMReadNotifier {
public:
    bool onRead() override
    {
        ++calls;
        return calls < stopAfter;
    }
    int calls = 0;
    int stopAfter = 1 << 30;
};

struct NotifierScope {
    explicit NotifierScope(FMReadNotifier* n) : saved(gFileManager.notifier) { gFileManager.notifier = n; }
    ~NotifierScope() { gFileManager.notifier = saved; }
    FMReadNotifier* saved;
};

} // namespace

// Zeros, a long run of random bytes stored as they are, more zeros, a short stored run: the
// stored bytes are still fewer than the unpacked ones, the stored run crosses 4096-byte slice
// boundaries, and one whole slice is stored data, so a slice's output fills a 4096-byte
// scratch buffer exactly at the slice's end. The stream ends with its checksum against the
// buffer's end, read only after the last output byte is known.
TEST(BundleInflate, MixedStoredAndCompressedBlocksInflateInPlace)
{
    const Bytes random = randomBytes(20000, 7);
    Bytes original;
    const Bytes stream = deflateSegments({{Bytes(30000, 0), 9},
                                          {random, 0},
                                          {Bytes(10000, 0), 9},
                                          {randomBytes(3000, 9), 0},
                                          {Bytes(7, 1), 9}},
                                         &original);
    ASSERT_LT(stream.size(), original.size());

    // Where the stored run lies in the stream, to show the slices it covers.
    auto at = std::search(stream.begin(), stream.end(), random.begin(), random.begin() + 64);
    ASSERT_NE(at, stream.end()) << "level 0 stores the bytes as they are";
    const size_t storedStart = size_t(at - stream.begin());
    ASSERT_LT(storedStart, 4096u);
    ASSERT_GT(storedStart + random.size(), 2 * 4096u) << "slice 4096-8191 is stored data only";

    Bytes result;
    ASSERT_EQ(inflateInPlace(stream, original.size(), result), kInflateOk);
    EXPECT_EQ(result, original);

    Bytes separate(original.size());
    EXPECT_EQ(inflateWithNotifier(uint32_t(separate.size()), separate.data(), stream.data(), uint32_t(stream.size())),
              kInflateOk);
    EXPECT_EQ(separate, original);
}

// Highly compressed data followed by many tiny flushed blocks: the tail takes far more input
// than it gives output, so unread input lies ahead of where output must go for the last
// several kilobytes.
TEST(BundleInflate, ExpandingTailIsMovedOutOfTheWay)
{
    Bytes original;
    const Bytes stream = deflateSegments({{Bytes(300000, 0), 9}, {randomBytes(2000, 3), 0, true}}, &original);
    ASSERT_LT(stream.size(), original.size());
    ASSERT_GT(stream.size() - 400, 2000u * 4) << "the tail expands";
    Bytes result;
    ASSERT_EQ(inflateInPlace(stream, original.size(), result), kInflateOk);
    EXPECT_EQ(result, original);
}

TEST(BundleInflate, SmallAndSliceSizedStreamsInPlace)
{
    for (size_t n : {size_t(1), size_t(100), size_t(4095), size_t(4096), size_t(4097), size_t(65536)}) {
        SCOPED_TRACE(n);
        Bytes original = randomBytes(n, uint32_t(n));
        for (size_t i = 0; i < n; i += 3)
            original[i] = 'a';  // compressible enough that stored < unpacked
        const Bytes stream = testsupport::zlibCompress(original, 9);
        if (stream.size() > original.size())
            continue;
        Bytes result;
        ASSERT_EQ(inflateInPlace(stream, original.size(), result), kInflateOk);
        EXPECT_EQ(result, original);
    }
}

TEST(BundleInflate, FailuresAreNeverSuccess)
{
    const Bytes original(5000, 'k');
    const Bytes stream = testsupport::zlibCompress(original);
    Bytes corrupt = stream;
    corrupt[2] ^= 0xFF;
    Bytes badChecksum = stream;
    badChecksum.back() ^= 1;
    Bytes dictionaryStream;
    {
        z_stream z{};
        deflateInit(&z, 6);
        const Bytef dictionary[] = "kkkk";
        deflateSetDictionary(&z, dictionary, 4);
        dictionaryStream.resize(256);
        z.next_in = const_cast<Bytef*>(original.data());
        z.avail_in = uInt(original.size());
        z.next_out = dictionaryStream.data();
        z.avail_out = uInt(dictionaryStream.size());
        deflate(&z, Z_FINISH);
        dictionaryStream.resize(z.total_out);
        deflateEnd(&z);
    }
    struct Row {
        const char* what;
        Bytes stream;
        size_t capacity;
        int expected;
    };
    const Row rows[] = {
        {"truncated", Bytes(stream.begin(), stream.end() - 5), original.size(), kInflateBufferError},
        {"cut after the header", Bytes(stream.begin(), stream.begin() + 2), original.size(), kInflateBufferError},
        {"no input", Bytes{}, original.size(), kInflateBufferError},
        {"corrupt", corrupt, original.size(), kInflateDataError},
        {"bad checksum", badChecksum, original.size(), kInflateDataError},
        {"not zlib", Bytes(50, 0x55), original.size(), kInflateDataError},
        {"preset dictionary", dictionaryStream, original.size(), kInflateDataError},
        {"ends short of the capacity", stream, original.size() + 1, kInflateDataError},
        {"passes the capacity", stream, original.size() - 1, kInflateBufferError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes out(row.capacity + 16);
        EXPECT_EQ(inflateWithNotifier(uint32_t(row.capacity), out.data(), row.stream.data(), uint32_t(row.stream.size())),
                  row.expected);
        for (size_t i = row.capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << "nothing is written past the capacity";
        if (row.stream.size() <= row.capacity) {
            Bytes result;
            EXPECT_NE(inflateInPlace(row.stream, row.capacity, result), kInflateOk);
        }
    }
}

TEST(BundleInflate, NotifierIsCalledEveryQuarterMegabyteAndCanCancel)
{
    // Half random, so that the output spreads over many 4096-byte input slices.
    Bytes original = randomBytes(1 << 20, 11);
    for (size_t i = 1; i < original.size(); i += 2)
        original[i] = 0;
    const Bytes stream = testsupport::zlibCompress(original);
    ASSERT_GT(stream.size(), 100u * 4096);
    CountingNotifier notifier;
    NotifierScope scope(&notifier);
    Bytes result;
    ASSERT_EQ(inflateInPlace(stream, original.size(), result), kInflateOk);
    EXPECT_GE(notifier.calls, 3);
    EXPECT_LE(notifier.calls, 4);

    CountingNotifier stopper;
    stopper.stopAfter = 1;
    gFileManager.notifier = &stopper;
    EXPECT_EQ(inflateInPlace(stream, original.size(), result), kInflateCancelled);
    EXPECT_EQ(stopper.calls, 1);

    // A part whose inflation is cancelled is not ready.
    BundleDirEntry record;
    record.sizeAndType = uint32_t(original.size());
    record.storedAndFlags = uint32_t(stream.size()) | (1u << 26) | (1u << 29);
    result.assign(original.size(), 0);
    std::memcpy(result.data() + result.size() - stream.size(), stream.data(), stream.size());
    stopper.calls = 0;
    EXPECT_FALSE(inflatePart(record, result.data()));
}

TEST(BundleInflate, PartsAreInflatedOnlyWhenCompressed)
{
    BundleDirEntry stored;
    stored.sizeAndType = 3;
    stored.storedAndFlags = 3 | (1u << 29);
    uint8_t bytes[3] = {1, 2, 3};
    EXPECT_TRUE(inflatePart(stored, bytes));
    EXPECT_EQ(bytes[2], 3);

    const Bytes original(300, 'p');
    const Bytes stream = testsupport::zlibCompress(original);
    BundleDirEntry packed;
    packed.sizeAndType = 300;
    packed.storedAndFlags = uint32_t(stream.size()) | (7u << 26) | (1u << 29);
    Bytes buffer(300, 0);
    std::memcpy(buffer.data() + 300 - stream.size(), stream.data(), stream.size());
    EXPECT_TRUE(inflatePart(packed, buffer.data()));
    EXPECT_EQ(buffer, original);
}
