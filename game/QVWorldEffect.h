// The game's world effect ("QVWorldEffect", base "WorldEffect"): the engine's effect under
// the game's class name, which level data and the game's script types name.
#pragma once

#include "World/WorldEffect.h"

class QVWorldEffect : public WorldEffect {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
