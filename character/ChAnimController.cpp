/*
 * Plays actions on a character's animation layers and decides which transition leads to the next
 * one. Pad input advances the progress of each transition's conditions; update then advances the
 * layers, picks the takeable transition of highest priority, may hold it for a delay, and commits
 * it. Layers and the candidate list both supply transition instances. Plays requested during an
 * update are queued and run at its end. A least-cost search over the action graph finds which
 * transition to take first to reach a given action.
 */
#include "character/ChAnimController.h"

#include "World/WorldBase.h"
#include "character/ChAnimLayer.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChMath.h"
#include "character/ChSequence.h"
#include "character/ChState.h"
#include "character/ChTrackInst.h"
#include "character/ChTransitionGroupInst.h"
#include "character/CharacterBase.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kTransitionCurrentPhase = 0x01;  // start at the target layer's current phase
constexpr uint16_t kTransitionAny = 0x02;           // one holding condition is enough
constexpr uint16_t kTransitionNotToSelf = 0x08;     // not while its target is playing
// Wins over kTransitionDelay when both are set, because chooseTransition tests it first.
constexpr uint16_t kTransitionNoDelay = 0x10;
constexpr uint16_t kTransitionDelay = 0x20;
constexpr uint16_t kTransitionUnarmed = 0x40;       // taken outside its window too

float stepTime()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

float worldTime()
{
    return gWorld ? gWorld->getWorldTime() : 0.0f;
}

// A step timeout no larger than one step would run out before the next input is fed.
float stepTimeout(float timeout)
{
    const float dt = stepTime();
    // With a step of 0.033, a timeout of 0.02 becomes 0.034, so one tick leaves 0.001 and the next
    // input still counts. A negative timeout passes unchanged and never runs out, since
    // tickInstance skips timers that are not positive.
    return timeout >= 0.0f && timeout <= dt ? dt + 0.001f : timeout;
}

// One bit for each test: 3 tests give 0b111 and none gives 0, which any progress satisfies.
// Shifting a 32-bit value by 32 is undefined, hence the separate case.
uint32_t allSteps(size_t count)
{
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

// Each finished step restarts the timer, so the timeout limits the gap between two steps and not
// the whole chain. The mask keeps the shift within 32 bits.
void markStepDone(ChTransitionProgress& progress, const ChTransitionCondition& condition)
{
    progress.doneBits |= 1u << (progress.nextStep & 31);
    ++progress.nextStep;
    progress.stepTimer = stepTimeout(condition.stepTimeout);
}

bool sameTest(const ChInputTest& a, const ChInputTest& b)
{
    static_assert(sizeof(ChInputTest) == 8, "an input test is compared as its eight bytes");
    return std::memcmp(&a, &b, sizeof(ChInputTest)) == 0;
}

} // namespace

// The teardown comes first because the route arrays are sized by the old data's action count and
// must be allocated anew for the new data.
void ChAnimController::init(CharacterBase* character, const ChData* data, ChAnimLayer* layers)
{
    teardown();
    character_ = character;
    data_ = data;
    layers_ = layers;
}

// Frees the queue and route arrays, which belong to this object; the layers and data are only let
// go of.
void ChAnimController::teardown()
{
    std::free(routes_);
    std::free(routeRecords_);
    std::free(queue_);
    character_ = nullptr;
    data_ = nullptr;
    layers_ = nullptr;
    commandOwnerTrack_ = nullptr;
    flags_ = 0;
    currentTransition_ = nullptr;
    firstCandidate_ = lastCandidate_ = nullptr;
    queue_ = nullptr;
    queueCount_ = queueCapacity_ = 0;
    delayTimer_ = 0.0f;
    routes_ = nullptr;
    routeRecords_ = nullptr;
    openFirst_ = openLast_ = nullptr;
    playDepth_ = 0;
    depthReported_ = false;
}

// Zero until both data and layers are set, which turns the loops over layers into no-ops before
// init and after teardown.
int ChAnimController::getLayerCount() const
{
    return data_ && layers_ ? int(data_->getLayers().size()) : 0;
}

int ChAnimController::actionCount() const
{
    return data_ ? int(data_->getActions().size()) : 0;
}

ChAnimLayer* ChAnimController::layerOf(const ChAction* action) const
{
    return action && action->layer < getLayerCount() ? &layers_[action->layer] : nullptr;
}

void ChAnimController::executeCommands(ChCommandList commands)
{
    if (!character_)
        return;
    for (const ChActionCommand* command : commands)
        if (command)
            character_->executeCommand(*command);
}

// Playing ------------------------------------------------------------------------------

bool ChAnimController::appendRequest(const Request& request)
{
    if (queueCount_ == queueCapacity_) {
        // Capacity grows in fours: a full queue of 4 gets room for 8.
        const int capacity = (queueCount_ + 1 + 3) & ~3;
        // The result goes to a separate pointer so that a failed realloc keeps the old queue.
        // realloc moves raw bytes, so Request must stay trivially copyable.
        Request* grown = static_cast<Request*>(std::realloc(queue_, size_t(capacity) * sizeof(Request)));
        if (!grown)
            return false;
        queue_ = grown;
        queueCapacity_ = capacity;
    }
    queue_[queueCount_++] = request;
    return true;
}

// Starts an action at once, or queues it during an update; a result of 1 then means queued, not
// started. The queue keeps only the pointer and count of the commands, so the caller's list must
// live until the flush.
int ChAnimController::playAction(const ChAction* action, float startPhase, float blendTime, ChCommandList commands)
{
    if (flags_ & kUpdating) {
        const bool queued = appendRequest({startPhase, blendTime, action, uint32_t(commands.size()), commands.data()});
        return queued && action ? 1 : 0;
    }
    if (playDepth_ >= kMaxPlayDepth) {
        // An action whose start commands play it again would never end.
        if (!depthReported_)
            std::fprintf(stderr, "Character: plays nested %d deep, \"%s\" not played\n", kMaxPlayDepth,
                         action && action->name ? action->name : "");
        depthReported_ = true;
        return 0;
    }
    ++playDepth_;
    // A delayed transition may already have a pending track on its target layer; it is cancelled
    // before the new start.
    endCurrent();
    ChAnimLayer* layer = layerOf(action);
    const bool started = layer && layer->start(action, startPhase, blendTime);
    // A failed start commits a null action, so the commands still run although nothing begins to
    // play.
    commitAction(started ? action : nullptr, commands);
    flushQueue();
    if (--playDepth_ == 0)
        depthReported_ = false;
    return started ? 1 : 0;
}

// An index outside the action table plays nothing and returns 0.
int ChAnimController::playActionCommand(const ChActionCommand& command)
{
    const int index = command.playAction.action;
    if (!data_ || index < 0 || index >= actionCount())
        return 0;
    return playAction(&data_->getActions()[size_t(index)], command.playAction.startPhase, command.playAction.blendTime,
                      {});
}

// playAction ends by calling this again, so the flag stops the nested call from replaying the
// queue. kUpdating must be clear here: with it set, each play would be appended again and the loop
// would not end.
void ChAnimController::flushQueue()
{
    if (flags_ & kFlushing)
        return;
    flags_ |= kFlushing;
    // Plays run at once now; the queue does not grow while it is flushed.
    for (int i = 0; i < queueCount_; ++i) {
        const Request r = queue_[i];
        playAction(r.action, r.startPhase, r.blendTime, ChCommandList(r.commands, r.commandCount));
    }
    queueCount_ = 0;
    flags_ &= ~kFlushing;
}

// Turns the pending track into the current one and runs the commands. The current transition is
// reset here without cancelling its pending track, unlike in endCurrent, because that track is the
// very one to be promoted.
void ChAnimController::commitAction(const ChAction* action, ChCommandList commands)
{
    if (currentTransition_) {
        currentTransition_->reset();
        currentTransition_ = nullptr;
    }
    ChAnimLayer* layer = layerOf(action);
    ChTrackInst* pending = layer ? layer->getPendingTrack() : nullptr;
    if (!action || !pending || pending->getAction() != action) {
        // Without a started action only the commands run.
        executeCommands(commands);
        return;
    }
    character_->beginStateDeferral();
    // The scope lasts to the end of the function, so the start notice and the commands also run
    // with this track as their owner.
    ChCommandOwnerScope owner(*this, pending);
    layer->promotePending();
    character_->endStateDeferral();
    character_->onActionStarted(action);
    executeCommands(commands);
    // Routes start from the transitions of what is playing now, so a new action makes them stale.
    flags_ &= ~kRoutesValid;
    clearOpenList();
}

void ChAnimController::endCurrent()
{
    ChTransitionInst* t = currentTransition_;
    if (!t)
        return;
    // While the delay runs, a started target waits as a pending track that nobody will commit any
    // more, so it has to be cancelled. Both the timer and the flags are read before they are
    // reset.
    if (delayTimer_ > 0.0f && (t->flags & ChTransitionInst::kStarted))
        if (ChAnimLayer* layer = layerOf(t->transition->target))
            layer->cancelPending();
    delayTimer_ = 0.0f;
    t->reset();
    currentTransition_ = nullptr;
}

// Drops the current transition if its instance lies in the given byte range, without resetting it
// or cancelling its track. Cached routes may point into the same range, so they are invalidated in
// every case.
void ChAnimController::forgetTransitions(const uint8_t* data, uint32_t size)
{
    const uint8_t* at = reinterpret_cast<const uint8_t*>(currentTransition_);
    if (data && at >= data && at < data + size) {
        currentTransition_ = nullptr;
        delayTimer_ = 0.0f;
    }
    flags_ &= ~kRoutesValid;
    clearOpenList();
}

// Updating -----------------------------------------------------------------------------

int ChAnimController::update(float dt)
{
    flags_ &= ~kFacesCameraAxis;
    const WorldStepInput* block = gWorld ? &gWorld->stepInput() : nullptr;
    // Stays 0 without a character or a view, and 0 counts as facing, so the flag is then set.
    float facing = 0.0f;
    if (character_ && block && block->viewCount > 0) {
        const Point3& y = character_->getTransform().row[1];
        const Point3& x = block->views[0].camera.row[0];
        facing = y.x * x.x + y.y * x.y + y.z * x.z;
    }
    if (facing >= 0.0f)
        flags_ |= kFacesCameraAxis;
    // From here until the flag is cleared, plays are queued, so the layers and transition lists
    // are not changed by a play while they are being walked.
    flags_ |= kUpdating;

    const int layerCount = getLayerCount();
    for (int i = 0; i < layerCount; ++i)
        layers_[i].update(dt);
    const float now = worldTime();
    const float step = stepTime();
    // A transition waiting out its delay is not ticked, so it keeps its armed flag and its input
    // progress until it is committed.
    const ChTransitionInst* held = delayTimer_ > 0.0f ? currentTransition_ : nullptr;
    for (ChTransitionNode* n = firstCandidate_; n; n = n->next)
        if (n->instance && n->instance != held)
            tickInstance(*n->instance, 0.0f, now, step);

    bool wish = false;
    if (ChTransitionInst* choice = chooseTransition(wish)) {
        // Read before endCurrent, which clears both the timer and the instance's flags.
        const bool wasDelaying =
            delayTimer_ > 0.0f || (currentTransition_ && (currentTransition_->flags & ChTransitionInst::kDelayExpired));
        endCurrent();
        // A new delay begins only if one is wished and the replaced transition had none. Replacing
        // a delayed transition leaves the timer at the 0 set by endCurrent, so a longer input
        // combination does not wait twice.
        if (wish != wasDelaying)
            delayTimer_ = wish && data_ ? data_->getTransitionDelay() : 0.0f;
        currentTransition_ = choice;
    }
    if (delayTimer_ > 0.0f) {
        // The step in which the delay begins counts too: a delay of 0.1 with steps of 0.04 goes to
        // 0.06, then 0.02, and runs out in the third update.
        delayTimer_ -= stepTime();
        if (delayTimer_ <= 0.0f) {
            delayTimer_ = 0.0f;
            if (currentTransition_)
                currentTransition_->flags |= ChTransitionInst::kDelayExpired;
        }
    }

    int committed = 0;
    // A transition taken outside its window fires at once as well.
    ChTransitionInst* current = currentTransition_;
    if (current && ((current->flags & ChTransitionInst::kArmed) || (current->transition->flags & kTransitionUnarmed))) {
        const ChTransition& t = *current->transition;
        // The target starts on its layer as soon as the transition is chosen, even if a delay
        // holds back the commit. kStarted keeps later updates of the same wait from starting it
        // again.
        if (t.target && !(current->flags & ChTransitionInst::kStarted)) {
            if (ChAnimLayer* layer = layerOf(t.target)) {
                float phase = t.startPhase;
                // Taking over the current track's phase lets the new action continue at the same
                // point; without a track the transition's own start phase stands.
                if ((t.flags & kTransitionCurrentPhase) && layer->getCurrentTrack())
                    phase = layer->getCurrentTrack()->getPhase();
                layer->start(t.target, phase, t.blendTime);
            }
            current->flags |= ChTransitionInst::kStarted;
        }
        if (delayTimer_ <= 0.0f) {
            // Cleared before the commit so that a play among the transition's commands runs at
            // once instead of being queued.
            flags_ &= ~kUpdating;
            const ChAnimLayer* layer = layerOf(t.target);
            const ChTrackInst* pending = layer ? layer->getPendingTrack() : nullptr;
            // Must be asked before the commit, which promotes the pending track. The return value
            // of start is not kept, so this is also where a failed start shows up.
            committed = pending && pending->getAction() == t.target ? 1 : 0;
            commitAction(t.target, t.commands);
        }
    }
    clearOpenList();
    // Phases and times have moved on, so cached route costs no longer hold. kUpdating has to be
    // off before the flush.
    flags_ &= ~(kUpdating | kRoutesValid);
    flushQueue();
    return committed;
}

// Ticks one instance outside the main loops, with the same exception for a transition held by the
// delay.
void ChAnimController::updateTransitionInst(ChTransitionInst* inst, float phase)
{
    if (!inst || (inst == currentTransition_ && delayTimer_ > 0.0f))
        return;
    tickInstance(*inst, phase, worldTime(), stepTime());
}

// Refreshes the armed flag and runs down the step timers of one instance. A grouped transition is
// armed by time, with no end: enabled at 10 with a window start of 0.5, it is armed from 10.5 on.
// Others compare the phase with the window, both ends included.
void ChAnimController::tickInstance(ChTransitionInst& inst, float phase, float now, float dt)
{
    const ChTransition& t = *inst.transition;
    bool armed;
    if (inst.group)
        armed = now - inst.group->getEnableTime() >= t.windowStart;
    else
        armed = t.windowStart <= phase && phase <= t.windowEnd;
    inst.flags = armed ? inst.flags | ChTransitionInst::kArmed : inst.flags & ~ChTransitionInst::kArmed;
    const size_t count = t.conditions.size();
    for (size_t c = 0; c < count; ++c) {
        ChTransitionProgress& p = inst.progress[c];
        // A reset record's timer of exactly 0 is not running: no step was done yet.
        if (p.stepTimer <= 0.0f)
            continue;
        p.stepTimer -= dt;
        // A finished chain is dropped as well as a half-done one, so the timeout is also how long
        // completed inputs stay valid. The timer of -1 marks it as not running.
        if (p.stepTimer <= 0.0f) {
            p.doneBits = 0;
            p.nextStep = 0;
            p.stepTimer = -1.0f;
        }
    }
}

// Feeds one input record to the layers and candidates. It belongs before update, which chooses by
// the progress made here. The current transition is left out, so its progress does not change.
void ChAnimController::updateInputs(const ChControllerBase& controller, const ChPadInput& record)
{
    const int layerCount = getLayerCount();
    for (int i = 0; i < layerCount; ++i)
        layers_[i].updateInputs(*this, controller, record);
    for (ChTransitionNode* n = firstCandidate_; n; n = n->next)
        if (n->instance && n->instance != currentTransition_)
            feedInstance(controller, record, *n->instance);
}

void ChAnimController::updateConditionInputs(const ChControllerBase& controller, const ChPadInput& record,
                                             ChTransitionInst* inst)
{
    if (inst && inst != currentTransition_)
        feedInstance(controller, record, *inst);
}

void ChAnimController::feedInstance(const ChControllerBase& controller, const ChPadInput& record,
                                    ChTransitionInst& inst)
{
    const ChTransition& t = *inst.transition;
    const size_t conditionCount = t.conditions.size();
    for (size_t c = 0; c < conditionCount; ++c) {
        const ChTransitionCondition& condition = *t.conditions[c];
        ChTransitionProgress& p = inst.progress[c];
        const size_t count = condition.tests.size();
        if (count == 0)
            continue;
        // A lone held test follows the input directly: its bit clears on release, and neither step
        // nor timer is used.
        if (condition.mode == 0 && count == 1) {
            const bool held = controller.isInputHeld(condition.tests[0], record, t.flags);
            p.doneBits = held ? p.doneBits | 1u : p.doneBits & ~1u;
            continue;
        }
        // A finished chain takes no more input until a timeout or reset sets its step back to 0.
        if (p.nextStep < 0 || size_t(p.nextStep) >= count)
            continue;
        const ChInputTest& test = condition.tests[size_t(p.nextStep)];
        // At most one step is tested per feed, so a chain of three needs at least three records,
        // and its tests must be met in order.
        const bool done = condition.mode == 0 ? controller.isInputHeld(test, record, t.flags)
                                              : controller.isInputPressed(test, record, t.flags);
        if (done)
            markStepDone(p, condition);
    }
}

// Choosing -----------------------------------------------------------------------------

bool ChAnimController::conditionHolds(const ChTransitionCondition& condition, const ChTransitionProgress& progress) const
{
    // All the tests must be done, both state requirements met and the script willing. The script
    // comes last, so it is called only when the rest already holds.
    const uint32_t all = allSteps(condition.tests.size());
    if ((progress.doneBits & all) != all)
        return false;
    if (condition.stateActive >= 0) {
        // A missing state counts as inactive: it fails this requirement but satisfies the one
        // below.
        const ChState* s = character_->getState(condition.stateActive);
        if (!s || !s->isActive())
            return false;
    }
    if (condition.stateInactive >= 0) {
        const ChState* s = character_->getState(condition.stateInactive);
        if (s && s->isActive())
            return false;
    }
    if (condition.testFunction != 255) {
        // Script functions are numbered from the character's callback base: function 3 with a base
        // of 40 calls entry 43. The value 255 means no function.
        const int entry = condition.testFunction + character_->getCallbackBase();
        if (character_->callScript(entry, condition.args) == 0)
            return false;
    }
    return true;
}

bool ChAnimController::canTake(const ChTransitionInst* best, const ChTransitionInst* candidate, float phase) const
{
    return takes(best, candidate, phase);
}

// Decides whether a candidate beats the best one so far. Priority must be strictly higher, so on a
// tie the one met first stays. The cheap checks come before the conditions, which may call
// scripts.
bool ChAnimController::takes(const ChTransitionInst* best, const ChTransitionInst* candidate, float phase) const
{
    if (!candidate || candidate == best)
        return false;
    const ChTransition& t = *candidate->transition;
    if (best && t.priority <= best->transition->priority)
        return false;
    if (!(candidate->flags & ChTransitionInst::kArmed) && !(t.flags & kTransitionUnarmed))
        return false;
    if (t.flags & kTransitionNotToSelf) {
        const ChAnimLayer* layer = layerOf(t.target);
        const ChTrackInst* track = layer ? layer->getCurrentTrack() : nullptr;
        if (track && track->getAction() == t.target)
            return false;
    }
    // The end of the window binds even transitions that need not be armed. With a window from 0.3
    // to 0.5, such a one can be taken at phase 0.1 but not at 0.6.
    if (!candidate->group && t.windowEnd < phase)
        return false;
    const bool any = (t.flags & kTransitionAny) != 0;
    for (size_t c = 0; c < t.conditions.size(); ++c) {
        const bool holds = conditionHolds(*t.conditions[c], candidate->progress[c]);
        if (any && holds)
            return true;
        if (!any && !holds)
            return false;
    }
    // Reached in "any" mode only when nothing held, and in "all" mode only when nothing failed. A
    // transition without conditions can be taken in both modes.
    return !any || t.conditions.empty();
}

// True if a higher-priority transition uses every input test of the chosen one, wherever it stands
// in the chain. If the chosen one needs A and the other A then B, the player may still be on the
// way to the second, which is a reason to delay.
bool ChAnimController::containsInputs(const ChTransitionInst* chosen, const ChTransitionInst* other) const
{
    if (!chosen || !other || other == chosen || other->transition->priority <= chosen->transition->priority)
        return false;
    for (const ChTransitionCondition* mine : chosen->transition->conditions)
        for (const ChInputTest& test : mine->tests) {
            bool found = false;
            for (const ChTransitionCondition* theirs : other->transition->conditions) {
                for (const ChInputTest& candidate : theirs->tests)
                    if (sameTest(test, candidate)) {
                        found = true;
                        break;
                    }
                if (found)
                    break;
            }
            if (!found)
                return false;
        }
    return true;
}

ChTransitionInst* ChAnimController::chooseTransition(bool& delayWish)
{
    // Starting from the current transition means only one of higher priority can replace it.
    // Layers are asked in order, then the candidates.
    ChTransitionInst* best = currentTransition_;
    const int layerCount = getLayerCount();
    for (int i = 0; i < layerCount; ++i)
        best = layers_[i].chooseAmong(*this, best);
    for (ChTransitionNode* n = firstCandidate_; n; n = n->next)
        if (takes(best, n->instance, 0.0f))
            best = n->instance;
    if (!best || best == currentTransition_)
        return nullptr;
    // Without a configured delay the wish keeps the caller's value.
    if (data_ && data_->getTransitionDelay() > 0.0f) {
        const ChTransition& t = *best->transition;
        // A transition without conditions has no inputs that could grow into a longer combination,
        // so it does not wait.
        if (t.conditions.empty() || (t.flags & kTransitionNoDelay)) {
            delayWish = false;
        } else if (t.flags & kTransitionDelay) {
            delayWish = true;
        } else {
            bool wish = false;
            for (int i = 0; i < layerCount && !wish; ++i)
                wish = layers_[i].containsInputs(*this, best);
            for (ChTransitionNode* n = firstCandidate_; n && !wish; n = n->next)
                wish = containsInputs(best, n->instance);
            delayWish = wish;
        }
    }
    return best;
}

// Routes -------------------------------------------------------------------------------

bool ChAnimController::scriptTestsPass(const ChTransition& t) const
{
    // Looks only at script functions, ignoring inputs and states, because triggerTransitionTo can
    // mark the inputs as done. A condition without a function passes.
    const bool any = (t.flags & kTransitionAny) != 0;
    for (const ChTransitionCondition* condition : t.conditions) {
        bool passes = true;
        if (condition->testFunction != 255) {
            const int entry = condition->testFunction + character_->getCallbackBase();
            passes = character_->callScript(entry, condition->args) != 0;
        }
        if (any && passes)
            return true;
        if (!any && !passes)
            return false;
    }
    return !any || t.conditions.empty();
}

// The rate used to turn a phase distance into time: a distance of 0.6 at speed 2 takes 0.3. A
// speed variable multiplies the sequence's own speed; if it is not a ChValue, it is ignored.
float ChAnimController::routeSpeed(const ChAction& action) const
{
    const ChSequence* s = action.sequence;
    if (!s)
        return 1.0f;
    const ChValue* variable =
        s->speedVariable >= 0 ? dynamic_cast<const ChValue*>(character_->getVariable(s->speedVariable)) : nullptr;
    return variable ? s->speed * variable->getFloat() : s->speed;
}

// The next pointer is saved before the links are cleared. An empty list is what makes
// computeRoutes seed a fresh search.
void ChAnimController::clearOpenList()
{
    for (RouteRecord* r = openFirst_; r;) {
        RouteRecord* next = r->next;
        r->next = r->previous = nullptr;
        r = next;
    }
    openFirst_ = openLast_ = nullptr;
}

void ChAnimController::relax(int target, float cost, ChTransitionInst* route)
{
    // A wait that never ends (a target that does not move) is no route.
    if (!std::isfinite(cost) || target < 0 || target >= actionCount())
        return;
    // Each hop costs one extra step, so among paths with equal waits the one with fewer
    // transitions wins.
    const float through = cost + stepTime();
    RouteRecord& r = routeRecords_[target];
    // An action enters the open list once per search; a later, cheaper path only lowers its cost
    // and replaces its route.
    if (!routes_[target] && !r.joined) {
        r.joined = 1;
        r.next = nullptr;
        r.previous = openLast_;
        (openLast_ ? openLast_->next : openFirst_) = &r;
        openLast_ = &r;
    }
    if (through < r.cost) {
        routes_[target] = route;
        r.cost = through;
    }
}

// Enters the target of a transition available now as a starting point, at the cost of waiting for
// its window. A group enabled at 10 with a window start of 2 costs 1 at time 11, and nothing from
// 12 on.
void ChAnimController::seedRoute(ChTransitionInst* inst, float phase)
{
    if (!inst)
        return;
    const ChTransition& t = *inst->transition;
    if (!t.target || !scriptTestsPass(t))
        return;
    float wait;
    if (inst->group) {
        wait = inst->group->getEnableTime() + t.windowStart - worldTime();
        wait = wait > 0.0f ? wait : 0.0f;
    } else {
        // The window has already passed in this play of the action, so the transition cannot be a
        // first step.
        if (phase > t.windowEnd)
            return;
        const float d = t.windowStart - phase;
        wait = d > 0.0f ? d / routeSpeed(*t.target) : 0.0f;
    }
    relax(t.target->position, wait, inst);
}

// Finds the cheapest way to every reachable action by Dijkstra's method, and caches it until
// kRoutesValid is cleared. If an array cannot be allocated, both are released, so the two exist
// together or not at all.
void ChAnimController::computeRoutes()
{
    const int n = actionCount();
    if (n == 0 || !character_)
        return;
    if (!routes_) {
        routes_ = static_cast<ChTransitionInst**>(std::calloc(size_t(n), sizeof(ChTransitionInst*)));
        routeRecords_ = static_cast<RouteRecord*>(std::calloc(size_t(n), sizeof(RouteRecord)));
        if (!routes_ || !routeRecords_) {
            std::free(routes_);
            std::free(routeRecords_);
            routes_ = nullptr;
            routeRecords_ = nullptr;
            return;
        }
        for (int i = 0; i < n; ++i)
            routeRecords_[i].action = i;
    }
    if (flags_ & kRoutesValid)
        return;
    if (!openFirst_) {
        // Actions that are not reached keep a null route and a cost of FLT_MAX.
        for (int i = 0; i < n; ++i) {
            routes_[i] = nullptr;
            routeRecords_[i].cost = FLT_MAX;
            routeRecords_[i].joined = 0;
            routeRecords_[i].next = routeRecords_[i].previous = nullptr;
        }
        const int layerCount = getLayerCount();
        for (int i = 0; i < layerCount; ++i)
            layers_[i].seedRoutes(*this);
        for (ChTransitionNode* node = firstCandidate_; node; node = node->next)
            seedRoute(node->instance, 0.0f);
        if (!openFirst_) {
            flags_ |= kRoutesValid;
            return;
        }
    }
    const auto& actions = data_->getActions();
    while (openFirst_) {
        // The cheapest open record is found by a plain scan and taken off the list; its cost is
        // then used to extend paths to its neighbours.
        RouteRecord* best = openFirst_;
        for (RouteRecord* r = openFirst_->next; r; r = r->next)
            if (r->cost < best->cost)
                best = r;
        (best->previous ? best->previous->next : openFirst_) = best->next;
        (best->next ? best->next->previous : openLast_) = best->previous;
        best->next = best->previous = nullptr;
        const ChAction& from = actions[size_t(best->action)];
        for (const ChTransition* t : from.transitions) {
            if (!t->target || !scriptTestsPass(*t))
                continue;
            // The route handed on is the first transition of the path, not this one. If T1 leads
            // to B and B leads to C, the entry for C is T1, since that is the only one that can be
            // triggered now.
            relax(t->target->position, best->cost + t->windowStart / routeSpeed(*t->target), routes_[best->action]);
        }
    }
    flags_ |= kRoutesValid;
}

// Gives the transition to take first towards the action, computing the routes if they are stale,
// or null if the action cannot be reached.
ChTransitionInst* ChAnimController::findRoute(const ChAction* action)
{
    computeRoutes();
    if (!action || !routes_ || action->position >= actionCount())
        return nullptr;
    return routes_[action->position];
}

// Reads the costs of the last search without starting one, so findRoute has to run first for a
// current value.
float ChAnimController::getRouteCost(const ChAction* action) const
{
    if (!action || !routeRecords_ || action->position >= actionCount())
        return FLT_MAX;
    return routeRecords_[action->position].cost;
}

// Marks the inputs of the route's first transition as done, as if they had been pressed. Nothing
// is played here: update still applies window, priority, states and scripts, and a longer path
// needs another call after each action.
void ChAnimController::triggerTransitionTo(const ChAction* action)
{
    ChTransitionInst* route = findRoute(action);
    if (!route)
        return;
    const ChTransition& t = *route->transition;
    for (size_t c = 0; c < t.conditions.size(); ++c) {
        const ChTransitionCondition& condition = *t.conditions[c];
        ChTransitionProgress& p = route->progress[c];
        const int32_t count = int32_t(condition.tests.size());
        // Already complete conditions are left alone, so repeated calls do not extend their
        // timers.
        if (p.nextStep == count)
            continue;
        p.doneBits = allSteps(condition.tests.size());
        p.nextStep = count;
        p.stepTimer = stepTimeout(condition.stepTimeout);
    }
}

// Coverage -----------------------------------------------------------------------------

void ChAnimController::updateOcclusion(int layer, bool covered)
{
    if (layer < 0 || layer >= getLayerCount())
        return;
    const ChLayerDef* def = layers_[layer].getDef();
    if (!def)
        return;
    // Coverage reaches only lower-numbered layers: layer 2 affects 1 and 0, and layer 0 affects
    // none. Each gets its own list of positions from the covering layer's definition.
    for (int n = layer - 1; n >= 0; --n) {
        const std::span<const int16_t> positions = def->getOcclusion(n);
        layers_[n].changeCoverage(positions.data(), positions.size(), covered);
    }
}

// Candidates ---------------------------------------------------------------------------

bool ChAnimController::isCandidate(const ChTransitionNode* node) const
{
    // Membership is read from the links. A lone node has none, so it is recognised by being first
    // in the list.
    return node && (node == firstCandidate_ || node->next || node->previous);
}

void ChAnimController::addCandidate(ChTransitionNode* node)
{
    if (!node || isCandidate(node))
        return;
    // Progress left over from an earlier time in the list must not make the transition takeable at
    // once.
    if (node->instance)
        node->instance->reset();
    node->previous = nullptr;
    // New nodes go to the front, so among candidates of equal priority the latest one added is met
    // first and wins.
    node->next = firstCandidate_;
    (firstCandidate_ ? firstCandidate_->previous : lastCandidate_) = node;
    firstCandidate_ = node;
}

void ChAnimController::removeCandidate(ChTransitionNode* node)
{
    if (!isCandidate(node))
        return;
    // The current transition is ended while its node is still linked, which also cancels a delayed
    // target.
    if (node->instance == currentTransition_)
        endCurrent();
    (node->previous ? node->previous->next : firstCandidate_) = node->next;
    (node->next ? node->next->previous : lastCandidate_) = node->previous;
    // Cleared links are what isCandidate relies on to see the node as free.
    node->next = node->previous = nullptr;
}

// A layer's loops over its current action's instances, for the controller: compiled with its
// tests, which they call for every instance every step.

ChTransitionInst* ChAnimLayer::chooseAmong(ChAnimController& c, ChTransitionInst* best)
{
    // Without a current track the phase counts as 0. The best choice so far is passed in and out,
    // so the layers compete with one another by priority.
    const float phase = current_ ? current_->phase_ : 0.0f;
    for (int i = 0; i < transitionCount_; ++i) {
        ChTransitionInst* inst = getTransition(i);
        if (c.takes(best, inst, phase))
            best = inst;
    }
    return best;
}

void ChAnimLayer::seedRoutes(ChAnimController& c)
{
    const float phase = current_ ? current_->phase_ : 0.0f;
    for (int i = 0; i < transitionCount_; ++i)
        c.seedRoute(getTransition(i), phase);
}

// One richer transition on this layer is enough for the delay wish, so the search stops at the
// first.
bool ChAnimLayer::containsInputs(const ChAnimController& c, const ChTransitionInst* chosen) const
{
    for (int i = 0; i < transitionCount_; ++i)
        if (c.containsInputs(chosen, getTransition(i)))
            return true;
    return false;
}

void ChAnimLayer::updateInputs(ChAnimController& c, const ChControllerBase& controller, const ChPadInput& record)
{
    const ChTransitionInst* current = c.getCurrentTransition();
    for (int i = 0; i < transitionCount_; ++i) {
        ChTransitionInst* inst = getTransition(i);
        if (inst && inst != current)
            c.feedInstance(controller, record, *inst);
    }
}

void ChAnimLayer::updateTransitions(ChAnimController& c)
{
    const float phase = current_ ? current_->phase_ : 0.0f;
    const float now = worldTime();
    const float step = stepTime();
    // The same exception as in the controller's own update: a transition waiting out its delay
    // must not lose its armed flag or progress.
    const ChTransitionInst* held = c.getDelayTimer() > 0.0f ? c.getCurrentTransition() : nullptr;
    for (int i = 0; i < transitionCount_; ++i) {
        ChTransitionInst* inst = getTransition(i);
        if (inst && inst != held)
            c.tickInstance(*inst, phase, now, step);
    }
}
