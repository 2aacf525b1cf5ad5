// GUI text in the default font (advance 8, line 16): justification words, localized texts
// across language changes and a popped table, measures, bounds, hits and picks, wrapping,
// copies, list items, the settings without a font, and pixels drawn on the device.
#include "gui/GuiText.h"

#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceType.h"
#include "gui/GuiListBox.h"
#include "gui/GuiQuad.h"
#include "gui/ListItemRecord.h"
#include "tests/gui/GuiWidgetTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace testsupport;

namespace {

constexpr uint32_t kTableId = 0x7A01;

// A parent that answers as a list box.
class ItemList : public GuiObject {
public:
    ItemList() : GuiObject(kListBox, 0) {}
    // Codes other than kListBox still go to the base. The answer matters because a text applies
    // its ListItemRecord only under a parent that is a list box.
    bool isType(int code) const override { return code == kListBox || GuiObject::isType(code); }
};

// Expected sizes come from the font: "Hello" is 5 * 8 = 40 wide and 16 high at scale 1.
class GuiTextTest : public guitest::GuiWidgetTest {
protected:
    // A text "Hello" in the default font.
    std::unique_ptr<GuiText> hello()
    {
        auto text = std::make_unique<GuiText>("Hello", guitest::kFont);
        EXPECT_NE(text->getFontObject(), nullptr);
        return text;
    }
    static Bounds3 bounds(GuiText& text, bool children = false)
    {
        Bounds3 box;
        EXPECT_TRUE(text.getBounds(box, children));
        return box;
    }
    static void expectBox(const Bounds3& box, float x0, float y0, float x1, float y1)
    {
        EXPECT_FLOAT_EQ(box.min.x, x0);
        EXPECT_FLOAT_EQ(box.min.y, y0);
        EXPECT_FLOAT_EQ(box.max.x, x1);
        EXPECT_FLOAT_EQ(box.max.y, y1);
    }
};

TEST_F(GuiTextTest, JustifyWordsByTheirFirstLetterAndEveryWordRaisesTheChangeFlag)
{
    // A word counts as a single letter or in full, in either case: "lefty" and "Centre" change
    // nothing although their first letters would match. Presetting both axes to 7 shows which one
    // a word touched; 0, 1, 2 run from left or top to right or bottom.
    const struct {
        const char* word;
        int x, y;  // 7: unchanged
    } cases[] = {
        {"C", 1, 7},      {"center", 1, 7}, {"CENTER", 1, 7}, {"Centre", 7, 7}, {"x", 7, 7},
        {"", 7, 7},       {"t", 7, 0},      {"TOP", 7, 0},    {"m", 7, 1},      {"Middle", 7, 1},
        {"b", 7, 2},      {"bottom", 7, 2}, {"l", 0, 7},      {"R", 2, 7},      {"lefty", 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::unique_ptr<GuiText> text = hello();
        text->setJustifyX(7);
        text->setJustifyY(7);
        // Cleared here so that the flag seen below comes from setJustify(), which raises it for
        // ignored words too.
        text->clearFlags(GuiText::kTextChanged);
        text->setJustify(c.word);
        EXPECT_EQ(text->getJustifyX(), c.x);
        EXPECT_EQ(text->getJustifyY(), c.y);
        EXPECT_TRUE(text->getFlags() & GuiText::kTextChanged);
    }
    GuiText bare;
    bare.setJustify("center");
    // Justification is not kept without a font: it still reads 0, yet the flag is raised.
    EXPECT_EQ(bare.getJustifyX(), 0);
    EXPECT_TRUE(bare.getFlags() & GuiText::kTextChanged);
}

TEST_F(GuiTextTest, LocalizedTextsFollowTheLanguageAndOutliveTheirTable)
{
    gResourceTypeRegistry.provideType(gRTLocalizerTable);
    textures().addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
    LocalizerTableWriter table;
    table.add("menu_a", {"Play", "Play", "Play", "Jouer"});
    textures().addResource(namedEntry(kTableId, "LocalizerTable", "Gui\\Menu.loc", table.build()));
    mountTextures();
    gLocalizationManager.pushTable(kTableId);

    std::unique_ptr<GuiText> text = hello();
    EXPECT_TRUE(text->isLocalizeIdentifier("menu_a"));
    EXPECT_FALSE(text->isLocalizeIdentifier("menu_x"));
    text->localizeString("menu_a");
    EXPECT_STREQ(text->getText(), "Play");
    ASSERT_NE(text->getGuiTextIdentifier(), nullptr);
    EXPECT_STREQ(text->getGuiTextIdentifier(), "menu_a");

    // A leading digit is shown as it stands and keeps the identifier.
    text->localizeString("3rd");
    EXPECT_STREQ(text->getText(), "3rd");
    EXPECT_STREQ(text->getGuiTextIdentifier(), "menu_a");
    // The identifier menu_a is still stored behind the shown "3rd", so the next display change
    // replaces that text with the one for language 3.
    manager.language = 3;
    text->onDisplayChange(0);
    EXPECT_STREQ(text->getText(), "Jouer");

    // Not found: shown marked, forgotten, not retried.
    text->localizeString("menu_x");
    EXPECT_STREQ(text->getText(), "0x menu_x x0");
    EXPECT_EQ(text->getGuiTextIdentifier(), nullptr);
    // With the identifier forgotten there is nothing to look up, so the marked text survives the
    // language change.
    manager.language = 1;
    text->onDisplayChange(0);
    EXPECT_STREQ(text->getText(), "0x menu_x x0");

    // The table goes (freed once flushed); the text kept its own identifier.
    text->localizeString("menu_a");
    EXPECT_STREQ(text->getText(), "Play");
    gLocalizationManager.popTable(kTableId);
    // Once the table is popped and flushed, the lookup below has to work from the text's own copy
    // of menu_a. It finds nothing, so the text is marked and the identifier forgotten, as for
    // menu_x.
    gResourceManager.flush();
    text->onDisplayChange(0);
    EXPECT_STREQ(text->getText(), "0x menu_a x0");
    EXPECT_EQ(text->getGuiTextIdentifier(), nullptr);
    // The manager is global, so it is emptied here for the tests that follow.
    gLocalizationManager.clear();
}

TEST_F(GuiTextTest, MeasuresAndBoundsFollowScaleJustificationAndShadow)
{
    std::unique_ptr<GuiText> text = hello();
    EXPECT_FLOAT_EQ(text->textWidth(), 40.0f);
    EXPECT_FLOAT_EQ(text->textHeight(), 16.0f);
    EXPECT_FLOAT_EQ(text->setTextScale(2.0f), 1.0f);
    float w = 0, h = 0;
    text->measure(w, h);
    EXPECT_FLOAT_EQ(w, 80.0f);
    EXPECT_FLOAT_EQ(h, 32.0f);
    text->setTextScale(1.0f);

    // Value 1 shifts the box back by half its size and 2 by the whole size: the width 40 gives -20
    // or -40, the height 16 gives -8 or -16.
    const struct {
        int x, y;
        float x0, y0, x1, y1;
    } justified[] = {
        {0, 0, 0, 0, 40, 16},
        {1, 1, -20, -8, 20, 8},
        {2, 2, -40, -16, 0, 0},
        {7, 7, 0, 0, 40, 16},   // above 2: laid out as 0
        {2, 0, -40, 0, 0, 16},
    };
    for (const auto& c : justified) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        text->setJustifyX(c.x);
        text->setJustifyY(c.y);
        expectBox(bounds(*text), c.x0, c.y0, c.x1, c.y1);
    }
    // The last case left x at 2, which would shift the box measured with the shadow.
    text->setJustifyX(0);
    text->setJustifyY(0);
    // The shadow covers -2 to 38 by 3 to 19. Joined with the text's 0 to 40 by 0 to 16, it moves
    // just the left and bottom edges.
    text->getFontObject()->setShadow(-2, 3, 0xFF000000);
    expectBox(bounds(*text), -2, 0, 40, 19);
}

TEST_F(GuiTextTest, ChildrenJoinTheBoxAndATextWithoutFontHasNone)
{
    GuiText bare;
    Bounds3 box;
    EXPECT_FALSE(bare.getBounds(box, true));
    EXPECT_EQ(box.min.x, kEmptyBoundsMin);
    EXPECT_EQ(box.max.x, kEmptyBoundsMax);
    EXPECT_EQ(bare.hitTest(Point3(0, 0, 0)), 0);

    auto* quad = new GuiQuad();
    quad->setPositionXYZ(10.0f, 20.0f, 0.0f);
    bare.insertChild(quad, nullptr, false);
    // The child counts only when asked for. With the flag set the quad alone supplies the box, 100
    // by 75 from (10, 20), and the call succeeds without a font.
    EXPECT_FALSE(bare.getBounds(box, false));
    expectBox(bounds(bare, true), 10, 20, 110, 95);

    std::unique_ptr<GuiText> text = hello();
    auto* far = new GuiQuad();
    far->setPositionXYZ(100.0f, -10.0f, 0.0f);
    text->insertChild(far, nullptr, false);
    expectBox(bounds(*text, true), 0, -10, 200, 65);
    expectBox(bounds(*text, false), 0, 0, 40, 16);
}

TEST_F(GuiTextTest, HitsIncludeTheEdgesAndPicksMeetThePlane)
{
    std::unique_ptr<GuiText> text = hello();
    // The far corner (40, 16) still hits, while 40.01 does not. Depth is ignored, as z 5 shows.
    EXPECT_EQ(text->hitTest(Point3(40.0f, 16.0f, 0.0f)), 1);
    EXPECT_EQ(text->hitTest(Point3(0.0f, 0.0f, 5.0f)), 1);
    EXPECT_EQ(text->hitTest(Point3(40.01f, 8.0f, 0.0f)), 0);

    float distance = 0.0f;
    // The text lies in the plane z = 0, so a ray from z -1 along +z meets it at distance 1. A ray
    // along x runs parallel to the plane and has no meeting point, so it counts as a miss.
    EXPECT_EQ(text->pick(Ray{Point3(5, 5, -1), Point3(0, 0, 1)}, distance), 1);
    EXPECT_FLOAT_EQ(distance, 1.0f);
    EXPECT_EQ(text->pick(Ray{Point3(5, 5, -1), Point3(1, 0, 0)}, distance), 0);
    EXPECT_EQ(text->pick(Ray{Point3(50, 5, -1), Point3(0, 0, 1)}, distance), 0);
    GuiText bare;
    EXPECT_EQ(bare.pick(Ray{Point3(5, 5, -1), Point3(0, 0, 1)}, distance), 0);
}

TEST_F(GuiTextTest, PrewrappedLinesEachEndInALineFeed)
{
    GuiText text("Hello World", guitest::kFont);
    text.setTextWrap(200.0f);
    text.prewrapText(50.0f);
    // "World" does not fit beside "Hello", since 11 * 8 = 88 is more than 50. The last line gets a
    // line feed too, but that adds no third line to the height: 2 * 16 = 32.
    EXPECT_STREQ(text.getText(), "Hello\nWorld\n");
    EXPECT_FLOAT_EQ(text.getTextWrap(), 200.0f) << "the wrap width is restored";
    EXPECT_FLOAT_EQ(text.textWidth(), 40.0f);
    EXPECT_FLOAT_EQ(text.textHeight(), 32.0f);
    GuiText bare;
    bare.setText("Hello World");
    // Without a font no widths can be measured, so the text stays as it is.
    bare.prewrapText(50.0f);
    EXPECT_STREQ(bare.getText(), "Hello World");
}

TEST_F(GuiTextTest, AFormattedTextEndsAtAWholeCharacterAndShortTextsReuseTheBlock)
{
    GuiText text;
    const std::string accent = "\xC3\xA9";
    // At most 1023 bytes are kept, and the accent takes 2. After 1021 letters it ends exactly at
    // 1023 and stays; after 1022 it would be split, so it is dropped whole and 1022 remain. With
    // 1100 letters the cut falls between plain letters.
    const struct {
        size_t as;
        size_t kept;
    } cases[] = {{1021, 1023}, {1022, 1022}, {1100, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.as);
        const std::string source = std::string(c.as, 'a') + accent + "z";
        text.setTextf("%s", source.c_str());
        EXPECT_EQ(std::string(text.getText()), source.substr(0, c.kept));
    }
    text.setTextf("FPS %02.2f", 59.94);
    EXPECT_STREQ(text.getText(), "FPS 59.94");

    // Placed after the formatting checks, since GTEST_SKIP() leaves the test at once.
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting needs the sanitizer build";
    // The block has already held this longer text when the counter starts, so the two shorter ones
    // must fit in it, and formatting must not allocate either.
    text.setText("a longer text to start from");
    const AllocationCounter counter;
    text.setText("shorter");
    text.setTextf("FPS %02.2f", 30.0);
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(GuiTextTest, SettingsAnswerThePreviousValueAndNothingWithoutAFont)
{
    std::unique_ptr<GuiText> text = hello();
    // The setters answer the value before the call, which also pins the defaults: white text,
    // opaque black shadow, 0xFFFF for the teletype.
    EXPECT_EQ(text->setTextColor(0xFF102030), 0xFFFFFFFFu);
    EXPECT_EQ(text->getTextColor(), 0xFF102030u);
    EXPECT_EQ(text->setShadowColor(0x80FFFFFF), 0xFF000000u);
    EXPECT_EQ(text->setAlphaKill(9), 0);
    EXPECT_EQ(text->getAlphaKill(), 9);
    EXPECT_EQ(text->setTextItalics(3), 0);
    EXPECT_EQ(text->setTextItalics(-2), 3);
    EXPECT_EQ(text->getTextItalics(), -2);
    EXPECT_FLOAT_EQ(text->setTextWrap(120.0f), 0.0f);
    EXPECT_EQ(text->setLineSpacing(-3), 0);
    EXPECT_EQ(text->getLineSpacing(), -3);
    EXPECT_EQ(text->setTextSpacing(2), 0);
    EXPECT_EQ(text->getTextSpacing(), 2);
    EXPECT_EQ(text->getTeletypePosition(), 0xFFFF);
    EXPECT_EQ(text->setTeletypePosition(3), 0xFFFF);
    EXPECT_EQ(text->getFontObject()->maximumCharacters, 3);
    text->setTeletypePosition(0xFFFF);
    EXPECT_EQ(text->getFontObject()->maximumCharacters, -1) << "0xFFFF: no limit";
    EXPECT_STRNE(text->getFont(), "");

    // The colour slots: 0 the colour, 1 the shadow, others nothing.
    text->setColor(0xFF00FF00, 0);
    text->setColor(0xFF0000FF, 1);
    text->setColor(0xFFFF0000, 2);
    EXPECT_EQ(text->getTextColor(), 0xFF00FF00u);
    EXPECT_EQ(text->getShadowColor(), 0xFF0000FFu);

    // Eight bytes hold 7 characters and the terminator.
    char name[8] = "x";
    EXPECT_TRUE(text->getResourceName(name, sizeof name, 0));
    EXPECT_EQ(std::string(name), std::string(text->getFont()).substr(0, 7)) << "cut to the buffer";

    GuiText bare;
    // Without a font these setters answer 0 and keep nothing, while the getters answer fixed
    // values: white and opaque black for the colours, but 0 for the scale and for the teletype
    // position, not 0xFFFF.
    EXPECT_EQ(bare.setTextColor(0xFF102030), 0u);
    EXPECT_EQ(bare.getTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(bare.getShadowColor(), 0xFF000000u);
    EXPECT_EQ(bare.setTextItalics(4), 0);
    EXPECT_EQ(bare.getTextItalics(), 0);
    EXPECT_EQ(bare.getTeletypePosition(), 0);
    EXPECT_FLOAT_EQ(bare.getTextScale(), 0.0f);
    EXPECT_FLOAT_EQ(bare.textWidth(), 0.0f);
    EXPECT_STREQ(bare.getFont(), "");
    // The buffer still holds the start of the font name from above, so the empty string shows that
    // a failed call clears it.
    EXPECT_FALSE(bare.getResourceName(name, sizeof name, 0));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(bare.setText(nullptr));
    // Null words and names change nothing.
    text->setText("Hello");
    text->localizeString(nullptr);
    text->setJustify(nullptr);
    text->setFont(nullptr);
    EXPECT_STREQ(text->getText(), "Hello");
    EXPECT_NE(text->getFontObject(), nullptr);
    EXPECT_FALSE(text->isLocalizeIdentifier(nullptr));
    EXPECT_TRUE(bare.isType(GuiObject::kText) && bare.isType(GuiObject::kObject));
    EXPECT_FALSE(bare.isType(GuiObject::kQuad));
    // The calls on bare above left its flags alone, the refused null text included.
    EXPECT_EQ(bare.getFlags(), 0u);

    // A name that is no font keeps the font there is.
    GuiFont* const font = text->getFontObject();
    text->setFont("Missing.fdx");
    EXPECT_EQ(text->getFontObject(), font);
}

TEST_F(GuiTextTest, ACopyTakesTheLayoutAndRevealsEverything)
{
    std::unique_ptr<GuiText> text = hello();
    text->setName("Label");
    text->getFontObject()->setShadow(2, 3, 0xFF0000FF);
    text->setTextScale(2.0f);
    // The reveal limit is not taken over by the copy, which starts at 0xFFFF and shows the whole
    // text.
    text->setTeletypePosition(3);
    text->setJustifyX(1);
    text->getFontObject()->setBounds(1, 2, 30, 40, 0.5f);
    text->setTextColor(0xFF123456);
    std::unique_ptr<GuiText> copy(static_cast<GuiText*>(text->clone(nullptr)));
    ASSERT_NE(copy->getFontObject(), nullptr);
    // Shadow, text box and reveal limit live in the font object, so sharing it would let a change
    // to one text reach the other.
    EXPECT_NE(copy->getFontObject(), text->getFontObject());
    EXPECT_STREQ(copy->getText(), "Hello");
    EXPECT_STREQ(copy->getName(), "Label");
    EXPECT_STREQ(copy->getFont(), text->getFont());
    EXPECT_EQ(copy->getTeletypePosition(), 0xFFFF);
    EXPECT_FLOAT_EQ(copy->getTextScale(), 2.0f);
    EXPECT_EQ(copy->getTextColor(), 0xFF123456u);
    EXPECT_EQ(copy->getShadowColor(), 0xFF0000FFu);
    // setBounds() takes a corner and a size, so the right edge is 1 + 30 = 31.
    EXPECT_FLOAT_EQ(copy->getFontObject()->textBox.right, 31.0f);
    EXPECT_FLOAT_EQ(copy->getFontObject()->textBox.edgeOpacity, 0.5f);
    const Bounds3 a = bounds(*text), b = bounds(*copy);
    expectBox(b, a.min.x, a.min.y, a.max.x, a.max.y);
}

TEST_F(GuiTextTest, ListItemsMeasureByTheirRecord)
{
    ItemList list;
    auto* item = new GuiText("Hello", guitest::kFont);
    list.insertChild(item, nullptr, false);
    ListItemRecord record;
    record.drawScale = 0.5f;
    record.offsetX = 10.0f;
    record.offsetY = 5.0f;
    item->listItem = &record;
    // The width is 40 * 0.5 = 20 from offset 10, the height 16 * 0.5 = 8 from offset 5.
    expectBox(bounds(*item), 10, 5, 30, 13);
    std::unique_ptr<GuiText> copy(static_cast<GuiText*>(item->clone(nullptr)));
    EXPECT_EQ(copy->listItem, nullptr);

    // Outside a list the record is not the text's.
    GuiObject plain;
    item->setParent(&plain);
    expectBox(bounds(*item), 0, 0, 40, 16);
    // The record is declared after the list and so destroyed before it; the item must let go of
    // the record before the scope ends.
    item->listItem = nullptr;
}

TEST_F(GuiTextTest, AListGrowingItsItemsThroughTheirTransformsDividesTheirScaleOut)
{
    GuiListBoxControl list;
    auto* item = new GuiText("Hello", guitest::kFont);
    list.insertChild(item, nullptr, false);
    ListItemRecord record;
    record.scale = 2.0f;
    item->listItem = &record;
    item->setRow(0, Point3(4, 0, 0));
    item->setRow(1, Point3(0, 4, 0));
    EXPECT_FLOAT_EQ(item->getScale(), 4.0f) << "the list grows its items by their records";
    // With this attribute the transform is taken to include the record's growth, so the item's own
    // scale is 4 / 2 = 2.
    list.setAttributes(GuiListBoxControl::kGrowThroughTransform);
    EXPECT_FLOAT_EQ(item->getScale(), 2.0f);
    std::unique_ptr<GuiText> copy(static_cast<GuiText*>(item->clone(nullptr)));
    // The copy gets the divided rows, since undivided ones would make the list's growth part of
    // its own size.
    EXPECT_FLOAT_EQ(copy->getRow(0).x, 2.0f);
    EXPECT_FLOAT_EQ(copy->getRow(1).y, 2.0f);
    EXPECT_FLOAT_EQ(copy->getScale(), 2.0f);
    // A zero scale is skipped, as dividing by it would put infinity into the rows.
    record.scale = 0.0f;
    EXPECT_FLOAT_EQ(item->getScale(), 4.0f) << "a scale of 0 divides nothing";
    std::unique_ptr<GuiText> plain(static_cast<GuiText*>(item->clone(nullptr)));
    EXPECT_FLOAT_EQ(plain->getRow(0).x, 4.0f);
    item->listItem = nullptr;
}

TEST_F(GuiTextTest, ACopyWhoseFontIsGoneHasNone)
{
    std::unique_ptr<GuiText> text = hello();
    text->setTextScale(3.0f);
    // With the font unmounted the clone cannot get one. It keeps the text, but its scale reads 0,
    // as for any text without a font.
    unmountFont();
    std::unique_ptr<GuiText> copy(static_cast<GuiText*>(text->clone(nullptr)));
    EXPECT_EQ(copy->getFontObject(), nullptr);
    EXPECT_STREQ(copy->getText(), "Hello");
    EXPECT_FLOAT_EQ(copy->getTextScale(), 0.0f);
}

// ---- Pixels ---------------------------------------------------------------------------

class GuiTextDrawTest : public GuiTextTest {
protected:
    // The text drawn at (100, 100) with the fade.
    void drawAt(GuiText& text, float fade)
    {
        // The frame stays open after the call so that pixels can be read; the test then ends it
        // with endFrame().
        beginCleared();
        gDX9Device.pushTransformAt(Point3(100.0f, 100.0f, 0.0f));
        // Transforms pushed by the draw must be popped again, or whatever is drawn next would be
        // displaced.
        const size_t depth = gDX9Device.transformDepth();
        text.draw(fade);
        EXPECT_EQ(gDX9Device.transformDepth(), depth);
        gDX9Device.popTransform();
    }
};

TEST_F(GuiTextDrawTest, AGlyphLightsFadesAndKeepsItsColours)
{
    GuiText text("H", guitest::kFont);
    drawAt(text, 1.0f);
    // The glyph's block covers 101..106 x 103..112.
    EXPECT_EQ(red(pixel(103, 108)), 255);
    EXPECT_EQ(green(pixel(103, 108)), 255);
    EXPECT_EQ(pixel(110, 108) & 0xFFFFFF, 0u);
    gDX9Device.endFrame();

    text.setShadowColor(0x80000000);
    drawAt(text, 0.5f);
    // Half of 255 is 127.5, hence the tolerance of 1. The colours are read back because the fade
    // must affect the drawing and not the stored values.
    EXPECT_NEAR(red(pixel(103, 108)), 127, 1);
    EXPECT_EQ(text.getTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(text.getShadowColor(), 0x80000000u);
    gDX9Device.endFrame();

    // A fade past the byte's range draws opaque, not wrapped round.
    drawAt(text, 3.0f);
    // 3 * 255 = 765 would become 253 in a byte, so only an exact 255 shows that the fade was
    // limited.
    EXPECT_EQ(red(pixel(103, 108)), 255);
    gDX9Device.endFrame();
}

TEST_F(GuiTextDrawTest, ARedTextOverItsBlueShadow)
{
    GuiText text("H", guitest::kFont);
    text.setTextColor(0xFFFF0000);
    text.getFontObject()->setShadow(2, 2, 0xFF0000FF);
    drawAt(text, 1.0f);
    // This pixel lies in both blocks, so red shows that the text is drawn over its shadow.
    EXPECT_EQ(pixel(103, 108) & 0xFFFFFF, 0xFF0000u);
    // Shifted by 2, the shadow's block is 103..108 x 105..114; this is its last corner, outside
    // the glyph's own block.
    EXPECT_EQ(pixel(108, 114) & 0xFFFFFF, 0x0000FFu);
    gDX9Device.endFrame();
}

TEST_F(GuiTextDrawTest, TheTeletypeRevealsOneGlyph)
{
    GuiText text("HH", guitest::kFont);
    text.setTeletypePosition(1);
    drawAt(text, 1.0f);
    EXPECT_EQ(red(pixel(103, 108)), 255);
    // The second glyph starts at 108, so 111 would be lit if it were drawn.
    EXPECT_EQ(pixel(111, 108) & 0xFFFFFF, 0u);
    gDX9Device.endFrame();
    text.setTeletypePosition(0xFFFF);
    drawAt(text, 1.0f);
    EXPECT_EQ(red(pixel(111, 108)), 255);
    gDX9Device.endFrame();
}

TEST_F(GuiTextDrawTest, AnItemDrawsAtItsRecordsScaleAndOffset)
{
    ItemList list;
    auto* item = new GuiText("H", guitest::kFont);
    list.insertChild(item, nullptr, false);
    ListItemRecord record;
    record.drawScale = 2.0f;
    record.offsetX = 20.0f;
    item->listItem = &record;
    drawAt(*item, 1.0f);
    // Doubled from (120, 100): the block covers 122..133 x 106..125.
    EXPECT_EQ(red(pixel(125, 115)), 255);
    // A glyph drawn without the record's offset would light this pixel.
    EXPECT_EQ(pixel(103, 108) & 0xFFFFFF, 0u);
    gDX9Device.endFrame();
    item->listItem = nullptr;
}

} // namespace

namespace {

TEST_F(GuiTextDrawTest, TheManagerMakesFrameworkLinesInAFontThatLoads)
{
    // A font that does not load gives null, not a line without a font, so callers have to check.
    EXPECT_EQ(manager.createText("FPS", "Missing.fdx"), nullptr);
    std::unique_ptr<GuiFrameworkText> line = manager.createText("FPS", guitest::kFont);
    ASSERT_NE(line, nullptr);
    EXPECT_FLOAT_EQ(line->initialTextHeight(), 16.0f);
    // Set before the text changes, the justification still holds for the longer text, whose start
    // follows from its new width.
    line->setJustify("right");
    line->setTextColor(0xFF00FF00);
    line->setTextf("FPS %02.2f", 60.0);
    beginCleared();
    gDX9Device.pushTransformAt(Point3(100.0f, 100.0f, 0.0f));
    line->draw(1.0f);
    gDX9Device.popTransform();
    // Right-justified: "FPS 60.00" (9 glyphs) ends at x 100; its 'F' starts at 28.
    EXPECT_EQ(pixel(31, 108) & 0xFFFFFF, 0x00FF00u);
    // The last digit starts at 92, so 95 is inside it, while 103 lies past the right edge at 100.
    EXPECT_EQ(pixel(95, 108) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixel(103, 108) & 0xFFFFFF, 0u);
    gDX9Device.endFrame();
}

} // namespace
