// The game's GUI screen: the kind every screen of the game's GUI manager is. It behaves as
// the GUI's own screen; being the game's, its interfaces go before the screen's part.
#pragma once

#include "gui/GuiScreen.h"

class QVGuiScreen : public GuiScreen {
public:
    QVGuiScreen() = default;
    ~QVGuiScreen() override;
};
