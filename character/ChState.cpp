/*
 * Turns a state's activation and block counts into entering and leaving it. A change arrives
 * through adjust, which corrects the counts and calls evaluate, and evaluate compares them with
 * the active flag and runs enter or leave. Those two adjust the related states in turn, so a
 * change spreads depth first before the outermost call returns. The nesting depth is shared by the
 * states of all characters.
 */
#include "character/ChState.h"

#include "Framework/AssertionHandler.h"
#include "character/ChAIBase.h"
#include "character/ChDataRecords.h"
#include "character/CharacterBase.h"

namespace {

// Cascades nest while states enter and leave each other; data whose states keep switching
// each other (A activates B, B blocks A) would recurse without end. Past this depth a
// change is not run (the counters still change) and one report is made for the cascade.
constexpr int kMaxCascadeDepth = 32;
int gCascadeDepth = 0;
bool gCascadeReported = false;

void reportToAI(CharacterBase* character, const ChStateDef* def, int entering)
{
    if (!(def->flags & ChStateDef::kReportToAI))
        return;
    ChAIEvent event;
    event.kind = ChAIEvent::kStateChanged;
    event.character = character;
    event.subject = def;
    event.flag = entering;
    ChActiveAIList::broadcastEvent(event);
}

} // namespace

ChTypeRecord ChState::sType("ChState", "ChTypedObj", &constructChTyped<ChState>, sizeof(ChState));

void ChState::init(CharacterBase* character, const ChStateDef* def)
{
    character_ = character;
    def_ = def;
    flags_ = 0;
    nextTimedCommand_ = 0;
    timeToLive_ = elapsed_ = 0.0f;
    activationCount_ = blockCount_ = 0;
}

void ChState::adjust(int activationDelta, int blockDelta)
{
    activationCount_ += activationDelta;
    // A surplus removal is dropped: at 0, a -1 stays 0, so the next +1 reaches 1 and activates. A
    // stored -1 would swallow that activation.
    if (activationCount_ < 0)
        activationCount_ = 0;
    blockCount_ += blockDelta;
    if (blockCount_ < 0)
        blockCount_ = 0;
    evaluate();
}

void ChState::evaluate()
{
    const bool shouldBeActive = activationCount_ > 0 && blockCount_ == 0;
    if (shouldBeActive == isActive())
        return;
    if (gCascadeDepth >= kMaxCascadeDepth) {
        if (!gCascadeReported)
            gAssertionHandler.report(__LINE__, "character\\ChState", "ChState: state changes nest too deeply");
        gCascadeReported = true;
        return;
    }
    ++gCascadeDepth;
    if (shouldBeActive)
        enter();
    else
        leave();
    if (--gCascadeDepth == 0)
        gCascadeReported = false;
}

void ChState::enter()
{
    // While state changes are deferred the active flag stays as it was and only the counts move,
    // so a later evaluate still finds the difference and enters then.
    if (!character_ || !def_ || character_->getStateDeferral() > 0)
        return;
    reportToAI(character_, def_, 1);
    // Set before the commands and the cascade, so a nested adjust that comes back to this state
    // finds it active and does not enter it again.
    flags_ |= kActive;
    timeToLive_ = def_->timeToLive;
    nextTimedCommand_ = 0;
    elapsed_ = 0.0f;
    if (def_->flags & ChStateDef::kTimed)
        flags_ |= kTimed;
    else
        flags_ &= ~kTimed;
    for (const ChActionCommand* command : def_->enterCommands)
        character_->executeCommand(*command);
    for (int16_t s : def_->activates)
        if (ChState* state = character_->getState(s))
            state->adjust(1, 0);
    for (int16_t s : def_->blocks)
        if (ChState* state = character_->getState(s))
            state->adjust(0, 1);
}

void ChState::leave()
{
    if (!character_ || !def_ || character_->getStateDeferral() > 0)
        return;
    reportToAI(character_, def_, 0);
    flags_ &= ~kActive;
    for (const ChActionCommand* command : def_->leaveCommands)
        character_->executeCommand(*command);
    for (int16_t s : def_->activates)
        if (ChState* state = character_->getState(s))
            state->adjust(-1, 0);
    for (int16_t s : def_->blocks)
        if (ChState* state = character_->getState(s))
            state->adjust(0, -1);
}

void ChState::update(float dt)
{
    if (!def_ || !character_)
        return;
    const auto& timed = def_->timedCommands;
    if (!timed.empty()) {
        elapsed_ += dt;
        while (nextTimedCommand_ < int(timed.size())) {
            const ChActionCommand& command = *timed[size_t(nextTimedCommand_)];
            // Command times are scaled by the period: with period 2 and time 0.25 the command is
            // due at 0.5. The list has to be in time order, as the loop stops at the first command
            // not yet due.
            const float t = def_->period * command.time;
            if (t > elapsed_)
                break;
            character_->executeCommand(command);
            // Exactly on time: the index stays, so the command runs again next step.
            if (elapsed_ == t)
                break;
            ++nextTimedCommand_;
        }
        if ((def_->flags & ChStateDef::kRepeat) && def_->period <= elapsed_) {
            nextTimedCommand_ = 0;
            // The remainder is kept so that the cycle does not drift: period 2 and elapsed 2.1
            // start the next round at 0.1.
            elapsed_ -= def_->period;
        }
    }
    if (flags_ & kTimed) {
        timeToLive_ -= dt;
        if (timeToLive_ <= 0.0f) {
            timeToLive_ = 0.0f;
            // Only one activation goes, so a state activated twice stays active; the return keeps
            // the script test from taking another in the same step.
            adjust(-1, 0);
            return;
        }
    }
    // A test the script class cannot answer (no class, no such function) keeps the state.
    const int entry = def_->testFunction + character_->getCallbackBase();
    if (def_->testFunction >= 0 && character_->getCallbackIndex(entry) >= 0
        && character_->callScript(entry, def_->testArgs) == 0)
        adjust(-1, 0);
}
