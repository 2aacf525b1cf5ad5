/*
 * Keeps a popup alive while a blocking load holds up the main loop. Loading the screen installs a
 * read notifier and a menu handler; file reads then call back into the global screen, which
 * updates, draws and pumps window messages from inside the load. Both helpers reach the screen
 * through gLoadScreen, so they serve no other instance. A load or open is to be followed by a
 * hide, which gives back the notifier and cursor saved on the way in.
 */
#include "Framework/app/LoadScreen.h"

#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "graphics/dx9/DX9Device.h"
#include "parser/PFloat.h"
#include "parser/PScript.h"

#include <cstdio>

LoadScreen gLoadScreen;

bool LSMenuEventHandler::handleEvent(const PEvent& event)
{
    MenuEventHandler::handleEvent(event);
    if (event.type != kEventPadControl)
        return false;
    if (event.padCode() == kSelectControl) {
        GuiInterface* ui = gLoadScreen.getInterface();
        if (GuiFrameworkHost* host = guiFrameworkHost(); host && ui)
            host->sendEventToObject(*ui, gevt_Select, event.padPort(), 0, 0.0f);
        // The popup's own handling: the screen's handleEvent would send the select again.
        gLoadScreen.GuiPopup::handleEvent(event.padPort(), gevt_Select, 0, 0.0f);
    }
    return true;
}

bool LSFMReadNotifier::onRead()
{
    PackageApp* app = gApp;
    if (app)
        app->onLoadProgress();
    const float elapsed = gLoadScreen.refreshTimer.elapsed();
    if (elapsed >= LoadScreen::kRefreshInterval) {
        // Restarted before the update and draw, so their own time counts towards the next
        // interval. After 0.05 s the screen refreshes with dt 0.05; after 0.02 s it is left as it
        // is.
        gLoadScreen.refreshTimer.start();
        gLoadScreen.update(elapsed);
        if (GuiFrameworkHost* host = guiFrameworkHost()) {
            if (GuiPopup* saveGame = host->saveGamePopup())
                saveGame->update(elapsed);
        }
        gLoadScreen.draw();
    }
    if (!app)
        return true;
    // Pumped before the test, so that a quit handled by the pump cancels the load at this read and
    // not at the next.
    app->pumpMessages();
    return !app->isQuitting();
}

LoadScreen::LoadScreen()
{
    refreshTimer.init();
}

LoadScreen::~LoadScreen() = default;

void LoadScreen::open(const char* interfaceName)
{
    load(interfaceName);
    show();
    if (PackageApp* app = gApp) {
        // A second open before the hide keeps the cursor of the first, as it keeps the
        // first notifier: the wait cursor is never the one to restore.
        if (!savedCursor)
            savedCursor = app->getCurrentCursor();
        if (!savedCursor)
            savedCursor = app->getChosenCursor();
        app->setCursor(platform::loadStandardCursor(platform::StandardCursor::Wait));
    }
}

const PFuncSymbol* LoadScreen::bindFunction(const char* interfaceName, const char* function)
{
    char name[kFunctionNameSize];
    // Gives for example "Loading::update"; a name over 299 characters is cut off. The caller has
    // checked that script is not null.
    std::snprintf(name, sizeof name, "%s::%s", interfaceName, function);
    return script->findFunction(name);
}

void LoadScreen::load(const char* interfaceName)
{
    GuiPopup::load(interfaceName);
    script = nullptr;
    // Cleared first, so an interface without a script cannot leave update() calling into the
    // previous one's.
    updateFunction = reInitFunction = doSpecialFunctionFunction = nullptr;
    GuiFrameworkHost* host = guiFrameworkHost();
    if (interface_ && host)
        script = host->screenScript(*interface_);
    if (script) {
        updateFunction = bindFunction(interfaceName, "update");
        reInitFunction = bindFunction(interfaceName, "reInit");
        doSpecialFunctionFunction = bindFunction(interfaceName, "doSpecialFunction");
        if (reInitFunction)
            script->callFunction(reInitFunction, 0);
    }
    // On a second load the notifier is already ours; saving it as the previous one would make
    // hide() restore the screen's own notifier.
    if (gFileManager.notifier != &readNotifier) {
        previousNotifier = gFileManager.notifier;
        gFileManager.notifier = &readNotifier;
    }
    menuHandler.attach(1);
}

void LoadScreen::hide()
{
    menuHandler.detach();
    // Only the screen's own notifier is taken back: a hide without a load leaves the
    // current one alone.
    if (gFileManager.notifier == &readNotifier)
        gFileManager.notifier = previousNotifier;
    GuiPopup::hide();
    GuiPopup::unload();
    // A hide without an open has no cursor to restore (a null one would hide the pointer).
    if (PackageApp* app = gApp; app && savedCursor) {
        app->setCursor(savedCursor);
        // Null again, so the next open saves the cursor in use then.
        savedCursor = nullptr;
    }
    if (void (*callback)() = completionCallback) {
        // Cleared before the call, so the callback can set a new one or call hide() without being
        // run again.
        completionCallback = nullptr;
        callback();
    }
}

bool LoadScreen::handleEvent(int port, int id, int value, float amount)
{
    if (id == gevt_Select && interface_) {
        if (GuiFrameworkHost* host = guiFrameworkHost())
            host->sendEventToObject(*interface_, gevt_Select, port, value, amount);
    }
    GuiPopup::handleEvent(port, id, value, amount);
    return false;
}

bool LoadScreen::update(float dt)
{
    gEventManager->update(dt);
    if (GuiFrameworkHost* host = guiFrameworkHost())
        host->updateSystemPointer();
    if (updateFunction && script) {
        PFloat argument(dt);
        script->callFunction(updateFunction, 1, &argument);
    }
    return true;
}

void LoadScreen::draw()
{
    const bool beganFrame = !gDX9Device.isInScene();
    // When the device cannot begin a frame, this refresh is skipped and the load goes on.
    if (beganFrame && !gDX9Device.beginFrame())
        return;
    GuiFrameworkHost* host = guiFrameworkHost();
    if (host)
        host->beginDraw(kClearColor);
    GuiPopup::draw();
    if (host)
        host->endDraw();
    if (beganFrame) {
        gDX9Device.endFrame();
        gDX9Device.present();
    }
}

void LoadScreen::callDoSpecialFunction()
{
    // Does nothing for an interface that has no script or lacks this function.
    if (doSpecialFunctionFunction && script)
        script->callFunction(doSpecialFunctionFunction, 0);
}
