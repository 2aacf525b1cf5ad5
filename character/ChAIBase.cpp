/*
 * Runs a character's decisions for one step: update wipes the outputs, lets the enabled groups and
 * then the navigator fill them, and plays the action they requested. init empties the group list,
 * so groups are added after it and before postInit, which resets them. Activated AIs are also
 * chained, through links inside each AI, into one static list for broadcasts; leaving that list is
 * part of both shutdown and destruction, and repeating either step is harmless.
 */
#include "character/ChAIBase.h"

#include "character/ChAINavigator.h"
#include "character/ChAnimController.h"
#include "character/ChAnimLayer.h"
#include "character/ChBehaviorGroup.h"
#include "character/ChData.h"
#include "character/ChTrackInst.h"
#include "character/CharacterBase.h"

ChTypeRecord ChAIBase::sType("ChAIBase", "ChTypedObj", &constructChTyped<ChAIBase>, sizeof(ChAIBase));

ChAIBase* ChActiveAIList::head_ = nullptr;
ChAIBase* ChActiveAIList::tail_ = nullptr;
int ChActiveAIList::depth_ = 0;
// Lets a broadcast notice that a handler took an AI off the list; just a change in the value
// matters, so wrapping does no harm.
uint32_t ChActiveAIList::removals_ = 0;

ChAIBase::ChAIBase(const ChTypeRecord* type) : ChTypedObj(type)
{
    random_.seedFromClock();
}

ChAIBase::~ChAIBase()
{
    removeAllGroups();
    delete navigator_;
    navigator_ = nullptr;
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
    removeAllGroups();
}

void ChAIBase::postInit()
{
    for (ChBehaviorGroup* g = firstGroup_; g; g = g->next_)
        g->reset();
    if (navigator_)
        navigator_->bindWorld();
}

void ChAIBase::shutdown()
{
    removeAllGroups();
    delete navigator_;
    navigator_ = nullptr;
    // A freed AI left listed would hear the next broadcast.
    ChActiveAIList::remove(this);
}

bool ChAIBase::update()
{
    // A request made between two updates is wiped here before it can be carried out. The outputs
    // then stay readable until the next update.
    clearOutputs();
    for (ChBehaviorGroup* g = firstGroup_; g;) {
        // Read ahead because unlinking clears next_: a group may leave the list in its own update,
        // but the one after it has to stay alive during that call.
        ChBehaviorGroup* next = g->next_;
        if (!(g->getFlags() & ChBehaviorGroup::kDisabled))
            g->update();
        g = next;
    }
    if (navigator_)
        navigator_->update();
    // The result tells that a request was made, not that an animation started: the action may be
    // playing already.
    if (!action_)
        return false;
    carryOutRequest();
    return true;
}

void ChAIBase::carryOutRequest()
{
    if (!character_)
        return;
    ChAnimController& anim = character_->getAnimController();
    switch (playMode_) {
    case kPlayUnlessCurrent: {
        const ChData* data = character_->getData();
        const ChAnimLayer* layers = character_->getLayers();
        const ChTrackInst* track = data && layers && action_->layer < data->getLayers().size()
                                       ? layers[action_->layer].getCurrentTrack()
                                       : nullptr;
        // An action requested at every update is thus not restarted while it is its layer's
        // current track. With no track to compare, it is triggered.
        if (!track || track->getAction() != action_)
            anim.triggerTransitionTo(action_);
        break;
    }
    case kPlayTrigger:
        anim.triggerTransitionTo(action_);
        break;
    case kPlayAtOnce:
        // The one mode that uses the stored blend time.
        anim.playAction(action_, 0.0f, blendTime_, {});
        break;
    default:
        break;
    }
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
    // The last request in an update wins, and a null action withdraws an earlier one.
    action_ = action;
    playMode_ = mode;
    blendTime_ = 0.1f;
}

// Groups and the navigator ------------------------------------------------------------------

void ChAIBase::addGroup(ChBehaviorGroup* group)
{
    if (!group || group->owner_)
        return;
    group->owner_ = this;
    group->previous_ = lastGroup_;
    group->next_ = nullptr;
    (lastGroup_ ? lastGroup_->next_ : firstGroup_) = group;
    lastGroup_ = group;
    // Called once the links are set, so the group's init finds itself in the list.
    group->init(this);
}

ChBehaviorGroup* ChAIBase::getBehaviorGroup(int index) const
{
    ChBehaviorGroup* g = index >= 0 ? firstGroup_ : nullptr;
    for (; g && index > 0; --index)
        g = g->next_;
    return g;
}

void ChAIBase::unlinkGroup(ChBehaviorGroup* group)
{
    (group->previous_ ? group->previous_->next_ : firstGroup_) = group->next_;
    (group->next_ ? group->next_->previous_ : lastGroup_) = group->previous_;
    group->next_ = group->previous_ = nullptr;
    // addGroup refuses a group that has an owner, so clearing it lets a surviving group be added
    // again.
    group->owner_ = nullptr;
}

void ChAIBase::removeAllGroups()
{
    // The head is read afresh each time, and the group is unlinked before clear or delete, so both
    // run with the list already whole.
    while (ChBehaviorGroup* g = firstGroup_) {
        unlinkGroup(g);
        if (g->getFlags() & ChBehaviorGroup::kNotOwned)
            g->clear();
        else
            delete g;
    }
}

void ChAIBase::setNavigator(ChAINavigator* navigator)
{
    // Setting the same navigator again must not delete it. The world is bound in postInit, not
    // here.
    if (navigator == navigator_)
        return;
    delete navigator_;
    navigator_ = navigator;
}

// The active list ---------------------------------------------------------------------------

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
    ++removals_;
    // It hears no more of the broadcasts running now.
    ai->pendingBroadcasts_ = 0;
}

void ChActiveAIList::broadcastEvent(const ChAIEvent& event)
{
    // Each nesting depth has its own bit in a 64-bit mask; an event nested deeper is dropped.
    if (depth_ >= 64)
        return;
    const uint64_t bit = uint64_t(1) << depth_;
    ++depth_;
    // Marking everyone first keeps AIs added by a handler out of this broadcast, as they join with
    // the bit clear.
    for (ChAIBase* ai = head_; ai; ai = ai->next_)
        ai->pendingBroadcasts_ |= bit;
    ChAIBase* ai = head_;
    while (ai) {
        if (!(ai->pendingBroadcasts_ & bit)) {
            ai = ai->next_;
            continue;
        }
        // Cleared before the call, since the handler may free the AI. With A, B, C listed and A's
        // handler removing B, the walk restarts at A, skips it and goes on to C.
        ai->pendingBroadcasts_ &= ~bit;
        const uint32_t removals = removals_;
        ai->onEvent(event);
        // The handler may have taken this AI (or any other) off the list, or freed it: the
        // walk then starts over, skipping those already reached.
        ai = removals == removals_ ? ai->next_ : head_;
    }
    --depth_;
}
