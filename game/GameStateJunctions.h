// The game state's script types, registered into every world, shell and GUI script: the
// quest types now; the junctions of the game state, its players and the profiles join them.
#pragma once

class PSymbolTable;

void registerGameStateTypes(PSymbolTable& table);
