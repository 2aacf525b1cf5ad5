#include "character/ChAIBase.h"

ChTypeRecord ChAIBase::sType("ChAIBase", "ChTypedObj", &constructChTyped<ChAIBase>, sizeof(ChAIBase));

ChAIBase* ChActiveAIList::head_ = nullptr;
ChAIBase* ChActiveAIList::tail_ = nullptr;

ChAIBase::~ChAIBase()
{
    ChActiveAIList::remove(this);
}

void ChAIBase::clearOutputs()
{
    moveDir = aimDir = joy0 = joy1 = acc0 = acc1 = Point3();
    moveSpeed = 0.0f;
    action_ = nullptr;
    playMode_ = 0;
    blendTime_ = 0.0f;
}

void ChAIBase::init(CharacterBase* character)
{
    character_ = character;
    clearOutputs();
}

void ChAIBase::shutdown()
{
    ChActiveAIList::remove(this);
}

bool ChAIBase::update()
{
    clearOutputs();
    // The behaviour groups and the navigator, which may request an action, build on this.
    return action_ != nullptr;
}

void ChAIBase::activate()
{
    ChActiveAIList::add(this);
}

void ChAIBase::deactivate()
{
    ChActiveAIList::remove(this);
}

void ChAIBase::getAnalogInput(const ChYawPitchInput&, float* yaw, float* pitch)
{
    if (yaw)
        *yaw = 0.0f;
    if (pitch)
        *pitch = 0.0f;
}

void ChAIBase::requestAction(const ChAction* action, int mode)
{
    action_ = action;
    playMode_ = mode;
    blendTime_ = 0.1f;
}

void ChActiveAIList::add(ChAIBase* ai)
{
    if (!ai || ai->active_)
        return;
    ai->previous_ = tail_;
    ai->next_ = nullptr;
    (tail_ ? tail_->next_ : head_) = ai;
    tail_ = ai;
    ai->active_ = true;
}

void ChActiveAIList::remove(ChAIBase* ai)
{
    if (!ai || !ai->active_)
        return;
    (ai->previous_ ? ai->previous_->next_ : head_) = ai->next_;
    (ai->next_ ? ai->next_->previous_ : tail_) = ai->previous_;
    ai->next_ = ai->previous_ = nullptr;
    ai->active_ = false;
}

void ChActiveAIList::broadcastEvent(const ChAIEvent& event)
{
    for (ChAIBase* ai = head_; ai;) {
        // Read the link first: the handler may take this AI off the list.
        ChAIBase* next = ai->next_;
        ai->onEvent(event);
        ai = next;
    }
}
