/*
 * Draws the GUI through a real hidden device and checks both the pixels left in the back buffer
 * and the state left on the device. The first fixture gives the manager the window's size, makes
 * it the global manager and initialises it; the second builds on it and adds what a screen fade
 * needs, namely shaders, shared device resources and a script module on disk. A rule runs through
 * the tests: the view, transform depth and render state depth found before drawing have to be back
 * afterwards. When a frame is already open, the manager draws into it without clearing or closing
 * it.
 */
#include "gui/GuiManager.h"

#include "Framework/FileManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "gui/GuiCamController.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using guitest::RecordingPopup;
using guitest::TestManager;
using Lines = std::vector<std::string>;

// The manager on a hidden device of 64 x 48.
class GuiManagerDrawTest : public dx9test::DeviceTest {
protected:
    // The sizes go in before init() so that whatever init() lays out can already use them.
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A failed assertion here skips the test body but not TearDown, so shutdown() can also
        // meet a manager that was never initialised.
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
        // The manager goes first, while the device and its window still exist.
        manager.shutdown();
        gGuiMgr = saved_;
        DeviceTest::TearDown();
    }

    // Fills the back buffer with a colour in a frame of its own.
    static void fill(uint32_t argb)
    {
        // A fatal assertion leaves only fill(); the calling test carries on.
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(nullptr, 7, argb, 1.0f, 0);
        gDX9Device.endFrame();
    }

    TestManager manager;

private:
    // Read when the fixture is constructed, before SetUp replaces the global, so it holds the
    // pointer that TearDown has to put back.
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiManagerDrawTest, BeginDrawOutsideAFrameOpensOneClearedWithTheCameraViewCurrent)
{
    // Leaves a blue in the back buffer, so the black pixel read at the end can only come from
    // beginDraw's own clear.
    fill(0xFF2040FFu);
    GrView previous;
    gDX9Device.setView(&previous);
    // The depths are compared with these starting values, so the test does not depend on the
    // stacks being empty.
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
    // The view is a local of this test, so the device must drop its pointer before the function
    // returns.
    gDX9Device.setView(nullptr);
}

TEST_F(GuiManagerDrawTest, InsideTheCallersFrameBeginDrawOpensNone)
{
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, 7, 0xFF00FF00u, 1.0f, 0);
    // The caller's own transform, moved and scaled: the GUI's root ignores it.
    XForm3 moved;
    // Translation (5, 6, 7) and scale 2 would show up in the root record if beginDraw built on the
    // caller's transform: row 3 would not be 0, 0, 0 and the scale not 1.
    moved.setIdentity();
    moved.row[3].set(5.0f, 6.0f, 7.0f);
    gDX9Device.pushTransform(moved, 0, 2.0f);
    manager.beginDraw(0xFF000000u);
    EXPECT_FALSE(manager.isFrameBegun());
    // This refers to the top record itself, so it is read before endDraw takes that record off the
    // stack.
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
    // Both popups write to the manager's log, as the screens do, so one list shows the order
    // across the two kinds.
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
    // No frame is open here, so draw() has to open one and close it again.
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
    // An interface without a script: the host answers null for its script and 0 for an event sent
    // to it.
    GuiInterface ui;
    EXPECT_EQ(guiFrameworkHost()->screenScript(ui), nullptr);
    EXPECT_EQ(guiFrameworkHost()->sendEventToObject(ui, 0x40, 0, 0, 0.0f), 0) << "no script, no call";
    gDX9Device.setView(nullptr);
    // TearDown calls shutdown() again, so a second call has to be harmless.
    manager.shutdown();
    EXPECT_EQ(guiFrameworkHost(), nullptr);
}

// The screens' fade drawn through our standard-material effect, its function from a
// module in a search root.
class GuiScreenFadeDrawTest : public GuiManagerDrawTest {
protected:
    // The file manager runs before the base set-up, and the shader bundle is in place before the
    // shared resources are loaded. The module file may come last, since it is read only when a
    // test loads "Fade".
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        startFileManager();
        GuiManagerDrawTest::SetUp();
        resources_ = std::make_unique<testsupport::ResourceTestScope>();
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        ASSERT_TRUE(gStdMaterialLib.isLoaded());
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const testsupport::PVMAssembler::Module module = guitest::fadeModule();
        tree.write("Fade.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }
    void TearDown() override
    {
        // The GUI is shut down ahead of the base TearDown so that its material is released before
        // the flush, and the flush comes before the shared resources go.
        manager.shutdown();
        gDX9Device.setView(nullptr);
        // The fade quad's released material holds the effect until evicted.
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
        shaders_.reset();
        resources_.reset();
        GuiManagerDrawTest::TearDown();
        stopFileManager();
    }

    testsupport::TempTree tree;

private:
    std::unique_ptr<testsupport::ResourceTestScope> resources_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

// Black at alpha 0x80 over white leaves 255 * (1 - 128 / 255) = 127 in a channel; 128 is accepted
// for rounding.
TEST_F(GuiScreenFadeDrawTest, AHalfBlackFadeDarkensThePopupViewportOnly)
{
    // The GUI's display is a quarter of the back buffer: its popup viewport 32 x 24.
    manager.backWidth = manager.clientWidth = kWidth / 2;
    manager.backHeight = manager.clientHeight = kHeight / 2;
    manager.applyDisplayMode(0);
    ASSERT_EQ(manager.getPopupViewport()[0], kWidth / 2);

    GuiScreen* const screen = manager.createScreen(true);
    auto script = std::make_unique<GuiScript>();
    ASSERT_TRUE(script->load("Fade"));
    auto* ui = new GuiInterface();
    ui->setScript(std::move(script));
    screen->addInterface(ui, true);
    screen->fadeToColor(0x80000000u, 0.5f, "Fade::done");
    // Twenty steps of 1/30 s make about 0.67 s, past the 0.5 s fade, so the colour must have
    // reached its target and stayed there.
    for (int i = 0; i < 20; ++i)
        manager.update(1.0f / 30.0f);
    ASSERT_EQ(screen->getFadeColor(), 0x80000000u);
    GuiScript& fade = *ui->getScript();
    EXPECT_EQ(fade.callFunctionInt(fade.findFunction("Fade::count"), 0), 1) << "its function ran once";

    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, 7, 0xFFFFFFFFu, 1.0f, 0);
    manager.draw();
    gDX9Device.endFrame();
    // Near the first corner, the centre, and (31, 23), the last pixel inside 32 x 24.
    for (const auto& at : {std::pair{2u, 2u}, std::pair{16u, 12u}, std::pair{31u, 23u}}) {
        const uint32_t pixel = backBufferPixel(at.first, at.second);
        for (int shift : {0, 8, 16}) {
            const int channel = static_cast<int>((pixel >> shift) & 0xFF);
            EXPECT_TRUE(channel == 127 || channel == 128)
                << at.first << ", " << at.second << ": 0x" << std::hex << pixel;
        }
    }
    // Right of the viewport, below it, and the far corner of the back buffer; the mask drops the
    // alpha byte.
    for (const auto& at : {std::pair{33u, 2u}, std::pair{2u, 25u}, std::pair{63u, 47u}})
        EXPECT_EQ(backBufferPixel(at.first, at.second) & 0xFFFFFFu, 0xFFFFFFu) << at.first << ", " << at.second;

    // A colour of alpha 0 leaves the screen as it is.
    screen->fadeFromColor(0x00000000u, 0x00000000u, 0.0f, nullptr);
    // No update runs in between, so this draw uses the colour that fadeFromColor set by itself.
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, 7, 0xFFFFFFFFu, 1.0f, 0);
    manager.draw();
    gDX9Device.endFrame();
    EXPECT_EQ(backBufferPixel(16, 12) & 0xFFFFFFu, 0xFFFFFFu);
}

} // namespace
