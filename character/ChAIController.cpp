/*
 * Runs a character from an AI object instead of a pad. init finds the AI type by name in the type
 * registry and constructs it in a block that this class owns; postInit, activate, deactivate and
 * the event methods then pass through to it. Each update lets the AI think first, writes its
 * outputs or zeros into the control variables, and only then advances the animation controller, so
 * the animation sees this step's values. With no AI the forwarding calls do nothing.
 */
#include "character/ChAIController.h"

#include "Framework/PropertyBook.h"
#include "World/ControllerMgr.h"
#include "character/ChAIBase.h"
#include "character/ChDataRecords.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"

#include <cstdlib>

ChTypeRecord ChAIController::sType("ChAIController", "ChControllerBase", &constructChTyped<ChAIController>,
                                   sizeof(ChAIController));

namespace {

constexpr ChPadInput kNeutral{};

void setVector(ChVector* v, const Point3& p)
{
    if (v)
        v->set(p.x, p.y, p.z, p.w);
}

} // namespace

ChAIController::~ChAIController()
{
    releaseAI();
}

// The AI was constructed in place in memory from aligned_alloc, so it is destroyed by an explicit
// destructor call and the block is then freed; delete would not match. With the pointers nulled, a
// second call does nothing.
void ChAIController::releaseAI()
{
    if (ai_)
        ai_->~ChAIBase();
    std::free(block_);
    block_ = nullptr;
    blockSize_ = 0;
    ai_ = nullptr;
}

void ChAIController::init(CharacterBase* character, const ChPartDef* def)
{
    ChControllerBase::init(character, def);
    const PropertySet* set = def ? def->set : nullptr;
    const char* name = set ? PropertySet::stringOf(set->find("AIClassName"), nullptr) : nullptr;
    const ChTypeRecord* type = name ? gChTypeRegistry.find(name) : nullptr;
    // Only an AI may be built here: any other registered part would be read as one.
    if (type && type->factory && gChTypeRegistry.isKindOf(type, &ChAIBase::sType)) {
        // An earlier AI is replaced only once the new type has passed the checks; if the name
        // finds no such type, the earlier one stays.
        if (ai_)
            ai_->shutdown();
        releaseAI();
        // aligned_alloc expects a size that is a multiple of the alignment, so the size is rounded
        // up: 100 becomes 112, and 112 stays 112.
        const size_t size = (type->instanceSize + 15) & ~size_t(15);
        block_ = std::aligned_alloc(16, size);
        if (block_) {
            blockSize_ = size;
            ai_ = static_cast<ChAIBase*>(type->factory(block_));
            ai_->init(character);
        }
    }
    previous_ = ChPadInput{};
    clearSticks();
}

void ChAIController::postInit()
{
    if (ai_)
        ai_->postInit();
}

void ChAIController::shutdown()
{
    if (ai_)
        ai_->shutdown();
    releaseAI();
}

bool ChAIController::inputBlocked() const
{
    if (inputOff_ || !ai_)
        return true;
    // One bit per port: with 0x04 held, player 2 is blocked and player 1 is not.
    const uint8_t held = gControllerMgr ? gControllerMgr->heldPorts() : 0;
    const int player = character_ ? character_->getPlayerIndex() : -1;
    // A player index outside the eight ports is no player.
    if (player < 0 || player >= WorldStepInput::kPortCount)
        return held == 0xFF;
    return (held >> player) & 1u;
}

int ChAIController::update(float dt)
{
    // The order matters: inputBlocked is true without an AI, so the short circuit guards the call
    // through ai_ and also keeps a blocked AI from updating.
    const bool blocked = inputBlocked() || !ai_->update();
    ChAnimController* anim = character_ ? &character_->getAnimController() : nullptr;
    if (blocked) {
        if (moveSpeed_)
            moveSpeed_->setBaseFloat(0.0f);
        for (ChVector* v : {moveDir_, aimDir_, joy0_, joy1_, acc0_, acc1_})
            if (v)
                v->set(0.0f, 0.0f, 0.0f, 0.0f);
        if (anim)
            anim->updateInputs(*this, kNeutral);
    } else {
        if (moveSpeed_)
            moveSpeed_->setBaseFloat(ai_->moveSpeed);
        setVector(moveDir_, ai_->moveDir);
        setVector(aimDir_, ai_->aimDir);
        setVector(joy0_, ai_->joy0);
        setVector(joy1_, ai_->joy1);
        setVector(acc0_, ai_->acc0);
        setVector(acc1_, ai_->acc1);
    }
    return anim ? anim->update(dt) : 0;
}

void ChAIController::activate()
{
    if (ai_)
        ai_->activate();
}

void ChAIController::deactivate()
{
    if (ai_)
        ai_->deactivate();
}

void ChAIController::onSequenceStarted(ChTrackInst* track)
{
    if (ai_)
        ai_->onSequenceStarted(track);
}

void ChAIController::onActionStarted(const ChAction* action)
{
    if (ai_)
        ai_->onActionStarted(action);
}

WorldObject* ChAIController::getTargetObject()
{
    return ai_ ? ai_->getTargetObject() : nullptr;
}

void ChAIController::getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch)
{
    if (ai_)
        ai_->getAnalogInput(part, yaw, pitch);
    else
        ChControllerBase::getAnalogInput(part, yaw, pitch);
}
