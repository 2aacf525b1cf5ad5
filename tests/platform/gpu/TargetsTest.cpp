// Render targets: textures drawn into and sampled, targets beside the back
// buffer, multisampling, copies between surfaces, cube-map faces.
#include "GpuTestSupport.h"

#include "platform/gpu/GpuLocal.h"

namespace gputest {
namespace {

// Tests call begin() first, since the other helpers draw through the device it opens. Colours are
// written 0xAARRGGBB, and positions are pixels of the bound target.
class TargetsTest : public GpuTest {
protected:
    // Leaves the scene open with depth test and culling off, so that what is drawn depends neither
    // on z nor on the winding of the vertices. A test that needs depth has to turn it on again.
    void begin(MultisampleType samples = MultisampleType::None)
    {
        open(samples);
        ASSERT_EQ(device->beginScene(), Result::Ok);
        device->setRenderState(RenderState::ZEnable, ZBuffer::False);
        device->setRenderState(RenderState::CullMode, Cull::None);
    }

    void rectangle(float left, float top, float right, float bottom, uint32_t color)
    {
        // Corners in strip order: top left, top right, bottom left, bottom right. The texture
        // coordinates span 0 to 1 over the rectangle, so a bound texture is stretched across all
        // of it.
        const ScreenVertex quad[] = {{left, top, 0.5f, 1, color, 0, 0},
                                     {right, top, 0.5f, 1, color, 1, 0},
                                     {left, bottom, 0.5f, 1, color, 0, 1},
                                     {right, bottom, 0.5f, 1, color, 1, 1}};
        ASSERT_EQ(device->setFVF(ScreenFvf), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), Result::Ok);
    }

    // A program writing its vertex colour to target 0 and the inverse to target 1.
    Ref<Program> twoTargetProgram()
    {
        // makeProgram is called on the GL device itself, so the cast requires that the fixture
        // opened one.
        auto* gl = static_cast<GlDevice*>(device.get());
        std::string errors;
        // The sources use d3d_Color0, d3d_Position, d3dPretransformed and d3dAlphaTest without
        // declaring them; makeProgram has to supply these. The second output is inverted so that
        // the two targets cannot be confused.
        Ref<Program> program = gl->makeProgram(
            "out vec4 colour;\n"
            "void main() { colour = d3d_Color0; gl_Position = d3dPretransformed(d3d_Position); }\n",
            "in vec4 colour;\n"
            "layout(location = 0) out vec4 first;\n"
            "layout(location = 1) out vec4 second;\n"
            "void main() { d3dAlphaTest(colour.a); first = colour; second = vec4(1.0 - colour.rgb, 1.0); }\n",
            0x3, &errors);
        // A failed build is reported with its log, yet the reference is still returned and may be
        // null.
        EXPECT_TRUE(program) << errors;
        return program;
    }

    // A null texture gives a null surface. The returned reference lives until the end of the full
    // expression, so its get() can be passed straight into a device call.
    Ref<Surface> level(Texture* t)
    {
        Ref<Surface> s;
        if (t) {
            EXPECT_EQ(t->getSurfaceLevel(0, s), Result::Ok);
        }
        return s;
    }
};

TEST_F(TargetsTest, TextureDrawnIntoAndThenSampled)
{
    begin();
    Ref<Texture> target;
    ASSERT_EQ(device->createTexture(32, 32, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, target),
              Result::Ok);
    Ref<Surface> back;
    // Keeps the back buffer at hand, since it has to be bound again after drawing into the
    // texture.
    device->getRenderTarget(0, back);
    ASSERT_EQ(device->setRenderTarget(0, level(target.get()).get()), Result::Ok);
    Viewport v;
    device->getViewport(v);
    EXPECT_EQ(v.width, 32u); // setting target 0 covers it with the viewport
    device->clear(0, nullptr, clearFlags::Target, 0xFF0000FF, 1.0f, 0);
    rectangle(0, 0, 32, 16, 0xFFFF0000); // upper half red
    // The texture must leave the target slot before it is sampled: in OpenGL, reading a texture
    // that is being drawn into is undefined.
    ASSERT_EQ(device->setRenderTarget(0, back.get()), Result::Ok);
    device->clear(0, nullptr, clearFlags::Target, 0xFF000000, 1.0f, 0);
    device->setTexture(0, target.get());
    device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::SelectArg1);
    // Direct3D 9 puts pixel centres at whole coordinates, so a shift by half a pixel lines texels
    // up with pixels. The 32 texels then cover 64 pixels, two each.
    rectangle(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    const Image image = readBackBuffer();
    // Row 5 shows texel row 2, in the red half, and row 40 shows texel row 20, in the blue half.
    // An image stored upside down would swap them.
    EXPECT_TRUE(near(image.at(20, 5), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(20, 40), 0xFF0000FF));
    // Direct3D refuses a level of a texture that is no render target, and an empty slot 0.
    Ref<Texture> plain;
    device->createTexture(32, 32, 1, 0, Format::A8R8G8B8, Pool::Managed, plain);
    EXPECT_EQ(device->setRenderTarget(0, level(plain.get()).get()), Result::InvalidCall);
    EXPECT_EQ(device->setRenderTarget(0, nullptr), Result::InvalidCall);
    Ref<Surface> depth;
    device->getDepthStencilSurface(depth);
    // A depth surface is refused as a colour target in any slot, here in slot 1.
    EXPECT_EQ(device->setRenderTarget(1, depth.get()), Result::InvalidCall);
}

TEST_F(TargetsTest, SecondTargetBesideTheBackBuffer)
{
    begin();
    Ref<Texture> second;
    ASSERT_EQ(device->createTexture(64, 64, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, second),
              Result::Ok);
    ASSERT_EQ(device->setRenderTarget(1, level(second.get()).get()), Result::Ok);
    // A clear reaches every bound target.
    device->clear(0, nullptr, clearFlags::Target, 0xFF000000, 1.0f, 0);
    Ref<Program> program = twoTargetProgram();
    device->setProgram(program.get());
    // Only the left half is covered, so x = 10 shows what the program wrote and x = 50 still shows
    // the clear.
    rectangle(0, 0, 32, 64, 0xFF3060C0);
    device->setProgram(nullptr);
    const Image first = readBackBuffer();
    const Image other = read(level(second.get()).get());
    EXPECT_TRUE(near(first.at(10, 10), 0xFF3060C0));
    // The inverse of 30 60 C0: 255 minus each channel gives CF 9F 3F.
    EXPECT_TRUE(near(other.at(10, 10), 0xFFCF9F3F));
    EXPECT_TRUE(near(first.at(50, 10), 0xFF000000));
    EXPECT_TRUE(near(other.at(50, 10), 0xFF000000));
    // Without a program only target 0 is drawn.
    rectangle(32, 0, 64, 64, 0xFFFFFFFF);
    EXPECT_TRUE(near(read(level(second.get()).get()).at(50, 10), 0xFF000000));
    // Once unbound, the second target must keep its black when the green clear below runs.
    device->setRenderTarget(1, nullptr);
    device->clear(0, nullptr, clearFlags::Target, 0xFF00FF00, 1.0f, 0);
    EXPECT_TRUE(near(read(level(second.get()).get()).at(50, 10), 0xFF000000));
}

TEST_F(TargetsTest, MultisamplingWithAnExtraTarget)
{
    begin(MultisampleType::Samples4);
    Ref<Surface> extra;
    // Size and sample count equal those of the back buffer, so both can be attached together.
    ASSERT_EQ(device->createRenderTarget(64, 64, Format::A8R8G8B8, MultisampleType::Samples4, 0, false, extra),
              Result::Ok);
    Ref<Texture> single;
    ASSERT_EQ(device->createTexture(64, 64, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, single),
              Result::Ok);
    Ref<Surface> singleLevel = level(single.get());
    Ref<Surface> back;
    device->getRenderTarget(0, back);
    // The texture is filled with red while it is alone in slot 0. Any later write to it would then
    // be visible.
    device->setRenderTarget(0, singleLevel.get());
    device->clear(0, nullptr, clearFlags::Target, 0xFFFF0000, 1.0f, 0);
    device->setRenderTarget(0, back.get());
    // Beside the multisampled back buffer the single-sampled texture is not attached.
    device->setRenderTarget(1, singleLevel.get());
    device->clear(0, nullptr, clearFlags::Target, 0xFF000000, 1.0f, 0);
    // Still red, so the black clear did not reach the texture although it is set in slot 1.
    EXPECT_TRUE(near(read(singleLevel.get()).at(3, 3), 0xFFFF0000));
    device->setRenderTarget(1, extra.get());
    device->clear(0, nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000, 1.0f, 0);
    Ref<Program> program = twoTargetProgram();
    device->setProgram(program.get());
    // A triangle whose slanted edge crosses pixels: four samples give partial cover.
    const uint32_t white = 0xFFFFFFFF;
    // The right angle lies in the top left corner and the long edge runs along x + y = 64, so (5,
    // 5) is inside and (60, 60) outside.
    const ScreenVertex triangle[] = {{0, 0, 0.5f, 1, white, 0, 0}, {64, 0, 0.5f, 1, white, 0, 0},
                                     {0, 64, 0.5f, 1, white, 0, 0}};
    device->setFVF(ScreenFvf);
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof triangle[0]), Result::Ok);
    device->setProgram(nullptr);
    const Image first = readBackBuffer();
    const Image second = read(extra.get());
    EXPECT_TRUE(near(first.at(5, 5), white));
    EXPECT_TRUE(near(second.at(5, 5), 0xFF000000)); // the inverse of white
    EXPECT_TRUE(near(first.at(60, 60), 0xFF000000));
    // Pixels the diagonal edge cuts are partly covered.
    int partial = 0;
    // The pixels (x, 64 - x) lie on the long edge. The loop starts at 1 because x = 0 would ask
    // for row 64, one past the last.
    for (uint32_t x = 1; x < 64; ++x) {
        const int red = channel(first.at(x, 64 - x), 16);
        // Red that is neither close to 0 nor close to 255 comes from a pixel with only some of its
        // samples covered. More than 30 of the 63 pixels must show it; without multisampling each
        // would be fully black or white.
        partial += red > 10 && red < 245;
    }
    EXPECT_GT(partial, 30);
}

TEST_F(TargetsTest, DepthSurfacesOfTheirOwn)
{
    begin();
    Ref<Surface> depth;
    ASSERT_EQ(device->createDepthStencilSurface(64, 64, Format::D16, MultisampleType::None, 0, false, depth),
              Result::Ok);
    SurfaceDesc desc;
    depth->getDesc(desc);
    EXPECT_EQ(desc.usage, usage::DepthStencil);
    ASSERT_EQ(device->setDepthStencilSurface(depth.get()), Result::Ok);
    // begin() switched the depth test off, and this test depends on it.
    device->setRenderState(RenderState::ZEnable, ZBuffer::True);
    device->clear(0, nullptr, clearFlags::Target | clearFlags::ZBuffer | clearFlags::Stencil, 0xFF000000, 0.5f, 0);
    const ScreenVertex nearQuad[] = {{0, 0, 0.4f, 1, 0xFFFF0000, 0, 0}, {64, 0, 0.4f, 1, 0xFFFF0000, 0, 0},
                                     {0, 64, 0.4f, 1, 0xFFFF0000, 0, 0}, {64, 64, 0.4f, 1, 0xFFFF0000, 0, 0}};
    ScreenVertex farQuad[4];
    // The far quad is the near one with another depth and colour. With the buffer cleared to 0.5,
    // z = 0.6 must fail the test and z = 0.4 must pass it.
    std::memcpy(farQuad, nearQuad, sizeof farQuad);
    for (ScreenVertex& v : farQuad) {
        v.z = 0.6f;
        v.color = 0xFF00FF00;
    }
    device->setFVF(ScreenFvf);
    // The far quad is drawn first and alone, so green on the screen would mean that the new depth
    // surface is not in use.
    device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, farQuad, sizeof farQuad[0]);
    EXPECT_TRUE(near(readBackBuffer().at(5, 5), 0xFF000000)); // behind the cleared depth
    device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, nearQuad, sizeof nearQuad[0]);
    EXPECT_TRUE(near(readBackBuffer().at(5, 5), 0xFFFF0000));
    // level(nullptr) yields a null surface; taking the depth surface away is allowed, unlike
    // emptying target 0.
    EXPECT_EQ(device->setDepthStencilSurface(level(nullptr).get()), Result::Ok);
    Ref<Surface> colour;
    device->getRenderTarget(0, colour);
    // The two kinds do not mix: a colour surface is no depth surface, and below a colour format
    // makes none.
    EXPECT_EQ(device->setDepthStencilSurface(colour.get()), Result::InvalidCall);
    Ref<Surface> refused;
    EXPECT_EQ(device->createDepthStencilSurface(64, 64, Format::A8R8G8B8, MultisampleType::None, 0, false, refused),
              Result::InvalidCall);
}

TEST_F(TargetsTest, StretchRectCopiesScalesAndRefuses)
{
    begin();
    device->clear(0, nullptr, clearFlags::Target, 0xFF0000FF, 1.0f, 0);
    rectangle(0, 0, 32, 64, 0xFFFF0000); // left half red
    Ref<Surface> back;
    device->getRenderTarget(0, back);
    Ref<Surface> half;
    ASSERT_EQ(device->createRenderTarget(32, 32, Format::A8R8G8B8, MultisampleType::None, 0, false, half), Result::Ok);
    // Null rectangles mean the whole surface, so 64 x 64 shrinks to 32 x 32 and the red half ends
    // at column 16.
    ASSERT_EQ(device->stretchRect(back.get(), nullptr, half.get(), nullptr, TextureFilter::Point), Result::Ok);
    Image image = read(half.get());
    EXPECT_TRUE(near(image.at(5, 5), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(25, 25), 0xFF0000FF));
    // The source is the blue upper right quarter and the target the upper left 16 x 16 of the
    // small surface. Outside that square the earlier copy must survive, which is why (5, 20) is
    // still red.
    const Rect from{32, 0, 64, 32}, to{0, 0, 16, 16};
    ASSERT_EQ(device->stretchRect(back.get(), &from, half.get(), &to, TextureFilter::Linear), Result::Ok);
    image = read(half.get());
    EXPECT_TRUE(near(image.at(5, 5), 0xFF0000FF));
    EXPECT_TRUE(near(image.at(5, 20), 0xFFFF0000));

    Ref<Surface> depth;
    device->getDepthStencilSurface(depth);
    // One pixel wider than the 64 of the back buffer.
    const Rect outside{0, 0, 65, 10};
    // Refused in turn: a surface copied onto itself, depth into colour, a source rectangle beyond
    // the edge and, last, a managed texture as the destination.
    EXPECT_EQ(device->stretchRect(back.get(), nullptr, back.get(), nullptr, TextureFilter::Point), Result::InvalidCall);
    EXPECT_EQ(device->stretchRect(depth.get(), nullptr, half.get(), nullptr, TextureFilter::Point), Result::InvalidCall);
    EXPECT_EQ(device->stretchRect(back.get(), &outside, half.get(), nullptr, TextureFilter::Point), Result::InvalidCall);
    Ref<Texture> managed;
    device->createTexture(32, 32, 1, 0, Format::A8R8G8B8, Pool::Managed, managed);
    EXPECT_EQ(device->stretchRect(back.get(), nullptr, level(managed.get()).get(), nullptr, TextureFilter::Point),
              Result::InvalidCall);
}

TEST_F(TargetsTest, CubeMapFaces)
{
    begin();
    Ref<CubeTexture> cube;
    ASSERT_EQ(device->createCubeTexture(4, 1, 0, Format::A8R8G8B8, Pool::Managed, cube), Result::Ok);
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (uint32_t face = 0; face < 6; ++face) {
        LockedRect locked;
        ASSERT_EQ(cube->lockRect(static_cast<CubeFace>(face), 0, locked, nullptr, 0), Result::Ok);
        // Four texels of four bytes, with no padding between rows.
        EXPECT_EQ(locked.pitch, 16);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &colours[face], 4);
        ASSERT_EQ(cube->unlockRect(static_cast<CubeFace>(face), 0), Result::Ok);
    }
    Ref<Surface> face;
    ASSERT_EQ(cube->getCubeMapSurface(CubeFace::NegativeY, 0, face), Result::Ok);
    SurfaceDesc desc;
    face->getDesc(desc);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.pool, Pool::Managed);
    // Direction vectors as three-component coordinates, one quad per axis.
    struct V {
        // The members follow the vertex format set below: a transformed position with rhw, then
        // one texture coordinate of three components. There is no vertex colour, so the stage
        // takes its colour from the texture alone.
        float x, y, z, rhw;
        float s, t, r;
    };
    // In the order of the CubeFace values used for filling, so direction i must show colour i.
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    device->setTexture(0, cube.get());
    device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::SelectArg1);
    ASSERT_EQ(device->setFVF(fvf::XyzRhw | fvf::tex(1) | fvf::texCoordSize3(0)), Result::Ok);
    for (int i = 0; i < 6; ++i) {
        const float left = static_cast<float>(i * 10);
        const float* d = directions[i];
        // All four corners carry the same direction, so the whole quad samples one point, the
        // centre of a face. The quads are 10 pixels wide and stand side by side.
        const V quad[] = {{left, 0, 0.5f, 1, d[0], d[1], d[2]},
                          {left + 10, 0, 0.5f, 1, d[0], d[1], d[2]},
                          {left, 10, 0.5f, 1, d[0], d[1], d[2]},
                          {left + 10, 10, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), Result::Ok);
    }
    const Image image = readBackBuffer();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(near(image.at(static_cast<uint32_t>(i * 10 + 5), 5), colours[i])) << "face " << i;

    // Within a face texels keep Direct3D's layout: towards +y and +z on the +X
    // face lies its top-left texel, row 0 of the locked memory.
    LockedRect locked;
    ASSERT_EQ(cube->lockRect(CubeFace::PositiveX, 0, locked, nullptr, 0), Result::Ok);
    const uint32_t white = 0xFFFFFFFF;
    // Changes one texel of a texture that has already been drawn with, so the next draw must pick
    // up the new contents.
    std::memcpy(locked.bits, &white, 4);
    cube->unlockRect(CubeFace::PositiveX, 0);
    // On the +X face the column is (1 - z) / 2 and the row (1 - y) / 2 of the face. With y and z
    // at 0.9 both are 0.05, or 0.2 of a texel on a side of 4, which is texel (0, 0).
    const V corner[] = {{0, 20, 0.5f, 1, 1, 0.9f, 0.9f},
                        {10, 20, 0.5f, 1, 1, 0.9f, 0.9f},
                        {0, 30, 0.5f, 1, 1, 0.9f, 0.9f},
                        {10, 30, 0.5f, 1, 1, 0.9f, 0.9f}};
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, corner, sizeof corner[0]), Result::Ok);
    // With y at -0.9 the row is 0.95, or 3.8 of 4, the bottom row. It was not changed and must
    // still be red; a face stored upside down would show white here.
    const V other[] = {{20, 20, 0.5f, 1, 1, -0.9f, 0.9f},
                       {30, 20, 0.5f, 1, 1, -0.9f, 0.9f},
                       {20, 30, 0.5f, 1, 1, -0.9f, 0.9f},
                       {30, 30, 0.5f, 1, 1, -0.9f, 0.9f}};
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, other, sizeof other[0]), Result::Ok);
    const Image corners = readBackBuffer();
    EXPECT_TRUE(near(corners.at(5, 25), white));
    EXPECT_TRUE(near(corners.at(25, 25), colours[0]));
}

TEST_F(TargetsTest, CubeFaceAsRenderTarget)
{
    begin();
    Ref<CubeTexture> cube;
    ASSERT_EQ(device->createCubeTexture(16, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, cube),
              Result::Ok);
    Ref<Surface> back, face;
    device->getRenderTarget(0, back);
    cube->getCubeMapSurface(CubeFace::PositiveZ, 0, face);
    ASSERT_EQ(device->setRenderTarget(0, face.get()), Result::Ok);
    // The depth surface belongs to the larger back buffer. Removing it leaves the 16 x 16 face as
    // the only attachment.
    device->setDepthStencilSurface(nullptr);
    device->clear(0, nullptr, clearFlags::Target, 0xFF804020, 1.0f, 0);
    EXPECT_TRUE(near(read(face.get()).at(8, 8), 0xFF804020));
    LockedRect locked;
    // A render target in the default pool has no memory to lock; its contents are read through
    // read() instead.
    EXPECT_EQ(cube->lockRect(CubeFace::PositiveZ, 0, locked, nullptr, 0), Result::InvalidCall);
}

} // namespace
} // namespace gputest
