// The script context every world and character script runs in: a PScript named
// "<World>". The program builds one (the game builds its own subclass); its constructor
// makes gWorldScript point at it, so engine code reaches the game's overrides.
//
// Main thread only.
#pragma once

#include "parser/PScript.h"

class WorldScript : public PScript {
public:
    // Named "<World>"; becomes gWorldScript.
    WorldScript();
    // gWorldScript no longer points here.
    ~WorldScript() override;
};

// The world script, or null while none exists.
extern WorldScript* gWorldScript;
