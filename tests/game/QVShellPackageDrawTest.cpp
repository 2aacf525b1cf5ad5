// The shell's render on the GL device: the game GUI manager's screen faded to green reads
// green, and the frame is always presented.
#include "game/QVShellPackage.h"

#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "game/QVGuiManager.h"
#include "gui/GuiScreen.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The device test's back buffer.
constexpr int kClientWidth = 64, kClientHeight = 48;

// The game's manager with the window's client area the size of the test's back buffer.
class DrawManager : public QVGuiManager {
protected:
    // Reports the back buffer's size as the window's client area, so the manager lays its screens
    // over exactly the 64 x 48 pixels the test reads back.
    void getClientSize(int& width, int& height) const override
    {
        width = kClientWidth;
        height = kClientHeight;
    }
};

class ShellDrawTest : public dx9test::DeviceTest {
protected:
    // Opens the device before the shared resources are loaded from the mounted shader bundle. The
    // test's manager goes into the global before its init, and the pointer it displaces is kept
    // for TearDown.
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        provideGraphicsResourceTypes();
        resources_ = std::make_unique<testsupport::ResourceTestScope>();
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        ASSERT_TRUE(gStdMaterialLib.isLoaded());
        savedGui_ = gGuiMgr;
        gGuiMgr = &gui;
        gui.init();
    }
    // The GUI shuts down while the device still holds its shared resources, and the global is put
    // back straight after. The bundle goes before the resource scope it was created in.
    void TearDown() override
    {
        gui.shutdown();
        gGuiMgr = savedGui_;
        gDX9Device.setView(nullptr);
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
        shaders_.reset();
        resources_.reset();
        DeviceTest::TearDown();
    }

    DrawManager gui;
    QVShellPackage shell;

private:
    GuiManager* savedGui_ = nullptr;
    std::unique_ptr<testsupport::ResourceTestScope> resources_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

TEST_F(ShellDrawTest, AScreenFadedToGreenReadsGreen)
{
    GuiScreen* const screen = gui.createScreen(true);
    // The fade lasts 0.1 s and the ten updates below add up to about 0.33 s, so it has ended on
    // its target colour well before the frame is drawn.
    screen->fadeFromColor(0xFF000000u, 0xFF00FF00u, 0.1f, nullptr);
    for (int i = 0; i < 10; ++i)
        gui.update(1.0f / 30.0f);
    gui.update(1.0f / 30.0f);
    ASSERT_EQ(screen->getFadeColor(), 0xFF00FF00u);
    ASSERT_TRUE(gDX9Device.beginFrame());
    // Clears to blue, a colour the fade never passes through, so a green pixel can come only from
    // the screen's own drawing.
    gDX9Device.clear(nullptr, 7, 0xFF0000FFu, 1.0f, 0);
    EXPECT_TRUE(shell.render()) << "always presents";
    gDX9Device.endFrame();
    // Near one corner, the centre and near the opposite corner: a fade covering only part of the
    // 64 x 48 buffer would leave blue at one of them.
    for (const auto& at : {std::pair{2u, 2u}, std::pair{32u, 24u}, std::pair{60u, 44u}})
        EXPECT_EQ(backBufferPixel(at.first, at.second), 0xFF00FF00u) << at.first << ", " << at.second;
}

} // namespace
