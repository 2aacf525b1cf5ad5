// Texts and quads made by an interface file from a mounted bundle: the font with its
// attributes, justification, shadow and localized text; a quad's texture centred, its
// flags and size; a quad showing a clip through the platform's video manager; then drawn.
#include "Framework/FileManager.h"
#include "Framework/FullMotionVideo.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PC/video/Win32FullMotionVideoManager.h"
#include "Framework/PackageApp.h"
#include "Framework/ResourceType.h"
#include "graphics/GrScreenView.h"
#include "gui/GuiInterface.h"
#include "gui/GuiQuad.h"
#include "gui/GuiText.h"
#include "tests/gui/GuiWidgetTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/TempTree.h"
#include "tests/support/VideoClipWriter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

constexpr uint32_t kPanelId = 0x7D01;
constexpr uint32_t kTableId = 0x7D02;
constexpr uint32_t kMenuId = 0x7D03;

// Adds three things to the device fixture: a temporary directory as the file manager's search
// root, a video manager of its own behind the global pointer, and the localizer table's resource
// type. Tests fill textures(), mount it, and only then load an interface by name.
class GuiWidgetFileTest : public guitest::GuiWidgetTest {
protected:
    void SetUp() override
    {
        GuiWidgetTest::SetUp();
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        app.language = 1;
        // The video manager is a member of the fixture, so the old global is kept here and put
        // back in TearDown; otherwise the global would point at a destroyed object when the test
        // ends.
        previous_ = gVideoManager;
        gVideoManager = &videos;
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
    }
    void TearDown() override
    {
        gLocalizationManager.clear();
        // The clips go while the device still exists, since the base TearDown at the end releases
        // the device's shared resources.
        videos.destroyAll();
        gVideoManager = previous_;
        stopFileManager();
        GuiWidgetTest::TearDown();
    }

    // The object's tree drawn at (x, y) in back-buffer pixels.
    static void drawAt(GuiObject& object, float x, float y)
    {
        pushScreenView();
        // The transform is popped before the view, the reverse of the pushes, so each call starts
        // from the same state and (x, y) is never added to an earlier position.
        gDX9Device.pushTransformAt(Point3(x, y, 0.0f));
        object.drawTree(1.0f);
        gDX9Device.popTransform();
        popScreenView();
    }

    TempTree tree;
    PackageApp app;
    Win32FullMotionVideoManager videos;

private:
    FullMotionVideoManager* previous_ = nullptr;
};

TEST_F(GuiWidgetFileTest, AnInterfaceFileMakesTextsAndQuadsThatDraw)
{
    ClipSpec clip;
    clip.kind = ClipSpec::Kind::Avi;
    // Written as RRGGBB. The pixel check at the end expects the first of the two, red.
    clip.colours = {0xFF0000, 0x0000FF};
    ASSERT_TRUE(writeClip(tree.path("Intro.avi"), clip));
    addTexture(kPanelId, "panel", 64, 32, {0, 255, 0, 255});
    textures().addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
    textures().addType("Ifc", kIfcKindVersion);
    LocalizerTableWriter table;
    table.add("title", {"Start", "Start"});
    textures().addResource(namedEntry(kTableId, "LocalizerTable", "Gui\\Strings.loc", table.build()));

    InterfaceFileWriter w;
    w.root.attr("name", "Menu");
    IfcElement& title = w.root.add("text").attr("name", "Title");
    // The attributes end in separate font fields: s=2 gives userScale 2, m=right gives
    // lineAlignment 2, l=-3 gives leading -3 and w=300 gives wrapWidth 300.
    title.add("font", "Fonts\\genericfont.fdx")
        .attr("s", "2").attr("c", "1").attr("j", "center").attr("m", "right").attr("l", "-3").attr("w", "300")
        .attr("i", "0x2").attr("x", "9");
    title.add("justify", "MIDDLE");
    // The leading 3 counts the values that follow: a colour and two offsets. The file's colour is
    // RRGGBBAA and the font's is AARRGGBB, so 0xFF000080 is read back as 0x80FF0000.
    title.add("shadow", "3 0xFF000080 -2 3");
    title.add("maxwidth", "500");
    title.add("mflags", "0x20");
    title.add("locId", "title");
    IfcElement& panel = w.root.add("quad").attr("name", "Panel");
    panel.add("bitmap", "Gui\\panel.tif").attr("center", "true");
    panel.add("qflags", "0x200");
    // Comes after the bitmap row: centring uses the texture's 64 x 32, and this row then widens
    // the quad without centring it again.
    panel.add("dimension", "128 32 0");
    IfcElement& screen = w.root.add("quad").attr("name", "Screen");
    screen.add("qflags", "0x8");
    screen.add("video", "Video\\Intro.avi");
    textures().addResource(InterfaceFileWriter::entry(kMenuId, "Menus\\Menu.ifc", w.build()));
    mountTextures();
    // The table lies in the bundle mounted just above, so it can be pushed only after that.
    gLocalizationManager.pushTable(kTableId);

    // The interface is a local of the test body, so it is destroyed before TearDown shuts the GUI
    // manager down.
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Menu.ifc", -1));
    ASSERT_NE(ui, nullptr);

    auto* text = static_cast<GuiText*>(ui->findObject("Title"));
    ASSERT_NE(text, nullptr);
    // The static_cast checks nothing at run time, so the type is asserted before text members are
    // used.
    ASSERT_EQ(text->getType(), GuiObject::kText);
    GuiFont* const font = text->getFontObject();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(text->getText(), "Start");
    EXPECT_STREQ(text->getGuiTextIdentifier(), "title");
    EXPECT_EQ(font->scaleMode, 1);
    EXPECT_FLOAT_EQ(font->userScale, 2.0f);
    EXPECT_EQ(font->tracking, 1);
    EXPECT_EQ(font->shear, 2);
    EXPECT_EQ(font->leading, -3);
    EXPECT_FLOAT_EQ(font->wrapWidth, 300.0f);
    EXPECT_EQ(font->lineAlignment, 2);
    EXPECT_EQ(text->getJustifyX(), 1);
    EXPECT_EQ(text->getJustifyY(), 1);
    EXPECT_EQ(font->shadowColor, 0x80FF0000u);
    EXPECT_EQ(font->shadowX, -2);
    EXPECT_EQ(font->shadowY, 3);
    EXPECT_EQ(font->maximumWidth, 500);
    // The file's 0x20 together with a bit 0x40 that the mflags row did not name.
    EXPECT_EQ(font->drawingOptions, 0x60u);

    auto* panelQuad = static_cast<GuiQuad*>(ui->findObject("Panel"));
    ASSERT_NE(panelQuad, nullptr);
    float r[4];
    panelQuad->getRect(r);
    // Half the texture's size puts the corner at (-32, -16). The width of 128 then runs from there
    // to -32 + 128 = 96, and the height of 32 to 16.
    EXPECT_FLOAT_EQ(r[0], -32.0f);
    EXPECT_FLOAT_EQ(r[1], -16.0f);
    EXPECT_FLOAT_EQ(r[2], 96.0f);
    EXPECT_FLOAT_EQ(r[3], 16.0f);
    EXPECT_FLOAT_EQ(panelQuad->quad().corner(2).u, 2.0f) << "tiled across its new width";

    auto* screenQuad = static_cast<GuiQuad*>(ui->findObject("Screen"));
    ASSERT_NE(screenQuad, nullptr);
    ASSERT_NE(screenQuad->getVideo(), nullptr);
    EXPECT_TRUE(screenQuad->getVideo()->flags & FullMotionVideo::kLoop) << "quad flag 0x8 loops it";
    EXPECT_EQ(screenQuad->status(), GuiQuad::kPlaying);
    // No dimension row was written for this quad, yet it measures 32 x 24 once the clip is
    // attached.
    EXPECT_FLOAT_EQ(screenQuad->width(), 32.0f);
    EXPECT_FLOAT_EQ(screenQuad->height(), 24.0f);

    beginCleared();
    // "Start" at scale 2, centred and middle on (100, 60): 80 x 32 from (60, 44); the
    // glyph block of its 'S' covers 62..73 x 50..69, its red half-shadow 2 left, 3 down.
    text->setShadowColor(0xFFFF0000);
    // The file's tracking of 1 and shear of 2 would shift the glyphs off the pixels worked out
    // above, so both are set to zero first.
    text->setTextSpacing(0);
    text->setTextItalics(0);
    drawAt(*text, 100.0f, 60.0f);
    drawAt(*panelQuad, 100.0f, 150.0f);
    drawAt(*screenQuad, 250.0f, 150.0f);
    EXPECT_EQ(pixel(66, 60) & 0xFFFFFF, 0xFFFFFFu);
    // Outside the glyph block, whose columns start at 62, but inside the block moved by (-2, 3),
    // which covers 60..71 x 53..72. Only the shadow can colour it.
    EXPECT_EQ(pixel(60, 71) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixel(110, 150) & 0xFFFFFF, 0x00FF00u);
    // The panel covers x from 68 to 195. With 64 texels per repeat, x = 110 falls in the first
    // tile and x = 190 in the second.
    EXPECT_EQ(pixel(190, 150) & 0xFFFFFF, 0x00FF00u);
    // 16 right of and 12 below the drawing position, half of the quad's 32 x 24.
    const uint32_t video = pixel(266, 162);
    // Only a lower limit on the red channel, so a shade slightly changed on its way through the
    // video path still passes.
    EXPECT_GT(red(video), 200) << std::hex << video;
    gDX9Device.endFrame();
}

} // namespace

namespace {

// Rows on texts without a font, short counted values and attribute words that are not
// the loader's change nothing; rectangles take the text rows as texts do.
TEST_F(GuiWidgetFileTest, TextRowsSkipFontlessTextsAndShortValues)
{
    textures().addType("Ifc", kIfcKindVersion);
    InterfaceFileWriter w;
    IfcElement& boxed = w.root.add("text").attr("name", "Boxed");
    // The words of m are matched with their case: "Center" leaves lineAlignment at 3, whereas the
    // justify row of the test above took "MIDDLE" in capitals.
    boxed.add("font", "genericfont.fdx").attr("m", "Center").attr("o", "bottom");
    // Ten values, five for each box: left, top, width, height and edge opacity. The text box's
    // bottom is 2 + 40 = 42 and the clip box's right edge is -1 + 50 = 49.
    boxed.add("boxfade", "10 1 2 30 40 0.5 -1 -2 50 60 0");
    IfcElement& shortRows = w.root.add("text").attr("name", "Short");
    shortRows.add("font", "genericfont.fdx");
    // Two counted values where the row needs three, so neither the colour nor the offset is taken.
    shortRows.add("shadow", "2 0xFF0000FF 4");
    shortRows.add("boxfade", "5 1 2 3 4 5");
    IfcElement& bare = w.root.add("text").attr("name", "Bare");
    // No bundle holds this font, so the text has no font object. The rows below that write to a
    // font must pass over it, while the value row still sets the string.
    bare.add("font", "Missing.fdx").attr("s", "3");
    for (const char* row : {"shadow", "boxfade"})
        bare.add(row, "3 1 2 3");
    bare.add("maxwidth", "10");
    bare.add("mflags", "0x20");
    bare.add("justify", "center");
    bare.add("value", "plain");
    IfcElement& rect = w.root.add("rect").attr("name", "Rect");
    rect.add("font", "genericfont.fdx");
    rect.add("justify", "right");
    // No localizer table is pushed in this test, and the identifier's own words come back as the
    // text.
    rect.add("locId", "0 items");
    IfcElement& quad = w.root.add("quad").attr("name", "Q");
    quad.add("video", "");
    quad.add("justify", "center");
    textures().addResource(InterfaceFileWriter::entry(kMenuId, "Menus\\Rows.ifc", w.build()));
    mountTextures();
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Rows.ifc", -1));
    ASSERT_NE(ui, nullptr);

    GuiFont* const boxedFont = static_cast<GuiText*>(ui->findObject("Boxed"))->getFontObject();
    ASSERT_NE(boxedFont, nullptr);
    EXPECT_EQ(boxedFont->lineAlignment, 3) << "\"Center\" is not a word of the row";
    EXPECT_EQ(boxedFont->verticalAlignment, 2);
    EXPECT_FLOAT_EQ(boxedFont->textBox.left, 1.0f);
    EXPECT_FLOAT_EQ(boxedFont->textBox.bottom, 42.0f);
    EXPECT_FLOAT_EQ(boxedFont->textBox.edgeOpacity, 0.5f);
    EXPECT_FLOAT_EQ(boxedFont->clipBox.right, 49.0f);
    EXPECT_FLOAT_EQ(boxedFont->clipBox.edgeOpacity, 0.0f);

    GuiFont* const shortFont = static_cast<GuiText*>(ui->findObject("Short"))->getFontObject();
    ASSERT_NE(shortFont, nullptr);
    EXPECT_EQ(shortFont->shadowX, 0);
    EXPECT_EQ(shortFont->shadowColor, 0xFF000000u);
    EXPECT_FLOAT_EQ(shortFont->textBox.edgeOpacity, 1.0f);

    auto* const bareText = static_cast<GuiText*>(ui->findObject("Bare"));
    EXPECT_EQ(bareText->getFontObject(), nullptr);
    EXPECT_STREQ(bareText->getText(), "plain");

    auto* const rectText = static_cast<GuiText*>(ui->findObject("Rect"));
    ASSERT_EQ(rectText->getType(), GuiObject::kRect);
    EXPECT_EQ(rectText->getJustifyX(), 2);
    EXPECT_STREQ(rectText->getText(), "0 items");

    auto* const q = static_cast<GuiQuad*>(ui->findObject("Q"));
    EXPECT_EQ(q->getVideo(), nullptr);
    EXPECT_EQ(q->status(), GuiQuad::kNoVideo);
}

} // namespace
