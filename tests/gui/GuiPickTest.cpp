/*
 * Checks how a screen position is resolved to one GUI object by pickInTree and by the manager's
 * pickObject. The fixture starts the GUI at 640 by 480 and builds one root interface; the tests
 * hang nodes under it and compare which node answers. Two selection rules run through the cases:
 * without a point argument the last inserted hit wins, with one the hit nearest the camera wins.
 * Mapped 2D layers follow draw order in both forms.
 */
#include "gui/GuiPick.h"

#include "gui/Gui2D.h"
#include "gui/GuiCamController.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScreen.h"
#include "tests/gui/GuiLayoutTestSupport.h"

#include <gtest/gtest.h>

namespace {

using guitest::LayoutTest;
using guitest::TestNode;

// Test nodes face the GUI camera: the interface's placement turns their pick plane
// (local z = 0) to the GUI's y = depth, the camera looking along +y from (0, -1, 0).
TestNode* facing(const char* name, float depth, uint32_t flags = 0)
{
    auto* node = new TestNode(name, flags);
    // The third component becomes depth along the view, so a node made here lies 1 + depth from
    // the camera on the centre ray: depth 0 is at distance 1, depth -0.5 at 0.5.
    node->setPositionXYZ(0.0f, 0.0f, depth);
    return node;
}

class GuiPickTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        start(640, 480, 5, 1);
        root = new GuiInterface();
    }
    void TearDown() override
    {
        // The root is created after start() and deleted before the base class tears down, so it
        // exists only while the GUI is running.
        root->deleteObject();
        LayoutTest::TearDown();
    }
    GuiObject* pick(uint32_t mask, Point3* point = nullptr, int* part = nullptr)
    {
        // Aims at the centre of the 640 by 480 view, where the ray runs straight along +y. The
        // last two arguments swap places here, and leaving point null selects the first-hit form.
        return pickInTree(root, 320.0f, 240.0f, mask, part, point);
    }
    GuiInterface* root = nullptr;
};

TEST_F(GuiPickTest, TheCameraLooksAtTheOriginAlongY)
{
    Point3 origin, direction;
    manager.getCamController()->getView().pickRay(320.0f, 240.0f, origin, direction);
    EXPECT_NEAR(origin.y, -1.0f, 1e-4f);
    EXPECT_NEAR(direction.y, 1.0f, 1e-4f);
}

TEST_F(GuiPickTest, FlagsAndMasksDecideWhatMayBeHit)
{
    // 0x200 hides the subtree from picking though a child would hit.
    GuiObject* hidden = facing("hidden", 0.0f, GuiObject::kContainerHidden);
    hidden->insertChild(facing("under hidden", 0.0f), nullptr, false);
    root->insertChild(hidden, nullptr, false);
    EXPECT_EQ(pick(0), nullptr);

    // A node that does not draw is hit only with 0x1000; its child is hit.
    TestNode* quiet = facing("quiet", 0.0f, GuiObject::kNoDraw);
    root->insertChild(quiet, nullptr, false);
    EXPECT_EQ(pick(0), nullptr);
    // A count of 0 tells a node that was skipped from one that was asked and missed.
    EXPECT_EQ(quiet->picks, 0);
    quiet->setFlags(GuiObject::kPickEmpty);
    EXPECT_EQ(pick(0), quiet);
    quiet->clearFlags(GuiObject::kPickEmpty);
    auto* child = new TestNode("child");   // in the quiet node's plane
    quiet->insertChild(child, nullptr, false);
    EXPECT_EQ(pick(0), child);

    // 0x8: a button under a plain node is found; a subtree without 0x8 sees no pick.
    TestNode* plain = facing("plain", -0.5f);
    TestNode* unclickable = new TestNode("unclickable");
    plain->insertChild(unclickable, nullptr, false);
    auto* button = new TestNode("button", GuiObject::kClickable);
    auto* holder = facing("holder", 0.5f);
    holder->insertChild(button, nullptr, false);
    root->insertChild(holder, nullptr, false);
    root->insertChild(plain, nullptr, false);
    // The holder leads to the button without being asked itself, although it is not clickable and
    // the plain node in front of it is nearer and was inserted later.
    EXPECT_EQ(pick(0x8), button);
    EXPECT_EQ(plain->picks + unclickable->picks + holder->picks, 0);
    EXPECT_EQ(pick(0), plain) << "without a mask the last child answers first";
}

TEST_F(GuiPickTest, FirstHitTakesTheLastChildNearestTheNearer)
{
    TestNode* near = facing("near", 0.0f);
    TestNode* far = facing("far", 2.0f);
    far->part = 7;
    root->insertChild(near, nullptr, false);
    root->insertChild(far, nullptr, false);
    int part = 0;
    // Both nodes lie on the centre ray, at distances 1 and 3. With no point requested, far answers
    // because it was inserted last; requesting a point makes near win.
    EXPECT_EQ(pick(0, nullptr, &part), far);
    EXPECT_EQ(part, 7);
    Point3 point;
    EXPECT_EQ(pick(0, &point, &part), near);
    EXPECT_EQ(part, 1);
    EXPECT_NEAR(point.y, 0.0f, 1e-4f);
}

TEST_F(GuiPickTest, DistancesCompareInTheCamerasUnits)
{
    // A child of a x2 parent at 1.15 along the ray against a sibling at 1.0.
    GuiObject* scaled = new GuiObject();
    scaled->setPositionXYZ(0.0f, 0.0f, -1.0f);
    scaled->scale(2.0f);
    // The parent sits at the camera, so the child's 0.575 doubles to 1.15. Compared in the
    // parent's own units, 0.575 would wrongly beat the sibling's 1.0.
    scaled->insertChild(facing("doubled", 0.575f), nullptr, false);
    root->insertChild(scaled, nullptr, false);
    TestNode* sibling = facing("sibling", 0.0f);
    root->insertChild(sibling, nullptr, false);
    Point3 origin, direction;
    manager.getCamController()->getView().pickRay(320.0f, 240.0f, origin, direction);
    Point3 point;
    GuiObject* const first = pick(0, &point);
    EXPECT_EQ(first, sibling) << (first && first->getName() ? first->getName() : "?");
    EXPECT_NEAR((point - origin).length(), 1.0f, 1e-4f);

    sibling->setFlags(GuiObject::kHidden);
    EXPECT_STREQ(pick(0, &point)->getName(), "doubled");
    EXPECT_NEAR((point - origin).length(), 1.15f, 1e-4f);
}

TEST_F(GuiPickTest, InAMappedLayerNodesAreHitTestedAtTheDesignPosition)
{
    Gui2D* layer = new Gui2D();
    layer->setOptions(Gui2D::kMapped);
    layer->layout();
    auto* node = new TestNode("flat");
    node->setPositionXYZ(400.0f, 50.0f, 0.0f);
    layer->insertChild(node, nullptr, false);
    root->insertChild(layer, nullptr, false);
    const int depth = manager.viewDepth();
    manager.setRenderContextBits(GuiManager::kInInterface);
    Point3 point(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(pickInTree(root, 400.0f, 100.0f, 0, nullptr, &point), node);
    // Screen x 400 reaches the node as 26.67 relative to its position of 400, which is about
    // 426.67 in design units; y is unchanged, 100 - 50 = 50.
    EXPECT_NEAR(node->tested.x, 26.666656f, 1e-3f);
    EXPECT_NEAR(node->tested.y, 50.0f, 1e-3f);
    EXPECT_EQ(node->picks, 0);
    EXPECT_FLOAT_EQ(point.x, 9.0f) << "a hit-test hit has no point on the ray";
    EXPECT_EQ(pickInTree(root, 700.0f, 100.0f, 0, nullptr, nullptr), nullptr);
    // One hit and one miss have run by now, so both outcomes must leave the view depth and the
    // context bits as they were.
    EXPECT_EQ(manager.viewDepth(), depth);
    EXPECT_EQ(manager.getRenderContextBits(), GuiManager::kInInterface);
    manager.setRenderContextBits(0);
}

TEST_F(GuiPickTest, InAMappedLayerTheTopmostOfOverlappingNodesAnswersBothForms)
{
    Gui2D* layer = new Gui2D();
    layer->setOptions(Gui2D::kMapped);
    layer->layout();
    auto* below = new TestNode("below");
    auto* above = new TestNode("above");   // drawn after, over the other
    layer->insertChild(below, nullptr, false);
    layer->insertChild(above, nullptr, false);
    root->insertChild(layer, nullptr, false);
    Point3 point;
    EXPECT_EQ(pickInTree(root, 100.0f, 10.0f, 0, nullptr, &point), above);
    // The nodes share one position, so draw order decides, and asking for a point must not change
    // the answer.
    EXPECT_EQ(pickInTree(root, 100.0f, 10.0f, 0, nullptr, nullptr), above);
}

TEST_F(GuiPickTest, TheManagerPicksInTheFocusedInterface)
{
    GuiScreen* screen = manager.createScreen(true);
    auto* ui = new GuiInterface();
    TestNode* node = facing("node", 0.0f, GuiObject::kClickable);
    // The small size lets the centre hit the node while the corner at (0, 0) misses it.
    node->half = 0.1f;
    ui->insertChild(node, nullptr, false);
    screen->addInterface(ui, true);
    // The picks below go through the focused interface, so the test stops here if the new one did
    // not get the focus.
    ASSERT_EQ(screen->getFocus(), ui);
    EXPECT_EQ(manager.pickObject(320.0f, 240.0f, 0x8), node);
    EXPECT_EQ(manager.pickObject(0.0f, 0.0f, 0x8), nullptr);
}

} // namespace
