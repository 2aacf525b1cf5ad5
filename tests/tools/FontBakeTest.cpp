// fontbake: a TrueType font baked at a pixel height measures and draws on the GL device.
#include "ToolRun.h"

#include "Framework/Point3.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrFont.h"
#include "graphics/GrFontData.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TempTree.h"
#include "tests/support/TextureImageWriter.h"
#include "tools/book/BookXml.h"
#include "tools/font/FontBake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace dx9test;

// Bakes an installed font, packs the result as a font and texture bundle, and draws it through
// GrFont to compare the lit pixels with the measured size. The fixture opens the device and shared
// shaders; load turns a baked font into a live one, and pixels reads the back buffer before the
// frame ends. The tool test needs no device: it runs the fontbake executable and checks its
// status, messages and files. Both tests read the same font file from the system.
constexpr uint32_t kFontId = 0x901;
// An absolute system path: without this font installed, both tests fail at their first assertion
// on it.
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontBake : public DeviceTest {
protected:
    // Window, device, readback surface and pixel loops all use this one size, so pixel (x, y) is
    // at y * kW + x in the result.
    static constexpr int kW = 320;
    static constexpr int kH = 240;

    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        window.setClientSize(kW, kH);
        ASSERT_TRUE(gDX9Device.create(&window, kWindowedFlags, kW, kH, 32));
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
    }
    void TearDown() override
    {
        // The font goes before the resources it uses, and the resource manager is flushed before
        // the base teardown. The scene check covers a test that stopped between beginFrame and
        // endFrame.
        font_.reset();
        gDX9Device.setCurrentEffect(nullptr);
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gDX9Device.setView(nullptr);
        gDX9Device.releaseSharedResources();
        fonts_.reset();
        gResourceManager.flush();
        DeviceTest::TearDown();
    }

    // The fixture keeps the font and its bundle, so the reference is good until the next load or
    // TearDown. Checks here are EXPECT because ASSERT can't be used in a function that returns a
    // value.
    GrFont& load(const tools::BakedFont& baked, uint32_t textureId)
    {
        testsupport::BundleWriter bundle;
        bundle.addType("Texture", 13);
        bundle.addType("Font", 4102);
        // The texture is stored under the id that was given to bakeFont; with another id the font
        // would not find its glyph image.
        bundle.addResource(testsupport::textureEntry(
            textureId, "Texture",
            testsupport::textureDescription(21, uint16_t(baked.width), uint16_t(baked.height), 0, 1), baked.png));
        bundle.addResource(kFontId, "Font", baked.fdx);
        fonts_ = std::make_unique<testsupport::RomBundle>(bundle.build());
        EXPECT_TRUE(*fonts_);
        EXPECT_TRUE(gDX9Device.loadSharedResources());
        font_ = std::make_unique<GrFont>();
        font_->constructFromId(kFontId);
        EXPECT_NE(font_->fontData(), nullptr);
        return *font_;
    }

    // The back buffer as 0xRRGGBB, rows top-down.
    std::vector<uint32_t> pixels()
    {
        Device& d = *gDX9Device.d3dDevice();
        Ref<Surface> copy;
        // The back buffer is copied to a lockable target of the same size first, and the lock is
        // taken on the copy.
        EXPECT_EQ(d.createRenderTarget(kW, kH, Format::A8R8G8B8, MultisampleType::None, 0, true, copy), Result::Ok);
        EXPECT_EQ(d.stretchRect(gDX9Device.backBufferSurface()->surface.get(), nullptr, copy.get(), nullptr,
                                TextureFilter::Point),
                  Result::Ok);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(locked, nullptr, lockFlags::ReadOnly), Result::Ok);
        std::vector<uint32_t> out(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                uint32_t p = 0;
                // Rows are found by the surface's pitch, which may be larger than kW * 4.
                std::memcpy(&p, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
                // Dropping alpha makes the cleared 0xFF000000 read as 0, so the test can treat
                // every nonzero value as drawn text.
                out[size_t(y) * kW + size_t(x)] = p & 0xFFFFFF;
            }
        }
        copy->unlockRect();
        return out;
    }

    // Declared first and so destroyed last, after the bundles and the font.
    testsupport::ResourceTestScope scope_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
    std::unique_ptr<testsupport::RomBundle> fonts_;
    std::unique_ptr<GrFont> font_;
};

TEST_F(FontBake, AgInWhiteOnBlackLightsPixelsOnlyInsideItsMeasuredBox)
{
    tools::Bytes ttf;
    std::string error;
    ASSERT_TRUE(tools::readFile(kDejaVu, ttf, error)) << error;
    tools::BakedFont baked;
    const uint32_t textureId = tools::resourceIdOf("\\fonts\\dejavu.png.prd");
    ASSERT_TRUE(tools::bakeFont(ttf, 32.0f, textureId, baked, error)) << error;
    EXPECT_EQ(baked.lineHeight, 32.0f);
    EXPECT_GT(baked.kerningCount, 0);  // DejaVu Sans kerns pairs such as "AV"

    GrFont& f = load(baked, textureId);
    EXPECT_EQ(f.fontData()->lineHeight, 32.0f);
    float w = 0, h = 0;
    f.measureText("Ag", &w, &h);
    // The width is only bracketed, since it depends on the font's own advances; the height of a
    // single line is exactly the line height.
    EXPECT_GT(w, 30.0f);
    EXPECT_LT(w, 50.0f);
    EXPECT_EQ(h, 32.0f);
    float kerned = 0, plain = 0;
    f.measureText("AV", &kerned, &h);
    f.measureText("A", &plain, &h);
    float v = 0;
    f.measureText("V", &v, &h);
    // Kerning has to survive the trip through the bundle: the pair must measure narrower than its
    // two letters measured apart.
    EXPECT_LT(kerned, plain + v);

    f.textColor = 0xFFFFFFFF;
    // Both rectangles leave a wide margin round the text, so a glyph drawn outside its measured
    // box would show up and not be cut away.
    f.setBounds(-50, -50, 300, 200, 1.0f);
    f.setClipBounds(-60, -60, 320, 220, 0.0f);
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000, 1.0f, 0);
    // Puts the pen at (100, 100), the corner the measured box is laid out from below.
    gDX9Device.pushTransformAt(Point3{100.0f, 100.0f, 0.0f});
    f.drawText("Ag");
    gDX9Device.popTransform();
    const std::vector<uint32_t> p = pixels();
    gDX9Device.endFrame();

    // A line whose tallest glyph is the line height starts at the pen's y.
    const float left = 100.0f, right = 100.0f + w, top = 100.0f, bottom = 100.0f + h;
    int inside = 0, outside = 0, bright = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const uint32_t c = p[size_t(y) * kW + size_t(x)];
            if (c == 0)
                continue;
            // A pixel counts as inside if any part of it overlaps the box. With a width of 40.5
            // the right edge is 140.5, so column 140 is inside and column 141 is not; on the left,
            // column 99 is outside.
            const bool in = x + 1 > left && x < right && y + 1 > top && y < bottom;
            (in ? inside : outside) += 1;
            // White on black gives equal channels, so blue alone serves as brightness. Counting
            // strong pixels shows solid strokes, not just faint edges.
            bright += (c & 0xFF) > 0xC0 ? 1 : 0;
        }
    }
    // Without this minimum an empty picture would also pass the check that nothing lies outside.
    EXPECT_GT(inside, 100);
    EXPECT_GT(bright, 50);
    EXPECT_EQ(outside, 0);
}

TEST(FontBakeTool, WritesAFontAndItsTextureOrNothing)
{
    testsupport::TempTree tree;
    const tooltest::ToolRun run = tooltest::runTool(
        FONTBAKE_EXECUTABLE, {kDejaVu, "16", tree.path("dejavu.fdx"), tree.path("dejavu.png")});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(tree.exists("dejavu.fdx"));
    // A PNG file begins with one non-text byte, and the letters follow it at index 1.
    EXPECT_EQ(tree.read("dejavu.png").substr(1, 3), "PNG");

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* message;
    };
    tree.write("notafont.ttf", "this is no font at all");
    // Every case names a.fdx and a.png, unlike the good run's files, so the shared directory can't
    // hold them unless a failed run wrote them.
    const Case cases[] = {
        {"not a font", {tree.path("notafont.ttf"), "16", tree.path("a.fdx"), tree.path("a.png")},
         "notafont.ttf: not a TrueType font"},
        {"missing font", {tree.path("none.ttf"), "16", tree.path("a.fdx"), tree.path("a.png")}, "cannot be opened"},
        {"bad size", {kDejaVu, "big", tree.path("a.fdx"), tree.path("a.png")}, "is not a number"},
        {"size out of range", {kDejaVu, "1000", tree.path("a.fdx"), tree.path("a.png")}, "a pixel height outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tooltest::ToolRun bad = tooltest::runTool(FONTBAKE_EXECUTABLE, c.arguments);
        EXPECT_EQ(bad.status, 1);
        // Only a part of the message is matched, so the path or value printed around it may vary.
        EXPECT_NE(bad.errors.find(c.message), std::string::npos) << bad.errors;
        EXPECT_FALSE(tree.exists("a.fdx"));
        EXPECT_FALSE(tree.exists("a.png"));
    }
    EXPECT_EQ(tooltest::runTool(FONTBAKE_EXECUTABLE, {"--help"}).status, 0);
}

} // namespace
