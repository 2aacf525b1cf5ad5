// Rectangles in the default font (advance 8, line 16): sizes and the background's reach,
// the caption's place and the gap cut for it, bounds, hits and size handles, frames drawn
// on the device; scrolled rectangles computing their range and scrolling their texts
// with the text and clip boxes following.
#include "gui/GuiRect.h"

#include "graphics/GrScreenView.h"
#include "tests/gui/GuiWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture whose expected numbers rest on the default frame: 110 x 110 outside, a border of 5 on
// each side and 100 x 100 inside.
class GuiRectTest : public guitest::GuiWidgetTest {
protected:
    static std::unique_ptr<GuiRect> captioned(const char* text)
    {
        auto r = std::make_unique<GuiRect>();
        r->setFont(guitest::kFont);
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_NE(r->getFontObject(), nullptr);
        r->setText(text);
        return r;
    }
    // Called for its effect on the rectangle: getBounds brings the layout up to date, and the box
    // it fills is thrown away. Tests call it after a change and before they read caption
    // positions, gaps or background edges.
    static void layout(GuiRect& r)
    {
        Bounds3 box;
        r.getBounds(box, false);
    }
};

TEST_F(GuiRectTest, SizesCountTheBorderAndTheBackgroundReachesAsTheFlagsSay)
{
    GuiRect r;
    EXPECT_FLOAT_EQ(r.getWidth(), 110.0f);
    EXPECT_FLOAT_EQ(r.getHeight(), 110.0f);
    // An outer width of 4 is less than the two borders (10), so the inner width stops at 0 instead
    // of becoming -6.
    r.setWidth(4.0f);
    EXPECT_FLOAT_EQ(r.getInnerWidth(), 0.0f);
    r.setOuterSize(110.0f, 110.0f);
    r.setBorderWidth(-5.0f);
    EXPECT_FLOAT_EQ(r.getBorderWidth(), 0.0f) << "no negative border";
    r.setBorderWidth(5.0f);

    r.setRectFlags(GuiRect::kNoLeft);
    r.setBkgdExtension(3.0f);
    layout(r);
    float bg[4];
    r.getBackgroundRect(bg);
    // The background starts at the border's inner edge and grows by the extension: 5 - 3 = 2 on
    // the left, 110 - 5 + 3 = 108 on the right. kNoLeft does not move the left edge.
    EXPECT_FLOAT_EQ(bg[0], 2.0f);
    EXPECT_FLOAT_EQ(bg[2], 108.0f);

    GuiRect e;
    e.setBkgdExtension(8.0f);
    Bounds3 box;
    ASSERT_TRUE(e.getBounds(box, false));
    // An extension of 8 exceeds the border of 5, so the background sticks out by 3 and the bounds
    // grow with it, from -3 to 113. Hits follow the same reach: x = -2 is inside, x = -4 is not.
    EXPECT_FLOAT_EQ(box.min.x, -3.0f);
    EXPECT_FLOAT_EQ(box.min.y, -3.0f);
    EXPECT_FLOAT_EQ(box.max.x, 113.0f);
    EXPECT_FLOAT_EQ(box.max.y, 113.0f);
    EXPECT_EQ(e.hitTest(Point3(-2.0f, 50.0f, 0.0f)), 1);
    EXPECT_EQ(e.hitTest(Point3(-4.0f, 50.0f, 0.0f)), 0);

    float size[4];
    // Handle 1 sits halfway down the right side, at (110, 55), and moving it changes the width
    // alone: the 7 in y is ignored. Handle 0 changes both sizes, and a negative width leaves an
    // inner width of 0.
    ASSERT_TRUE(e.getSize(1, size));
    EXPECT_FLOAT_EQ(size[0], 110.0f);
    EXPECT_FLOAT_EQ(size[1], 55.0f);
    EXPECT_FALSE(e.getSize(3, size));
    e.moveBy(1, Point3(200.0f, 7.0f, 0.0f), Point3());
    EXPECT_FLOAT_EQ(e.getWidth(), 200.0f);
    EXPECT_FLOAT_EQ(e.getHeight(), 110.0f);
    e.moveBy(0, Point3(-1.0f, 50.0f, 0.0f), Point3());
    EXPECT_FLOAT_EQ(e.getInnerWidth(), 0.0f);
    EXPECT_FLOAT_EQ(e.getHeight(), 50.0f);
}

TEST_F(GuiRectTest, TheCaptionSitsInItsBorderWithAGapAroundIt)
{
    auto r = captioned("Title");
    layout(*r);
    EXPECT_FLOAT_EQ(r->getCaptionPosition().x, 14.0f);
    float gl, gr, ul, ur;
    r->getCaptionGap(gl, gr, ul, ur);
    // Five letters of 8 make 40, so the caption runs from 14 to 54. The gap adds 4 on either side,
    // 10 to 58, and the u values are those ends divided by the width of 110.
    EXPECT_FLOAT_EQ(gl, 10.0f);
    EXPECT_FLOAT_EQ(gr, 58.0f);
    EXPECT_FLOAT_EQ(ul, 0.0909090936f);
    EXPECT_FLOAT_EQ(ur, 0.527272701f);

    r->setJustify("middle");
    r->setTextVertBias(2.0f);
    layout(*r);
    // A positive bias moves the caption up. The bottom border's centre line is at 107.5 and the
    // top one's at 2.5, so a bias of 2 gives 105.5 and 0.5.
    EXPECT_FLOAT_EQ(r->getCaptionPosition().y, 105.5f);
    r->setTextAtTop(true);
    layout(*r);
    EXPECT_FLOAT_EQ(r->getCaptionPosition().y, 0.5f);

    // Right and centred captions.
    r->setJustify("right");
    layout(*r);
    // The position is the point the text is aligned to: 96 = 110 - 14 mirrors the left caption's
    // inset, and 55 is half the width.
    EXPECT_FLOAT_EQ(r->getCaptionPosition().x, 96.0f);
    r->setJustify("center");
    layout(*r);
    EXPECT_FLOAT_EQ(r->getCaptionPosition().x, 55.0f);

    // A frame of no width: the gap maps to u 0.
    auto flat = captioned("Title");
    // The u values are fractions of the width, so a width of 0 needs its own answer instead of a
    // division by zero.
    flat->setBorderWidth(0.0f);
    flat->setOuterSize(0.0f, 0.0f);
    layout(*flat);
    flat->getCaptionGap(gl, gr, ul, ur);
    EXPECT_EQ(ul, 0.0f);
    EXPECT_EQ(ur, 0.0f);

    // The caption answers 2 even outside the frame.
    auto out = captioned("Title");
    // A bias of -40 pushes the caption down past the frame's bottom edge at 110, where a hit can
    // come from the caption alone.
    out->setTextVertBias(-40.0f);
    layout(*out);
    const Point3 at = out->getCaptionPosition();
    EXPECT_GT(at.y, 120.0f);
    EXPECT_EQ(out->hitTest(Point3(at.x + 4.0f, at.y + 4.0f, 0.0f)), 2);
}

TEST_F(GuiRectTest, TheFrameDrawsItsSidesAroundTheBackground)
{
    GuiRect r;
    r.setOuterSize(50.0f, 50.0f);
    r.setBorderColor(0xFFFF0000);
    r.setBkgdColor(0xFF00FF00);
    // Leaves the frame open so that the caller can read pixels; each call must be followed by
    // endFrame. The rectangle covers x 100 to 150 and y 50 to 100, so (102, 75) lies in the 5 wide
    // left side and (125, 75) in the middle.
    const auto draw = [&] {
        beginCleared();
        pushScreenView();
        gDX9Device.pushTransformAt(Point3(100.0f, 50.0f, 0.0f));
        r.draw(1.0f);
        gDX9Device.popTransform();
        popScreenView();
    };
    draw();
    EXPECT_EQ(pixel(102, 75) & 0xFFFFFF, 0xFF0000u) << "left side";
    EXPECT_EQ(pixel(125, 52) & 0xFFFFFF, 0xFF0000u) << "top side";
    EXPECT_EQ(pixel(125, 75) & 0xFFFFFF, 0x00FF00u) << "inside";
    EXPECT_EQ(pixel(102, 52) & 0xFFFFFF, 0xFF0000u) << "top-left corner";
    gDX9Device.endFrame();

    // Colour 0 has no alpha, so the background leaves the clear colour visible inside the frame.
    r.setBkgdColor(0);
    r.setRectFlags(GuiRect::kNoTopLeft);
    draw();
    EXPECT_EQ(pixel(102, 52) & 0xFFFFFF, 0u) << "no top-left corner: the clear colour";
    EXPECT_EQ(pixel(102, 75) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixel(125, 75) & 0xFFFFFF, 0u) << "a transparent background";
    gDX9Device.endFrame();

    // A tree's colour goes to the frame; the caption keeps its own.
    auto c = captioned("Go");
    const uint32_t caption = c->getTextColor();
    c->setTreeColor(0xFF0000FF);
    EXPECT_EQ(c->getBkgdColor(), 0xFF0000FFu);
    EXPECT_EQ(c->getBorderColor(), 0xFF0000FFu);
    EXPECT_EQ(c->getTextColor(), caption);
}

TEST_F(GuiRectTest, AScrolledRectangleScrollsItsTextsWithinTheRange)
{
    GuiScrolledRect r;
    EXPECT_TRUE(r.getFlags() & GuiText::kTextChanged) << "the first layout stays pending";
    EXPECT_TRUE(r.getRectFlags() & GuiRect::kScrollRangeDirty);
    GuiText* texts[10];
    for (int i = 0; i < 10; ++i) {
        // The rectangle takes over the texts through addChild, so they are not deleted here.
        texts[i] = new GuiText("a", guitest::kFont);
        texts[i]->setPositionXYZ(0.0f, 20.0f * float(i), 0.0f);
        r.addChild(texts[i], nullptr, false);
    }
    r.update(0.1f);
    EXPECT_FALSE(r.getRectFlags() & GuiRect::kScrollRangeDirty);
    float x0, y0, x1, y1;
    r.getScrollRange(x0, y0, x1, y1);
    // The ten lines stand at 0 to 180 and end at 180 + 16 = 196. The text box spans 40 to 60, so
    // the first line may go down to 40 and the last line's end up to 60, which puts the first line
    // at 60 - 196 = -136. The scroll value counts from the upper limit: 40 - 0 = 40.
    EXPECT_FLOAT_EQ(y0, -136.0f);
    EXPECT_FLOAT_EQ(y1, 40.0f);
    EXPECT_FLOAT_EQ(x0, 0.0f);
    EXPECT_FLOAT_EQ(x1, 0.0f);
    EXPECT_FLOAT_EQ(r.getScrollY(), 40.0f);
    EXPECT_FLOAT_EQ(r.getScrollRangeY(), 176.0f);

    r.scrollY(10.0f);
    EXPECT_FLOAT_EQ(texts[0]->getPosition().y, -10.0f);
    // Fifteen steps of 10 would put the first line at -150; it stops at -136. The large step back
    // stops at 40, and the fourth line keeps its distance of 60.
    for (int i = 0; i < 14; ++i)
        r.scrollY(10.0f);
    EXPECT_FLOAT_EQ(texts[0]->getPosition().y, -136.0f);
    r.scrollY(-1000.0f);
    EXPECT_FLOAT_EQ(texts[0]->getPosition().y, 40.0f);
    EXPECT_FLOAT_EQ(texts[3]->getPosition().y, 100.0f);
    // The boxes stand still in the rectangle but are stored relative to each text, so they shift
    // against its position. With the first text at y 40 its text box starts at 0 and its clip box
    // at -20; for the fourth, at y 100, they start at -60 and -80.
    for (GuiText* t : texts) {
        const GrFont& font = *t->getFontObject();
        const float x = t->getPosition().x, y = t->getPosition().y;
        EXPECT_FLOAT_EQ(font.textBox.left, -x);
        EXPECT_FLOAT_EQ(font.textBox.top, 40.0f - y);
        EXPECT_FLOAT_EQ(font.textBox.right - font.textBox.left, 100.0f);
        EXPECT_FLOAT_EQ(font.textBox.bottom - font.textBox.top, 20.0f);
        EXPECT_FLOAT_EQ(font.textBox.edgeOpacity, 1.0f);
        EXPECT_FLOAT_EQ(font.clipBox.left, -x);
        EXPECT_FLOAT_EQ(font.clipBox.top, 20.0f - y);
        EXPECT_FLOAT_EQ(font.clipBox.bottom - font.clipBox.top, 60.0f);
        EXPECT_FLOAT_EQ(font.clipBox.edgeOpacity, 0.0f);
    }
    r.scrollReset();
    EXPECT_FLOAT_EQ(texts[0]->getPosition().y, 0.0f) << "back to where they stood";
}

} // namespace
