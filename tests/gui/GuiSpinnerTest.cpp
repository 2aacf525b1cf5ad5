// Spinners in the default font (advance 8, line 16): moving through items with and
// without wrapping, the range after every change of items, numeric mode, localized items
// outliving their table, indicator placement beside and above the text, hits, bounds,
// and the end-of-list colour drawn on the device.
#include "gui/GuiSpinner.h"

#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceType.h"
#include "graphics/GrScreenView.h"
#include "tests/gui/GuiWidgetTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace testsupport;

namespace {

constexpr uint32_t kArrowId = 0x7C01, kTableId = 0x7C02;

// Adds an 8 by 12 arrow texture for the indicators; a test that uses it calls mountTextures()
// first, after adding any resources of its own.
class GuiSpinnerTest : public guitest::GuiWidgetTest {
protected:
    void SetUp() override
    {
        GuiWidgetTest::SetUp();
        addTexture(kArrowId, "arrow", 8, 12, {255, 255, 255, 255});
    }
    void TearDown() override
    {
        // The localization manager is global, so a table left pushed would still be there for the
        // next test.
        gLocalizationManager.clear();
        GuiWidgetTest::TearDown();
    }
    // A spinner in the default font with the items.
    static std::unique_ptr<GuiSpinner> spinner(std::initializer_list<const char*> items, uint32_t flags = 0)
    {
        auto s = std::make_unique<GuiSpinner>();
        s->setFont(guitest::kFont);
        // ASSERT_NE would not compile here, since it returns without a value from a function that
        // must return one.
        EXPECT_NE(s->getFontObject(), nullptr);
        for (const char* item : items)
            s->addString(item);
        // Flags follow the items: a numeric spinner does not widen its range when an item is
        // added.
        s->setAttributes(flags);
        return s;
    }
    // Takes two opposite corners in either order, so a mirrored indicator compares like a plain
    // one; its orientation needs a separate check.
    static void expectRect(const Point3& a, const Point3& b, float x0, float y0, float x1, float y1)
    {
        EXPECT_FLOAT_EQ(std::min(a.x, b.x), x0);
        EXPECT_FLOAT_EQ(std::max(a.x, b.x), x1);
        EXPECT_FLOAT_EQ(std::min(a.y, b.y), y0);
        EXPECT_FLOAT_EQ(std::max(a.y, b.y), y1);
    }
};

TEST_F(GuiSpinnerTest, MovingWrapsByTheRangeOrStopsAtTheEnds)
{
    // Wrapping shifts by the item count once and then clamps; it is not a modulo. From 0 by 7: 7 -
    // 3 = 4, clamped to 2, shows C where a modulo would give B. From 0 by -5: -5 + 3 = -2, clamped
    // to 0, shows A. With the int limits the plain sum can leave the range of int: 1 plus the
    // largest int must still end at C.
    struct Case {
        int from;
        int delta;
        bool wrap;
        const char* shown;
    } const cases[] = {
        {2, 1, true, "A"},   {0, -1, true, "C"},   {0, 5, true, "C"},   {0, -2, true, "B"},
        {0, 7, true, "C"},   {2, 1, false, "C"},   {0, -1, false, "A"}, {1, 100, false, "C"},
        {0, -5, true, "A"},  {1, std::numeric_limits<int>::max(), true, "C"},
        {1, std::numeric_limits<int>::min(), true, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.delta) + (c.wrap ? " wrapping" : ""));
        auto s = spinner({"A", "B", "C"}, c.wrap ? GuiSpinner::kWrap : 0);
        s->setSelection(c.from);
        s->adjustValue(c.delta);
        EXPECT_STREQ(s->getText(), c.shown);
    }
    auto s = spinner({"A", "B", "C"}, GuiSpinner::kWrap);
    s->setSelection(2);
    s->increment();
    EXPECT_EQ(s->getSelection(), 0);
    s->decrement();
    EXPECT_EQ(s->getSelection(), 2);
    EXPECT_STREQ(s->getText(), "C");
}

TEST_F(GuiSpinnerTest, EveryChangeOfItemsRefreshesTheRangeAndTheText)
{
    auto s = spinner({"A", "B", "C"});
    EXPECT_EQ(s->getCount(), 3);
    s->setSelection(2);
    s->removeString("C");
    EXPECT_EQ(s->getSelection(), 1) << "lowered to the new maximum";
    EXPECT_STREQ(s->getText(), "B");
    s->removeString("nothing");
    EXPECT_EQ(s->getCount(), 2);
    s->removeIndex(5);
    EXPECT_EQ(s->getCount(), 2);
    // Index -1 removes all items, whereas 5 was ignored as out of range. The maximum is the count
    // minus 1, so it falls to -1 and takes the selection with it.
    s->removeIndex(-1);
    EXPECT_EQ(s->getSelection(), -1);
    EXPECT_EQ(s->getCount(), 0);
    EXPECT_STREQ(s->getText(), "B") << "no items: the text is kept";
    EXPECT_EQ(s->getString(0), nullptr);
    s->setSelection(0);
    EXPECT_EQ(s->getSelection(), -1) << "raised to 0, then lowered to -1";

    // Selecting through a value: saturated, NaN ignored.
    auto t = spinner({"A", "B", "C"});
    // The fraction is cut off, not rounded: 1.7 selects 1. Converting NaN or 1e30 to int is
    // undefined in C++, so the value has to be checked before the conversion.
    t->setValueFrom(nullptr, 1.7f);
    EXPECT_EQ(t->getSelection(), 1);
    t->setValueFrom(nullptr, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(t->getSelection(), 1);
    t->setValueFrom(nullptr, 1e30f);
    EXPECT_EQ(t->getSelection(), 2);
    t->setValueFrom(nullptr, -1e30f);
    EXPECT_EQ(t->getSelection(), 0);
}

TEST_F(GuiSpinnerTest, NumericModeShowsTheNumberWithinTheRangeItHad)
{
    auto s = spinner({"0", "1", "2", "3", "4"});
    s->setSelection(3);
    s->setAttributes(GuiSpinner::kNumeric);
    EXPECT_STREQ(s->getText(), "3");
    EXPECT_EQ(s->getMinimum(), 0);
    EXPECT_EQ(s->getMaximum(), 4);
    for (int i = 0; i < 5; ++i) {
        s->setSelection(i);
        EXPECT_STREQ(s->getText(), std::to_string(i).c_str());
    }
    s->increment();
    EXPECT_STREQ(s->getText(), "4");
    // Six items now exist, but the maximum moves to 5 only when the flag is cleared and the range
    // is taken from the items again.
    s->addString("5");
    EXPECT_EQ(s->getMaximum(), 4) << "numeric: the range stays";
    s->clearAttributes(GuiSpinner::kNumeric);
    EXPECT_EQ(s->getMaximum(), 5);
    EXPECT_STREQ(s->getText(), "4");
}

TEST_F(GuiSpinnerTest, LocalizedItemsFollowTheLanguageAndOutliveTheirTable)
{
    gResourceTypeRegistry.provideType(gRTLocalizerTable);
    textures().addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
    LocalizerTableWriter table;
    // The texts are indexed by language and only index 3 differs, so Jouer shows that the language
    // change was followed.
    table.add("menu_a", {"Play", "Play", "Play", "Jouer"});
    textures().addResource(namedEntry(kTableId, "LocalizerTable", "Gui\\Menu.loc", table.build()));
    mountTextures();
    gLocalizationManager.pushTable(kTableId);

    auto s = spinner({});
    s->addIdentifier("menu_x");
    // An unknown identifier is shown with an x in front and is not stored, so getIdentifier()
    // answers an empty string, not null.
    EXPECT_STREQ(s->getString(0), "xmenu_x");
    EXPECT_STREQ(s->getIdentifier(0), "");
    s->addIdentifier("menu_a");
    EXPECT_STREQ(s->getString(1), "Play");
    EXPECT_STREQ(s->getIdentifier(1), "menu_a");
    s->setSelection(1);
    manager.language = 3;
    // The stored identifiers are looked up again in the new language, and the selected item's text
    // follows.
    s->onDisplayChange(0);
    EXPECT_STREQ(s->getText(), "Jouer");

    // The table goes: the item's identifier is its own (ASan).
    gLocalizationManager.popTable(kTableId);
    gResourceManager.flush();
    EXPECT_STREQ(s->getIdentifier(1), "menu_a");
    std::unique_ptr<GuiSpinner> copy(static_cast<GuiSpinner*>(s->clone(nullptr)));
    EXPECT_EQ(copy->getCount(), 2);
    EXPECT_EQ(copy->getSelection(), 1);
    s->onDisplayChange(0);
    EXPECT_STREQ(s->getString(1), "xmenu_a") << "no table knows it now";
}

TEST_F(GuiSpinnerTest, IndicatorsSitBesideTheTextAndAnswerHits)
{
    mountTextures();
    auto s = spinner({"abc"});
    s->setAddedSeperation(4.0f);
    s->setIndicatorTexture("arrow");
    ASSERT_NE(s->getIndicator(), nullptr);
    EXPECT_EQ(s->getIndicator()->getCorner(2).x, 8.0f);
    Point3 c[4];
    ASSERT_TRUE(s->getIndicatorCorners(0, c));
    // The text is 3 * 8 = 24 wide and 16 high. Half the separation of 4 lies on each side, so the
    // left arrow spans -10 to -2 and the right one 26 to 34; in height both start at (16 - 12) / 2
    // = 2.
    expectRect(c[0], c[2], -10, 2, -2, 14);
    ASSERT_TRUE(s->getIndicatorCorners(1, c));
    expectRect(c[0], c[2], 26, 2, 34, 14);
    EXPECT_GT(c[0].x, c[2].x) << "the right one is mirrored";
    // Results: 0 is a miss, 1 the text, 2 the left or upper indicator, 3 the right or lower one.
    struct Hit {
        float x, y;
        int result;
    } const hits[] = {{-6, 8, 2}, {30, 8, 3}, {12, 8, 1}, {-20, 8, 0}};
    for (const Hit& h : hits)
        EXPECT_EQ(s->hitTest(Point3(h.x, h.y, 0)), h.result) << h.x;
    Bounds3 box;
    ASSERT_TRUE(s->getBounds(box, false));
    EXPECT_FLOAT_EQ(box.min.x, -10);
    EXPECT_FLOAT_EQ(box.min.y, 0);
    EXPECT_FLOAT_EQ(box.max.x, 34);
    EXPECT_FLOAT_EQ(box.max.y, 16);

    // Measuring the widest item: the indicators stay put between labels.
    auto w = spinner({"a", "abcdef"}, GuiSpinner::kWidestItem);
    w->setAddedSeperation(4.0f);
    w->setIndicatorTexture("arrow");
    for (int i = 0; i < 2; ++i) {
        w->setSelection(i);
        ASSERT_TRUE(w->getIndicatorCorners(1, c));
        // The widest item is 6 * 8 = 48, so the right arrow starts at 50 for both; measured by the
        // label "a" it would start at 10.
        expectRect(c[0], c[2], 50, 2, 58, 14);
    }

    // Above and below, centred: a quarter turn.
    auto v = spinner({"abc"}, GuiSpinner::kVertical);
    v->setAddedSeperation(4.0f);
    v->setIndicatorTexture("arrow");
    // Each word sets one axis, so centring both takes two calls.
    v->setJustify("center");
    v->setJustify("middle");
    ASSERT_TRUE(v->getIndicatorCorners(0, c));
    // The centred text covers y -8 to 8, and the gap of 2 puts the upper arrow at -18 to -10. The
    // turn swaps its sides, making it 12 wide and 8 high.
    const float upper[4][2] = {{6, -18}, {-6, -18}, {-6, -10}, {6, -10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(c[i].x, upper[i][0]) << i;
        EXPECT_FLOAT_EQ(c[i].y, upper[i][1]) << i;
    }
    EXPECT_EQ(v->hitTest(Point3(0, -14, 0)), 2);
    EXPECT_EQ(v->hitTest(Point3(0, 14, 0)), 3);
    v->setAttributes(GuiSpinner::kNoIndicators);
    EXPECT_EQ(v->hitTest(Point3(0, 14, 0)), 0);
}

TEST_F(GuiSpinnerTest, IndicatorColourSetsTheEndOfListColourAndTheMinimumDrawsInIt)
{
    mountTextures();
    auto s = spinner({"abc", "de"});
    EXPECT_EQ(s->getIndicatorColor(), 0xFFFFFFFFu) << "no indicator";
    s->setIndicatorColor(0xFF00FF00);
    EXPECT_EQ(s->getEndOfListColor(), 0u) << "nothing without an indicator";
    s->setAddedSeperation(4.0f);
    s->setIndicatorTexture("arrow");
    // With an indicator present this call sets both colours, so a different end-of-list colour has
    // to be set after it.
    s->setIndicatorColor(0xFF00FF00);
    EXPECT_EQ(s->getEndOfListColor(), 0xFF00FF00u);
    s->setEndOfListColor(0xFFFF0000);
    EXPECT_EQ(s->getIndicatorColor(), 0xFF00FF00u);

    // Leaves the frame open so that pixels can be read; the caller then ends it with endFrame().
    const auto draw = [&](float fade) {
        beginCleared();
        pushScreenView();
        gDX9Device.pushTransformAt(Point3(100.0f, 100.0f, 0.0f));
        s->draw(fade);
        gDX9Device.popTransform();
        popScreenView();
    };
    draw(0.5f);
    EXPECT_EQ(pixel(100 - 6, 108) & 0xFFFFFF, 0xFF0000u) << "at the minimum: the end-of-list colour, unfaded";
    EXPECT_EQ(pixel(100 + 30, 108) & 0xFFFFFF, 0x00FF00u) << "the right one in its own colour, unfaded";
    gDX9Device.endFrame();
    // Item 1 is not the minimum, so the left arrow returns to its own colour. The text is
    // left-justified, so the arrow stays in place although this label is narrower.
    s->setSelection(1);
    draw(1.0f);
    EXPECT_EQ(pixel(100 - 6, 108) & 0xFFFFFF, 0x00FF00u);
    gDX9Device.endFrame();
    EXPECT_EQ(s->getIndicatorColor(), 0xFF00FF00u) << "restored after the draw";
}

TEST_F(GuiSpinnerTest, ACopyKeepsItemsSettingsAndIndicator)
{
    mountTextures();
    auto s = spinner({"A", "B", "C"}, GuiSpinner::kWrap);
    s->setIndicatorTexture("arrow");
    s->setSelection(2);
    s->setStep(2);
    std::unique_ptr<GuiSpinner> copy(static_cast<GuiSpinner*>(s->clone(nullptr)));
    EXPECT_EQ(copy->getCount(), 3);
    EXPECT_EQ(copy->getSelection(), 2);
    EXPECT_STREQ(copy->getText(), "C");
    EXPECT_EQ(copy->getAttributes(), GuiSpinner::kWrap);
    ASSERT_NE(copy->getIndicator(), nullptr);
    // 2 + 2 = 4, less the 3 items, is 1.
    copy->increment();
    EXPECT_EQ(copy->getSelection(), 1) << "step 2 from C wraps to B";
    char name[64];
    EXPECT_TRUE(copy->getResourceName(name, sizeof name, 2));
    EXPECT_NE(std::string(name).find("arrow"), std::string::npos);
}

} // namespace
