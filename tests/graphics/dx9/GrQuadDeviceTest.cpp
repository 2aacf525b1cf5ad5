// Screen quads and debug boxes on the device: the vertex formats and corner orders a
// quad emits, the pass bracket, and pixels on a 320 x 240 back buffer through our
// standard-material effect on llvmpipe.
#include "Framework/ResourceManager.h"
#include "graphics/GrDebugBox.h"
#include "graphics/GrQuad.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrScreenView.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9Texture.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace dx9test;
using F = StdMaterialFeatures;

// Opens a fresh windowed device for each test and undoes whatever the test leaves on it. A test
// that needs to draw calls loadShared first, since without the shared effect a quad's material has
// no pass, and then renders between beginFrame (or beginCleared) and endFrame. Results are checked
// in two ways: the device's call log with the shared vertex area shows what was emitted, and pixel
// reads back what was drawn. The view, transform and render-state depths are compared around a
// draw, because a draw must leave them as it found them.
class QuadDeviceTest : public DeviceTest {
protected:
    static constexpr int kW = 320;
    static constexpr int kH = 240;

    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        window.setClientSize(kW, kH);
        ASSERT_TRUE(gDX9Device.create(&window, kWindowedFlags, kW, kH, 32));
        ASSERT_EQ(gDX9Device.backBufferDesc().width, uint32_t(kW));
        // The log is attached after create, so the calls made while the device is set up are not
        // in it.
        gDX9Device.d3dDevice()->setCallLog(&log);
    }
    void TearDown() override
    {
        gDX9Device.setCurrentEffect(nullptr);
        // A failed ASSERT leaves the test body early, possibly with states pushed and the scene
        // open. The loop unwinds to the one bottom entry, and the open scene is ended after it.
        while (gDX9Device.renderStateDepth() > 1)
            gDX9Device.popRenderState();
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        // Tests set views that live on their own stack; those are gone by now, so the device must
        // not keep the pointer.
        gDX9Device.setView(nullptr);
        // The quads' released materials hold the effect (and so the device) until evicted.
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
        DeviceTest::TearDown();
    }

    void loadShared()
    {
        // Held in a member so that the bundle outlives this call and stays in place for the rest
        // of the test.
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        ASSERT_TRUE(gStdMaterialLib.isLoaded());
    }

    void beginCleared(uint32_t argb)
    {
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(nullptr, clearFlags::Target | clearFlags::ZBuffer, argb, 1.0f, 0);
    }

    // The back buffer's pixel as 0xAARRGGBB.
    uint32_t pixel(uint32_t x, uint32_t y)
    {
        Device& d = *gDX9Device.d3dDevice();
        Ref<Surface> copy;
        // The back buffer is copied to a lockable target of the same size; with equal sizes and
        // point filtering every pixel arrives unmixed.
        EXPECT_EQ(d.createRenderTarget(kW, kH, Format::A8R8G8B8, MultisampleType::None, 0, true, copy), Result::Ok);
        EXPECT_EQ(d.stretchRect(gDX9Device.backBufferSurface()->surface.get(), nullptr, copy.get(), nullptr,
                                TextureFilter::Point),
                  Result::Ok);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(locked, nullptr, lockFlags::ReadOnly), Result::Ok);
        uint32_t p = 0;
        // Rows are pitch bytes apart, which may be more than kW * 4. With a pitch of 1280, pixel
        // (50, 45) lies at byte 45 * 1280 + 50 * 4 = 57800.
        std::memcpy(&p, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        copy->unlockRect();
        // The alpha byte is masked off, so expected values are written as 0xRRGGBB.
        return p & 0xFFFFFF;
    }

    // A device texture of 0xAARRGGBB texels; flags as the description's flag byte.
    std::unique_ptr<DX9Texture> makeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels,
                                            uint8_t flags = 0)
    {
        Ref<platform::gpu::Texture> t;
        EXPECT_EQ(gDX9Device.d3dDevice()->createTexture(width, height, 1, 0, Format::A8R8G8B8, Pool::Managed, t),
                  Result::Ok);
        auto texture = std::make_unique<DX9Texture>();
        texture->unlinkDynamic();
        TextureDescription d;
        d.flags = flags;
        texture->init(d, std::move(t));
        // An empty list leaves the texels unwritten, which suits a texture whose size and flags
        // matter but whose contents do not. Otherwise the list must hold width * height entries.
        if (!texels.empty()) {
            LockedRect locked;
            EXPECT_EQ(texture->texture()->lockRect(0, locked, nullptr, 0), Result::Ok);
            // Copied row by row, because the locked pitch need not equal width * 4.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[y * width], width * 4);
            texture->texture()->unlockRect(0);
        }
        return texture;
    }

    // Declared before the bundle and so destroyed after it.
    testsupport::ResourceTestScope scope_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

TEST_F(QuadDeviceTest, AMaterialWithoutPassesRendersNothingAndLeavesTheStateAlone)
{
    // No shared resources: the standard material has no effect and no pass.
    GrQuad q;
    q.setRect(10, 20, 110, 70);
    GrView own;
    gDX9Device.setView(&own);
    ASSERT_TRUE(gDX9Device.beginFrame());
    // Taken inside the frame, so that the comparison at the end covers only the two refused
    // renders.
    const size_t states = gDX9Device.renderStateDepth();
    EXPECT_FALSE(q.render(true));
    EXPECT_FALSE(q.renderAt(nullptr, true));
    gDX9Device.endFrame();
    EXPECT_EQ(log.count("drawPrimitiveUP"), 0u);
    EXPECT_EQ(q.material().passCount(), 0);
    EXPECT_EQ(gDX9Device.currentView(), &own);
    EXPECT_EQ(gDX9Device.renderStateDepth(), states);
}

TEST_F(QuadDeviceTest, EachVertexFormatEmitsItsLayoutInItsCornerOrder)
{
    loadShared();
    // The mask's coordinates scale by its height (4).
    auto mask = makeTexture(4, 4, {}, TextureDescription::kScaleByHeight);
    const uint32_t secondSet = F::Tex | F::SecondaryTex | F::SecondaryBlendTex;
    // One feature set, the vertex format it must select, and the corner index expected at each of
    // the four emitted vertices.
    struct Case {
        uint32_t features;
        uint32_t format;
        int order[4];
    };
    // Both orders cover the rectangle as a strip of two triangles, but the shared edge differs:
    // {1, 2, 0, 3} splits it between corners 2 and 0, {0, 1, 3, 2} between corners 1 and 3.
    const Case cases[] = {
        {0, 0x002, {1, 2, 0, 3}},
        {F::VertexColor, 0x042, {1, 2, 0, 3}},
        {F::Tex, 0x102, {0, 1, 3, 2}},
        {F::Tex | F::VertexColor, 0x142, {0, 1, 3, 2}},
        {secondSet, 0x202, {1, 2, 0, 3}},
        {secondSet | F::VertexColor, 0x242, {1, 2, 0, 3}},
    };
    // Indexed by corner, not by emitted vertex. The test never sets these on the quad; they run to
    // 4 instead of 1 because of the mask's height.
    const float maskUV[4][2] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        GrQuad q;
        q.setRect(10, 20, 110, 70);
        // Each corner gets its own colour and coordinates, so a wrong order shows up in the
        // values. Multiples of 0.125 and 0.25 are exact in binary, which lets the checks below use
        // plain equality.
        for (int i = 0; i < 4; ++i) {
            q.setCornerColor(i, 0xFF000010u + uint32_t(i));
            q.setCornerUV(i, 0.125f * float(i), 0.25f * float(i));
        }
        q.material().setFeatureFlags(c.features);
        q.material().material()->setTexture(_StdMaterial::TexMask, mask.get());
        ASSERT_EQ(q.material().getVertexFormat(), c.format);
        log.clear();
        ASSERT_TRUE(gDX9Device.beginFrame());
        ASSERT_TRUE(q.render(true));
        gDX9Device.endFrame();
        EXPECT_EQ(q.material().passCount(), 1); // kept after the end
        EXPECT_EQ(q.material().currentPass(), -1);

        const bool diffuse = c.format & 0x40, one = c.format & 0x100, two = c.format & 0x200;
        // Three position words, one for a colour, two for each coordinate set. Format 0x242 gives
        // 3 + 1 + 2 + 2 = 8 words, a stride of 32 bytes; format 0x002 gives 3 words, 12 bytes.
        const uint32_t words = 3 + (diffuse ? 1 : 0) + (one || two ? 2 : 0) + (two ? 2 : 0);
        EXPECT_EQ(log.count("drawPrimitiveUP(5, 2, " + std::to_string(words * 4) + ")"), 1u);
        // The shared area still holds the last batch after the frame has ended, so it can be read
        // here.
        const uint32_t* v = DX9ImmediateBatch::vertexWords();
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const int i = c.order[k];
            const uint32_t* w = v + k * words;
            const Point3 p = q.getCorner(i);
            EXPECT_EQ(std::bit_cast<float>(w[0]), p.x);
            EXPECT_EQ(std::bit_cast<float>(w[1]), p.y);
            EXPECT_EQ(std::bit_cast<float>(w[2]), 0.0f);
            // From here w moves past each optional field in layout order: position, colour, first
            // set, second set. A field the format lacks takes no space.
            w += 3;
            if (diffuse) {
                EXPECT_EQ(*w++, 0xFF000010u + uint32_t(i));
            }
            if (one || two) {
                EXPECT_EQ(std::bit_cast<float>(*w++), 0.125f * float(i));
                EXPECT_EQ(std::bit_cast<float>(*w++), 0.25f * float(i));
            }
            if (two) {
                EXPECT_EQ(std::bit_cast<float>(*w++), maskUV[i][0]);
                EXPECT_EQ(std::bit_cast<float>(*w++), maskUV[i][1]);
            }
        }
    }
}

TEST_F(QuadDeviceTest, AWhiteRectangleCoversExactlyItsPixelsInTheScreenView)
{
    loadShared();
    GrView own;
    gDX9Device.setView(&own);
    GrQuad q;
    q.setRect(10, 20, 110, 70);
    beginCleared(0xFF000000);
    ASSERT_TRUE(q.render(true));
    EXPECT_EQ(gDX9Device.currentView(), &own); // the screen view is left again
    gDX9Device.endFrame();

    struct Probe {
        uint32_t x, y, rgb;
    };
    // The right and bottom edges are exclusive: x runs from 10 to 109 and y from 20 to 69. Lit
    // corners paired with dark neighbours make a shift by a single pixel in any direction fail.
    const Probe probes[] = {
        {10, 20, 0xFFFFFF}, {109, 20, 0xFFFFFF}, {10, 69, 0xFFFFFF}, {109, 69, 0xFFFFFF}, {60, 45, 0xFFFFFF},
        {9, 20, 0}, {110, 20, 0}, {10, 19, 0}, {10, 70, 0}, {109, 70, 0}, {110, 69, 0},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;
}

TEST_F(QuadDeviceTest, HalfAlphaBlendsAndAZeroAlphaTexelLeavesTheBackground)
{
    loadShared();
    GrQuad half;
    half.setRect(0, 0, 100, 100);
    half.material().setAlpha(0.5f);
    // Left texel transparent, right one opaque red, point sampled.
    auto t = makeTexture(2, 1, {0x00FFFFFF, 0xFFFF0000});
    GrQuad textured;
    ASSERT_TRUE(textured.setImage(t.get(), false));
    textured.setRect(100, 100, 300, 200);
    textured.material().clearSamplerFlags(_StdMaterial::kFilter);

    beginCleared(0xFF000000);
    ASSERT_TRUE(half.render(true));
    gDX9Device.endFrame();
    const uint32_t grey = pixel(50, 50);
    // White at half alpha over black is 127.5 in each channel, so either rounding passes.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((grey >> shift) & 0xFF), 127, 1) << shift;

    // Blue occurs in neither texel. The left one has white under its zero alpha, so white at (150,
    // 150) would mean that alpha was ignored. Each texel covers 100 pixels of the width, and the
    // probes sit in the middle of each half.
    beginCleared(0xFF0000FF);
    ASSERT_TRUE(textured.render(true));
    gDX9Device.endFrame();
    EXPECT_EQ(pixel(150, 150), 0x0000FFu);
    EXPECT_EQ(pixel(250, 150), 0xFF0000u);
}

TEST_F(QuadDeviceTest, TheAdditiveOptionAddsAndSwitchesBackToBlending)
{
    loadShared();
    GrQuad q;
    q.setRect(0, 0, 50, 50);
    q.material().setColor(0xFF404040);
    q.material().enableOptions(GrQuadMaterial::Additive);
    beginCleared(0xFF404040);
    ASSERT_TRUE(q.render(true));
    gDX9Device.endFrame();
    // 0x40 + 0x40 = 0x80 in each channel; plain blending of the opaque quad would have left
    // 0x404040.
    EXPECT_EQ(pixel(25, 25), 0x808080u);

    q.material().disableOptions(GrQuadMaterial::Additive);
    beginCleared(0xFF404040);
    q.material().setColor(0xFF102030);
    ASSERT_TRUE(q.render(true));
    gDX9Device.endFrame();
    // The opaque colour replaces the background. If the quad were still adding, this would read
    // 0x506070.
    EXPECT_EQ(pixel(25, 25), 0x102030u);
}

TEST_F(QuadDeviceTest, AnOrthoQuadDrawsUnderItsOwnTransformAndPopsIt)
{
    loadShared();
    OrthoQuad q;
    q.setRect(0, 0, 20, 20);
    q.transform.row[3].set(100, 50, 0);
    XForm3 at;
    at.setIdentity();
    at.row[3].set(10, 0, 0);
    beginCleared(0xFF000000);
    const size_t depth = gDX9Device.transformDepth();
    ASSERT_TRUE(q.renderWithTransform(&at));
    EXPECT_EQ(gDX9Device.transformDepth(), depth);
    gDX9Device.endFrame();
    // The two translations add up: x = 100 + 10 and y = 50, so the quad covers 110..129 x 50..69.
    // With its own transform alone it would start at 100 and light (109, 50); with neither it
    // would light (5, 5).
    EXPECT_EQ(pixel(110, 50), 0xFFFFFFu);
    EXPECT_EQ(pixel(129, 69), 0xFFFFFFu);
    EXPECT_EQ(pixel(109, 50), 0u);
    EXPECT_EQ(pixel(5, 5), 0u);
}

TEST_F(QuadDeviceTest, ADebugBoxDrawsOneStripOfNineSegmentsUnderItsTransform)
{
    loadShared();
    GrDebugBox box;
    box.init(2.0f, 0xFF00FF00);
    XForm3 x;
    x.setIdentity();
    x.row[3].set(1, 2, 3);
    // Ten points trace a pyramid with a base of side 2 at z = 0 and its tip at z = 2. Its eight
    // edges cannot be walked in one stroke, so the edge between (1, 1) and (-1, 1) is drawn twice,
    // which makes nine segments.
    const Point3 expected[10] = {{-1, -1, 0}, {1, -1, 0}, {0, 0, 2}, {-1, 1, 0}, {-1, -1, 0},
                                 {0, 0, 2},   {1, 1, 0},   {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    for (bool onTop : {false, true}) {
        SCOPED_TRACE(onTop);
        log.clear();
        const size_t depth = gDX9Device.transformDepth();
        const size_t states = gDX9Device.renderStateDepth();
        ASSERT_TRUE(gDX9Device.beginFrame());
        box.draw(x, onTop);
        gDX9Device.endFrame();
        EXPECT_EQ(gDX9Device.transformDepth(), depth);
        EXPECT_EQ(gDX9Device.renderStateDepth(), states);
        // The stride of 16 bytes is three position words and one colour word.
        EXPECT_EQ(log.count("drawPrimitiveUP(3, 9, 16)"), 1u);
        // Only the on-top draw may change the depth comparison to this value.
        EXPECT_EQ(log.count("setRenderState(ZFunc, 8)"), onTop ? 1u : 0u);
        const uint32_t* w = DX9ImmediateBatch::vertexWords();
        // The vertices stay in the box's own space; the translation must not appear in them.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(std::bit_cast<float>(w[i * 4 + 0]), expected[i].x) << i;
            EXPECT_EQ(std::bit_cast<float>(w[i * 4 + 1]), expected[i].y) << i;
            EXPECT_EQ(std::bit_cast<float>(w[i * 4 + 2]), expected[i].z) << i;
            EXPECT_EQ(w[i * 4 + 3], 0xFF00FF00u);
        }
        // The world matrix the effect was given carries the transform.
        Effect* e = gStdMaterialLib.effect();
        float world[16] = {};
        ASSERT_EQ(e->getMatrix(e->getParameterByName(0, "mWorld"), world), Result::Ok);
        // The translation row of the matrix is elements 12 to 14. Three different values reveal
        // swapped axes.
        EXPECT_EQ(world[12], 1.0f);
        EXPECT_EQ(world[13], 2.0f);
        EXPECT_EQ(world[14], 3.0f);
    }
}

} // namespace
