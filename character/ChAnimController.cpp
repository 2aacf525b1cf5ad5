#include "character/ChAnimController.h"

#include "World/WorldBase.h"
#include "character/CharacterBase.h"
#include "character/ChTransitionGroupInst.h"

void ChAnimController::init(CharacterBase* character, const ChData* data, ChAnimLayer* layers)
{
    character_ = character;
    data_ = data;
    layers_ = layers;
    commandOwnerTrack_ = nullptr;
    flags_ = 0;
    currentTransition_ = nullptr;
    firstCandidate_ = lastCandidate_ = nullptr;
    delayTimer_ = 0.0f;
}

void ChAnimController::teardown()
{
    character_ = nullptr;
    data_ = nullptr;
    layers_ = nullptr;
    commandOwnerTrack_ = nullptr;
    flags_ = 0;
    currentTransition_ = nullptr;
    firstCandidate_ = lastCandidate_ = nullptr;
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

bool ChAnimController::isCandidate(const ChTransitionNode* node) const
{
    return node && (node == firstCandidate_ || node->next || node->previous);
}

void ChAnimController::addCandidate(ChTransitionNode* node)
{
    if (!node || isCandidate(node))
        return;
    if (node->instance)
        node->instance->reset();
    node->previous = nullptr;
    node->next = firstCandidate_;
    (firstCandidate_ ? firstCandidate_->previous : lastCandidate_) = node;
    firstCandidate_ = node;
}

void ChAnimController::removeCandidate(ChTransitionNode* node)
{
    if (!isCandidate(node))
        return;
    (node->previous ? node->previous->next : firstCandidate_) = node->next;
    (node->next ? node->next->previous : lastCandidate_) = node->previous;
    node->next = node->previous = nullptr;
}
