// The game's GUI classes: the manager's screens and scripts are the game's, the locked
// controller map lets only controller 0 through, closing every screen (also from inside a
// GUI walk), and the game's scripts seeing the current package's types.
#include "game/QVGuiManager.h"

#include "Framework/MenuControllerState.h"
#include "Framework/Package.h"
#include "Framework/PackageApp.h"
#include "game/QVGuiScreen.h"
#include "game/QVGuiScript.h"
#include "game/bindings/QVOnlineInterface.h"
#include "gui/GuiCamController.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "parser/PBinding.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Counts what reaches it; runs `onUpdate` inside the manager's update walk.
class CountingScreen : public QVGuiScreen {
public:
    // The counter is held by reference because it is read after the screen is gone. Its owner
    // therefore has to outlive every screen.
    explicit CountingScreen(int& destroyed) : destroyed_(destroyed) {}
    ~CountingScreen() override { ++destroyed_; }
    void processEvent(int controller, int eventId, int integer, float value) override
    {
        // Counted before the base class sees the event, so an event that the screen itself ignores
        // is counted too.
        ++events;
        QVGuiScreen::processEvent(controller, eventId, integer, value);
    }
    void update(float dt) override
    {
        // The hook runs last and is tested first, since calling an empty std::function throws. It
        // may close this very screen, which stays alive only because the manager puts deletion off
        // until its walk is over.
        QVGuiScreen::update(dt);
        if (onUpdate)
            onUpdate();
    }
    int events = 0;
    std::function<void()> onUpdate;

private:
    int& destroyed_;
};

class CountingManager : public QVGuiManager {
public:
    // Read each time a screen is made, so it has to be set before createScreen. Screens made
    // earlier keep their class.
    bool counting = false;
    int destroyed = 0;

protected:
    GuiScreen* makeScreen() override { return counting ? new CountingScreen(destroyed) : QVGuiManager::makeScreen(); }
};

class QVGuiManagerTest : public ::testing::Test {
protected:
    // The fixture's initialiser has already saved the old global manager by the time this replaces
    // it.
    void SetUp() override { gGuiMgr = &manager; }
    void TearDown() override
    {
        // Shutdown comes first, while gGuiMgr still points to this manager. It also cannot be left
        // to the base destructor: the screens count into destroyed, a member of the derived class
        // that is gone by then.
        manager.shutdown();
        gGuiMgr = saved_;
    }

    CountingManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(QVGuiManagerTest, ScreensAndScriptsAreTheGamesOwn)
{
    GuiScreen* const first = manager.createScreen(false);
    EXPECT_NE(dynamic_cast<QVGuiScreen*>(first), nullptr);
    EXPECT_EQ(manager.getActiveScreen(), first) << "the first is active";
    // Asking with false leaves the active screen alone. The first screen became active in spite of
    // its false, because there was no other.
    GuiScreen* const second = manager.createScreen(false);
    EXPECT_EQ(manager.getActiveScreen(), first);
    GuiScreen* const third = manager.createScreen(true);
    EXPECT_EQ(manager.getActiveScreen(), third) << "when asked";
    EXPECT_EQ(manager.getScreen(1), second);
    EXPECT_NE(dynamic_cast<QVGuiScript*>(manager.createScript().get()), nullptr);
}

TEST_F(QVGuiManagerTest, WhileTheMapIsLockedOnlyControllerZeroAndThePadCountReachTheScreen)
{
    manager.counting = true;
    // The cast holds only because counting was switched on first, so makeScreen has returned a
    // CountingScreen.
    auto* const screen = static_cast<CountingScreen*>(manager.createScreen(true));
    EXPECT_TRUE(manager.onMenuAction(1, kMenuActionDown));
    EXPECT_EQ(screen->events, 1) << "unlocked: controller 1 is handled";

    manager.controllerMap.lockMapping();
    ASSERT_TRUE(manager.controllerMap.isLocked());
    screen->events = 0;
    // The return value is true whether or not an action gets through, so only the screen's event
    // count tells a dropped action from a delivered one.
    EXPECT_TRUE(manager.onMenuAction(1, kMenuActionDown)) << "dropped, answered as not handled";
    EXPECT_TRUE(manager.onMenuAction(3, kMenuActionUp));
    EXPECT_EQ(screen->events, 0);
    EXPECT_TRUE(manager.onMenuAction(0, kMenuActionDown));
    EXPECT_EQ(screen->events, 1);
    screen->events = 0;
    // The first argument is a number of pads here and not a controller, so the test for controller
    // 0 must not be applied to it.
    manager.onMenuAction(2, kMenuActionPadCount);
    EXPECT_GE(screen->events, 1) << "the pad count, two pads, passes the lock";
}

TEST_F(QVGuiManagerTest, ClosingAllScreensLeavesNoScreenCoRoutineOrActiveScreenAndResetsTheCamera)
{
    // The camera controller exists only after init, and closing the screens resets it as well.
    manager.init();
    GuiCamController* const camera = manager.getCamController();
    ASSERT_NE(camera, nullptr);
    manager.closeAllScreens();
    EXPECT_EQ(manager.getScreenCount(), 0) << "nothing to close";

    manager.createScreen(true);
    manager.createScreen(false)->addInterface(new GuiInterface(), true);
    // Two coroutines are handed over so that ending only the first of them would be noticed.
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>());
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>());
    // Mode 1 is set so that finding mode 0 afterwards proves a reset and not just an untouched
    // camera.
    camera->setCamMode(1, 0.0f);
    manager.closeAllScreens();
    EXPECT_EQ(manager.getScreenCount(), 0);
    EXPECT_EQ(manager.getActiveScreen(), nullptr);
    EXPECT_EQ(manager.getCoRoutineCount(), 0);
    EXPECT_EQ(camera->getCamMode(), 0);
    EXPECT_NE(manager.createScreen(false), nullptr) << "the manager goes on";
}

// Under ASan: the screen whose update closes everything is deleted after the walk.
TEST_F(QVGuiManagerTest, ClosingAllScreensInsideTheUpdateDefersTheirDeletion)
{
    manager.counting = true;
    manager.init();
    auto* const first = static_cast<CountingScreen*>(manager.createScreen(true));
    manager.createScreen(false);
    // Runs in the middle of the manager's update. The active screen is cleared at once, but both
    // screens have to survive until the walk has passed them.
    first->onUpdate = [&] {
        manager.closeAllScreens();
        EXPECT_EQ(manager.destroyed, 0) << "none deleted inside the walk";
        EXPECT_EQ(manager.getActiveScreen(), nullptr);
    };
    manager.update(0.016f);
    // The deferred deletions happen before update returns, and they include the second screen,
    // which asked for nothing itself.
    EXPECT_EQ(manager.destroyed, 2);
    EXPECT_EQ(manager.getScreenCount(), 0);
}

// The current package's types follow the GUI's in a game script's table.
class TypesPackage : public Package {
public:
    void registerScriptTypes(PSymbolTable& table) override
    {
        // Adds the gOnline symbol, which the test below uses to tell whether the package was
        // asked.
        addOnlineType(table);
        ++registered;
    }
    int registered = 0;
};

TEST_F(QVGuiManagerTest, AGameScriptRegistersTheGuiTypesThenTheCurrentPackagesAndOnlyTheGuisWithoutOne)
{
    PackageApp app;
    TypesPackage package;
    QVGuiScript plain;
    app.currentPackage = nullptr;
    plain.registerGuiTypes();
    EXPECT_NE(plain.table().find("GuiObject"), nullptr);
    EXPECT_EQ(plain.table().find("gOnline"), nullptr);
    EXPECT_EQ(package.registered, 0);

    app.currentPackage = &package;
    // A fresh script has a table of its own, so a symbol found in it cannot come from the first
    // registration.
    QVGuiScript withPackage;
    withPackage.registerGuiTypes();
    EXPECT_EQ(package.registered, 1);
    EXPECT_NE(withPackage.table().find("GuiObject"), nullptr);
    EXPECT_NE(withPackage.table().find("gOnline"), nullptr);
    // The package is declared after the application and so destroyed before it. Clearing the
    // pointer keeps the application from holding a dead package.
    app.currentPackage = nullptr;
}

} // namespace
