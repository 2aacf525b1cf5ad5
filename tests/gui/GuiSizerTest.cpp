/*
 * Gives a GuiSizer three boxes of extent 10 and compares the positions it sets with values worked
 * out by hand. A case table feeds build(), which sets options and size and inserts the children;
 * updateTree() lays them out and positions() reads one axis back. The cases of a test share the
 * fixture's sizer, so the old children must be gone before build() runs again. The last test
 * follows a child's layout item from insertion through layout to a copy.
 */
#include "gui/GuiSizer.h"

#include "tests/gui/GuiLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using guitest::LayoutTest;

// A node with a fixed box.
class BoxNode : public GuiObject {
public:
    BoxNode(Point3 min, Point3 max) : min_(min), max_(max) {}
    // The box does not depend on the node's position, so moving the node does not change what the
    // next layout measures.
    bool getBounds(Bounds3& box, bool) override
    {
        box.min = min_;
        box.max = max_;
        return true;
    }

private:
    Point3 min_, max_;
};

struct SizerCase {
    const char* what;
    uint32_t options;
    float size;
    int16_t before, after;
    float minCross;   // the boxes' minimum on the cross axis
    std::vector<float> main;
    float cross;      // expected cross-axis position, or NaN for left alone
};

class SizerTest : public LayoutTest {
protected:
    // Three children of extent 10 on both axes.
    GuiSizer& build(uint32_t options, float size, int16_t before, int16_t after, float minCross)
    {
        sizer.setOptions(options);
        sizer.setSize(size);
        for (int i = 0; i < 3; ++i) {
            const bool row = (options & GuiSizer::kRow) != 0;
            auto* child = row ? new BoxNode(Point3(0.0f, minCross, 0.0f), Point3(10.0f, minCross + 10.0f, 0.0f))
                              : new BoxNode(Point3(minCross, 0.0f, 0.0f), Point3(minCross + 10.0f, 10.0f, 0.0f));
            child->setPositionXYZ(7.0f, 7.0f, 0.0f);
            sizer.insertChild(child, nullptr, false);
            // The layout item exists only once the child is inserted, so the margins cannot be set
            // earlier.
            child->getSizerItem()->before = before;
            child->getSizerItem()->after = after;
        }
        return sizer;
    }
    std::vector<float> positions(int axis) const
    {
        std::vector<float> out;
        for (GuiObject* c = sizer.getFirstChild(); c; c = c->getNextSibling())
            out.push_back(axis == 0 ? c->getPosition().x : c->getPosition().y);
        return out;
    }
    GuiSizer sizer;
};

TEST_F(SizerTest, RowsAndColumnsPlaceTheirChildrenTheSameOnEveryUpdate)
{
    start(640, 480, 5, 1);
    // Equals the 7 that build() gives both coordinates, so a case expecting it shows that the
    // cross axis was not written.
    const float kAlone = 7.0f;
    // Stretching to 60 leaves 30 beyond the children's 30, two gaps of 15: starts 0, 25, 50. With
    // minCross -4 a box spans -4 to 6, so top, middle and bottom need 4, -1 and -6.
    const SizerCase cases[] = {
        {"stretched row", GuiSizer::kRow | GuiSizer::kStretchToSize, 60.0f, 0, 0, 0.0f, {0.0f, 25.0f, 50.0f}, kAlone},
        {"column with margins", 0, 0.0f, 2, 3, 0.0f, {0.0f, 15.0f, 30.0f}, kAlone},
        {"centred row", GuiSizer::kRow | GuiSizer::kCentre, 0.0f, 0, 0, 0.0f, {-15.0f, -5.0f, 5.0f}, kAlone},
        {"end row", GuiSizer::kRow | GuiSizer::kEnd, 0.0f, 0, 0, 0.0f, {-30.0f, -20.0f, -10.0f}, kAlone},
        {"row on top", GuiSizer::kRow | GuiSizer::kRowTop, 0.0f, 0, 0, -4.0f, {0.0f, 10.0f, 20.0f}, 4.0f},
        {"row in the middle", GuiSizer::kRow | GuiSizer::kRowMiddle, 0.0f, 0, 0, -4.0f, {0.0f, 10.0f, 20.0f}, -1.0f},
        {"row at the bottom", GuiSizer::kRow | GuiSizer::kRowBottom, 0.0f, 0, 0, -4.0f, {0.0f, 10.0f, 20.0f}, -6.0f},
        {"column on the right", GuiSizer::kColumnRight, 0.0f, 0, 0, 2.0f, {0.0f, 10.0f, 20.0f}, -12.0f},
        {"stretched to the display", GuiSizer::kStretchToDisplay, 0.0f, 0, 0, 0.0f, {0.0f, 235.0f, 470.0f}, kAlone},
        {"size below the total", GuiSizer::kRow | GuiSizer::kStretchToSize, 20.0f, 0, 0, 0.0f, {0.0f, 10.0f, 20.0f}, kAlone},
    };
    for (const SizerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop ends only because deleteObject() unlinks the child from the sizer.
        while (GuiObject* child = sizer.getFirstChild())
            child->deleteObject();
        build(c.options, c.size, c.before, c.after, c.minCross);
        const int axis = (c.options & GuiSizer::kRow) ? 0 : 1;
        // The second pass catches a layout that adds to the positions left by the first.
        for (int update = 0; update < 2; ++update) {
            sizer.updateTree(0.1f);
            EXPECT_EQ(positions(axis), c.main) << "update " << update;
            for (float cross : positions(1 - axis))
                EXPECT_FLOAT_EQ(cross, c.cross);
        }
    }
}

TEST_F(SizerTest, GrowthWeightsShareTheFreeLength)
{
    start(640, 480, 5, 1);
    build(GuiSizer::kRow | GuiSizer::kStretchToSize, 70.0f, 0, 0, 0.0f);
    // The free length is 70 - 30 = 40, and 20 falls in each of the two gaps, so the starts are 0,
    // 30 and 60.
    sizer.getChild(1)->getSizerItem()->growth = 1;   // weights 1, 2, 1: unit 10
    sizer.updateTree(0.1f);
    EXPECT_EQ(positions(0), (std::vector<float>{0.0f, 30.0f, 60.0f}));
}

TEST_F(SizerTest, ItemsComeWithInsertionAndCopyAnEmptyBox)
{
    GuiSizer sizer;
    auto* child = new BoxNode(Point3(), Point3(10.0f, 10.0f, 0.0f));
    EXPECT_EQ(child->getSizerItem(), nullptr);
    sizer.insertChild(child, nullptr, false);
    ASSERT_NE(child->getSizerItem(), nullptr);
    EXPECT_FLOAT_EQ(child->getSizerItem()->box.min.x, 1.7014117e38f);
    EXPECT_FLOAT_EQ(child->getSizerItem()->box.max.x, -1.7014117e38f);
    child->getSizerItem()->before = -3;
    child->getSizerItem()->growth = 200;
    sizer.layoutChildren();
    EXPECT_FLOAT_EQ(child->getSizerItem()->box.max.x, 10.0f);
    const GuiSizerItem copy(*child->getSizerItem());
    EXPECT_EQ(copy.before, -3);
    EXPECT_EQ(copy.growth, 200);
    // The settings are copied but the measured box is not.
    EXPECT_FLOAT_EQ(copy.box.min.x, 1.7014117e38f);
    EXPECT_EQ(sizer.getFlags() & 0x140u, 0x140u);
    EXPECT_TRUE(sizer.isType(GuiObject::kSizer));
}

} // namespace
