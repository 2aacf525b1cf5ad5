#include "character/ChAnimController.h"

#include "World/WorldBase.h"
#include "character/CharacterBase.h"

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

void ChAnimController::updateInputs(const ChControllerBase&, const ChPadInput&)
{
}

int ChAnimController::update(float)
{
    flags_ &= ~kFacesCameraAxis;
    const WorldStepInput* block = gWorld ? &gWorld->stepInput() : nullptr;
    float facing = 0.0f;
    if (character_ && block && block->viewCount > 0) {
        const Point3& y = character_->getTransform().row[1];
        const Point3& x = block->views[0].camera.row[0];
        facing = y.x * x.x + y.y * x.y + y.z * x.z;
    }
    if (facing >= 0.0f)
        flags_ |= kFacesCameraAxis;
    return 0;
}
