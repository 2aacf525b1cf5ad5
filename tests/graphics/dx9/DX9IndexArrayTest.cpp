// The index-array wrapper: the buffer init makes, locking it, and taking another.
#include "graphics/dx9/DX9IndexArray.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace dx9test;

namespace {

class IndexArrayTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
    }
    IndexBufferDesc descOf(const DX9IndexArray& array)
    {
        IndexBufferDesc desc;
        EXPECT_EQ(array.buffer->getDesc(desc), Result::Ok);
        return desc;
    }
};

} // namespace

TEST_F(IndexArrayTest, InitMakesAManagedBufferOfAtLeastOneIndex)
{
    struct Case {
        uint32_t count, bits;
        Format format;
        uint32_t size;
    };
    // The size is count x bits / 8, but never less than one index: a count of 0 still gives a
    // buffer of 2 or 4 bytes.
    const Case cases[] = {{4, 16, Format::Index16, 8}, {4, 32, Format::Index32, 16}, {0, 16, Format::Index16, 2},
                          {0, 32, Format::Index32, 4}};
    // Read as 16-bit indices on a little-endian machine, the first two words are 0, 1, 2, 3, so
    // one array serves both widths.
    const uint32_t data[4] = {0x00010000, 0x00030002, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.bits);
        DX9IndexArray array;
        ASSERT_TRUE(array.init(c.count, c.bits, data));
        EXPECT_EQ(array.indexCount, c.count);
        EXPECT_EQ(array.bitsPerIndex, c.bits);
        const IndexBufferDesc desc = descOf(array);
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.pool, Pool::Managed);
        EXPECT_EQ(desc.usage, 0u);
        EXPECT_EQ(desc.size, c.size);
        void* p = nullptr;
        ASSERT_TRUE(array.lock(&p));
        // For a count of 0 this compares no bytes; the one index in the buffer has no defined
        // value to check.
        EXPECT_EQ(std::memcmp(p, data, std::min<uint32_t>(c.size, c.count * c.bits / 8)), 0);
        EXPECT_TRUE(array.unlock());
    }
}

TEST_F(IndexArrayTest, InitRefusesOtherBitsAndMissingData)
{
    const uint16_t data[4] = {0, 1, 2, 3};
    DX9IndexArray array;
    for (uint32_t bits : {0u, 8u, 24u, 64u})
        EXPECT_FALSE(array.init(4, bits, data)) << bits;
    EXPECT_FALSE(array.buffer);
    EXPECT_EQ(array.bitsPerIndex, 16);
    // 0x40000000 x 4 bytes is 2^32, which would wrap to 0 in 32 bits. The refusal has to come
    // before any copying, as data holds just 8 bytes.
    EXPECT_FALSE(array.init(0x40000000u, 32, data)); // 4 GB of indices

    ASSERT_TRUE(array.init(4, 16, data));
    IndexBuffer* made = array.buffer.get();
    // Without data the count and bits are stored and the buffer held is kept.
    EXPECT_FALSE(array.init(9, 32, nullptr));
    EXPECT_EQ(array.indexCount, 9u);
    EXPECT_EQ(array.bitsPerIndex, 32);
    EXPECT_EQ(array.buffer.get(), made);
}

TEST_F(IndexArrayTest, LockTakesTheWholeBufferWithoutASystemLock)
{
    const uint16_t data[4] = {0, 1, 2, 3};
    DX9IndexArray array;
    ASSERT_TRUE(array.init(4, 16, data));
    EXPECT_FALSE(array.isDynamic());
    log.clear();
    void* p = nullptr;
    ASSERT_TRUE(array.lock(&p));
    EXPECT_TRUE(array.locked);
    EXPECT_EQ(log.calls().back(), "indexBuffer.lock(0, 0, 0x800)");
    // The failed second lock must not clear the locked flag, because the first lock is still held
    // and one unlock ends it.
    EXPECT_FALSE(array.lock(&p)); // the buffer is already locked
    EXPECT_TRUE(array.locked);
    EXPECT_TRUE(array.unlock());
    EXPECT_FALSE(array.locked);

    // An array that was never initialised has no buffer, so both calls report failure.
    DX9IndexArray empty;
    EXPECT_FALSE(empty.lock(&p));
    EXPECT_FALSE(empty.unlock());
}

TEST_F(IndexArrayTest, AttachReleasesTheOldBufferAndTakesTheNewOnesBits)
{
    const uint16_t data[4] = {0, 1, 2, 3};
    DX9IndexArray array;
    ASSERT_TRUE(array.init(4, 16, data));
    Ref<IndexBuffer> other;
    ASSERT_EQ(gDX9Device.d3dDevice()->createIndexBuffer(40, 0, Format::Index32, Pool::Managed, other), Result::Ok);
    // Taken before the move, since attach takes over the reference held by other.
    IndexBuffer* raw = other.get();
    array.attach(10, std::move(other));
    EXPECT_EQ(array.buffer.get(), raw);
    EXPECT_EQ(array.indexCount, 10u);
    // The width comes from the buffer's format, not from the earlier init with 16 bits. The count
    // is the caller's: 40 bytes / 4 = 10.
    EXPECT_EQ(array.bitsPerIndex, 32);
}
