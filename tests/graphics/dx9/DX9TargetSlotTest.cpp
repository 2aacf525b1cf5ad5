// Render targets on the device: the extra target slots, surfaces copied into textures,
// and what a reset does to both.
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Texture.h"
#include "tests/graphics/dx9/ShaderBlockTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace shaderblocktest;

// Checks the device's render-target handling from two sides: the fields the wrapper keeps, and the
// surfaces Direct3D reports as bound. Tests change the colour target or copy surfaces, then
// compare a bound pointer or read back a pixel with the fixture's helpers. The reset tests add
// callbacks, which let resources go in phase 0 and may make them again in a later phase. The
// device object is shared by the tests, so the fixture puts the back buffer back as colour target
// before the base class tears down.
class TargetTest : public BlockTest {
protected:
    void TearDown() override
    {
        gDX9Device.setRenderTarget(gDX9Device.backBufferSurface());
        BlockTest::TearDown();
    }

    // The surface's pixel as 0xAARRGGBB.
    uint32_t pixelOf(Surface* surface, uint32_t x, uint32_t y)
    {
        SurfaceDesc desc;
        EXPECT_EQ(surface->getDesc(desc), Result::Ok);
        Device& d = *gDX9Device.d3dDevice();
        Ref<Surface> copy;
        // The surface itself may not be lockable, so it goes through a lockable copy of the same
        // size.
        EXPECT_EQ(d.createRenderTarget(desc.width, desc.height, Format::A8R8G8B8, MultisampleType::None, 0, true, copy),
                  Result::Ok);
        EXPECT_EQ(d.stretchRect(surface, nullptr, copy.get(), nullptr, TextureFilter::Point), Result::Ok);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(locked, nullptr, lockFlags::ReadOnly), Result::Ok);
        uint32_t pixel = 0;
        // Rows are pitch bytes apart, which can exceed width x 4; pixel (5, 5) starts at 5 x pitch
        // + 20.
        std::memcpy(&pixel, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        copy->unlockRect();
        return pixel;
    }
    Surface* boundAt(uint32_t index)
    {
        // The local reference ends on return, so the pointer is for comparing only.
        Ref<Surface> s;
        gDX9Device.d3dDevice()->getRenderTarget(index, s);
        return s.get();
    }
};

TEST_F(TargetTest, AnExtraTargetBindsOnlyWhileTheColourTargetHasItsSize)
{
    std::unique_ptr<DX9Surface> small;
    ASSERT_TRUE(gDX9Device.createSurface(32, 16, Format::A8R8G8B8, 0, small));
    gDX9Device.setRenderTarget(small.get());

    DX9TargetSlot& slot = gDX9Device.extraTarget(0);
    // The slot's surface has the back buffer's size, not the current target's 32 x 16, so it is
    // requested but cannot be bound yet.
    DX9Surface* own = slot.create(1, Format::A8R8G8B8);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->width, kWidth);
    EXPECT_EQ(own->height, kHeight);
    ASSERT_NE(asTexture(slot.texture), nullptr);
    EXPECT_EQ(asTexture(slot.texture)->getDescriptionFlags(), 1);
    EXPECT_EQ(asTexture(slot.texture)->getMipLevels(), 1u);
    EXPECT_EQ(slot.index, 1);
    EXPECT_EQ(slot.requestedSurface, own);
    EXPECT_EQ(slot.boundSurface, nullptr);
    EXPECT_EQ(boundAt(1), nullptr);

    // No call on the slot is needed: changing the colour target binds the waiting surface, and
    // changing it back takes it off.
    gDX9Device.setRenderTarget(gDX9Device.backBufferSurface());
    EXPECT_EQ(slot.boundSurface, own);
    EXPECT_EQ(boundAt(1), own->surface.get());

    gDX9Device.setRenderTarget(small.get());
    EXPECT_EQ(slot.boundSurface, nullptr);
    EXPECT_EQ(boundAt(1), nullptr);

    EXPECT_EQ(slot.create(1, Format::A8R8G8B8), own); // made once
    gDX9Device.setRenderTarget(gDX9Device.backBufferSurface());
    // setSurface hands back the surface it replaces, and null unbinds although the sizes match.
    EXPECT_EQ(slot.setSurface(nullptr), own);
    EXPECT_EQ(boundAt(1), nullptr);
}

TEST_F(TargetTest, ASlotRefusesTheColourTargetsIndexAndIndicesPastTheCount)
{
    const int32_t count = static_cast<int32_t>(gDX9Device.caps().numSimultaneousRTs);
    ASSERT_GT(count, 1);
    // Valid indices run from 1 to count - 1: for a count of 4 the loop tries -1, 0, 4 and 9, and 3
    // is accepted afterwards.
    for (int32_t index : {-1, 0, count, count + 5}) {
        SCOPED_TRACE(index);
        DX9TargetSlot& slot = gDX9Device.extraTarget(1);
        EXPECT_EQ(slot.create(index, Format::A8R8G8B8), nullptr);
        EXPECT_TRUE(slot.isEmpty());
        EXPECT_FALSE(slot.texture);
    }
    EXPECT_NE(gDX9Device.extraTarget(1).create(count - 1, Format::A8R8G8B8), nullptr);
}

TEST_F(TargetTest, AResetEmptiesTheSlotsAndCreateMakesThemAgain)
{
    DX9TargetSlot& slot = gDX9Device.extraTarget(2);
    ASSERT_NE(slot.create(2, Format::A8R8G8B8), nullptr);
    // The slot object survives the reset, so the reference stays good, but a surface pointer taken
    // from it before does not.
    ASSERT_TRUE(gDX9Device.reset());
    EXPECT_TRUE(slot.isEmpty());
    EXPECT_EQ(slot.ownSurface, nullptr);
    EXPECT_EQ(slot.requestedSurface, nullptr);
    EXPECT_FALSE(slot.texture);
    DX9Surface* again = slot.create(2, Format::A8R8G8B8);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(boundAt(2), again->surface.get());
}

TEST_F(TargetTest, ADepthSurfaceSetAsColourTargetGoesToTheDepthSlotAndGivesItsSize)
{
    std::unique_ptr<DX9Surface> depth;
    ASSERT_TRUE(gDX9Device.createSurface(32, 16, Format::D24S8, DX9Surface::kFlagDepth, depth));
    // The wrapper takes the depth surface as its current target and uses its size, while index 0
    // in Direct3D keeps the back buffer.
    DX9Surface* previous = gDX9Device.setRenderTarget(depth.get());
    EXPECT_EQ(previous, gDX9Device.backBufferSurface());
    EXPECT_EQ(gDX9Device.currentColorTarget(), depth.get());
    EXPECT_EQ(gDX9Device.targetWidth(), 32);
    EXPECT_EQ(gDX9Device.targetHeight(), 16);
    Ref<Surface> set;
    gDX9Device.d3dDevice()->getDepthStencilSurface(set);
    EXPECT_EQ(set.get(), depth->surface.get());
    EXPECT_EQ(boundAt(0), gDX9Device.backBufferSurface()->surface.get());
    // depth is a local and the fixture's TearDown itself puts back only the colour target, so the
    // depth slot is restored here.
    gDX9Device.setDepthSurface(gDX9Device.depthSurface());
}

TEST_F(TargetTest, CopyingWithTheClearFlagClearsTheCurrentTargetsNotTheCopiedSurface)
{
    std::unique_ptr<DX9Surface> source;
    ASSERT_TRUE(gDX9Device.createSurface(kWidth, kHeight, Format::A8R8G8B8, 0, source));
    gDX9Device.setRenderTarget(source.get());
    ASSERT_TRUE(gDX9Device.clear(nullptr, clearFlags::Target, 0xFF00FF00u, 1.0f, 0));
    gDX9Device.setRenderTarget(gDX9Device.backBufferSurface());
    ASSERT_TRUE(gDX9Device.clear(nullptr, clearFlags::Target, 0xFFFF0000u, 1.0f, 0));

    ResourceRef ref;
    DX9Texture* texture = gDX9Device.createTexture(kWidth, kHeight, 1, Format::A8R8G8B8, &ref, 0x40, nullptr);
    ASSERT_NE(texture, nullptr);
    // The source is green, the back buffer red and the clear colour blue, so each write can be
    // told apart: the copy is green and the back buffer, current at that time, turns blue.
    ASSERT_TRUE(source->copyToTexture(*texture, true, Color{0.0f, 0.0f, 1.0f, 1.0f}));
    Ref<Surface> level0;
    ASSERT_TRUE(texture->getSurfaceLevel(0, level0));
    EXPECT_EQ(pixelOf(level0.get(), 5, 5), 0xFF00FF00u);
    EXPECT_EQ(pixelOf(source->surface.get(), 5, 5), 0xFF00FF00u);
    EXPECT_EQ(backBufferPixel(5, 5), 0xFF0000FFu);

    // Without the flag nothing is cleared.
    ASSERT_TRUE(gDX9Device.clear(nullptr, clearFlags::Target, 0xFFFF0000u, 1.0f, 0));
    ASSERT_TRUE(source->copyToTexture(*texture, false, Color{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(backBufferPixel(5, 5), 0xFFFF0000u);
}

// Makes a slot, a render-target texture and a surface again in phase 1 of a reset.
struct RemadeTargets {
    ResourceRef texture;
    std::unique_ptr<DX9Surface> surface;
    // Starts true, so a false afterwards shows that the callback ran and found the device not
    // ready.
    bool wasReady = true;
    DX9Surface* slotSurface = nullptr;

    static void onDeviceEvent(void* context, int phase)
    {
        auto* self = static_cast<RemadeTargets*>(context);
        if (phase == 0) {
            // Direct3D 9 refuses a reset while default-pool resources such as render targets
            // exist, so both go before it.
            self->texture.release();
            self->surface.reset();
            return;
        }
        self->wasReady = gDX9Device.isReady();
        gDX9Device.createTexture(16, 16, 1, Format::A8R8G8B8, &self->texture, 0x40, nullptr);
        gDX9Device.createSurface(16, 16, Format::A8R8G8B8, 0, self->surface);
        // The slot owns this surface; the pointer is stale once the next reset empties the slot.
        self->slotSurface = gDX9Device.extraTarget(0).create(1, Format::A8R8G8B8);
    }
};

TEST_F(TargetTest, APhaseOneCallbackMakesTargetsBeforeTheDeviceIsReady)
{
    RemadeTargets targets;
    gDX9Device.addLostCallback(&RemadeTargets::onDeviceEvent, &targets);
    const bool reset = gDX9Device.reset();
    ASSERT_TRUE(reset);
    EXPECT_FALSE(targets.wasReady);
    EXPECT_TRUE(targets.texture);
    ASSERT_NE(targets.surface, nullptr);
    EXPECT_TRUE(targets.surface->surface);
    ASSERT_NE(targets.slotSurface, nullptr);
    EXPECT_TRUE(targets.slotSurface->surface);
    // Phase 0 of the next reset lets them go again.
    EXPECT_TRUE(gDX9Device.reset());
    // The device was given the address of a local, so the pair must be unregistered before the
    // test returns.
    gDX9Device.removeLostCallback(&RemadeTargets::onDeviceEvent, &targets);
}

// Holds a render-target texture in a recorded block; phase 0 takes it out when asked to.
struct BlockHolder {
    DX9ShaderParmBlock block;
    uint32_t key = 0;
    bool removeInPhaseZero = false;

    static void onDeviceEvent(void* context, int phase)
    {
        auto* self = static_cast<BlockHolder*>(context);
        if (phase == 0 && self->removeInPhaseZero) {
            self->block.beginChanges();
            self->block.remove(self->key);
            self->block.commit();
        }
    }
};

TEST_F(TargetTest, AResetIsRefusedWhileARecordedBlockHoldsARenderTargetTexture)
{
    BlockHolder holder;
    holder.key = handleA("TexMain");
    {
        // ref ends with this scope, which leaves the block as the holder that stops the reset.
        ResourceRef ref;
        ASSERT_NE(gDX9Device.createTexture(kWidth, kHeight, 1, Format::A8R8G8B8, &ref, 0x40, nullptr), nullptr);
        holder.block.setTexture(holder.key, ref.get());
        holder.block.setFloat(handleA("fScale"), 2.0f);
        holder.block.setShader(shaderA.get());
        ASSERT_NE(holder.block.recording(), 0u);
    }
    gDX9Device.addLostCallback(&BlockHolder::onDeviceEvent, &holder);
    // Phase 0 leaves the texture in place on this first try; with the flag set, the callback
    // removes it and the same device resets.
    EXPECT_FALSE(gDX9Device.reset());
    holder.removeInPhaseZero = true;
    EXPECT_TRUE(gDX9Device.reset());
    gDX9Device.removeLostCallback(&BlockHolder::onDeviceEvent, &holder);
    EXPECT_TRUE(gDX9Device.isReady());
    EXPECT_EQ(holder.block.getCount(), 1u);
    EXPECT_NE(holder.block.recording(), 0u);
    EXPECT_EQ(effectFloat(effectA(), "fScale"), 2.0f);
}

} // namespace
