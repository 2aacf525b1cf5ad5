// The device's factories: materials, textures, vertex and index arrays and surfaces,
// also from a lost callback while the device is not yet ready again.
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace dx9test;

// Opens the global device for each test. The resource scope is a member, so it is set up before
// the device opens and ends only after the base TearDown has run.
class FactoryTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
    }
    testsupport::ResourceTestScope resources;
};

// Each factory returns a plain pointer to the same object it stores in the caller's reference; the
// reference is what holds the object, and the pointer is only for direct use.
TEST_F(FactoryTest, MaterialsAreStoredInTheGivenReferenceAndAligned)
{
    ResourceRef std, shader;
    DX9StdMaterial* s = gDX9Device.createStdMaterial(&std);
    DX9ShaderMaterial* m = gDX9Device.createShaderMaterial(&shader);
    EXPECT_EQ(std.get(), s);
    EXPECT_EQ(shader.get(), m);
    // The remainder of the address by 16 is zero only for an object that starts on a 16-byte
    // boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 16, 0u);
    EXPECT_TRUE(s->isStdMaterial());
    EXPECT_TRUE(m->isShaderMaterial());
    // A new shader material has no parameter block; blocks are made separately and handed to the
    // caller to own, as below.
    EXPECT_EQ(m->parmBlock(), nullptr);

    std::unique_ptr<DX9ShaderParmBlock> block = gDX9Device.createShaderParmBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getCount(), 0u);
    EXPECT_EQ(block->getShader(), nullptr);
}

TEST_F(FactoryTest, ARenderTargetTextureLivesInTheDefaultPool)
{
    ResourceRef ref;
    // Flag 0x40 asks for a render target, and no pixels are passed. The wrapper keeps the flag,
    // while the level description below shows what the device was really asked for.
    DX9Texture* t = gDX9Device.createTexture(32, 16, 1, Format::A8R8G8B8, &ref, 0x40, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ref.get(), t);
    EXPECT_EQ(t->getDescriptionFlags(), 0x40);
    EXPECT_EQ(t->getWidth(), 32u);
    EXPECT_EQ(t->getHeight(), 16u);
    EXPECT_EQ(t->getMipLevels(), 1u);
    SurfaceDesc desc;
    ASSERT_EQ(t->texture()->getLevelDesc(0, desc), Result::Ok);
    EXPECT_EQ(desc.pool, Pool::Default);
    EXPECT_EQ(desc.usage, usage::RenderTarget);
}

TEST_F(FactoryTest, AManagedTextureIsFilledFromThePixels)
{
    std::vector<uint32_t> pixels(8 * 4);
    // The colour steps by 0x010203 under full alpha: pixel 1 is 0xFF010203 and pixel 31 is
    // 0xFF1F3E5D. No channel overflows into the next, so all 32 pixels differ and a shifted or
    // swapped one shows up.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    ResourceRef ref;
    // The bit above the low byte, 0x100, is passed in but does not come back from
    // getDescriptionFlags.
    DX9Texture* t = gDX9Device.createTexture(8, 4, 1, Format::A8R8G8B8, &ref, 0x101, pixels.data());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getDescriptionFlags(), 0x01); // the low byte
    SurfaceDesc desc;
    ASSERT_EQ(t->texture()->getLevelDesc(0, desc), Result::Ok);
    EXPECT_EQ(desc.pool, Pool::Managed);
    EXPECT_EQ(desc.usage, 0u);

    LockedRect locked;
    // Fatal on failure, since the copy below reads through the locked pointer.
    ASSERT_EQ(t->texture()->lockRect(0, locked, nullptr, lockFlags::ReadOnly), Result::Ok);
    std::vector<uint32_t> back(pixels.size());
    // Rows are copied one at a time because the pitch may be larger than the 32 bytes that 8
    // pixels take; a single copy would then pick up padding.
    for (uint32_t y = 0; y < 4; ++y)
        std::memcpy(&back[y * 8], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, 8 * 4);
    t->texture()->unlockRect(0);
    EXPECT_EQ(back, pixels);
}

// Covers an empty size and a width past what the adapter takes. Failure is a null return, and the
// caller's reference stays empty instead of holding a half-made texture.
TEST_F(FactoryTest, ARefusedTextureMakesNothing)
{
    ResourceRef ref;
    EXPECT_EQ(gDX9Device.createTexture(0, 0, 1, Format::A8R8G8B8, &ref, 0, nullptr), nullptr);
    EXPECT_EQ(gDX9Device.createTexture(70000, 4, 1, Format::A8R8G8B8, &ref, 0, nullptr), nullptr);
    EXPECT_FALSE(ref);
}

TEST_F(FactoryTest, VertexArraysTakeTheirStrideAndPoolFromFormatAndUsage)
{
    // The normal/tangent flag is a layout flag of this code, added to the ordinary vertex format
    // bits. The stride has to be worked out from the whole value.
    const uint32_t format = fvf::Xyz | fvf::Diffuse | fvf::tex(1) | DX9VertexLayout::kNormalTangent;
    DX9VertexLayout layout;
    layout.compute(format);
    // Below pixel shader level 20 buffers also get software processing, so the expected usage
    // depends on the adapter data.
    const uint32_t software = gDX9Device.pixelShaderLevel() < 20 ? usage::SoftwareProcessing : 0;

    std::unique_ptr<DX9VertexArray> array;
    // Dynamic usage moves the buffer to the default pool, which means it must be released before a
    // device reset; the static array further down is managed.
    ASSERT_TRUE(gDX9Device.createVertexArray(10, format, array, usage::Dynamic | usage::WriteOnly));
    EXPECT_TRUE(array->dynamic);
    EXPECT_EQ(array->stride, static_cast<uint32_t>(layout.stride));
    EXPECT_EQ(array->vertexCount, 10u);
    EXPECT_EQ(array->vertexFormat, format);
    VertexBufferDesc desc;
    ASSERT_EQ(array->buffer->getDesc(desc), Result::Ok);
    EXPECT_EQ(desc.pool, Pool::Default);
    EXPECT_EQ(desc.usage, usage::Dynamic | usage::WriteOnly | software);
    // Only the low 16 bits are handed to the buffer as its vertex format, while the array record
    // keeps all of them.
    EXPECT_EQ(desc.fvf, format & 0xFFFF);
    EXPECT_EQ(desc.size, 10u * layout.stride);

    // The same pointer is used again, so the new array replaces the dynamic one.
    ASSERT_TRUE(gDX9Device.createVertexArray(3, format, array, 0));
    EXPECT_FALSE(array->dynamic);
    ASSERT_EQ(array->buffer->getDesc(desc), Result::Ok);
    EXPECT_EQ(desc.pool, Pool::Managed);
    EXPECT_EQ(desc.usage, software);

    // A count whose byte size wraps 32 bits makes nothing.
    EXPECT_FALSE(gDX9Device.createVertexArray(0x80000000u, format, array, 0));
    // The refused call also empties the pointer, which held the three-vertex array until then. A
    // caller must not count on its old array surviving a failure.
    EXPECT_EQ(array, nullptr);
}

TEST_F(FactoryTest, IndexArraysWidenPast65535Indices)
{
    // The switch comes between 65535 and 65536: the first takes 131070 bytes at 16 bits, the
    // second 262144 at 32 bits. A count of 0 still gets a buffer of one index, 2 bytes, while the
    // record keeps the count as 0.
    const struct {
        uint32_t count;
        uint8_t bits;
        uint32_t bytes;
    } cases[] = {{65535, 16, 65535 * 2}, {65536, 32, 65536 * 4}, {0, 16, 2}, {1, 16, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::unique_ptr<DX9IndexArray> array;
        ASSERT_TRUE(gDX9Device.createIndexArray(c.count, array, 0));
        EXPECT_EQ(array->bitsPerIndex, c.bits);
        EXPECT_EQ(array->indexCount, c.count);
        IndexBufferDesc desc;
        ASSERT_EQ(array->buffer->getDesc(desc), Result::Ok);
        EXPECT_EQ(desc.size, c.bytes);
        EXPECT_EQ(desc.pool, Pool::Managed);
        // No usage was asked for, so the write-only bit is added by the factory.
        EXPECT_TRUE(desc.usage & usage::WriteOnly);
        EXPECT_EQ((desc.usage & usage::SoftwareProcessing) != 0, gDX9Device.pixelShaderLevel() < 20);
    }
    std::unique_ptr<DX9IndexArray> array;
    // 0x40000000 times 4 is 0x100000000, which is 0 in 32 bits; the request has to be refused
    // before that size is used.
    EXPECT_FALSE(gDX9Device.createIndexArray(0x40000000u, array, 0)); // 4 GB of 32-bit indices
    EXPECT_EQ(array, nullptr);
}

// A true result says only that the record exists. Whether there is a surface to draw on must be
// read from the record's own surface member, as the zero-sized request shows.
TEST_F(FactoryTest, ASurfaceRecordIsMadeEvenWhenItsSurfaceIsNot)
{
    std::unique_ptr<DX9Surface> colour, depth, refused;
    ASSERT_TRUE(gDX9Device.createSurface(16, 8, Format::A8R8G8B8, 0, colour));
    EXPECT_TRUE(colour->surface);
    EXPECT_EQ(colour->width, 16);
    ASSERT_TRUE(gDX9Device.createSurface(16, 8, Format::D24S8, DX9Surface::kFlagDepth, depth));
    EXPECT_TRUE(depth->surface);
    EXPECT_TRUE(depth->isDepth());
    EXPECT_TRUE(gDX9Device.createSurface(0, 0, Format::A8R8G8B8, 0, refused));
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->surface);
}

// What a lost callback's phase 1 makes again, with the device not yet ready.
struct RemadeObjects {
    ResourceRef texture;
    std::unique_ptr<DX9Surface> surface;
    // Starts with the value the test does not expect, as madeAll does, so a callback that never
    // ran cannot pass.
    bool wasReady = true;
    bool madeAll = false;

    // The device takes a plain function and a context pointer, so the object comes back through
    // the context.
    static void onDeviceEvent(void* context, int phase)
    {
        auto* self = static_cast<RemadeObjects*>(context);
        // Phase 0 comes before the reset. Direct3D 9 refuses to reset while default-pool objects
        // exist, so both are let go here.
        if (phase == 0) {
            self->texture.release();
            self->surface.reset();
            return;
        }
        self->wasReady = gDX9Device.isReady();
        // The last operand is needed because createSurface succeeds even when it has made no
        // surface.
        self->madeAll = gDX9Device.createTexture(16, 16, 1, Format::A8R8G8B8, &self->texture, 0x40, nullptr) &&
                        gDX9Device.createSurface(16, 16, Format::D24S8, DX9Surface::kFlagDepth, self->surface) &&
                        self->surface->surface;
    }
};

TEST_F(FactoryTest, APhaseOneCallbackMakesDefaultPoolObjectsBeforeTheDeviceIsReady)
{
    RemadeObjects objects;
    gDX9Device.addLostCallback(&RemadeObjects::onDeviceEvent, &objects);
    // The result is kept and checked only after the callback is removed; a fatal check here would
    // leave the device with a pointer to a local that is gone.
    const bool reset = gDX9Device.reset();
    gDX9Device.removeLostCallback(&RemadeObjects::onDeviceEvent, &objects);
    ASSERT_TRUE(reset);
    EXPECT_FALSE(objects.wasReady);
    EXPECT_TRUE(objects.madeAll);
    // And they are in the way of the next reset only until phase 0 releases them.
    objects.texture.release();
    objects.surface.reset();
}

} // namespace
