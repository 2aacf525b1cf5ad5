// Vertex arrays over the device's vertex buffers: creation from data, locks of vertex
// ranges with their access flags, and the locked flag.
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dx9test;

namespace {

class VertexArrayTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
    }

    static std::vector<uint8_t> pattern(size_t bytes)
    {
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 3);
        return data;
    }
};

} // namespace

TEST_F(VertexArrayTest, InitFromDataMakesAManagedBufferOfTheData)
{
    const std::vector<uint8_t> data = pattern(20 * 32);
    DX9VertexArray array;
    ASSERT_TRUE(array.initFromData(20, 0x10142, 32, data.data()));
    EXPECT_EQ(array.getByteSize(), 640u);
    EXPECT_EQ(array.vertexFormat, 0x10142u);
    EXPECT_FALSE(array.dynamic);
    EXPECT_EQ(log.count("createVertexBuffer(640, usage 0x0, fvf 0x142, pool 1)"), 1u);
    VertexBufferDesc desc;
    ASSERT_EQ(array.buffer->getDesc(desc), Result::Ok);
    EXPECT_EQ(desc.pool, Pool::Managed);

    void* p = nullptr;
    ASSERT_TRUE(array.lock(&p, 0, 0, 20));
    EXPECT_EQ(std::memcmp(p, data.data(), data.size()), 0);
    EXPECT_TRUE(array.unlock());

    // Made again: the first buffer goes.
    VertexBuffer* first = array.buffer.get();
    first->addRef();
    EXPECT_TRUE(array.initFromData(2, 0x2, 12, data.data()));
    EXPECT_NE(array.buffer.get(), first);
    EXPECT_EQ(first->release(), 0u) << "the array no longer holds the first buffer";
}

TEST_F(VertexArrayTest, InitFromDataFailsWithoutDataOrBuffer)
{
    const std::vector<uint8_t> data = pattern(64);
    DX9VertexArray array;
    ASSERT_TRUE(array.initFromData(4, 0x2, 16, data.data()));
    // No data: no buffer, and none left over that the new count would misdescribe.
    EXPECT_FALSE(array.initFromData(8, 0x2, 16, nullptr));
    EXPECT_FALSE(array.buffer);
    EXPECT_EQ(array.getByteSize(), 128u);
    void* p = nullptr;
    EXPECT_FALSE(array.lock(&p, 0, 0, 1));
    EXPECT_FALSE(array.locked);
    // A size the device refuses, and one beyond 32 bits.
    EXPECT_FALSE(array.initFromData(0, 0x2, 16, data.data()));
    EXPECT_FALSE(array.initFromData(0x10000000, 0x2, 32, data.data()));
    EXPECT_FALSE(array.buffer);
}

TEST_F(VertexArrayTest, LocksCoverTheVertexRangeWithTheAccessFlags)
{
    Ref<VertexBuffer> buffer;
    ASSERT_EQ(gDX9Device.d3dDevice()->createVertexBuffer(40 * 32, usage::Dynamic, 0, Pool::Default, buffer),
              Result::Ok);
    DX9VertexArray array;
    array.init(40, 0x142, 32, true, buffer);
    EXPECT_EQ(array.getByteSize(), 1280u);

    struct Case {
        uint32_t flags;
        const char* call;
    };
    const Case cases[] = {
        {0, "vertexBuffer.lock(320, 320, 0x0)"},
        {VertexArray::kLockNoOverwrite, "vertexBuffer.lock(320, 320, 0x1000)"},
        {VertexArray::kLockDiscard, "vertexBuffer.lock(320, 320, 0x2000)"},
        {VertexArray::kLockNoOverwrite | VertexArray::kLockDiscard, "vertexBuffer.lock(320, 320, 0x3000)"},
    };
    uint8_t* whole = nullptr;
    {
        void* p = nullptr;
        ASSERT_TRUE(array.lock(&p, 0, 0, 40));
        whole = static_cast<uint8_t*>(p);
        ASSERT_TRUE(array.unlock());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log.clear();
        void* p = nullptr;
        ASSERT_TRUE(array.lock(&p, c.flags, 10, 10)); // vertices 10 to 19: bytes 320 to 639
        EXPECT_EQ(log.count(c.call), 1u);
        EXPECT_EQ(static_cast<uint8_t*>(p), whole + 320);
        EXPECT_TRUE(array.locked);
        EXPECT_TRUE(array.unlock());
        EXPECT_FALSE(array.locked);
    }

    // A second lock while locked fails and leaves the array locked; unlock twice fails once.
    void* p = nullptr;
    ASSERT_TRUE(array.lock(&p, 0, 0, 1));
    EXPECT_FALSE(array.lock(&p, 0, 1, 1));
    EXPECT_TRUE(array.locked);
    EXPECT_TRUE(array.unlock());
    EXPECT_FALSE(array.unlock());
    EXPECT_FALSE(array.locked);

    // Past the end, and a range whose byte offset does not fit 32 bits.
    EXPECT_FALSE(array.lock(&p, 0, 35, 10));
    EXPECT_FALSE(array.lock(&p, 0, 0x08000000, 1));
    EXPECT_FALSE(array.locked);
}
