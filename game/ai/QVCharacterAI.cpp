/*
 * Takes a world message and leaves the AI's state unchanged.
 */
#include "game/ai/QVCharacterAI.h"

void QVCharacterAI::signalBehaviors(const WorldMessageData&)
{
}
