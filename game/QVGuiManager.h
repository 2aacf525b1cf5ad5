// The game's GUI manager, "gGuiMgr" while the game runs (start-up row 3): its screens are
// QVGuiScreens and its scripts QVGuiScripts, and while the controller map is locked only
// controller 0 reaches the GUI.
#pragma once

#include "gui/GuiManager.h"

class QVGuiManager : public GuiManager {
public:
    QVGuiManager() = default;
    ~QVGuiManager() override = default;

    // While the controller map is locked, actions of a controller other than 0 are dropped
    // (answered true: not consumed, reaching no GUI); the pad-count action, whose
    // controller is the pad count, always passes.
    bool onMenuAction(int controller, int action) override;
    std::unique_ptr<GuiScript> createScript() override;

    // What the world package asks when it enters a level: the camera controller reset,
    // every co-routine destroyed, every screen deleted (inside a GUI walk deferred as a
    // destroyed screen is) and no active screen. Popups have no finished state to close.
    void closeAllScreens();

protected:
    GuiScreen* makeScreen() override;
};

// The game's manager while start-up row 3 has installed it; null otherwise.
extern QVGuiManager* gQVGuiMgr;
