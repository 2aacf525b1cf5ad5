// The game's GUI script: every GUI script of the game sees the GUI types and then the
// script types of the package current when it loads (the game state's among them).
#pragma once

#include "gui/GuiScript.h"

class QVGuiScript : public GuiScript {
public:
    QVGuiScript() = default;
    ~QVGuiScript() override = default;

    // The GUI script types, then the application's current package's; only the GUI's
    // without an application or a current package.
    void registerGuiTypes() override;
};
