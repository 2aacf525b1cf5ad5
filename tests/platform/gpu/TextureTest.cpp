// Textures: formats as Direct3D lays them out in memory, levels, locks,
// block-compressed uploads, level surfaces.
#include "GpuTestSupport.h"

namespace gputest {
namespace {

// Checks textures from both ends: the bytes a caller writes through a lock, and the colours the
// device samples from them. filled() writes raw texels into a new texture, and sampled() draws
// that texture into a small target of its own and returns one pixel, so a wrong memory layout
// shows up as a wrong colour. The remaining tests need no drawing and cover level sizes and
// pitches, which locks and creations are refused, and how level surfaces keep their texture alive.
class TextureTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        open();
    }

    // Fills every texel (every 4 x 4 block of a DXT format) of level 0 with the same bytes.
    Ref<Texture> filled(Format format, uint32_t size, const std::vector<uint8_t>& texel)
    {
        // Relies on the DXT formats being numbered in one run from Dxt1 to Dxt5. For them the unit
        // to fill is a block, so a 4 x 4 texture has one. The division drops any remainder, so a
        // DXT size should be a multiple of 4.
        const bool blocks = format >= Format::Dxt1 && format <= Format::Dxt5;
        const uint32_t units = blocks ? size / 4 : size;
        Ref<Texture> t;
        EXPECT_EQ(device->createTexture(size, size, 1, 0, format, Pool::Managed, t), Result::Ok);
        // The failure is already recorded; the null reference goes back to the caller, which
        // asserts on it before sampling.
        if (!t)
            return t;
        LockedRect locked;
        EXPECT_EQ(t->lockRect(0, locked, nullptr, 0), Result::Ok);
        // Rows are found through the pitch the lock returned, not through width times texel size.
        // The texel vector has to hold exactly the bytes of one texel or block, because its length
        // is also the step along the row.
        for (uint32_t y = 0; y < units; ++y)
            for (uint32_t x = 0; x < units; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * texel.size(), texel.data(),
                            texel.size());
        EXPECT_EQ(t->unlockRect(0), Result::Ok);
        return t;
    }

    // What a texture samples as, colour and alpha, drawn into an A8R8G8B8 target.
    uint32_t sampled(Texture* t)
    {
        Ref<Texture> target;
        // The target has an alpha channel of its own, so the sampled alpha can be read back along
        // with the colour.
        EXPECT_EQ(device->createTexture(8, 8, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, target),
                  Result::Ok);
        Ref<Surface> surface, back;
        target->getSurfaceLevel(0, surface);
        // Whatever target is current is kept here and set again after drawing, so the helper can
        // be called in the middle of a test.
        device->getRenderTarget(0, back);
        device->setRenderTarget(0, surface.get());
        device->beginScene();
        // Cleared to zero, alpha included, so a draw that leaves no pixels cannot pass for an
        // opaque colour.
        device->clear(0, nullptr, clearFlags::Target, 0, 1.0f, 0);
        device->setRenderState(RenderState::ZEnable, ZBuffer::False);
        device->setTexture(0, t);
        // SelectArg1 passes the first argument through alone, which by Direct3D's default is the
        // texture. Modulating instead would multiply the sample by the vertex colour.
        device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::SelectArg1);
        device->setTextureStageState(0, TextureStageStateType::AlphaOp, TextureOp::SelectArg1);
        device->setFVF(ScreenFvf);
        // Corners in pixels: 0 to 8 on both axes covers the whole 8 x 8 target.
        const ScreenVertex quad[] = {{0, 0, 0.5f, 1, 0, 0, 0}, {8, 0, 0.5f, 1, 0, 1, 0}, {0, 8, 0.5f, 1, 0, 0, 1},
                                     {8, 8, 0.5f, 1, 0, 1, 1}};
        EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), Result::Ok);
        device->endScene();
        device->setRenderTarget(0, back.get());
        device->setTexture(0, nullptr);
        // filled() gives every texel the same value, so one pixel from the middle speaks for the
        // whole texture.
        return read(surface.get()).at(4, 4);
    }
};

TEST_F(TextureTest, FormatsSampleAsDirect3DLaysThemOut)
{
    // The texel is listed in memory order, lowest byte first, and the expected colour is ARGB. For
    // A8R8G8B8 the bytes 30 60 90 80 form the word 0x80906030. For A4R4G4B4 the word 0x8F0F splits
    // into 8, F, 0, F, and each digit is doubled to give 0x88FF00FF.
    struct Case {
        Format format;
        std::vector<uint8_t> texel; // bytes in memory
        uint32_t expected;
    } cases[] = {
        {Format::A8R8G8B8, {0x30, 0x60, 0x90, 0x80}, 0x80906030},
        {Format::X8R8G8B8, {0x30, 0x60, 0x90, 0x00}, 0xFF906030},
        {Format::R8G8B8, {0x30, 0x60, 0x90}, 0xFF906030},
        {Format::R5G6B5, {0x00, 0xF8}, 0xFFFF0000},   // red in the high bits
        {Format::R5G6B5, {0x1F, 0x00}, 0xFF0000FF},
        {Format::X1R5G5B5, {0xE0, 0x03}, 0xFF00FF00}, // green, alpha bit clear
        {Format::A1R5G5B5, {0x1F, 0x00}, 0x000000FF},
        {Format::A4R4G4B4, {0x0F, 0x8F}, 0x88FF00FF}, // word 0x8F0F
        {Format::L8, {0x40}, 0xFF404040},
        {Format::A8, {0x40}, 0x40000000},
        {Format::A8L8, {0x40, 0x80}, 0x80404040},
    };
    for (const Case& c : cases) {
        Ref<Texture> t = filled(c.format, 4, c.texel);
        ASSERT_TRUE(t);
        // Formats without alpha have to sample as opaque, whatever their spare bits hold. L8
        // repeats its value in red, green and blue, while A8 gives black with its value as alpha.
        EXPECT_TRUE(near(sampled(t.get()), c.expected, 3)) << "format " << static_cast<uint32_t>(c.format);
    }
}

TEST_F(TextureTest, FloatTextureSamplesRedWithOnes)
{
    Ref<Texture> t;
    // A render target cannot be locked, so filled() is of no use here; the value gets in through a
    // clear.
    ASSERT_EQ(device->createTexture(4, 4, 1, usage::RenderTarget, Format::R32F, Pool::Default, t), Result::Ok);
    Ref<Surface> surface, back;
    t->getSurfaceLevel(0, surface);
    device->getRenderTarget(0, back);
    device->setRenderTarget(0, surface.get());
    device->clear(0, nullptr, clearFlags::Target, 0xFF400000, 1.0f, 0); // red 0x40 / 255
    // The old target has to be back before sampling. Otherwise the texture would be the current
    // target that sampled() saves and sets again while the texture is still bound for reading.
    device->setRenderTarget(0, back.get());
    // R32F stores red only, and the missing green, blue and alpha read as one, hence FF in those
    // three places.
    EXPECT_TRUE(near(sampled(t.get()), 0xFF40FFFF, 2));
}

TEST_F(TextureTest, BlockCompressedLevelsUploadAsS3tc)
{
    // One DXT1 block: colour 0 pure red (5:6:5 0xF800), colour 1 pure blue, every index 0.
    Ref<Texture> dxt1 = filled(Format::Dxt1, 4, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0});
    ASSERT_TRUE(dxt1);
    // Index 0 selects colour 0, so blue in the result would mean that the endpoints were swapped.
    EXPECT_TRUE(near(sampled(dxt1.get()), 0xFFFF0000, 4));
    // DXT5: alpha endpoints 0x80 and 0x80, colour green.
    Ref<Texture> dxt5 =
        filled(Format::Dxt5, 4, {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0});
    ASSERT_TRUE(dxt5);
    // A DXT5 block starts with 8 bytes of alpha, two endpoints and then indices, followed by 8
    // bytes of colour. The alpha indices are 0 and select the first endpoint, 0x80; the bytes E0
    // 07 are green, 0x07E0.
    EXPECT_TRUE(near(sampled(dxt5.get()), 0x8000FF00, 4));
}

TEST_F(TextureTest, LevelSizesAndPitches)
{
    // The level's size is the base size halved level times, but at least 1: 64 x 16 at level 5 is
    // 2 x 1. The pitch is the tight row size with no padding: 15 texels of R5G6B5 take 30 bytes
    // and 5 of R8G8B8 take 15. DXT rows count blocks, so 16 texels of Dxt5 are 4 * 16 = 64 bytes.
    struct Case {
        Format format;
        uint32_t width, height, level;
        uint32_t levelWidth, levelHeight;
        int32_t pitch;
    } cases[] = {
        {Format::A8R8G8B8, 64, 16, 0, 64, 16, 256},
        {Format::A8R8G8B8, 64, 16, 3, 8, 2, 32},
        {Format::A8R8G8B8, 64, 16, 5, 2, 1, 8},
        {Format::A8R8G8B8, 64, 16, 6, 1, 1, 4},
        {Format::R5G6B5, 30, 10, 1, 15, 5, 30},
        {Format::R8G8B8, 5, 5, 0, 5, 5, 15},
        {Format::Dxt1, 64, 64, 0, 64, 64, 128}, // 16 blocks of 8 bytes a row
        {Format::Dxt1, 64, 64, 5, 2, 2, 8},     // levels below 4 still take a block
        {Format::Dxt5, 32, 16, 1, 16, 8, 64},
    };
    for (const Case& c : cases) {
        Ref<Texture> t;
        ASSERT_EQ(device->createTexture(c.width, c.height, 0, 0, c.format, Pool::Managed, t), Result::Ok);
        // The length of a full chain is the bit length of the longer side: 64 has 25 leading
        // zeros, so 32 - 25 = 7 levels, and 30 gives 5 (30, 15, 7, 3, 1). The builtin is undefined
        // for 0, so no row may have both sides zero.
        EXPECT_EQ(t->levelCount(), 32u - static_cast<uint32_t>(__builtin_clz(std::max(c.width, c.height))));
        SurfaceDesc desc;
        ASSERT_EQ(t->getLevelDesc(c.level, desc), Result::Ok);
        EXPECT_EQ(desc.width, c.levelWidth);
        EXPECT_EQ(desc.height, c.levelHeight);
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.pool, Pool::Managed);
        LockedRect locked;
        ASSERT_EQ(t->lockRect(c.level, locked, nullptr, lockFlags::NoSysLock), Result::Ok);
        EXPECT_EQ(locked.pitch, c.pitch) << static_cast<uint32_t>(c.format) << " level " << c.level;
        ASSERT_EQ(t->unlockRect(c.level), Result::Ok);
        // Levels count from 0, so the level count itself is the first index out of range.
        EXPECT_EQ(t->getLevelDesc(t->levelCount(), desc), Result::InvalidCall);
    }
}

TEST_F(TextureTest, LockRules)
{
    Ref<Texture> t;
    ASSERT_EQ(device->createTexture(16, 16, 2, 0, Format::A8R8G8B8, Pool::Managed, t), Result::Ok);
    LockedRect whole, part;
    // The address from this lock is kept after the unlock and compared with that of a partial lock
    // below. It is no longer read or written through, only subtracted.
    ASSERT_EQ(t->lockRect(0, whole, nullptr, 0), Result::Ok);
    EXPECT_EQ(t->lockRect(0, part, nullptr, 0), Result::InvalidCall); // locked already
    ASSERT_EQ(t->unlockRect(0), Result::Ok);
    EXPECT_EQ(t->unlockRect(0), Result::InvalidCall);
    const Rect rect{4, 2, 8, 6};
    ASSERT_EQ(t->lockRect(0, part, &rect, 0), Result::Ok);
    // A partial lock points at the rectangle's top left texel: 2 rows of 16 * 4 = 64 bytes plus 4
    // texels of 4 bytes, 144 bytes into the level.
    EXPECT_EQ(static_cast<uint8_t*>(part.bits) - static_cast<uint8_t*>(whole.bits), 2 * 64 + 4 * 4);
    t->unlockRect(0);
    // The right edge is exclusive, so 16 would still fit and 17 is the first value outside.
    const Rect outside{0, 0, 17, 1};
    EXPECT_EQ(t->lockRect(0, part, &outside, 0), Result::InvalidCall);
    // The texture was made with two levels, 0 and 1.
    EXPECT_EQ(t->lockRect(2, part, nullptr, 0), Result::InvalidCall);

    // Render targets do not lock; default-pool textures lock only when dynamic.
    Ref<Texture> target, fixed, dynamic;
    ASSERT_EQ(device->createTexture(16, 16, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, target),
              Result::Ok);
    EXPECT_EQ(target->lockRect(0, part, nullptr, 0), Result::InvalidCall);
    ASSERT_EQ(device->createTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Default, fixed), Result::Ok);
    EXPECT_EQ(fixed->lockRect(0, part, nullptr, 0), Result::InvalidCall);
    ASSERT_EQ(device->createTexture(16, 16, 1, usage::Dynamic, Format::A8R8G8B8, Pool::Default, dynamic), Result::Ok);
    EXPECT_EQ(dynamic->lockRect(0, part, nullptr, lockFlags::Discard), Result::Ok);
    EXPECT_EQ(dynamic->unlockRect(0), Result::Ok);

    // One reference serves all the refused creations, and its being null at the end shows that
    // none of them handed out a texture. Dynamic and render target usage do not go with the
    // managed pool, a side of 16 allows 5 levels and not 6, a side of 0 is invalid, and a depth
    // format makes no managed texture.
    Ref<Texture> refused;
    EXPECT_EQ(device->createTexture(16, 16, 1, usage::Dynamic, Format::A8R8G8B8, Pool::Managed, refused),
              Result::InvalidCall);
    EXPECT_EQ(device->createTexture(16, 16, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Managed, refused),
              Result::InvalidCall);
    EXPECT_EQ(device->createTexture(16, 16, 6, 0, Format::A8R8G8B8, Pool::Managed, refused), Result::InvalidCall);
    EXPECT_EQ(device->createTexture(0, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, refused), Result::InvalidCall);
    EXPECT_EQ(device->createTexture(16, 16, 1, 0, Format::D24S8, Pool::Managed, refused), Result::InvalidCall);
    EXPECT_FALSE(refused);
}

TEST_F(TextureTest, LevelSurfacesShareTheTexturesCount)
{
    Ref<Texture> t;
    ASSERT_EQ(device->createTexture(8, 8, 0, 0, Format::A8R8G8B8, Pool::Managed, t), Result::Ok);
    Ref<Surface> level1;
    ASSERT_EQ(t->getSurfaceLevel(1, level1), Result::Ok);
    Ref<Surface> again;
    t->getSurfaceLevel(1, again);
    // Asking twice for a level gives the same surface object, not a second wrapper around the same
    // memory.
    EXPECT_EQ(again.get(), level1.get());
    // A plain pointer that holds no reference. Once t is reset, it stays valid only as long as one
    // of the surface references is held.
    Texture* raw = t.get();
    t.reset(); // the surfaces keep the texture alive
    LockedRect locked;
    ASSERT_EQ(level1->lockRect(locked, nullptr, 0), Result::Ok);
    // Level 1 of the 8 x 8 texture is 4 texels wide, 4 bytes each, so the 16 bytes set below are
    // exactly one row.
    EXPECT_EQ(locked.pitch, 16);
    std::memset(locked.bits, 0xAB, 16);
    ASSERT_EQ(level1->unlockRect(), Result::Ok);
    ASSERT_EQ(raw->lockRect(1, locked, nullptr, lockFlags::ReadOnly), Result::Ok);
    // The byte written through the surface is read back through the texture: both lock the same
    // memory. It is the last byte of the row that was filled.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[15], 0xAB);
    raw->unlockRect(1);
    // A full chain for 8 x 8 has the levels 0 to 3.
    EXPECT_EQ(raw->getSurfaceLevel(4, again), Result::InvalidCall);
}

} // namespace
} // namespace gputest
