// Text on the device: the glyph drawers' batches (sizes, the filling of a short batch,
// the drop shadow's second draw, which drawer a text gets), the alignment table against
// measured widths, pixels on a 320 x 240 back buffer (faded grey, a shadow under red
// glyphs, an inline image beside its glyphs), and the device's default font.
#include "Framework/Point3.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrFont.h"
#include "graphics/GrFontData.h"
#include "graphics/GrGlyphDrawer.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "tests/graphics/FixedFontFixture.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/DefaultFontBundle.h"
#include "tests/support/FontFileWriter.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dx9test;
using namespace testsupport;

constexpr uint32_t kFontId = 0x601;
constexpr uint32_t kWhiteId = 0x602;
constexpr uint32_t kIconId = 0x603;
const std::string kDelim = "\xC2\xB9";

// A texture entry of one colour (R, G, B, A).
BundleResource solidTexture(uint32_t id, uint32_t size, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> texels;
    for (uint32_t i = 0; i < size * size; ++i)
        texels.insert(texels.end(), rgba.begin(), rgba.end());
    return textureEntry(id, "Texture", textureDescription(21, uint16_t(size), uint16_t(size), 0, 1),
                        writePng(size, size, texels));
}

class FontDeviceTest : public DeviceTest {
protected:
    static constexpr int kW = 320;
    static constexpr int kH = 240;

    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        window.setClientSize(kW, kH);
        ASSERT_TRUE(gDX9Device.create(&window, kWindowedFlags, kW, kH, 32));
        gDX9Device.d3dDevice()->setCallLog(&log);
        shaders_ = std::make_unique<RomBundle>(sharedShaderBundle(false));
    }
    void TearDown() override
    {
        font_.reset();
        gDX9Device.setCurrentEffect(nullptr);
        while (gDX9Device.renderStateDepth() > 1)
            gDX9Device.popRenderState();
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gDX9Device.setView(nullptr);
        gDX9Device.releaseSharedResources();
        fonts_.reset();
        // Released materials hold the effect (and so the device) until evicted.
        gResourceManager.flush();
        DeviceTest::TearDown();
    }

    // The fixed font on a white texture, the shared resources loaded.
    GrFont& load()
    {
        BundleWriter bundle;
        bundle.addType("Texture", 13);
        bundle.addType("Font", 4102);
        bundle.addResource(solidTexture(kWhiteId, 4, {255, 255, 255, 255}));
        BundleResource icon = solidTexture(kIconId, 8, {255, 0, 0, 255});
        icon.name = "icon";
        bundle.addResource(icon);
        FdxFont f = fonttest::fixedFont();
        f.textureId = kWhiteId;
        bundle.addResource(kFontId, "Font", writeFdx(f));
        fonts_ = std::make_unique<RomBundle>(bundle.build());
        EXPECT_TRUE(*fonts_);
        EXPECT_TRUE(gDX9Device.loadSharedResources());
        font_ = std::make_unique<GrFont>();
        font_->constructFromId(kFontId);
        EXPECT_NE(font_->fontData(), nullptr);
        return *font_;
    }

    void beginCleared()
    {
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000, 1.0f, 0);
    }

    // Draws the text at (x, y) of the current transform.
    void drawAt(const std::string& text, float x = 100.0f, float y = 100.0f)
    {
        gDX9Device.pushTransformAt(Point3{x, y, 0.0f});
        font_->drawText(text.c_str());
        gDX9Device.popTransform();
    }

    // The primitive counts of the quad batches drawn since the log was last cleared.
    std::vector<unsigned> batches() const
    {
        std::vector<unsigned> out;
        for (const std::string& call : log.calls()) {
            unsigned type = 0, min = 0, vertices = 0, primitives = 0;
            if (std::sscanf(call.c_str(), "drawIndexedPrimitiveUP(%u, %u, %u, %u", &type, &min, &vertices,
                            &primitives) == 4)
                out.push_back(primitives);
        }
        return out;
    }

    // The x of the bottom-left corner of quad q in the shared vertex area, and its top.
    static float quadX(int q)
    {
        const DX9ImmediateBatch& b = gDX9Device.immediateBatch();
        const int words = b.stride() / 4;
        float x = 0.0f;
        std::memcpy(&x, DX9ImmediateBatch::vertexWords() + (q * 4 + 1) * words, 4);
        return x;
    }
    static float quadTop(int q)
    {
        const DX9ImmediateBatch& b = gDX9Device.immediateBatch();
        const int words = b.stride() / 4;
        float y = 0.0f;
        std::memcpy(&y, DX9ImmediateBatch::vertexWords() + (q * 4) * words + 1, 4);
        return y;
    }

    uint32_t pixel(uint32_t x, uint32_t y)
    {
        Device& d = *gDX9Device.d3dDevice();
        Ref<Surface> copy;
        EXPECT_EQ(d.createRenderTarget(kW, kH, Format::A8R8G8B8, MultisampleType::None, 0, true, copy), Result::Ok);
        EXPECT_EQ(d.stretchRect(gDX9Device.backBufferSurface()->surface.get(), nullptr, copy.get(), nullptr,
                                TextureFilter::Point),
                  Result::Ok);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(locked, nullptr, lockFlags::ReadOnly), Result::Ok);
        uint32_t p = 0;
        std::memcpy(&p, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        copy->unlockRect();
        return p & 0xFFFFFF;
    }

    ResourceTestScope scope_;
    std::unique_ptr<RomBundle> shaders_;
    std::unique_ptr<RomBundle> fonts_;
    std::unique_ptr<GrFont> font_;
};

TEST_F(FontDeviceTest, BatchesHoldAtMost64GlyphsAndAShadowDrawsEachTwiceFromTheSameVertices)
{
    GrFont& f = load();
    beginCleared();
    const std::string text(65, 'a');
    log.clear();
    drawAt(text);
    EXPECT_EQ(batches(), (std::vector<unsigned>{128, 2}));
    EXPECT_EQ(gDX9Device.immediateBatch().vertexFormat(), GrGlyphDrawerPT::kVertexFormat);
    // The last batch holds glyph 64 at x = 640.
    EXPECT_FLOAT_EQ(quadX(0), 640.0f);

    f.setShadow(2, 3, 0xFF0000FF);
    const size_t transforms = gDX9Device.transformDepth();
    log.clear();
    drawAt(text);
    EXPECT_EQ(batches(), (std::vector<unsigned>{128, 128, 2, 2}));
    EXPECT_EQ(log.count("drawIndexedPrimitiveUP"), 4u);
    EXPECT_EQ(gDX9Device.transformDepth(), transforms);
    EXPECT_FALSE(gGlyphDrawerPT.isOpen());
    gDX9Device.endFrame();
}

TEST_F(FontDeviceTest, TheCharacterLimitCountsGlyphsAndImagesAndAShortBatchIsFilledOffScreen)
{
    GrFont& f = load();
    beginCleared();
    // A limit of 4 on "abc def": the space is not counted, "abc d" is drawn.
    f.maximumCharacters = 4;
    log.clear();
    drawAt("abc def");
    EXPECT_EQ(batches(), (std::vector<unsigned>{8}));
    EXPECT_EQ(f.charactersDrawn, 4);
    EXPECT_FLOAT_EQ(quadX(3), 40.0f);
    // Reached after an inline image: a batch of three with two glyphs, the third empty at
    // x = 2048.
    f.maximumCharacters = 3;
    log.clear();
    drawAt("ab" + kDelim + "icon" + kDelim + "cd");
    EXPECT_EQ(batches(), (std::vector<unsigned>{6}));
    EXPECT_FLOAT_EQ(quadX(1), 10.0f);
    EXPECT_FLOAT_EQ(quadX(2), 2048.0f);
    // A limit of 0 draws nothing; a line of only an image and spaces is not drawn.
    f.maximumCharacters = 0;
    log.clear();
    drawAt("abc");
    f.maximumCharacters = -1;
    drawAt("  " + kDelim + "icon" + kDelim + " ");
    EXPECT_TRUE(batches().empty());
    EXPECT_EQ(f.fontData()->queuedImageCount(), 0);
    gDX9Device.endFrame();
}

TEST_F(FontDeviceTest, EqualEdgeOpacitiesSelectTheDrawerWithoutVertexColours)
{
    GrFont& f = load();
    beginCleared();
    struct Case {
        float text, clip;
        uint32_t format;
    };
    const Case cases[] = {{1.0f, 1.0f, 0x102}, {0.0f, 0.0f, 0x102}, {1.0f, 0.0f, 0x142}, {0.5f, 1.0f, 0x142}};
    for (const Case& c : cases) {
        f.setBounds(0, -20, 100, 40, c.text);
        f.setClipBounds(-10, -30, 120, 60, c.clip);
        log.clear();
        drawAt("ab");
        EXPECT_EQ(batches().size(), 1u);
        EXPECT_EQ(gDX9Device.immediateBatch().vertexFormat(), c.format) << c.text << " " << c.clip;
    }
    gDX9Device.endFrame();
}

TEST_F(FontDeviceTest, LinesAlignByTheTableAgainstTheMeasuredBlock)
{
    GrFont& f = load();
    beginCleared();
    // Block width 40; the second line ("ab") is 20 wide and is the last one drawn.
    const float expected[3][4] = {{0, 10, 20, 0}, {-20, -10, 0, -10}, {-40, -30, -20, -20}};
    for (uint8_t block = 0; block < 3; ++block) {
        for (uint8_t line = 0; line < 4; ++line) {
            f.blockAlignment = block;
            f.lineAlignment = line;
            drawAt("abcd\nab", 0.0f, 0.0f);
            EXPECT_FLOAT_EQ(quadX(0), expected[block][line]) << int(block) << " " << int(line);
        }
    }
    // Block alignments beyond 2 count as 0.
    f.blockAlignment = 9;
    f.lineAlignment = 2;
    drawAt("abcd\nab", 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(quadX(0), 20.0f);
    // Vertically: lines stand on their bottoms, LH (20) tall; the block (20 high) starts
    // at 0, is centred on 0 or ends at 0.
    f.lineAlignment = 3;
    const float tops[3] = {0.0f, -10.0f, -20.0f};
    for (uint8_t v = 0; v < 3; ++v) {
        f.verticalAlignment = v;
        drawAt("abcd\nab", 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(quadTop(0), tops[v]) << int(v);
    }
    gDX9Device.endFrame();
}

TEST_F(FontDeviceTest, FadedGreyTextKeepsItsColourInsideTheTextBox)
{
    GrFont& f = load();
    f.textColor = 0xFF808080;
    f.setBounds(-20, -20, 200, 60, 1.0f);
    f.setClipBounds(-40, -40, 240, 100, 0.0f);
    beginCleared();
    drawAt("aaaa");
    EXPECT_EQ(gDX9Device.immediateBatch().vertexFormat(), GrGlyphDrawerPTD::kVertexFormat);
    const uint32_t p = pixel(120, 100);
    EXPECT_NEAR(int(p & 0xFF), 128, 1) << std::hex << p;
    EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 1) << std::hex << p;
    gDX9Device.endFrame();
}

TEST_F(FontDeviceTest, ARedTextWithABlueShadowShowsRedGlyphsOverBlue)
{
    GrFont& f = load();
    f.textColor = 0xFFFF0000;
    f.setShadow(4, 4, 0xFF0000FF);
    // Differing opacities: the shadow pass's vertices, redrawn for the text, stay white.
    f.setBounds(-50, -50, 300, 200, 1.0f);
    f.setClipBounds(-60, -60, 320, 220, 0.5f);
    beginCleared();
    drawAt("a");
    // The glyph covers 100..110 x 90..110, its shadow 104..114 x 94..114.
    EXPECT_EQ(pixel(106, 100), 0xFF0000u);
    EXPECT_EQ(pixel(102, 92), 0xFF0000u);
    EXPECT_EQ(pixel(112, 112), 0x0000FFu);
    EXPECT_EQ(pixel(120, 100), 0u);
    gDX9Device.endFrame();
}

TEST_F(FontDeviceTest, AnInlineImageInScaleModeZeroLandsBesideItsGlyphsInAnotherView)
{
    load();
    GrView other;
    gDX9Device.setView(&other);
    beginCleared();
    drawAt("a" + kDelim + "icon" + kDelim);
    EXPECT_EQ(gDX9Device.currentView(), &other);
    // The glyph covers 100..110 x 90..110; the 8 x 8 image stands at 110..118, its
    // bottom a pixel above the line's glyph bottom.
    EXPECT_EQ(pixel(105, 100), 0xFFFFFFu);
    EXPECT_EQ(pixel(114, 105), 0xFF0000u);
    EXPECT_EQ(pixel(114, 95), 0u);
    gDX9Device.endFrame();
}

TEST_F(FontDeviceTest, TheDefaultFontLoadsFromItsBundleAndHasDebugFontFollowsIt)
{
    // No bundle names the font: none.
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    EXPECT_FALSE(gDX9Device.hasDebugFont());
    gDX9Device.releaseSharedResources();

    fonts_ = std::make_unique<RomBundle>(defaultFontBundle());
    ASSERT_TRUE(*fonts_);
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    ASSERT_TRUE(gDX9Device.hasDebugFont());
    GrFont* font = gDX9Device.defaultFont();
    ASSERT_NE(font->fontData(), nullptr);
    EXPECT_NE(font->fontData()->textMaterial().getTexture(), nullptr);
    EXPECT_NE(font->fontData()->findGlyph("A"), font->fontData()->fallbackGlyph());
    float w = 0.0f, h = 0.0f;
    font->measureText("Hello", &w, &h);
    EXPECT_FLOAT_EQ(w, 40.0f);
    EXPECT_FLOAT_EQ(h, 16.0f);
    // Its glyphs draw: the glyph stands at 100..108 x 100..116, its block inset by a
    // pixel at the sides and three at the top.
    beginCleared();
    gDX9Device.pushTransformAt(Point3{100.0f, 100.0f, 0.0f});
    font->drawText("H");
    gDX9Device.popTransform();
    EXPECT_EQ(pixel(103, 108), 0xFFFFFFu);
    EXPECT_EQ(pixel(110, 108), 0u);
    EXPECT_EQ(pixel(103, 101), 0u);
    gDX9Device.endFrame();
    gDX9Device.releaseSharedResources();
    EXPECT_FALSE(gDX9Device.hasDebugFont());
    EXPECT_EQ(gDX9Device.defaultFont(), nullptr);

    // A resource under the name that is no font: none.
    BundleWriter other;
    other.addType("Texture", 13);
    BundleResource texture = solidTexture(0x7201, 4, {255, 255, 255, 255});
    texture.folder = "fonts";
    texture.name = "genericfont";
    texture.extension = "fdx";
    other.addResource(texture);
    fonts_ = std::make_unique<RomBundle>(other.build());
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    EXPECT_FALSE(gDX9Device.hasDebugFont());
}

} // namespace
