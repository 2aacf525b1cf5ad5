/*
 * Plays the sequences of an animation track: leaves that sample one NodeTreeAnim, and mixes that
 * blend child sequences by a level or a direction. The sequence objects hold what fixUp read from
 * the data, while the playing state lies in an instance inside the track's memory block, sized by
 * postLoad and laid out by initInstance. A step goes through advance, which settles sleep and
 * window commands by weight, moves the phase and runs the events crossed; a mix then hands its
 * phase step and a scaled weight to its children. sample turns the phase into bone poses and takes
 * the root's motion out of them. fixUp has to come before postLoad, and initInstance before
 * advance or sample; once the block's bytes have moved, bindInstanceData renews the pointers into
 * it.
 */
#include "character/ChSequence.h"

#include "character/ChAnimController.h"
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChDataDecoder.h"
#include "character/ChMath.h"
#include "character/ChMover.h"
#include "character/ChTrackInst.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "World/WorldBase.h"
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"

#include <cmath>
#include <vector>

// Each record gives its class name and its base's by string, so these must match the hierarchy.
// The bases pass no constructor; the three playable classes pass constructChTyped.
ChTypeRecord ChSequence::sType("ChSequence", "ChTypedObj", nullptr, sizeof(ChSequence));
ChTypeRecord ChAnimSequence::sType("ChAnimSequence", "ChSequence", constructChTyped<ChAnimSequence>,
                                   sizeof(ChAnimSequence));
ChTypeRecord ChTreeSeqBase::sType("ChTreeSeqBase", "ChSequence", nullptr, sizeof(ChTreeSeqBase));
ChTypeRecord ChTreeSeqMixBase::sType("ChTreeSeqMixBase", "ChTreeSeqBase", nullptr, sizeof(ChTreeSeqMixBase));
ChTypeRecord ChTreeSeqMixByVariable::sType("ChTreeSeqMixByVariable", "ChTreeSeqMixBase", nullptr,
                                           sizeof(ChTreeSeqMixByVariable));
ChTypeRecord ChTreeSeqMixByLevel::sType("ChTreeSeqMixByLevel", "ChTreeSeqMixByVariable",
                                        constructChTyped<ChTreeSeqMixByLevel>, sizeof(ChTreeSeqMixByLevel));
ChTypeRecord ChTreeSeqMixByDirection::sType("ChTreeSeqMixByDirection", "ChTreeSeqMixByVariable",
                                            constructChTyped<ChTreeSeqMixByDirection>,
                                            sizeof(ChTreeSeqMixByDirection));

namespace {

float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// A variable index field: -1 or one of the data's variables.
bool variableIndex(const ChDataDecoder& d, int32_t value)
{
    return ChDataDecoder::index(value, d.getVariableCount(), true);
}

} // namespace

// Reads the fields common to every sequence at fixed offsets from r. It does not check the
// record's extent itself: the derived fixUp calls d.record first, and a new derived class has to
// do the same.
bool ChSequence::fixUp(ChDataDecoder& d, uint32_t r)
{
    const int16_t eventCount = d.s16(r + 68);
    flags = d.u32(r + 28);
    speed = d.f32(r + 44);
    startTime = d.f32(r + 48);
    length = d.f32(r + 52);
    windowStart = d.f32(r + 56);
    windowEnd = d.f32(r + 60);
    windowMargin = d.f32(r + 64);
    phaseVariable = d.s16(r + 72);
    speedVariable = d.s16(r + 74);
    playType = d.s32(r + 76);
    // The order of the tests matters: eventCount is signed and must be known not to be negative
    // before the cast to uint32_t, which would turn -1 into a huge count.
    if (!d.text(d.u32(r + 8), typeName) || !d.text(d.u32(r + 12), name) || eventCount < 0 ||
        playType < kOnce || playType > kDriven || !variableIndex(d, phaseVariable) ||
        !variableIndex(d, speedVariable) || !d.commands(d.u32(r + 16), uint32_t(eventCount), events) ||
        !d.commands(d.u32(r + 20), d.u8(r + 70), startCommands) ||
        !d.commands(d.u32(r + 24), d.u8(r + 71), endCommands))
        return false;
    // Events run in time order.
    for (size_t i = 1; i < events.size(); ++i)
        if (events[i]->time < events[i - 1]->time)
            return false;
    return true;
}

// The instance is found through the track's block and current offset, so one sequence object can
// serve several tracks. Null without a block, which the callers test before use.
ChSeqInstance* ChSequence::getInstance(const ChTrackInst& track)
{
    uint8_t* block = track.getBlock();
    return block ? reinterpret_cast<ChSeqInstance*>(block + track.getInstanceOffset()) : nullptr;
}

float ChSequence::getPhase(const ChTrackInst& track)
{
    const ChSeqInstance* instance = getInstance(track);
    return instance ? instance->phase : 0.0f;
}

// Starts the instance at the phase without running any event. With events at 0.2 and 0.5 and a
// start at time 0.3, nextEvent becomes 1, so the event at 0.2 is passed over. A variable that is
// not a ChValue is left null by the cast and then has no influence.
void ChSequence::initInstance(ChTrackInst& track, float phase)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    CharacterBase* character = track.getCharacter();
    auto scalar = [character](int index) {
        return character ? dynamic_cast<ChValue*>(character->getVariable(index)) : nullptr;
    };
    phase = clampUnit(phase);
    instance->flags = 0;
    instance->previousPhase = 0.0f;
    instance->phase = phase;
    instance->nextEvent = firstEventAtOrAfter(timeOf(phase));
    instance->phaseVariable = scalar(phaseVariable);
    instance->speedVariable = scalar(speedVariable);
}

// Returns events.size() when every event is earlier, which is the forward walk's end position.
// Events at equal times give the first of them.
int ChSequence::firstEventAtOrAfter(float time) const
{
    int next = 0;
    while (size_t(next) < events.size() && events[size_t(next)]->time < time)
        ++next;
    return next;
}

// Returns -1 when every event is later, which is the backward walk's end position. Events at equal
// times give the last of them.
int ChSequence::lastEventAtOrBefore(float time) const
{
    int last = int(events.size()) - 1;
    while (last >= 0 && events[size_t(last)]->time > time)
        --last;
    return last;
}

void ChSequence::runCommands(ChTrackInst& track, const ChCommandList& commands)
{
    CharacterBase* character = track.getCharacter();
    if (!character || commands.empty())
        return;
    // The scope object lives until the method returns, so it covers the whole list and not just
    // its first command.
    ChCommandOwnerScope owner(character->getAnimController(), &track);
    for (const ChActionCommand* command : commands)
        character->executeCommand(*command);
}

// Runs the events up to and including time. Here nextEvent is the first event not yet passed;
// after events at 0.2, 0.5 and 0.8 have been walked to 0.6 it is 2. A stopped instance still moves
// the index, so events passed while stopped are not made up for after resume.
void ChSequence::runEventsForward(ChTrackInst& track, ChSeqInstance& instance, float time)
{
    CharacterBase* character = track.getCharacter();
    // A backward walk past the first event leaves -1, which would become a huge index in the
    // size_t cast below.
    if (instance.nextEvent < 0)
        instance.nextEvent = 0;
    while (size_t(instance.nextEvent) < events.size() && events[size_t(instance.nextEvent)]->time <= time) {
        if (!(instance.flags & kStopped) && character) {
            ChCommandOwnerScope owner(character->getAnimController(), &track);
            character->executeCommand(*events[size_t(instance.nextEvent)]);
        }
        ++instance.nextEvent;
    }
    instance.flags &= ~kWalkedBack;
}

// The mirror of runEventsForward: nextEvent is now the last event not yet passed, and the walk
// goes down to and including time. It ends at -1 when no event is left.
void ChSequence::runEventsBackward(ChTrackInst& track, ChSeqInstance& instance, float time)
{
    CharacterBase* character = track.getCharacter();
    if (instance.nextEvent >= int(events.size()))
        instance.nextEvent = int(events.size()) - 1;
    while (instance.nextEvent >= 0 && events[size_t(instance.nextEvent)]->time >= time) {
        if (!(instance.flags & kStopped) && character) {
            ChCommandOwnerScope owner(character->getAnimController(), &track);
            character->executeCommand(*events[size_t(instance.nextEvent)]);
        }
        --instance.nextEvent;
    }
    // Records which of the two meanings nextEvent has, so that advancePhase can tell when the
    // direction changes.
    instance.flags |= kWalkedBack;
}

void ChSequence::runStartEvents(ChTrackInst& track)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    // Set even when there are no start commands: it is the state that makes updateWake look for
    // the way out of the window and stop run the end commands.
    instance->flags |= kInWindow;
    runCommands(track, startCommands);
}

void ChSequence::runEndEvents(ChTrackInst& track)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    instance->flags &= ~kInWindow;
    runCommands(track, endCommands);
}

// Puts the sequence to sleep or wakes it by weight, then opens or closes its command window. The
// callers have already found an instance, so the pointer is not tested here.
void ChSequence::updateWake(ChTrackInst& track, float weight)
{
    if (std::fabs(weight) <= 0.001f)
        sleep(track);
    else
        wake(track);
    ChSeqInstance* instance = getInstance(track);
    if (!(flags & kWindowCommands) || (instance->flags & kStopped))
        return;
    // The margin keeps a weight that trembles at the edge from running the commands again and
    // again. With windowStart 0.5 and windowMargin 0.1 the window opens at 0.5 but closes only
    // below 0.4.
    if (instance->flags & kInWindow) {
        if (weight < windowStart - windowMargin || weight > windowEnd + windowMargin)
            runEndEvents(track);
    } else if (weight >= windowStart && weight <= windowEnd) {
        runStartEvents(track);
    }
}

// One step of a sequence. A mix passes phaseStep so that its children move by the mix's own step;
// without it the sequence works out its step from its speed or phase variable.
void ChSequence::advance(ChTrackInst& track, float timeStep, float weight, const float* phaseStep)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    // Comes before the frozen test because waking clears kFrozen; the other way round, a sequence
    // frozen by sleep would stay frozen.
    updateWake(track, weight);
    if (instance->flags & kFrozen)
        return;
    advancePhase(track, *instance, phaseStep ? *phaseStep : getPhaseStep(track, timeStep));
}

// Moves the phase by d, runs the events on the way and deals with the ends by playType.
// previousPhase is stored before the phase changes, since resetRootMotion needs the phase from
// before the seam.
void ChSequence::advancePhase(ChTrackInst& track, ChSeqInstance& instance, float d)
{
    // A step above a whole phase would leave the phase outside [0, 1] for good; NaN moves
    // nothing.
    if (!(d == d) || d == 0.0f)
        return;
    d = d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d);
    // A walk that changes direction starts from the events next to where it stood, not
    // from an index it never crossed.
    const bool back = d < 0.0f;
    // An event exactly where the walk stood does not run again. With events at 0.2, 0.5 and 0.8, a
    // forward walk at time 0.6 has nextEvent 2; turning back gives 2 - 1 = 1, the event at 0.5.
    // Turning back at exactly 0.5 gives 0.
    if (back != ((instance.flags & kWalkedBack) != 0)) {
        const float from = timeOf(instance.phase);
        instance.nextEvent = back ? firstEventAtOrAfter(from) - 1 : lastEventAtOrBefore(from) + 1;
        if (back)
            instance.flags |= kWalkedBack;
        else
            instance.flags &= ~kWalkedBack;
    }
    instance.previousPhase = instance.phase;
    instance.phase += d;
    // Only its sign is used below: it picks the direction of the last event walk, which a
    // reflection turns round.
    float remaining = d;
    const float end = startTime + length;
    switch (playType) {
    // Holds at either end and freezes. The events up to that end still run below in this same
    // step, since kFrozen is tested only at the start of advance.
    case kOnce:
        if (instance.phase >= 1.0f) {
            instance.phase = 1.0f;
            instance.flags |= kFrozen;
        } else if (instance.phase <= 0.0f) {
            instance.phase = 0.0f;
            instance.flags |= kFrozen;
        }
        break;
    case kLoop:
        // Crossing the seam takes two event walks: first to the end, then from the start to the
        // new phase. From 0.9 with a step of 0.3 the phase reaches 1.2, the events up to end run,
        // and the phase becomes 0.2 with nextEvent at the first event again. One subtraction is
        // enough because the step was cut to 1.
        if (instance.previousPhase <= 1.0f && instance.phase >= 1.0f) {
            runEventsForward(track, instance, end);
            instance.phase -= 1.0f;
            instance.nextEvent = firstEventAtOrAfter(startTime);
            resetRootMotion(track);
        } else if (instance.previousPhase >= 0.0f && instance.phase <= 0.0f) {
            runEventsBackward(track, instance, startTime);
            instance.phase += 1.0f;
            instance.nextEvent = lastEventAtOrBefore(end);
            resetRootMotion(track);
        }
        break;
    case kPingPong:
        // The phase is reflected and not wrapped: 0.9 plus 0.3 gives 1.2, so remaining is -0.2 and
        // the phase 0.8. The events up to the end have run by then, and the walk below goes back
        // from the last event to 0.8.
        if (instance.previousPhase <= 1.0f && instance.phase >= 1.0f) {
            runEventsForward(track, instance, end);
            remaining = 1.0f - instance.phase;  // from the phase before the reflection
            instance.phase = 2.0f - instance.phase;
            instance.nextEvent = lastEventAtOrBefore(end);
            // getPhaseStep reads kReversed and negates its later steps, so the phase keeps running
            // back until the other end flips it again. kWalkedBack goes with it, or the next step
            // would take the new direction for a change and place nextEvent anew.
            instance.flags ^= kReversed;
            instance.flags |= kWalkedBack;
        } else if (instance.previousPhase >= 0.0f && instance.phase <= 0.0f) {
            runEventsBackward(track, instance, startTime);
            remaining = -instance.phase;
            instance.phase = -instance.phase;
            instance.nextEvent = firstEventAtOrAfter(startTime);
            instance.flags ^= kReversed;
            instance.flags &= ~kWalkedBack;
        }
        instance.phase = clampUnit(instance.phase);
        break;
    default:  // driven
        instance.phase = clampUnit(instance.phase);
        break;
    }
    // What is left of the walk, from where the switch put nextEvent to the final phase. With no
    // seam crossed this is the whole of it.
    const float now = timeOf(instance.phase);
    if (remaining > 0.0f)
        runEventsForward(track, instance, now);
    else
        runEventsBackward(track, instance, now);
}

// The signed phase to add in this step. For a driven sequence it is the distance to its phase
// variable, so adding it lands on the variable's value; without a variable it stands still.
// Otherwise speed counts phases per second: 2 with a time step of 0.01 gives 0.02, times the speed
// variable if there is one.
float ChSequence::getPhaseStep(ChTrackInst& track, float timeStep)
{
    const ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return 0.0f;
    if (playType == kDriven)
        return instance->phaseVariable ? instance->phaseVariable->getFloat() - instance->phase : 0.0f;
    float d = speed * timeStep;
    if (instance->speedVariable)
        d *= instance->speedVariable->getFloat();
    return (instance->flags & kReversed) ? -d : d;
}

// The speed with its variable applied but without the sign of kReversed, so a mix can add up its
// children's speeds and apply its own direction once.
float ChSequence::getSpeed(ChTrackInst& track)
{
    const ChSeqInstance* instance = getInstance(track);
    return instance && instance->speedVariable ? speed * instance->speedVariable->getFloat() : speed;
}

// Jumps to a phase. Events between the old and the new phase are not run, and the walk counts as a
// forward one from here. kFrozen and kReversed keep their values.
void ChSequence::setPhase(ChTrackInst& track, float phase)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    instance->phase = clampUnit(phase);
    instance->previousPhase = 0.0f;
    const float time = timeOf(instance->phase);
    instance->nextEvent = firstEventAtOrAfter(time);
    instance->flags &= ~kWalkedBack;
    // Only the events exactly at the new time.
    CharacterBase* character = track.getCharacter();
    // firstEventAtOrAfter stopped at the first event not before time, so this loop takes all
    // events sharing exactly that time and leaves nextEvent behind them; the next forward step
    // does not run them twice.
    while (size_t(instance->nextEvent) < events.size() && events[size_t(instance->nextEvent)]->time == time) {
        if (!(instance->flags & kStopped) && character) {
            ChCommandOwnerScope owner(character->getAnimController(), &track);
            character->executeCommand(*events[size_t(instance->nextEvent)]);
        }
        ++instance->nextEvent;
    }
}

// Two flag words meet here: flags holds the sequence's settings from the data, instance->flags the
// state of this playing. Without kFreezeAsleep the phase and the events run on during sleep.
void ChSequence::sleep(ChTrackInst& track)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance || (instance->flags & kAsleep))
        return;
    instance->flags |= kAsleep;
    if (flags & kFreezeAsleep)
        instance->flags |= kFrozen;
}

void ChSequence::wake(ChTrackInst& track)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance || !(instance->flags & kAsleep))
        return;
    // kFrozen goes whatever had set it. A kOnce sequence that had reached its end simply freezes
    // there again at its next step in the same direction, its end events already passed.
    instance->flags &= ~(kAsleep | kFrozen);
}

void ChSequence::stop(ChTrackInst& track)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    // Silences the timed events and keeps updateWake from opening the window again. The end
    // commands below still run, because runCommands does not look at kStopped.
    instance->flags |= kStopped;
    if (instance->flags & kInWindow)
        runEndEvents(track);
    if (flags & kFreezeStopped)
        instance->flags |= kFrozen;
}

// The window is not opened here: the next updateWake does that if the weight lies inside it.
void ChSequence::resume(ChTrackInst& track)
{
    if (ChSeqInstance* instance = getInstance(track))
        instance->flags &= ~(kStopped | kFrozen);
}

// Works out the bytes an instance needs, header first and extra data behind it. Returns the number
// of instance records, one for a sequence without children; a mix adds up its children's.
int ChSequence::postLoad()
{
    ownSize = setInstanceHeaderSize() + getInstanceExtraSize();
    totalSize = roundUp16(ownSize);
    return 1;
}

// ---------------------------------------------------------------------------------------

bool ChAnimSequence::fixUp(ChDataDecoder& d, uint32_t r)
{
    // The extent check has to come first, since the base reads its offsets without one.
    if (!d.record(r, kRecordSize) || !ChSequence::fixUp(d, r))
        return false;
    animId = d.u32(r + 80);
    turnVariable = d.s16(r + 96);
    turnDirectionVariable = d.s16(r + 98);
    slowTurnRate = d.f32(r + 100);
    fastTurnRate = d.f32(r + 104);
    referenceX = d.f32(r + 108);
    referenceY = d.f32(r + 112);
    if (!variableIndex(d, turnVariable) || !variableIndex(d, turnDirectionVariable))
        return false;
    // An animation that is missing or of another kind does not fail the load: the sequence then
    // plays the bind pose with no root motion. Only an animation whose node count differs from the
    // data's bone count is refused.
    d.fetch(animId, anim);
    const NodeTreeAnim* animation = asNodeTreeAnim(anim);
    if (!animation) {
        anim.release();  // another kind stays empty
        return true;
    }
    // The instance's node list is sized by the animation and filled from the layer.
    return animation->getNodeCount() == d.getBoneCount();
}

const NodeTreeAnim* ChAnimSequence::getAnim() const
{
    return asNodeTreeAnim(anim);
}

// Bytes behind the header: the animation's cache, then one int16_t for each node, rounded up to
// 16. A cache of 100 bytes and 37 nodes need 174 bytes and get 176. placeCache relies on this
// layout.
uint32_t ChAnimSequence::extraSizeFor(uint32_t cacheSize, int nodeCount)
{
    return (cacheSize + 2 * uint32_t(nodeCount) + 15) & ~15u;
}

uint32_t ChAnimSequence::getInstanceExtraSize() const
{
    const NodeTreeAnim* animation = getAnim();
    return animation ? extraSizeFor(animation->getCacheSize(), animation->getNodeCount()) : 0;
}

// The rounded size is kept in headerSize, because placeCache finds the extra data that far behind
// the instance's start.
uint32_t ChAnimSequence::setInstanceHeaderSize()
{
    return headerSize = roundUp16(sizeof(ChAnimSeqInstance));
}

namespace {

// v turned by q.
Point3 rotateVector(const Quat& q, const Point3& v)
{
    // The product q v conj(q), which turns v only if q has unit length; the w part of the result
    // is dropped.
    Quat t;
    quatMulVec(q, v, t);
    quatMulConjugate(t, q, t);
    return {t.x, t.y, t.z};
}

// The conjugate, which is the inverse only for a unit quaternion.
Quat inverseOf(const Quat& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// The rotation about z alone: (0, 0, z, w) normalised; identity when it has none.
Quat headingOf(const Quat& q)
{
    // Leaving out x and y keeps the part that turns about the vertical. A half turn about x, (1,
    // 0, 0, 0), has neither z nor w, and dividing by its length would fail, hence the identity.
    const float len2 = q.z * q.z + q.w * q.w;
    if (len2 < 1e-12f)
        return Quat();
    const float k = 1.0f / std::sqrt(len2);
    return {0.0f, 0.0f, q.z * k, q.w * k};
}

void setIdentity(QuatXForm& pose)
{
    pose.rotation = Quat();
    pose.position.set(0.0f, 0.0f, 0.0f);
    pose.position.w = 0.0f;
}

// True while the mover is in its link mode. extractRoot then gives the root's offset from phase 0
// in place of the motion since the last sample.
bool isLinked(const CharacterBase* character)
{
    ChMover* mover = character ? character->getMover() : nullptr;
    return mover && mover->getCurrentMode() && mover->getCurrentMode() == mover->getLinkMode();
}

// Without a world the step is 0, so turn does not rotate anything.
float worldStep()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

} // namespace

ChAnimSeqInstance* ChAnimSequence::animInstance(const ChTrackInst& track)
{
    return static_cast<ChAnimSeqInstance*>(getInstance(track));
}

// Sets the two pointers into the bytes behind the instance, in the order extraSizeFor counted
// them. Both are absolute and must be set again whenever the instance lies elsewhere.
void ChAnimSequence::placeCache(ChAnimSeqInstance& instance) const
{
    const NodeTreeAnim* animation = getAnim();
    uint8_t* cache = reinterpret_cast<uint8_t*>(&instance) + headerSize;
    instance.cache = animation ? cache : nullptr;
    instance.nodeList = animation ? reinterpret_cast<int16_t*>(cache + animation->getCacheSize()) : nullptr;
}

// The order counts: the base sets the phase that takeBases samples, and placeCache provides the
// memory that bindNodesOf writes to.
void ChAnimSequence::initInstance(ChTrackInst& track, float phase)
{
    ChSequence::initInstance(track, phase);
    ChAnimSeqInstance* instance = animInstance(track);
    if (!instance)
        return;
    CharacterBase* character = track.getCharacter();
    instance->turnVariable = character ? dynamic_cast<ChValue*>(character->getVariable(turnVariable)) : nullptr;
    instance->turnDirectionVariable =
        character ? dynamic_cast<ChVector*>(character->getVariable(turnDirectionVariable)) : nullptr;
    instance->largestWeight = 0.0f;
    instance->lastTurn = 0.0f;
    instance->nodeCount = 0;
    instance->previousTranslation = Point3();
    instance->translationBase = Point3();
    instance->previousInverseHeading = Quat();
    instance->inverseHeadingBase = Quat();
    placeCache(*instance);
    bindNodesOf(track, *instance);
    takeBases(*instance);
}

// Works on the instance in the block it is given, not through getInstance. Phase, flags and root
// bases stay as copied, so the motion goes on without a jump.
void ChAnimSequence::bindInstanceData(ChTrackInst& track, uint8_t* block)
{
    // The bytes were copied: the pointers move with them, and the animation's cache is
    // laid out again where it now lies.
    auto* instance = reinterpret_cast<ChAnimSeqInstance*>(block + track.getInstanceOffset());
    placeCache(*instance);
    bindNodesOf(track, *instance);
}

void ChAnimSequence::bindNodes(ChTrackInst& track)
{
    if (ChAnimSeqInstance* instance = animInstance(track))
        bindNodesOf(track, *instance);
}

// Lists the layer's active bones for which the animation has no channel; sample gives these their
// bind pose. The list and the subset cache reflect the layer at the time of the call, so they must
// be bound again when its bones change.
void ChAnimSequence::bindNodesOf(ChTrackInst& track, ChAnimSeqInstance& instance) const
{
    const NodeTreeAnim* animation = getAnim();
    const ChAnimLayer* layer = track.getLayer();
    instance.nodeCount = 0;
    if (!animation || !layer || !instance.cache)
        return;
    const int nodes = animation->getNodeCount();
    for (int i = 0; i < layer->getActiveBoneCount(); ++i) {
        const int node = layer->getActiveBones()[i];
        // The count test keeps the list within the space of one entry for each animation node,
        // even if the layer names more bones.
        if (instance.nodeCount < nodes && animation->getChannelMask(node) == 0)
            instance.nodeList[instance.nodeCount++] = int16_t(node);
    }
    if (layer->getBoneMask())
        animation->initSubsetCache(instance.cache, nodes, layer->getBoneMask());
}

// Remembers the greatest weight since initInstance; extractRoot uses it when it stores the heading
// for the next step. It is updated even while the phase is frozen.
void ChAnimSequence::advance(ChTrackInst& track, float timeStep, float weight, const float* phaseStep)
{
    if (ChAnimSeqInstance* instance = animInstance(track))
        if (weight > instance->largestWeight)
            instance->largestWeight = weight;
    ChSequence::advance(track, timeStep, weight, phaseStep);
}

// An axis without its flag is returned as 0, so extractRoot neither hands out its motion nor takes
// it from the pose. With kRootX alone, a vertical bob stays in the root bone.
Point3 ChAnimSequence::rootPositionAt(float phase) const
{
    Point3 p;
    if (const NodeTreeAnim* animation = getAnim())
        animation->samplePosition(0, p, timeOf(phase));
    return {(flags & kRootX) ? p.x : 0.0f, (flags & kRootY) ? p.y : 0.0f, (flags & kRootZ) ? p.z : 0.0f};
}

// Node 0's rotation about z alone; a lean or pitch in the animation does not count as heading.
Quat ChAnimSequence::headingAt(float phase) const
{
    Quat q;
    if (const NodeTreeAnim* animation = getAnim())
        animation->sampleRotation(0, q, timeOf(phase));
    return headingOf(q);
}

// Measures from phase 0 and takes the present offset as already handed out, so the next sample
// yields only what is moved after this call.
void ChAnimSequence::takeTranslationBase(ChAnimSeqInstance& instance) const
{
    instance.translationBase = rootPositionAt(0.0f);
    instance.previousTranslation = rootPositionAt(instance.phase) - instance.translationBase;
}

void ChAnimSequence::takeHeadingBase(ChAnimSeqInstance& instance) const
{
    instance.inverseHeadingBase = inverseOf(headingAt(0.0f));
    Quat h;
    // Both factors turn about z alone, so the order of the product makes no difference. The
    // inverse is what gets stored because extractRoot multiplies by it to get the step.
    quatMul(headingAt(instance.phase), instance.inverseHeadingBase, h);
    instance.previousInverseHeading = inverseOf(h);
}

void ChAnimSequence::takeBases(ChAnimSeqInstance& instance) const
{
    if (!getAnim())
        return;
    if (flags & kRootTranslation)
        takeTranslationBase(instance);
    if (flags & kRootHeading)
        takeHeadingBase(instance);
}

// The phase may have run on during sleep while a mix left this child unsampled. Without new bases,
// the first sample after waking would hand out all that motion in one step.
void ChAnimSequence::wake(ChTrackInst& track)
{
    ChAnimSeqInstance* instance = animInstance(track);
    if (!instance || !(instance->flags & kAsleep))
        return;
    takeBases(*instance);
    ChSequence::wake(track);
}

// A mix calls this when it wakes itself. A child that is still asleep is left out, as its own wake
// takes the bases.
void ChAnimSequence::rebaseRootMotion(ChTrackInst& track)
{
    ChAnimSeqInstance* instance = animInstance(track);
    if (instance && !(instance->flags & kAsleep))
        takeBases(*instance);
}

// Called when a loop wraps. If a root runs from x 0 to 2 and the phase goes forward from 0.9 to
// 0.1, previousTranslation becomes 1.8 - 2 = -0.2. extractRoot then gets e = 0.2 and hands out
// 0.4: the 0.2 before the seam and the 0.2 after it.
void ChAnimSequence::resetRootMotion(ChTrackInst& track)
{
    ChAnimSeqInstance* instance = animInstance(track);
    if (!instance || !getAnim() || !(flags & kRootTranslation))
        return;
    // The first step after the seam measures the motion across it.
    instance->previousTranslation = rootPositionAt(instance->previousPhase) - rootPositionAt(1.0f);
}

void ChAnimSequence::bindPose(int node, QuatXForm& out) const
{
    const NodeTreeAnim* animation = getAnim();
    bindPoseOf(animation ? animation->getNodeTree() : nullptr, node, out);
}

void ChAnimSequence::bindPoseOf(const NodeTree* tree, int node, QuatXForm& out)
{
    if (!tree || !tree->isNode(node)) {
        setIdentity(out);
        return;
    }
    const NodeTreeNode* record = tree->getNode(node);
    out.rotation = record->bindRotation;
    out.position = record->bindPosition;
    out.position.w = 0.0f;
}

// The pose of one node at the current phase, with nothing taken out for root motion. Without an
// animation the bind pose comes from the character's skeleton, and a node with no channel takes it
// too; an unknown node gives the identity.
void ChAnimSequence::getNodeXForm(ChTrackInst& track, int node, QuatXForm& out)
{
    const NodeTreeAnim* animation = getAnim();
    if (!animation) {
        const CharacterBase* character = track.getCharacter();
        bindPoseOf(character && character->getData() ? character->getData()->getNodeTree() : nullptr, node, out);
        return;
    }
    if (!animation->isNode(node)) {
        setIdentity(out);
        return;
    }
    if (animation->getChannelMask(node) == 0) {
        bindPose(node, out);
        return;
    }
    animation->sampleNodePose(node, out, timeOf(getPhase(track)));
}

// Samples at the caller's phase, so neither the instance nor its bases are read or changed. A node
// without channels goes to sampleModelPose like any other.
void ChAnimSequence::sampleAt(ChTrackInst&, int node, QuatXForm& out, float phase)
{
    const NodeTreeAnim* animation = getAnim();
    if (!animation || !animation->isNode(node)) {
        setIdentity(out);
        return;
    }
    animation->sampleModelPose(node, out, timeOf(phase));
}

// Writes the poses of the layer's active bones, indexed by bone number, and the root's motion.
// root is written only when the layer has bone 0, so another layer's root motion stays as it is.
void ChAnimSequence::sample(ChTrackInst& track, QuatXForm& root, QuatXForm* poses)
{
    ChAnimSeqInstance* instance = animInstance(track);
    const ChAnimLayer* layer = track.getLayer();
    if (!instance || !layer || !poses)
        return;
    const NodeTreeAnim* animation = getAnim();
    if (!animation) {
        // The animation is missing: the skeleton's bind pose and no motion.
        const CharacterBase* character = track.getCharacter();
        const NodeTree* tree = character && character->getData() ? character->getData()->getNodeTree() : nullptr;
        for (int i = 0; i < layer->getActiveBoneCount(); ++i)
            bindPoseOf(tree, layer->getActiveBones()[i], poses[layer->getActiveBones()[i]]);
        if (layer->hasBone(0))
            setIdentity(root);
        return;
    }
    animation->sampleSubsetPoses(poses, timeOf(instance->phase), instance->cache);
    // These nodes have no channels in the animation, so their poses come from the skeleton.
    for (int i = 0; i < instance->nodeCount; ++i)
        bindPose(instance->nodeList[i], poses[instance->nodeList[i]]);
    if (layer->hasBone(0))
        extractRoot(track, *instance, root, poses);
}

// Moves the root's travel and heading from the pose into root, leaving the bone where phase 0 had
// it. It also stores what it handed out, so a second call at the same phase gives no translation:
// sample once for each step.
void ChAnimSequence::extractRoot(ChTrackInst& track, ChAnimSeqInstance& instance, QuatXForm& root,
                                 QuatXForm* poses) const
{
    CharacterBase* character = track.getCharacter();
    const ChAnimLayer* layer = track.getLayer();
    const bool linked = isLinked(character);
    const bool stopped = (instance.flags & kStopped) != 0;
    // The reference bone gets the same correction as bone 0, or it would keep the travel that the
    // root has lost. Values of 0 and below are skipped, since bone 0 is already corrected.
    const int reference = character ? character->getReferenceBone() : -1;
    const int baseNode = reference > 0 && layer->hasBone(reference) ? reference : -1;
    setIdentity(root);
    if (flags & kRootTranslation) {
        // e is the travel since phase 0. With a base at x 1, a sample at 1.5 and 0.4 handed out
        // before, e is 0.5, root gets 0.1 and the bone returns to 1. kNoRootOutput keeps the 0.1
        // back but still clears the pose.
        Point3 e = rootPositionAt(instance.phase) - instance.translationBase;
        if (!(flags & kNoRootOutput)) {
            if (linked)
                root.position = stopped ? Point3() : e;
            else
                root.position = e - instance.previousTranslation;
            root.position.w = 0.0f;
        }
        instance.previousTranslation = e;
        point3Sub(poses[0].position, e, poses[0].position);
        if (baseNode >= 0)
            point3Sub(poses[baseNode].position, e, poses[baseNode].position);
    }
    if (flags & kRootHeading) {
        // h is the heading gained since phase 0. root needs the inverse stored by the last sample,
        // so the new one may be stored only after the product.
        Quat h;
        quatMul(headingOf(poses[0].rotation), instance.inverseHeadingBase, h);
        if (linked)
            root.rotation = stopped ? Quat() : h;
        else
            quatMul(h, instance.previousInverseHeading, root.rotation);
        const Quat inverse = inverseOf(h);
        instance.previousInverseHeading = inverse;
        quatMul(poses[0].rotation, inverse, poses[0].rotation);
        if (baseNode >= 0)
            quatMul(poses[baseNode].rotation, inverse, poses[baseNode].rotation);
        // Until advance has seen a full weight, the stored inverse is drawn towards the identity:
        // by 0.75 at a largest weight of 0.25. This comes last and changes only the reference for
        // the next step, not the pose already corrected with the full inverse.
        if (instance.largestWeight < 1.0f)
            instance.previousInverseHeading.slerpToIdentity(1.0f - instance.largestWeight);
    }
    // Runs last because it rotates the motion already placed in root.
    if (flags & kTurn)
        turn(track, instance, root);
}

// Adds a rotation that brings the reference direction towards the one in the turn direction
// variable. The turn variable sets the strength; at 0.001 or below, or NaN, nothing happens and
// lastTurn is kept.
void ChAnimSequence::turn(ChTrackInst& track, ChAnimSeqInstance& instance, QuatXForm& root) const
{
    const float v = valueOrZero(instance.turnVariable);
    if (!(v > 0.001f))
        return;
    const float refX = referenceX, refY = referenceY;
    float dx = refX, dy = refY;
    if (instance.turnDirectionVariable) {
        const float* c = instance.turnDirectionVariable->get();
        Point3 d(c[0], c[1], c[2]);
        if (const CharacterBase* character = track.getCharacter())
            character->worldToObjectVec(Point3(c[0], c[1], c[2]), d);
        const float len2 = d.x * d.x + d.y * d.y;
        // A vector this short has no direction. Taking the reference itself makes the angle 0, so
        // there is no turn, and the division by a tiny length is avoided.
        if (len2 < 1e-6f) {
            dx = refX;
            dy = refY;
        } else {
            const float k = std::fabs(len2 - 1.0f) <= 0.001f ? 1.0f : fastInvSqrt(len2);
            dx = d.x * k;
            dy = d.y * k;
        }
    }
    // The share of the remaining angle to turn in this step. With v 0.5, rates 2 and 6 and a step
    // of 0.02, r is 0.02 * 4 = 0.08, so an angle of 1.57 gives a turn of about 0.126. The limit
    // below keeps a large share from going past the target.
    const float r = worldStep() * ((1.0f - v) * slowTurnRate + v * fastTurnRate);
    float cosine = dx * refX + dy * refY;
    // Rounding can take the product of two unit vectors just outside [-1, 1], where the arc cosine
    // is not defined. The reference is used as stored, so it must have unit length for the angle
    // to hold.
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    const float theta = fastAcos(cosine);
    float amount = theta * r;
    if (amount > theta)
        amount = theta;
    // The z part of the cross product of reference and wanted direction: positive means the target
    // lies counterclockwise.
    const float sign = refX * dy - dx * refY >= 0.0f ? 1.0f : -1.0f;
    float signedTurn = sign * amount;
    // A change of side is softened by the last turn. With lastTurn 0.1, a new turn of -0.1 and v
    // 0.6 the result is 0.04 - 0.06 = -0.02, so a target straight behind does not make the turn
    // flip at full size.
    if (signedTurn * instance.lastTurn < 0.0f)
        signedTurn = instance.lastTurn * (1.0f - v) + signedTurn * v;
    instance.lastTurn = signedTurn;
    Quat rotation;
    rotation.setAxisAngle(Point3(0.0f, 0.0f, signedTurn >= 0.0f ? 1.0f : -1.0f), std::fabs(signedTurn));
    // The travel of this step is rotated along with the heading, so the character moves in the
    // direction it has been turned to.
    quatMul(root.rotation, rotation, root.rotation);
    root.position = rotateVector(rotation, root.position);
    if (track.isMirrored())
        root.rotation.z = -root.rotation.z;
}

// ---------------------------------------------------------------------------------------

namespace {

// The step cut to a whole phase either way; NaN moves nothing.
float cutStep(float d)
{
    // NaN is the one value that does not equal itself.
    if (!(d == d))
        return 0.0f;
    return d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d);
}

// Target weights of a mix's update; grown once to the largest child count.
float* targetBuffer(size_t count)
{
    // Shared by all mixes of the thread and not cleared, so its user must fill it first. Nested
    // mixes do not disturb each other, because updateWeights is done with it before the children
    // advance.
    thread_local std::vector<float> buffer;
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

// Poses for the children of the mix being sampled at each nesting level: a buffer a
// level, each grown once (a level's buffer never moves while a deeper one grows).
QuatXForm* poseBuffer(size_t depth, size_t count)
{
    thread_local std::vector<std::vector<QuatXForm>> levels;
    // Growing the outer vector moves the inner ones, but these keep their heap storage, so
    // pointers held by the levels above stay valid.
    if (levels.size() <= depth)
        levels.resize(depth + 1);
    if (levels[depth].size() < count)
        levels[depth].resize(count);
    return levels[depth].data();
}

// How many mixes are inside the blending part of sample on this thread. The scope raises it before
// the buffer is asked for, so the outermost mix uses level 1.
thread_local size_t gMixDepth = 0;

struct MixDepthScope {
    MixDepthScope() { ++gMixDepth; }
    ~MixDepthScope() { --gMixDepth; }
    MixDepthScope(const MixDepthScope&) = delete;
    MixDepthScope& operator=(const MixDepthScope&) = delete;
};

bool isWhole(float weight)
{
    return std::fabs(weight - 1.0f) <= 0.001f;
}

// out = in x w the first time, else out += in x w with in's quaternion on out's side.
void blendPose(QuatXForm& out, const QuatXForm& in, float w, bool first)
{
    // q and -q are the same rotation, but added as they stand they would cancel, hence the sign
    // test. The sum does not have unit length, so the caller normalises the rotation after the
    // last child; positions are plain weighted sums.
    if (first) {
        quatScale(out.rotation, in.rotation, w);
        out.position.set(in.position.x * w, in.position.y * w, in.position.z * w);
    } else {
        Quat q = in.rotation;
        if (q.dot(out.rotation) < 0.0f)
            q.negate();
        quatAddScaled(out.rotation, q, w);
        out.position.set(out.position.x + in.position.x * w, out.position.y + in.position.y * w,
                         out.position.z + in.position.z * w);
    }
    out.position.w = 0.0f;
}

// Weighted rotations can cancel almost completely; dividing by that length would give garbage, so
// the identity takes its place.
void normalizeRotation(Quat& q)
{
    if (q.length2() > 1e-12f)
        q.normalize();
    else
        q = Quat();
}

int skeletonSize(const ChTrackInst& track)
{
    const CharacterBase* character = track.getCharacter();
    return character && character->getData() ? character->getData()->getBoneCount() : 0;
}

} // namespace

float* ChTreeSeqMixBase::weightsOf(const ChTrackInst& track) const
{
    auto* instance = static_cast<ChMixSeqInstance*>(getInstance(track));
    return instance ? instance->weights : nullptr;
}

// The part of initInstance common to the mixes. The weights start at 0 here, and the derived
// initInstance fills them once it has bound its variable. The pointer must be set before the loop
// writes through it.
void ChTreeSeqMixBase::initMix(ChTrackInst& track, float phase)
{
    ChSequence::initInstance(track, phase);
    auto* instance = static_cast<ChMixSeqInstance*>(getInstance(track));
    if (!instance)
        return;
    instance->weights = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(instance) + headerSize);
    for (size_t i = 0; i < children.size(); ++i)
        instance->weights[i] = 0.0f;
    instance->mixVariable = nullptr;
    forEachChild(track, [&](ChSequence& child, size_t) { child.initInstance(track, phase); });
}

// The children's instances lie in the same block, so the same pointer is passed down to them.
void ChTreeSeqMixBase::bindInstanceData(ChTrackInst& track, uint8_t* block)
{
    // The weights pointer is absolute: it follows the bytes to the new block.
    auto* instance = reinterpret_cast<ChMixSeqInstance*>(block + track.getInstanceOffset());
    instance->weights = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(instance) + headerSize);
    forEachChild(track, [&](ChSequence& child, size_t) { child.bindInstanceData(track, block); });
}

void ChTreeSeqMixBase::releaseInstance(ChTrackInst& track)
{
    forEachChild(track, [&](ChSequence& child, size_t) { child.releaseInstance(track); });
}

void ChTreeSeqMixBase::stop(ChTrackInst& track)
{
    // The children are stopped too, since each has its own kStopped and window. With
    // kStopFreezesWeights the blend also holds its present proportions until resume.
    ChSequence::stop(track);
    if (ChSeqInstance* instance = getInstance(track); instance && (flags & kStopFreezesWeights))
        instance->flags |= kWeightsFrozen;
    forEachChild(track, [&](ChSequence& child, size_t) { child.stop(track); });
}

void ChTreeSeqMixBase::resume(ChTrackInst& track)
{
    ChSequence::resume(track);
    if (ChSeqInstance* instance = getInstance(track); instance && (flags & kStopFreezesWeights))
        instance->flags &= ~kWeightsFrozen;
    forEachChild(track, [&](ChSequence& child, size_t) { child.resume(track); });
}

// Weights come first, then the phase, then the children, because a weighted speed depends on the
// new weights and the children need the finished step.
void ChTreeSeqMixBase::advance(ChTrackInst& track, float timeStep, float weight, const float* phaseStep)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    // Sleeping and waking come before the frozen test, so a mix frozen by sleep wakes.
    updateWake(track, weight);
    if (instance->flags & kFrozen)
        return;
    if (!(instance->flags & kWeightsFrozen))
        updateWeights(track, timeStep);
    // Cut here as well as in advancePhase, because the same d goes to the children and they must
    // not get more than the mix moved by.
    const float d = cutStep(phaseStep ? *phaseStep : getPhaseStep(track, timeStep));
    advancePhase(track, *instance, d);
    const float* weights = static_cast<ChMixSeqInstance*>(instance)->weights;
    // A child's weight is its share of the mix's: 0.5 with a share of 0.4 gives 0.2. Its sleep and
    // command window thus follow what it adds in the end. The common step keeps children of
    // different speeds in phase.
    forEachChild(track, [&](ChSequence& child, size_t i) { child.advance(track, timeStep, weight * weights[i], &d); });
}

void ChTreeSeqMixBase::setPhase(ChTrackInst& track, float phase)
{
    ChSequence::setPhase(track, phase);
    forEachChild(track, [&](ChSequence& child, size_t) { child.setPhase(track, phase); });
}

// A quarter of a child at speed 1 and three quarters of one at speed 2 give 1.75. A child that is
// itself a mix answers through its own getSpeed, so this works at any depth.
float ChTreeSeqMixBase::getWeightedSpeed(ChTrackInst& track)
{
    const float* weights = weightsOf(track);
    if (!weights)
        return 0.0f;
    float sum = 0.0f;
    forEachChild(track, [&](ChSequence& child, size_t i) { sum += weights[i] * child.getSpeed(track); });
    return sum;
}

float ChTreeSeqMixBase::getSpeed(ChTrackInst& track)
{
    return (flags & kWeightedSpeed) ? getWeightedSpeed(track) : ChSequence::getSpeed(track);
}

// Speed weighting does not apply to a driven mix, whose step is the distance to its variable.
float ChTreeSeqMixBase::getPhaseStep(ChTrackInst& track, float timeStep)
{
    if (!(flags & kWeightedSpeed) || playType == kDriven)
        return ChSequence::getPhaseStep(track, timeStep);
    const ChSeqInstance* instance = getInstance(track);
    const float d = timeStep * getWeightedSpeed(track);
    return instance && (instance->flags & kReversed) ? -d : d;
}

void ChTreeSeqMixBase::sleep(ChTrackInst& track)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance || (instance->flags & kAsleep))
        return;
    // The children are told before the mix is marked asleep, and only on the change, since the
    // test above ends the method for a mix already asleep.
    forEachChild(track, [&](ChSequence& child, size_t) { child.sleepHook(track); });
    ChSequence::sleep(track);
}

void ChTreeSeqMixBase::wake(ChTrackInst& track)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance || !(instance->flags & kAsleep))
        return;
    // A mix frozen in sleep has not advanced its children, so they may not count as asleep
    // themselves; this gives them fresh bases in place of their own wake.
    forEachChild(track, [&](ChSequence& child, size_t) { child.rebaseRootMotion(track); });
    ChSequence::wake(track);
}

void ChTreeSeqMixBase::rebaseRootMotion(ChTrackInst& track)
{
    forEachChild(track, [&](ChSequence& child, size_t) { child.rebaseRootMotion(track); });
}

void ChTreeSeqMixBase::sleepHook(ChTrackInst& track)
{
    forEachChild(track, [&](ChSequence& child, size_t) { child.sleepHook(track); });
}

void ChTreeSeqMixBase::bindNodes(ChTrackInst& track)
{
    forEachChild(track, [&](ChSequence& child, size_t) { child.bindNodes(track); });
}

// Does not blend: the first child answers for the whole mix, whatever its weight. Without children
// out is left as it was.
void ChTreeSeqMixBase::sampleAt(ChTrackInst& track, int node, QuatXForm& out, float phase)
{
    bool first = true;
    forEachChild(track, [&](ChSequence& child, size_t) {
        if (first)
            child.sampleAt(track, node, out, phase);
        first = false;
    });
}

// A child of nearly full weight answers alone, which saves the blend and its rounding. Otherwise
// the children above 0.001 are blended, and if there are none out is left as it was.
void ChTreeSeqMixBase::getNodeXForm(ChTrackInst& track, int node, QuatXForm& out)
{
    const float* weights = weightsOf(track);
    if (!weights)
        return;
    bool done = false, first = true;
    forEachChild(track, [&](ChSequence& child, size_t i) {
        if (!done && isWhole(weights[i])) {
            child.getNodeXForm(track, node, out);
            done = true;
        }
    });
    if (done)
        return;
    forEachChild(track, [&](ChSequence& child, size_t i) {
        if (!(weights[i] > 0.001f))
            return;
        QuatXForm pose;
        // A child may return without writing, and its pose would then enter the sum uninitialised.
        setIdentity(pose);
        child.getNodeXForm(track, node, pose);
        blendPose(out, pose, weights[i], first);
        first = false;
    });
    if (!first)
        normalizeRotation(out.rotation);
}

void ChTreeSeqMixBase::sample(ChTrackInst& track, QuatXForm& root, QuatXForm* poses)
{
    const float* weights = weightsOf(track);
    const ChAnimLayer* layer = track.getLayer();
    if (!weights || !layer || !poses)
        return;
    bool done = false;
    forEachChild(track, [&](ChSequence& child, size_t i) {
        if (!done && isWhole(weights[i])) {
            // The child writes straight to the caller's buffers; done keeps a later child of full
            // weight from overwriting it.
            child.sample(track, root, poses);
            done = true;
        }
    });
    if (done)
        return;
    const int bones = skeletonSize(track);
    const bool withRoot = layer->hasBone(0);
    const int16_t* active = layer->getActiveBones();
    const int activeCount = layer->getActiveBoneCount();
    // Must be in place before the buffer is fetched: a child that is a mix calls this method again
    // and has to get a different level, or it would overwrite the poses being summed here.
    const MixDepthScope depth;
    // One slot more than the skeleton has bones: slot 0 takes the child's root motion, and bone b
    // lies at slot b + 1.
    QuatXForm* scratch = poseBuffer(gMixDepth, size_t(bones) + 1);
    QuatXForm& childRoot = scratch[0];
    QuatXForm* childPoses = scratch + 1;
    bool first = true;
    forEachChild(track, [&](ChSequence& child, size_t i) {
        if (!(weights[i] > 0.001f))
            return;
        setIdentity(childRoot);
        for (int b = 0; b < activeCount; ++b)
            setIdentity(childPoses[active[b]]);
        child.sample(track, childRoot, childPoses);
        for (int b = 0; b < activeCount; ++b)
            blendPose(poses[active[b]], childPoses[active[b]], weights[i], first);
        // root is touched only if the layer has bone 0, as in ChAnimSequence::sample.
        if (withRoot)
            blendPose(root, childRoot, weights[i], first);
        first = false;
    });
    if (first)
        return;  // no child weighs anything: the pose keeps what earlier tracks wrote
    for (int b = 0; b < activeCount; ++b)
        normalizeRotation(poses[active[b]].rotation);
    if (withRoot)
        normalizeRotation(root.rotation);
}

void ChTreeSeqMixBase::smoothWeights(float* weights, const float* targets, size_t count, float s, float timeStep)
{
    const float stepsPerSecond = gWorld ? gWorld->getStepsPerSecond() : 60.0f;
    float steps = timeStep * stepsPerSecond;
    // A time step shorter than the world's moves the weights by less; a longer one counts as one
    // step, so f cannot pass 1 and overshoot. NaN ends up as 0.
    steps = steps > 1.0f ? 1.0f : (steps > 0.0f ? steps : 0.0f);
    const float f = (1.0f - s) * steps;
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        weights[i] += (targets[i] - weights[i]) * f;
        sum += weights[i];
    }
    // A sum near 0 is left alone, as dividing by it would blow the weights up.
    if (sum > 0.001f)
        for (size_t i = 0; i < count; ++i)
            weights[i] /= sum;
}

float ChTreeSeqMixBase::smoothingFactor(float smoothing)
{
    // Outside [0, 1] the power has no meaning (a NaN for a negative base).
    smoothing = clampUnit(smoothing);
    const float stepsPerSecond = gWorld ? gWorld->getStepsPerSecond() : 60.0f;
    float s = smoothing;
    // smoothing is the part kept at 60 steps a second. At 30 steps the exponent is 2, so 0.9
    // becomes 0.81, the same as two steps at 60. The result is stored by initInstance and not
    // worked out again on each update.
    if (std::fabs(stepsPerSecond - 60.0f) >= 0.001f)
        s = std::pow(smoothing, worldStep() * 60.0f);
    return clampUnit(s);
}

// ---------------------------------------------------------------------------------------

float ChTreeSeqMixByLevel::readLevel(const ChMixByLevelInstance& instance) const
{
    // A bound variable that is not a ChValue fails the cast and is handed to valueOrZero as null.
    const auto* value = dynamic_cast<const ChValue*>(static_cast<const ChVariable*>(instance.mixVariable));
    return valueOrZero(value) * levelScale + levelOffset;
}

// Picks the first threshold above the level and blends the two children on either side of it. With
// blendStarts 0.2 and 0.6 and thresholds 0.4 and 0.8, level 0.3 gives k 0.5 and weights 0.5, 0.5,
// 0. Level 0.9 lies above both thresholds, so the last child gets everything.
void ChTreeSeqMixByLevel::levelWeights(float level, float* out) const
{
    const size_t n = children.size();
    if (n == 0)
        return;
    for (size_t i = 0; i < n; ++i)
        out[i] = 0.0f;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (thresholds[i] > level) {
            const float k = linearStep(blendStarts[i], thresholds[i], level);
            out[i] = 1.0f - k;
            out[i + 1] = k;
            return;
        }
    }
    out[n - 1] = 1.0f;
}

void ChTreeSeqMixByLevel::initInstance(ChTrackInst& track, float phase)
{
    // Has to come first: it sets the weights pointer and clears mixVariable, both of which are
    // filled below.
    initMix(track, phase);
    auto* instance = static_cast<ChMixByLevelInstance*>(getInstance(track));
    if (!instance)
        return;
    const CharacterBase* character = track.getCharacter();
    instance->mixVariable = character ? character->getVariable(mixVariable) : nullptr;
    // kMixFromVariable only decides where the mix starts. updateWeights reads a bound variable in
    // any case, so without the flag the blend starts at defaultLevel and eases over to the
    // variable.
    instance->level = (flags & kMixFromVariable) && instance->mixVariable ? readLevel(*instance) : defaultLevel;
    instance->smoothing = smoothingFactor(smoothing);
    // Written without smoothing, so the first pose already has its final proportions.
    levelWeights(instance->level, instance->weights);
}

void ChTreeSeqMixByLevel::updateWeights(ChTrackInst& track, float timeStep)
{
    auto* instance = static_cast<ChMixByLevelInstance*>(getInstance(track));
    if (!instance || children.empty())
        return;
    // Without a variable the level from initInstance stays, and the weights settle there.
    if (instance->mixVariable)
        instance->level = readLevel(*instance);
    float* targets = targetBuffer(children.size());
    levelWeights(instance->level, targets);
    smoothWeights(instance->weights, targets, children.size(), instance->smoothing, timeStep);
}

// ---------------------------------------------------------------------------------------

void ChTreeSeqMixByDirection::readDirection(const ChTrackInst& track, ChMixByDirectionInstance& instance) const
{
    // The callers have tested mixVariable, and initInstance stored it only after a dynamic_cast to
    // ChVector, which is what makes this static_cast valid.
    const auto* vector = static_cast<const ChVector*>(instance.mixVariable);
    const float* c = vector->get();
    Point3 d(c[0], c[1], c[2]);
    if (!(flags & kDirectionInFrame))
        if (const CharacterBase* character = track.getCharacter())
            character->worldToObjectVec(Point3(c[0], c[1], c[2]), d);
    // A mirrored track plays left for right, so the direction's x changes sign before the children
    // are chosen.
    if (track.isMirrored())
        d.x = -d.x;
    instance.direction = d;
}

// Shares the weight between the two children whose angles enclose the direction; below the speed
// threshold a part goes to the last child, which stands for no movement. out must have room for
// all children.
void ChTreeSeqMixByDirection::directionWeights(const Point3& direction, const ChValue* speedValue, float* out) const
{
    constexpr float kTwoPi = 6.28318531f;
    const size_t n = children.size();
    for (size_t i = 0; i < n; ++i)
        out[i] = 0.0f;
    const int m = getDirectionalCount();
    const int still = directionSpeedVariable >= 0 ? int(n) - 1 : -1;
    // With no directional children the still one, if there is one, gets everything.
    if (m <= 0) {
        if (still >= 0)
            out[still] = 1.0f;
        return;
    }
    const float len2 = direction.x * direction.x + direction.y * direction.y;
    // A vector too short for a direction counts as angle 0. Negative results of atan2 are moved up
    // a turn, so a lies in the same range as angles from 0 to a full turn.
    float a = len2 < 1e-6f ? 0.0f : std::atan2(direction.y, direction.x);
    if (a < 0.0f)
        a += kTwoPi;
    // i is the first angle above a and p the one before it, both going round. With angles 0, 1.57,
    // 3.14 and 4.71 and a at 5.5 none is above, so i becomes 0 and p 3.
    int i = 0;
    while (i < m && !(angles[size_t(i)] > a))
        ++i;
    if (i == m)
        i = 0;
    const int p = i == 0 ? m - 1 : i - 1;
    // A single directional child is its own neighbour and takes the whole weight.
    if (p == i) {
        out[i] = 1.0f;
    } else {
        float ai = angles[size_t(i)];
        const float ap = angles[size_t(p)];
        // In the example above the upper angle 0 becomes 6.28, so the span from 4.71 is 1.57 and
        // from is 0.79; with no dead zones k is about 0.5.
        if (ai < ap)
            ai += kTwoPi;
        // Below the first angle the direction lies past the last one, a turn further on.
        float from = a - ap;
        if (from < 0.0f)
            from += kTwoPi;
        // The dead zones narrow the blend at both ends, so a child keeps the full weight for
        // directions close to its own angle. With zones of 0.2 on a span of 1.57, the blend runs
        // from 0.2 to 1.37.
        const float k = linearStep(deadZones[size_t(p)], ai - deadZones[size_t(i)] - ap, from);
        out[p] = 1.0f - k;
        out[i] = k;
    }
    if (still < 0 || !speedValue || !(speedThreshold > 0.0f))
        return;
    // Threshold 2 and speed 0.5 give f 0.25: directional weights of 0.5 each drop to 0.125, and
    // the still child gets the remaining 0.75. A speed of 0 or less leaves only the still child.
    const float sigma = speedValue->getFloat();
    if (!(sigma < speedThreshold))
        return;
    const float f = clampUnit(sigma / speedThreshold);
    out[p] *= f;
    if (p != i)
        out[i] *= f;
    // When p and i are the same child its weight must be subtracted only once, or the sum would
    // not be 1.
    out[still] = p == i ? 1.0f - out[p] : 1.0f - (out[p] + out[i]);
}

void ChTreeSeqMixByDirection::initInstance(ChTrackInst& track, float phase)
{
    initMix(track, phase);
    auto* instance = static_cast<ChMixByDirectionInstance*>(getInstance(track));
    if (!instance)
        return;
    const CharacterBase* character = track.getCharacter();
    // A variable of another kind becomes null here, so updateWeights then keeps the direction set
    // below.
    instance->mixVariable = character ? dynamic_cast<ChVector*>(character->getVariable(mixVariable)) : nullptr;
    instance->speedVariable2 =
        character ? dynamic_cast<ChValue*>(character->getVariable(directionSpeedVariable)) : nullptr;
    instance->direction = Point3();
    // Without the flag the mix starts from the zero vector, which directionWeights treats as angle
    // 0, and turns to the variable's direction in later updates.
    if ((flags & kMixFromVariable) && instance->mixVariable)
        readDirection(track, *instance);
    instance->smoothing = smoothingFactor(smoothing);
    directionWeights(instance->direction, instance->speedVariable2, instance->weights);
}

void ChTreeSeqMixByDirection::updateWeights(ChTrackInst& track, float timeStep)
{
    auto* instance = static_cast<ChMixByDirectionInstance*>(getInstance(track));
    if (!instance || children.empty())
        return;
    if (instance->mixVariable)
        readDirection(track, *instance);
    float* targets = targetBuffer(children.size());
    // The speed is read inside directionWeights at every update, so slowing down shifts weight to
    // the still child even if the direction does not change.
    directionWeights(instance->direction, instance->speedVariable2, targets);
    smoothWeights(instance->weights, targets, children.size(), instance->smoothing, timeStep);
}

// ---------------------------------------------------------------------------------------

bool ChTreeSeqMixBase::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!ChSequence::fixUp(d, r))
        return false;
    mixVariable = d.s32(r + 88);
    if (!variableIndex(d, mixVariable))
        return false;
    const uint32_t count = d.u32(r + 84);
    const uint32_t array = d.u32(r + 80);
    // The size is computed in 64 bits: in 32 bits a count of 0x40000001 would wrap to 4 bytes and
    // pass the check. It also comes before the list is allocated for count entries.
    if (count > 0 && !d.record(array, 4 * uint64_t(count)))
        return false;
    children.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        if (!d.sequenceAt(d.u32(array + 4 * i), children[i]))
            return false;
    return true;
}

// One float weight for each child, rounded up to 16: five children need 20 bytes and get 32.
uint32_t ChTreeSeqMixBase::extraSizeFor(int childCount)
{
    return (4 * uint32_t(childCount) + 15) & ~15u;
}

uint32_t ChTreeSeqMixBase::getInstanceExtraSize() const
{
    return extraSizeFor(int(children.size()));
}

// A mix's total covers its own instance and weights and those of all its children. Each child's
// postLoad must run before its totalSize is read, and nested mixes do the same further down.
int ChTreeSeqMixBase::postLoad()
{
    ownSize = setInstanceHeaderSize() + getInstanceExtraSize();
    uint32_t childTotals = 0;
    int records = 1;
    for (ChSequence* child : children) {
        records += child->postLoad();
        childTotals += child->totalSize;
    }
    totalSize = roundUp16(ownSize + childTotals);
    return records;
}

// ---------------------------------------------------------------------------------------

bool ChTreeSeqMixByLevel::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!d.record(r, kRecordSize) || !ChTreeSeqMixBase::fixUp(d, r))
        return false;
    // n children have n - 1 boundaries between them. Without children the subtraction would wrap
    // to a huge count.
    const uint32_t bounds = children.empty() ? 0 : uint32_t(children.size()) - 1;
    defaultLevel = d.f32(r + 100);
    smoothing = d.f32(r + 104);
    levelScale = d.f32(r + 108);
    levelOffset = d.f32(r + 112);
    return d.floats(d.u32(r + 92), bounds, blendStarts) && d.floats(d.u32(r + 96), bounds, thresholds);
}

uint32_t ChTreeSeqMixByLevel::setInstanceHeaderSize()
{
    return headerSize = roundUp16(sizeof(ChMixByLevelInstance));
}

bool ChTreeSeqMixByDirection::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!d.record(r, kRecordSize) || !ChTreeSeqMixBase::fixUp(d, r))
        return false;
    directionSpeedVariable = d.s32(r + 92);
    smoothing = d.f32(r + 96);
    speedThreshold = d.f32(r + 100);
    if (!variableIndex(d, directionSpeedVariable))
        return false;
    // Tested for a negative value before the casts to uint32_t. The ascending order checked below
    // is needed by directionWeights, which takes the first angle above the direction; the negated
    // test also refuses NaN when there are several angles.
    const int directional = getDirectionalCount();
    if (directional < 0 || !d.floats(d.u32(r + 104), uint32_t(directional), angles) ||
        !d.floats(d.u32(r + 108), uint32_t(directional), deadZones))
        return false;
    // The angles ascend.
    for (size_t i = 1; i < angles.size(); ++i)
        if (!(angles[i - 1] <= angles[i]))
            return false;
    return true;
}

// Uses this class's own instance type, as initMix puts the weights right behind the header: a
// smaller base size would lay them over the direction and the smoothing.
uint32_t ChTreeSeqMixByDirection::setInstanceHeaderSize()
{
    return headerSize = roundUp16(sizeof(ChMixByDirectionInstance));
}
