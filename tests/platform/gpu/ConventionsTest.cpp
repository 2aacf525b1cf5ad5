// Direct3D 9's conventions reproduced on GL, each shown by pixels read back:
// image rows top-down, clip space with y up and depth 0..1, clockwise front
// faces, integer pixel centres. Every case runs with glClipControl and with
// the shared vertex epilogue.
#include "GpuTestSupport.h"

#include <cstring>

namespace gputest {
namespace {

// The bool parameter replaces the adapter's clipControl before the device is opened, so one test
// body has to give the same pixels by both routes to clip space.
class ConventionsTest : public GpuTest, public ::testing::WithParamInterface<bool> {
protected:
    // The adapter is read from the system and changed in one field, so its other values stay real.
    // The scene is left open because draws outside a scene are refused.
    void SetUp() override
    {
        GpuTest::SetUp();
        AdapterInfo adapter;
        ASSERT_TRUE(systemAdapter(adapter));
        // Must come before open(), which takes the altered adapter to build the device with.
        adapter.clipControl = GetParam();
        open(MultisampleType::None, &adapter);
        device->setRenderState(RenderState::Lighting, 0u);
        ASSERT_EQ(device->beginScene(), Result::Ok);
        // Opaque black is the background the cases compare with, and depth 1 lets a first draw
        // pass the default LessEqual test.
        device->clear(0, nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000, 1.0f, 0);
    }

    // The primitive count must fit the list: a strip of 4 vertices makes 2 triangles. A failed
    // assertion leaves this helper but not the calling test.
    void drawScreen(std::initializer_list<ScreenVertex> vertices, PrimitiveType type, uint32_t primitives)
    {
        ASSERT_EQ(device->setFVF(ScreenFvf), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(type, primitives, vertices.begin(), sizeof(ScreenVertex)), Result::Ok);
    }

    void drawClip(std::initializer_list<ClipVertex> vertices, PrimitiveType type, uint32_t primitives)
    {
        ASSERT_EQ(device->setFVF(ClipFvf), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(type, primitives, vertices.begin(), sizeof(ClipVertex)), Result::Ok);
    }

    // A screen-space rectangle in one colour, as a strip.
    void rectangle(float left, float top, float right, float bottom, uint32_t color, float z = 0.5f)
    {
        // Left top, right top, left bottom runs clockwise on the screen, so the default culling of
        // counter-clockwise faces keeps the strip.
        drawScreen({{left, top, z, 1, color, 0, 0},
                    {right, top, z, 1, color, 1, 0},
                    {left, bottom, z, 1, color, 0, 1},
                    {right, bottom, z, 1, color, 1, 1}},
                   PrimitiveType::TriangleStrip, 2);
    }

    // Expects size * size texels, top row first. It uses EXPECT, not ASSERT, because a fatal
    // assertion cannot return from a function that yields a value.
    Ref<Texture> texture(uint32_t size, const std::vector<uint32_t>& texels)
    {
        Ref<Texture> t;
        EXPECT_EQ(device->createTexture(size, size, 1, 0, Format::A8R8G8B8, Pool::Managed, t), Result::Ok);
        LockedRect locked;
        EXPECT_EQ(t->lockRect(0, locked, nullptr, 0), Result::Ok);
        // Rows are copied one at a time because the pitch may be larger than size * 4 bytes.
        for (uint32_t y = 0; y < size; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[y * size], size * 4);
        EXPECT_EQ(t->unlockRect(0), Result::Ok);
        return t;
    }

    // SelectArg1 takes the texture alone, as that is a stage's first argument by default, so the
    // vertex colour has no part in the result.
    void useTexture(Texture* t, TextureFilter filter)
    {
        device->setTexture(0, t);
        device->setSamplerState(0, SamplerStateType::MinFilter, filter);
        device->setSamplerState(0, SamplerStateType::MagFilter, filter);
        device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::SelectArg1);
        device->setTextureStageState(0, TextureStageStateType::AlphaOp, TextureOp::SelectArg1);
    }
};

TEST_P(ConventionsTest, ClipSpaceTopIsRowZero)
{
    // The upper half of clip space (y from 0 to +1) in red.
    drawClip({{-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000}, {-1, 0, 0.5f, 0xFFFF0000}, {1, 0, 0.5f, 0xFFFF0000}},
             PrimitiveType::TriangleStrip, 2);
    // Clip y = 0 lands at (1 - 0) / 2 * 64 = 32. Row 32 has its centre on the quad's bottom edge,
    // which the top-left fill rule leaves out, so red ends with row 31.
    const Image image = readBackBuffer();
    EXPECT_TRUE(near(image.at(5, 0), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(5, 31), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(5, 32), 0xFF000000));
    EXPECT_TRUE(near(image.at(5, 63), 0xFF000000));
}

TEST_P(ConventionsTest, TextureRowZeroIsTheTopRow)
{
    // Four texels over 64 pixels give each texel row 16 pixel rows.
    std::vector<uint32_t> texels(16, 0xFF00FF00);
    for (int x = 0; x < 4; ++x)
        texels[x] = 0xFFFF0000; // first row red
    Ref<Texture> t = texture(4, texels);
    useTexture(t.get(), TextureFilter::Point);
    // Covering the target texel for texel: each pixel maps to one texel's centre.
    rectangle(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    const Image image = readBackBuffer();
    EXPECT_TRUE(near(image.at(10, 0), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(10, 15), 0xFFFF0000));
    // With the quad moved by half a pixel, row 15 samples at 15.5 / 16 = 0.97, still texel row 0,
    // and row 16 at 16.5 / 16 = 1.03, already texel row 1.
    EXPECT_TRUE(near(image.at(10, 16), 0xFF00FF00));
    EXPECT_TRUE(near(image.at(10, 63), 0xFF00FF00));
}

TEST_P(ConventionsTest, ScreenQuadCoversExactlyItsPixels)
{
    // Pixel centres lie on whole coordinates, so column 10 sits on the left edge and is drawn,
    // while column 50 sits on the right edge and is not: 40 by 20 pixels in all.
    rectangle(10, 20, 50, 40, 0xFFFFFFFF);
    const Image image = readBackBuffer();
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 50 && y >= 20 && y < 40;
            ASSERT_TRUE(near(image.at(x, y), inside ? 0xFFFFFFFF : 0xFF000000)) << x << "," << y;
        }
    }
}

TEST_P(ConventionsTest, ClockwiseFacesAreFront)
{
    const uint32_t red = 0xFFFF0000;
    // The cull value names the winding that is thrown away, so Cull::CCW keeps clockwise faces.
    struct Case {
        Cull cull;
        bool clockwise;
        bool drawn;
    } cases[] = {
        {Cull::CCW, true, true}, {Cull::CCW, false, false}, {Cull::CW, true, false},
        {Cull::CW, false, true}, {Cull::None, true, true},  {Cull::None, false, true},
    };
    for (const Case& c : cases) {
        // Depth is not cleared here; the triangles share z = 0.5, and LessEqual lets an equal
        // depth pass.
        device->clear(0, nullptr, clearFlags::Target, 0xFF000000, 1.0f, 0);
        device->setRenderState(RenderState::CullMode, c.cull);
        // On the screen (y down) the first order runs clockwise.
        if (c.clockwise)
            drawClip({{-1, 1, 0.5f, red}, {1, 1, 0.5f, red}, {-1, -1, 0.5f, red}}, PrimitiveType::TriangleList, 1);
        else
            drawClip({{-1, 1, 0.5f, red}, {-1, -1, 0.5f, red}, {1, 1, 0.5f, red}}, PrimitiveType::TriangleList, 1);
        // Both orders cover the same upper left half of the target, so pixel (8, 8) tells them
        // apart by culling alone.
        const Image image = readBackBuffer();
        EXPECT_TRUE(near(image.at(8, 8), c.drawn ? red : 0xFF000000))
            << "cull " << static_cast<int>(c.cull) << " clockwise " << c.clockwise;
    }
}

TEST_P(ConventionsTest, DepthRunsFromZeroToOne)
{
    // In front of the camera plane z = 0 nothing is drawn; z 0..1 compares as depth.
    drawClip({{-1, 1, -0.5f, 0xFFFFFFFF}, {1, 1, -0.5f, 0xFFFFFFFF}, {-1, -1, -0.5f, 0xFFFFFFFF},
              {1, -1, -0.5f, 0xFFFFFFFF}},
             PrimitiveType::TriangleStrip, 2);
    // GL's own clip range of -1..1 would keep z = -0.5 and show white here.
    EXPECT_TRUE(near(readBackBuffer().at(32, 32), 0xFF000000));
    // Green at 0.75 passes against the cleared 1, red at 0.25 passes against 0.75, and blue at 0.5
    // fails against 0.25. Drawn in another order, the last check would prove less.
    rectangle(0, 0, 64, 64, 0xFF00FF00, 0.75f);
    rectangle(0, 0, 64, 64, 0xFFFF0000, 0.25f);
    rectangle(0, 0, 64, 64, 0xFF0000FF, 0.5f); // behind the red one
    EXPECT_TRUE(near(readBackBuffer().at(32, 32), 0xFFFF0000));
}

TEST_P(ConventionsTest, FullScreenCopyIsTexelExact)
{
    // Every texel different, so that any offset or blur shows.
    std::vector<uint32_t> texels(64 * 64);
    // Multiplying by an odd number and keeping the low 24 bits maps different indices below 2^24
    // to different values, so the 4096 colours cannot repeat. Texel 1, for example, becomes
    // 0xFF3779B1.
    for (uint32_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000 | ((i * 2654435761u) & 0xFFFFFF);
    Ref<Texture> t = texture(64, texels);
    for (TextureFilter filter : {TextureFilter::Point, TextureFilter::Linear}) {
        useTexture(t.get(), filter);
        // The after-effects' pass quad: clip-space corners, coordinates shifted by half a texel.
        struct V {
            float x, y, z, u, v;
        };
        // Pixel p has its centre at p, where the coordinate is p / 64 + h = (p + 0.5) / 64, the
        // centre of texel p. There linear filtering gives full weight to one texel, so both
        // filters must return the same image.
        const float h = 0.5f / 64;
        const V quad[] = {{-1, 1, 0, h, h}, {1, 1, 0, 1 + h, h}, {-1, -1, 0, h, 1 + h}, {1, -1, 0, 1 + h, 1 + h}};
        ASSERT_EQ(device->setFVF(fvf::Xyz | fvf::tex(1)), Result::Ok);
        device->setRenderState(RenderState::ZEnable, ZBuffer::False);
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), Result::Ok);
        const Image image = readBackBuffer();
        int wrong = 0;
        // Pixels and texels are both stored row by row from the top, so one index serves both, and
        // the comparison allows no tolerance.
        for (uint32_t i = 0; i < texels.size(); ++i)
            wrong += image.pixels[i] != texels[i];
        EXPECT_EQ(wrong, 0) << "filter " << static_cast<int>(filter);
    }
}

INSTANTIATE_TEST_SUITE_P(ClipSpace, ConventionsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two runs in the test output; false is the run without
                             // clip control.
                             return info.param ? "ClipControl" : "Epilogue";
                         });

} // namespace
} // namespace gputest
