#include "game/GameStateJunctions.h"

#include "game/bindings/QuestInterface.h"

void registerGameStateTypes(PSymbolTable& table)
{
    registerQuestTypes(table);
}
