// The game's world script, the one `gWorldScript` of the game: the engine's world script
// context, made as the game's own class so that the game's start-up owns it.
#pragma once

#include "World/WorldScript.h"

class QVWorldScript : public WorldScript {
public:
    QVWorldScript() = default;
    ~QVWorldScript() override = default;
};
