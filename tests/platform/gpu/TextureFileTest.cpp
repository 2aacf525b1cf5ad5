// Textures from image files on a real device: the texels each file kind
// gives, cube faces, default sizes, generated mip levels, refusals.
#include "GpuTestSupport.h"

#include "platform/gpu/Effect.h"
#include "platform/gpu/TextureFile.h"
#include "platform/system/System.h"

#include "tests/support/ImageFileWriter.h"

#include <string>

namespace gputest {
namespace {

using testsupport::DdsHeader;

// 2 x 2: red, green / blue, white.
const std::vector<uint8_t> quadPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// One corner of the quad that draw() sends as user memory. The field order has to match the
// fvf::Xyz | fvf::tex(1) code set there: three position floats, then one pair of texture
// coordinates, 20 bytes with no gap.
struct QuadVertex {
    float x, y, z, u, v;
};

// Samples a 2D texture at a mip level, or a cube map in a direction.
const char* const samplingEffect = R"(
texture tex;
textureCUBE cube;
float fLevel;
float4 vDirection;
sampler2D s2D { Texture = tex; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; }
samplerCUBE sCube { Texture = cube; MinFilter = POINT; MagFilter = POINT; }
glsl vs {
    out vec2 uv;
    void main() { uv = d3d_TexCoord0.xy; gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); }
}
glsl fs2D {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main() { colour = textureLod(s2D, uv, fLevel); d3dAlphaTest(1.0); }
}
glsl fsCube {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main() { colour = texture(sCube, vDirection.xyz); d3dAlphaTest(1.0); }
}
technique Flat { pass { vertex = vs; fragment = fs2D; } }
technique Cube { pass { vertex = vs; fragment = fsCube; } }
)";

// Fixture that turns a file's bytes into a texture and the texture into a picture. load() creates
// the texture from memory, draw() paints it over the back buffer through samplingEffect and reads
// the result, and the tests compare pixels of that result. Point sampling in the effect keeps
// neighbouring texels from blending, so flat colours can be compared with a tolerance of 0.
class TextureFileTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        // The device has to be open before the effect is compiled on it. The effect's own error
        // text is printed if compiling fails, and the ASSERT then ends the set-up.
        open();
        const std::string text = samplingEffect;
        std::string errors;
        ASSERT_EQ(createEffect(device.get(), text.data(), text.size(), nullptr, effect, &errors), Result::Ok) << errors;
    }

    void TearDown() override
    {
        // The effect was made from the device, so its reference is dropped before the base class
        // tears down.
        effect.reset();
        GpuTest::TearDown();
    }

    // Creates a texture with the same requested size for width and height. DefaultValue leaves
    // size and level count to the loader, and Format::Unknown leaves the format to the file. A
    // failure is only recorded here, so a caller that goes on to use the result should first
    // assert that it is not null.
    Ref<Texture> load(const std::string& file, uint32_t size = DefaultValue, uint32_t levels = DefaultValue,
                      Format format = Format::Unknown)
    {
        Ref<Texture> t;
        EXPECT_EQ(createTextureFromFileInMemoryEx(device.get(), file.data(), file.size(), size, size, levels, 0,
                                                  format, Pool::Managed, DefaultValue, DefaultValue, 0, nullptr, t),
                  Result::Ok);
        return t;
    }

    // The texture drawn over the whole back buffer, sampled at a mip level.
    Image draw(BaseTexture* texture, float level = 0, const char* technique = "Flat", const float* direction = nullptr)
    {
        effect->setTechnique(effect->getTechniqueByName(technique));
        // The first letter of the technique picks the parameter: "Flat" binds the texture to tex,
        // any other name binds it to cube. A new technique therefore has to respect this test or
        // extend it.
        effect->setTexture(effect->getParameterByName(0, technique[0] == 'F' ? "tex" : "cube"), texture);
        effect->setFloat(effect->getParameterByName(0, "fLevel"), level);
        // Without a direction the parameter keeps its former value, which does no harm for Flat
        // because fs2D does not read it.
        if (direction)
            effect->setVector(effect->getParameterByName(0, "vDirection"), direction);
        EXPECT_EQ(device->beginScene(), Result::Ok);
        device->clear(0, nullptr, clearFlags::Target, 0xFF000000, 1.0f, 0);
        // Depth testing is off, so the quad at depth 0.5 is drawn whatever the depth buffer holds;
        // the clear above touches the colour target only.
        device->setRenderState(RenderState::ZEnable, ZBuffer::False);
        device->setFVF(fvf::Xyz | fvf::tex(1));
        effect->begin(nullptr, 0);
        EXPECT_EQ(effect->beginPass(0), Result::Ok);
        // Strip order: top left, top right, bottom left, bottom right. Corners at -1 and 1 cover
        // the whole target, and v = 0 lies at the top, so the first texel row has to appear at the
        // top of the picture.
        const QuadVertex v[] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]);
        effect->endPass();
        effect->end();
        device->endScene();
        // The pixels are read only after the pass, the effect and the scene have been closed, in
        // that order.
        return readBackBuffer();
    }

    // The four quarters of the picture: red, green / blue, white.
    void expectQuadrants(const Image& image, int tolerance, const char* what)
    {
        // The four points are the centres of the quarters of a 64 x 64 picture, 16 and 48 along
        // each axis, as far as possible from the edges between colours.
        EXPECT_TRUE(near(image.at(16, 16), 0xFFFF0000, tolerance)) << what;
        EXPECT_TRUE(near(image.at(48, 16), 0xFF00FF00, tolerance)) << what;
        EXPECT_TRUE(near(image.at(16, 48), 0xFF0000FF, tolerance)) << what;
        EXPECT_TRUE(near(image.at(48, 48), 0xFFFFFFFF, tolerance)) << what;
    }

    Ref<Effect> effect;
};

TEST_F(TextureFileTest, EachFileKindGivesItsTexelsTopRowFirst)
{
    // An 8 x 8 DXT1 picture is four blocks of 4 x 4 texels, stored left to right and then top to
    // bottom. The 5:6:5 colours are red 0xF800, green 0x07E0, blue 0x001F and white 0xFFFF, so the
    // blocks form the same quarters as quadPixels.
    std::string dxt1 = DdsHeader::dxt(8, 8, "DXT1").bytes();
    dxt1 += testsupport::dxt1SolidBlock(0xF800) + testsupport::dxt1SolidBlock(0x07E0) +
            testsupport::dxt1SolidBlock(0x001F) + testsupport::dxt1SolidBlock(0xFFFF);
    // One file kind, with the format the loader should choose by itself and the colour error
    // allowed when the texture is drawn.
    struct Case {
        const char* what;
        std::string file;
        Format format;
        int tolerance;
    };
    const Case cases[] = {
        {"dxt1", dxt1, Format::Dxt1, 0},
        {"png", testsupport::writePng(2, 2, quadPixels), Format::A8R8G8B8, 0},
        {"tga", testsupport::writeTga(2, 2, quadPixels), Format::A8R8G8B8, 0},
        {"tga top-down", testsupport::writeTga(2, 2, quadPixels, 24, true), Format::X8R8G8B8, 0},
        {"bmp", testsupport::writeBmp(2, 2, quadPixels), Format::X8R8G8B8, 0},
    };
    for (const Case& c : cases) {
        // One level only, so the check covers the file's own texels and no generated ones.
        Ref<Texture> t = load(c.file, DefaultValue, 1);
        ASSERT_TRUE(t) << c.what;
        SurfaceDesc desc;
        t->getLevelDesc(0, desc);
        // With no format requested, the file decides: DXT1 stays compressed, the 24-bit TGA and
        // the BMP give a format without alpha, and the PNG gives one with alpha.
        EXPECT_EQ(desc.format, c.format) << c.what;
        EXPECT_EQ(t->levelCount(), 1u) << c.what;
        expectQuadrants(draw(t.get()), c.tolerance, c.what);
    }

    // JPEG: lossy, so flat quarters of 16 x 16.
    std::vector<uint8_t> big(32 * 32 * 4);
    // The integer divisions by 16 pick the quarter. Texel x = 20, y = 5 gives (0 * 2 + 1) * 4 = 4,
    // the byte offset of green in quadPixels.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            std::copy_n(&quadPixels[((y / 16) * 2 + x / 16) * 4], 4, &big[(y * 32 + x) * 4]);
    Ref<Texture> jpeg = load(testsupport::writeJpeg(32, 32, big), DefaultValue, 1);
    ASSERT_TRUE(jpeg);
    // Back-buffer pixel 16 shows texel 8 of the 32, the middle of a quarter, where JPEG's errors
    // around colour edges matter least. The tolerance of 24 covers the loss that remains.
    expectQuadrants(draw(jpeg.get()), 24, "jpeg");
}

TEST_F(TextureFileTest, ADdsCubeMapGivesItsSixFaces)
{
    // Written as red, green, blue, alpha from the high byte down, one colour for each face: red,
    // green, blue, yellow, magenta, cyan. All six differ, so two swapped faces would show.
    const uint32_t colours[6] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0xFF00FFFF, 0x00FFFFFF};
    // The masks put blue in the lowest byte and alpha in the highest. In little-endian memory a
    // texel is therefore blue, green, red, alpha, which is why the faces are appended through
    // bgraBytes.
    std::string file = DdsHeader::masked(4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000).cube().bytes();
    for (uint32_t colour : colours)
        file += testsupport::bgraBytes(testsupport::solidRgba(4, 4, colour));
    Ref<CubeTexture> cube;
    ImageInfo info;
    ASSERT_EQ(createCubeTextureFromFileInMemoryEx(device.get(), file.data(), file.size(), DefaultValue, DefaultValue,
                                                  0, Format::Unknown, Pool::Managed, DefaultValue, DefaultValue, 0,
                                                  &info, cube),
              Result::Ok);
    // The info describes the file, not the texture: the file holds one level, while the cube made
    // from it has the levels 4, 2 and 1.
    EXPECT_EQ(info.resourceType, ResourceType::CubeTexture);
    EXPECT_EQ(info.imageFileFormat, ImageFileFormat::Dds);
    EXPECT_EQ(info.mipLevels, 1u);
    EXPECT_EQ(cube->levelCount(), 3u); // a full chain made for 4 x 4
    // Directions in the order in which a DDS file stores its faces: +X, -X, +Y, -Y, +Z, -Z. The
    // shader reads only the first three numbers.
    const float directions[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    for (int face = 0; face < 6; ++face) {
        // Moves the colour from RGBA to the ARGB of the read-back. The shift binds tighter than
        // the |, so red 0xFF0000FF becomes 0x00FF0000 and then, with alpha set, 0xFFFF0000.
        const uint32_t argb = 0xFF000000 | colours[face] >> 8;
        EXPECT_TRUE(near(draw(cube.get(), 0, "Cube", directions[face]).at(32, 32), argb)) << "face " << face;
    }

    // A file without a cube map makes no cube texture.
    const std::string png = testsupport::writePng(2, 2, quadPixels);
    Ref<CubeTexture> none;
    EXPECT_EQ(createCubeTextureFromFileInMemoryEx(device.get(), png.data(), png.size(), DefaultValue, DefaultValue, 0,
                                                  Format::Unknown, Pool::Managed, DefaultValue, DefaultValue, 0,
                                                  nullptr, none),
              Result::InvalidCall);
    EXPECT_FALSE(none);
}

TEST_F(TextureFileTest, DefaultSizeRoundsUpAndMakesAFullMipChain)
{
    // 3 x 5 of a 2 x 2 checker of black and white texels, the last column and row white.
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            // Texels with an odd x + y are white: 7 of the 15, so the plain mean is 255 * 7 / 15 =
            // 119.
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            pixels.insert(pixels.end(), {v, v, v, 255});
        }
    ImageInfo info;
    Ref<Texture> t;
    const std::string png = testsupport::writePng(3, 5, pixels);
    // Width is passed as 0 and height as DefaultValue, so both ways of asking for the default size
    // are covered: 3 rounds up to 4 and 5 to 8. A level count of 0 asks for the full chain.
    ASSERT_EQ(createTextureFromFileInMemoryEx(device.get(), png.data(), png.size(), 0, DefaultValue, 0, 0,
                                              Format::Unknown, Pool::Managed, DefaultValue, DefaultValue, 0, &info, t),
              Result::Ok);
    // The info keeps the size in the file, 3 x 5, although the texture is 4 x 8.
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 5u);
    EXPECT_EQ(info.imageFileFormat, ImageFileFormat::Png);
    ASSERT_EQ(t->levelCount(), 4u);
    // Each level halves the one before, and a side that has reached 1 stays there: the width goes
    // 4, 2, 1, 1 while the height goes 8, 4, 2, 1.
    const uint32_t sizes[4][2] = {{4, 8}, {2, 4}, {1, 2}, {1, 1}};
    for (uint32_t level = 0; level < 4; ++level) {
        SurfaceDesc desc;
        ASSERT_EQ(t->getLevelDesc(level, desc), Result::Ok);
        EXPECT_EQ(desc.width, sizes[level][0]) << level;
        EXPECT_EQ(desc.height, sizes[level][1]) << level;
    }
    // The last level is the mean of the picture: grey.
    const uint32_t last = draw(t.get(), 3).at(32, 32);
    // The range is wide because enlarging 3 x 5 to 4 x 8 does not weigh all texels alike, which
    // moves the result away from the plain mean.
    EXPECT_GT(channel(last, 16), 90);
    EXPECT_LT(channel(last, 16), 170);
    // Equal red and blue: filtering black and white must not bring in a tint.
    EXPECT_EQ(channel(last, 16), channel(last, 0));

    // An 8 x 8 picture of four coloured quarters: level 1 keeps them, level 3 mixes them.
    std::vector<uint8_t> quarters(8 * 8 * 4);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            std::copy_n(&quadPixels[((y / 4) * 2 + x / 4) * 4], 4, &quarters[(y * 8 + x) * 4]);
    Ref<Texture> chain = load(testsupport::writePng(8, 8, quarters));
    ASSERT_EQ(chain->levelCount(), 4u);
    // Level 1 is 4 x 4 and level 2 is 2 x 2, so averaging 2 x 2 texels stays inside one quarter
    // down to level 2. That is why no tolerance is needed until the last level, where the four
    // colours meet.
    expectQuadrants(draw(chain.get(), 1), 0, "level 1");
    expectQuadrants(draw(chain.get(), 2), 0, "level 2");
    EXPECT_TRUE(near(draw(chain.get(), 3).at(32, 32), 0xFF808080, 2)); // (255 + 0 + 0 + 255) / 4 per channel
}

TEST_F(TextureFileTest, RequestedSizeFormatAndLevels)
{
    const std::string png = testsupport::writePng(2, 2, quadPixels);
    // Here size, level count and format are all given, so none of them may come from the 2 x 2
    // PNG. Two levels also shows that a chain can stop before 1 x 1.
    Ref<Texture> t = load(png, 16, 2, Format::R5G6B5);
    ASSERT_TRUE(t);
    SurfaceDesc desc;
    t->getLevelDesc(0, desc);
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.format, Format::R5G6B5);
    EXPECT_EQ(t->levelCount(), 2u);
    const Image image = draw(t.get());
    // Each of the 16 texels covers four pixels of the 64, so pixel 2 lies in texel 0 and pixel 61
    // in texel 15, the outermost ones.
    EXPECT_TRUE(near(image.at(2, 2), 0xFFFF0000, 8)); // corners keep their colour after the triangle filter
    EXPECT_TRUE(near(image.at(61, 61), 0xFFFFFFFF, 8));

    Ref<Texture> dxt = load(png, DefaultValue, 1, Format::Dxt5);
    ASSERT_TRUE(dxt);
    dxt->getLevelDesc(0, desc);
    EXPECT_EQ(desc.format, Format::Dxt5);
    // A texture smaller than one 4 x 4 block still reports its own width of 2, not the size of the
    // block.
    EXPECT_EQ(desc.width, 2u);
}

TEST_F(TextureFileTest, MalformedFilesAndArgumentsFailCleanly)
{
    std::string said;
    // The sink writes into a local string through a reference, so the previous sink has to be put
    // back before the function returns. Only EXPECT checks stand in between: an ASSERT would
    // return early and leave the sink pointing at a dead string.
    auto previous = platform::setDebugSink([&](std::string_view text) { said.append(text); });
    // An 8 x 8 DXT1 picture needs four blocks of 8 bytes. With the 128 bytes of header that makes
    // 160, but only two blocks follow here, so the file has 144, the two numbers in the expected
    // message.
    std::string truncated = DdsHeader::dxt(8, 8, "DXT1").bytes() + std::string(16, '\0');
    const std::string png = testsupport::writePng(2, 2, quadPixels);
    // One refused call. Rows with a bad file keep the default filter and format, and rows with a
    // bad argument use a good PNG, so each row has one reason to fail.
    struct Case {
        const char* what;
        std::string file;
        uint32_t filter;
        Format format;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", DefaultValue, Format::Unknown, "texture file: no image data"},
        {"truncated dds", truncated, DefaultValue, Format::Unknown,
         "texture file: DDS: the pixels need 160 bytes, the file holds 144"},
        {"noise", "not an image at all", DefaultValue, Format::Unknown, "texture file: unreadable image file"},
        {"filter", png, 9, Format::Unknown, "texture file: unknown filter"},
        {"format", png, DefaultValue, Format::D24S8, "texture file: no texture of format 75 is made from files"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so a message left by an earlier one cannot satisfy the comparison
        // below.
        said.clear();
        Ref<Texture> t;
        EXPECT_EQ(createTextureFromFileInMemoryEx(device.get(), c.file.data(), c.file.size(), DefaultValue,
                                                  DefaultValue, DefaultValue, 0, c.format, Pool::Managed, c.filter,
                                                  DefaultValue, 0, nullptr, t),
                  Result::InvalidCall)
            << c.what;
        EXPECT_FALSE(t) << c.what;
        // Only the start of the text is compared, so whatever the sink receives after the expected
        // message is allowed.
        EXPECT_EQ(said.substr(0, std::string(c.message).size()), c.message) << c.what;
    }
    Ref<Texture> t;
    // A good file with no device has to be refused by return value; the message is not checked
    // here.
    EXPECT_EQ(createTextureFromFileInMemoryEx(nullptr, png.data(), png.size(), DefaultValue, DefaultValue, DefaultValue,
                                              0, Format::Unknown, Pool::Managed, DefaultValue, DefaultValue, 0, nullptr,
                                              t),
              Result::InvalidCall);
    platform::setDebugSink(previous);
}

} // namespace
} // namespace gputest
