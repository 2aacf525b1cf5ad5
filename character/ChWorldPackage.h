// The world package with the character system's script types: the game's world package
// derives from it.
#pragma once

#include "World/WorldPackage.h"

class ParserType;

// The character system's script types in the order of their registration: every base
// ahead of the types that derive from it.
extern ParserType* const kCharacterScriptTypes[23];

class ChWorldPackage : public WorldPackage {
public:
    // The world's types, then the character types, every base ahead of what derives from it.
    void registerScriptTypes(PSymbolTable& table) override;
};
