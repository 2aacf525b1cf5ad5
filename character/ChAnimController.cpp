#include "character/ChAnimController.h"

void ChAnimController::init(CharacterBase* character, const ChData* data, ChAnimLayer* layers)
{
    character_ = character;
    data_ = data;
    layers_ = layers;
    commandOwnerTrack_ = nullptr;
    flags_ = 0;
    delayTimer_ = 0.0f;
}

void ChAnimController::teardown()
{
    character_ = nullptr;
    data_ = nullptr;
    layers_ = nullptr;
    commandOwnerTrack_ = nullptr;
    flags_ = 0;
}

int ChAnimController::playAction(const ChAction*, float, float, ChCommandList)
{
    return 0;
}
