/*
 * Fits the general GUI manager to the game. Two factory overrides choose the script and screen
 * classes it creates, a filter stands before its menu handling, and a separate teardown empties
 * the GUI between levels.
 */
#include "game/QVGuiManager.h"

#include "Framework/ControllerMap.h"
#include "game/QVGuiScreen.h"
#include "game/QVGuiScript.h"
#include "gui/GuiCamController.h"

QVGuiManager* gQVGuiMgr = nullptr;

bool QVGuiManager::onMenuAction(int controller, int action)
{
    if (controllerMap.isLocked() && controller != 0 && action != kMenuActionPadCount)
        return true;
    return GuiManager::onMenuAction(controller, action);
}

std::unique_ptr<GuiScript> QVGuiManager::createScript()
{
    return std::make_unique<QVGuiScript>();
}

GuiScreen* QVGuiManager::makeScreen()
{
    return new QVGuiScreen();
}

void QVGuiManager::closeAllScreens()
{
    if (GuiCamController* const camera = getCamController())
        camera->reset();
    // Co-routines go before the screens, so none remains to resume against a destroyed screen.
    destroyAllCoRoutines();
    // Last first; inside a walk a destroyed screen's slot stays (nulled) until the walk ends.
    for (int i = getScreenCount() - 1; i >= 0; --i)
        if (GuiScreen* const screen = getScreen(i))
            destroyScreen(screen);
    setActiveScreen(nullptr);
}
