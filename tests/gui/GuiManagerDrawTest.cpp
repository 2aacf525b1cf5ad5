#include "gui/GuiManager.h"

#include "gui/GuiCamController.h"
#include "gui/GuiInterface.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/gui/GuiManagerTestSupport.h"

#include <gtest/gtest.h>

namespace {

using guitest::RecordingPopup;
using guitest::TestManager;
using Lines = std::vector<std::string>;

// The manager on a hidden device of 64 x 48.
class GuiManagerDrawTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(createWindowed());
        manager.backWidth = kWidth;
        manager.backHeight = kHeight;
        manager.clientWidth = kWidth;
        manager.clientHeight = kHeight;
        gGuiMgr = &manager;
        manager.init();
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
        DeviceTest::TearDown();
    }

    // Fills the back buffer with a colour in a frame of its own.
    static void fill(uint32_t argb)
    {
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(nullptr, 7, argb, 1.0f, 0);
        gDX9Device.endFrame();
    }

    TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiManagerDrawTest, BeginDrawOutsideAFrameOpensOneClearedWithTheCameraViewCurrent)
{
    fill(0xFF2040FFu);
    GrView previous;
    gDX9Device.setView(&previous);
    const size_t depth = gDX9Device.transformDepth();
    const size_t states = gDX9Device.renderStateDepth();

    manager.beginDraw(0xFF000000u);
    EXPECT_TRUE(manager.isFrameBegun());
    EXPECT_TRUE(gDX9Device.isInScene());
    EXPECT_EQ(gDX9Device.currentView(), &manager.getCamController()->getView());
    EXPECT_EQ(gDX9Device.transformDepth(), depth + 1);
    EXPECT_EQ(gDX9Device.renderStateDepth(), states + 1) << "the GUI render state pushed";
    EXPECT_EQ(manager.viewDepth(), 1);
    manager.endDraw();

    EXPECT_FALSE(manager.isFrameBegun());
    EXPECT_FALSE(gDX9Device.isInScene());
    EXPECT_EQ(gDX9Device.currentView(), &previous);
    EXPECT_EQ(gDX9Device.transformDepth(), depth);
    EXPECT_EQ(gDX9Device.renderStateDepth(), states);
    EXPECT_EQ(manager.viewDepth(), 0);
    EXPECT_EQ(backBufferPixel(5, 5), 0xFF000000u);
    gDX9Device.setView(nullptr);
}

TEST_F(GuiManagerDrawTest, InsideTheCallersFrameBeginDrawOpensNone)
{
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, 7, 0xFF00FF00u, 1.0f, 0);
    // The caller's own transform, moved and scaled: the GUI's root ignores it.
    XForm3 moved;
    moved.setIdentity();
    moved.row[3].set(5.0f, 6.0f, 7.0f);
    gDX9Device.pushTransform(moved, 0, 2.0f);
    manager.beginDraw(0xFF000000u);
    EXPECT_FALSE(manager.isFrameBegun());
    const DX9TransformRecord& root = gDX9Device.topTransform();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(root.world.m[r][c], r == c ? 1.0f : 0.0f) << r << ", " << c;
    }
    EXPECT_EQ(root.flags, 1u);
    EXPECT_EQ(root.scale, 1.0f);
    manager.endDraw();
    gDX9Device.popTransform();
    EXPECT_TRUE(gDX9Device.isInScene()) << "the caller's frame stays open";
    gDX9Device.endFrame();
    EXPECT_EQ(backBufferPixel(5, 5), 0xFF00FF00u) << "not cleared";
}

TEST_F(GuiManagerDrawTest, ScreensDrawInOrderAndPopupsLastToFirst)
{
    manager.createScreen(true);
    manager.createScreen(false);
    RecordingPopup first("first", manager.log, manager.events), second("second", manager.log, manager.events);
    first.give();
    second.give();
    manager.layoutPopup(first);
    manager.layoutPopup(second);
    first.show();
    second.show();
    GrView previous;
    gDX9Device.setView(&previous);
    const size_t depth = gDX9Device.transformDepth();
    manager.draw();
    EXPECT_EQ(manager.log, (Lines{"draw screen0", "draw screen1", "draw second", "draw first"}))
        << "index 0 ends on top";
    EXPECT_FALSE(gDX9Device.isInScene());
    EXPECT_EQ(gDX9Device.transformDepth(), depth);
    EXPECT_EQ(gDX9Device.currentView(), &previous) << "each popup restores the view it found";
    gDX9Device.setView(nullptr);
}

TEST_F(GuiManagerDrawTest, TheFrameworkHostsTwoDViewIsPushedAndRestored)
{
    ASSERT_EQ(guiFrameworkHost(), static_cast<GuiFrameworkHost*>(&manager));
    GrView previous;
    gDX9Device.setView(&previous);
    guiFrameworkHost()->push2DView();
    EXPECT_EQ(gDX9Device.currentView(), &manager.get2DView());
    guiFrameworkHost()->pop2DView();
    EXPECT_EQ(gDX9Device.currentView(), &previous);
    EXPECT_EQ(guiFrameworkHost()->createText("x", "font"), nullptr);
    EXPECT_EQ(guiFrameworkHost()->saveGamePopup(), nullptr);
    GuiInterface ui;
    EXPECT_EQ(guiFrameworkHost()->screenScript(ui), nullptr);
    EXPECT_EQ(guiFrameworkHost()->sendEventToObject(ui, 0x40, 0, 0, 0.0f), 0) << "no script, no call";
    gDX9Device.setView(nullptr);
    manager.shutdown();
    EXPECT_EQ(guiFrameworkHost(), nullptr);
}

} // namespace
