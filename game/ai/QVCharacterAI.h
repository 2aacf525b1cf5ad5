// The game characters' AI brain: an AI that hands world messages on to its behaviours.
// This form has no behaviours yet and signals nothing.
//
// Main thread only.
#pragma once

#include "character/ChAIBase.h"

struct WorldMessageData;

class QVCharacterAI : public ChAIBase {
public:
    // Every behaviour's onMessage with the message, group by group; none here.
    void signalBehaviors(const WorldMessageData& message);
};
