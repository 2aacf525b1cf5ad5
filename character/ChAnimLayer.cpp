/*
 * Plays a layer's actions on a fixed pool of tracks whose instance data, bone lists and state
 * records share one allocation. An action starts as the pending track, and promotion makes it
 * current, ending the track that was current and building the transition instances of the new one.
 * Ended tracks stay on the newest-to-oldest list and fade until the update finds them weightless
 * or hidden and puts them back on the free list. State changes are counted separately for the
 * pending and the current action, so that ending or cancelling one takes back just its own.
 * Coverage by other layers shrinks the set of active bones.
 */
#include "character/ChAnimLayer.h"

#include "character/ChAnimController.h"
#include "character/ChData.h"
#include "character/ChDataRecords.h"
#include "character/ChMoverTransformLerp.h"
#include "character/ChSequence.h"
#include "character/ChState.h"
#include "character/ChTrackInst.h"
#include "character/ChTransitionGroupInst.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kActionMultiTrack = 0x10;   // may play on several tracks at once
constexpr uint8_t kActionUnmirrors = 0x08;    // starting it clears the mirroring target
// At layer weight zero the current or pending track is released too if its action has this flag;
// without it such a track may stay on the silent layer.
constexpr uint8_t kActionReleaseAtZero = 0x01;

// The alignment must be a power of two: alignUp(13, 8) gives 20 & ~7 = 16, and an aligned offset
// stays as it is.
size_t alignUp(size_t offset, size_t alignment)
{
    return (offset + alignment - 1) & ~(alignment - 1);
}

// An action without a sequence needs no bytes, so it fits a slot of capacity 0.
uint32_t neededSize(const ChAction* action)
{
    return action && action->sequence ? action->sequence->totalSize : 0;
}

// The bytes of an action's transition instances: a pointer per transition, then each
// instance at its alignment followed by its progress records at theirs.
size_t transitionBytes(const ChAction& action)
{
    // This walk must add up the same offsets as the one in rebuildTransitions, which writes into
    // an array of this size; change both together.
    size_t size = action.transitions.size() * sizeof(ChTransitionInst*);
    for (const ChTransition* t : action.transitions) {
        size = alignUp(size, alignof(ChTransitionInst)) + sizeof(ChTransitionInst);
        size = alignUp(size, alignof(ChTransitionProgress)) + t->conditions.size() * sizeof(ChTransitionProgress);
    }
    return size;
}

uint32_t roundUp4(size_t n)
{
    return uint32_t((n + 3) & ~size_t(3));
}

} // namespace

// Building -----------------------------------------------------------------------------

bool ChAnimLayer::init(CharacterBase* character, const ChLayerDef* def)
{
    // A layer may be initialised again: the old block goes first, and the list heads that pointed
    // into it become null.
    freeBlock();
    character_ = character;
    def_ = def;
    mirrorTarget_ = 0.0f;
    weight_.clear();
    weight_.start(1.0f, 0.0f);
    snapshotWeight_.clear();
    flags_ = 0;
    const ChData* data = character ? character->getData() : nullptr;
    if (!def || !data)
        return false;
    // The counts are set before the block exists, so after a failed init they can be non-zero
    // while block_ is null. That is why the methods that use the block test it and not the counts.
    slotCount_ = def->trackSlots;
    boneCount_ = int(def->bones.size());
    // The snapshot map is indexed by skeleton bone, so it must reach the highest bone the layer
    // names even if the data reports fewer.
    skeletonBones_ = std::max(0, int(data->getBoneCount()));
    for (const int16_t bone : def->bones)
        skeletonBones_ = std::max(skeletonBones_, int(bone) + 1);
    stateCount_ = int(data->getStates().size());

    // Slot capacities: the layer's actions by size, largest first (ties in action order);
    // an action that may play on several tracks sizes every later slot too.
    std::vector<const ChAction*> actions;
    size_t transitionMax = 0;
    for (const ChAction& a : data->getActions()) {
        if (a.layer != def->index)
            continue;
        actions.push_back(&a);
        transitionMax = std::max(transitionMax, transitionBytes(a));
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [](const ChAction* a, const ChAction* b) { return neededSize(a) > neededSize(b); });
    // Capacities never rise from one slot to the next, which findFreeSlot relies on. With three
    // slots and sizes 400, 300 and 200 they become 400, 304 and 208; if the largest action may
    // play on several tracks, the cursor stays on it and all three become 400. Slots left over
    // when the actions run out keep capacity 0.
    std::vector<uint32_t> capacities(size_t(slotCount_), 0);
    size_t cursor = 0;
    for (int i = 0; i < slotCount_ && cursor < actions.size(); ++i) {
        capacities[size_t(i)] = roundUp16(neededSize(actions[cursor]));
        if (!(actions[cursor]->flags & kActionMultiTrack))
            ++cursor;
    }
    if (!layOut(capacities.data()))
        return false;
    // The instance array is sized for the layer's largest action at once: promoting never
    // allocates.
    transitionCapacity_ = roundUp4(transitionMax);
    if (transitionCapacity_ > 0) {
        transitionData_ = static_cast<uint8_t*>(std::malloc(transitionCapacity_));
        // The layer still works without the array: rebuildTransitions tries to allocate it again
        // when an action needs it.
        if (!transitionData_)
            transitionCapacity_ = 0;
    }
    return true;
}

// Places the layer's arrays in a single block, tracks first, so that getTrack can index them from
// its start. Offsets are computed completely before anything is allocated; a failed allocation
// returns false with no member pointing at a block.
bool ChAnimLayer::layOut(const uint32_t* capacities)
{
    const size_t n = size_t(slotCount_);
    const size_t bones = size_t(boneCount_);
    const size_t maskWords = def_->boneMask.size();
    // One bit per state, rounded up to whole words: 33 states take two.
    const size_t stateWords = (size_t(stateCount_) + 31) / 32;
    size_t at = n * sizeof(ChTrackInst);
    const size_t slotsAt = alignUp(at, alignof(ChTrackSlot));
    // The buffers begin on a 16-byte boundary and each capacity is a multiple of 16, so each
    // buffer is aligned to 16 as well.
    at = alignUp(slotsAt + n * sizeof(ChTrackSlot), 16);
    const size_t buffersAt = at;
    for (size_t i = 0; i < n; ++i)
        at += capacities[i];
    const size_t bonesAt = at;
    const size_t mapAt = bonesAt + bones * sizeof(int16_t);
    const size_t maskAt = alignUp(mapAt + size_t(skeletonBones_) * sizeof(int16_t), 4);
    const size_t recordsAt = maskAt + maskWords * sizeof(uint32_t);
    // Records and masks are laid out twice, first for the current action and then for the pending
    // one.
    const size_t masksAt = recordsAt + 2 * size_t(stateCount_) * sizeof(ChStateRecord);
    const size_t snapshotAt = alignUp(masksAt + 2 * stateWords * sizeof(uint32_t), alignof(QuatXForm));
    const size_t coverageAt = snapshotAt + bones * sizeof(QuatXForm);
    const size_t size = alignUp(coverageAt + bones, 16);

    uint8_t* block = static_cast<uint8_t*>(::operator new(size, std::align_val_t(16), std::nothrow));
    if (!block)
        return false;
    // Zero is the starting value of the state records, their masks and the coverage counts.
    std::memset(block, 0, size);
    block_ = block;
    blockSize_ = size;
    slots_ = reinterpret_cast<ChTrackSlot*>(block + slotsAt);
    uint8_t* buffer = block + buffersAt;
    for (size_t i = 0; i < n; ++i) {
        ChTrackInst* track = ::new (block + i * sizeof(ChTrackInst)) ChTrackInst;
        track->reset();
        track->init(character_, this);
        // The free list uses the same two links as the active list; a track is on one of them at a
        // time. Appending here makes tracks leave in index order at first.
        track->older_ = lastFree_;
        (lastFree_ ? lastFree_->newer_ : firstFree_) = track;
        lastFree_ = track;
        slots_[i] = ChTrackSlot{buffer, capacities[i], nullptr};
        buffer += capacities[i];
    }
    activeBones_ = reinterpret_cast<int16_t*>(block + bonesAt);
    std::copy(def_->bones.begin(), def_->bones.end(), activeBones_);
    activeCount_ = boneCount_;
    snapshotMap_ = reinterpret_cast<int16_t*>(block + mapAt);
    // -1 marks a bone without a snapshot entry.
    std::fill(snapshotMap_, snapshotMap_ + skeletonBones_, int16_t(-1));
    boneMask_ = reinterpret_cast<uint32_t*>(block + maskAt);
    std::copy(def_->boneMask.begin(), def_->boneMask.end(), boneMask_);
    currentRecords_ = reinterpret_cast<ChStateRecord*>(block + recordsAt);
    pendingRecords_ = currentRecords_ + stateCount_;
    currentMask_ = reinterpret_cast<uint32_t*>(block + masksAt);
    pendingMask_ = currentMask_ + stateWords;
    snapshot_ = reinterpret_cast<QuatXForm*>(block + snapshotAt);
    for (size_t i = 0; i < bones; ++i)
        ::new (&snapshot_[i]) QuatXForm();
    coverage_ = reinterpret_cast<int8_t*>(block + coverageAt);
    return true;
}

void ChAnimLayer::freeBlock()
{
    // Sequences release their instance data while the slot buffers holding it still exist, so this
    // has to come before the block is deleted.
    if (block_) {
        for (ChTrackInst* t = newest_; t; t = t->older_)
            if (ChSequence* s = const_cast<ChSequence*>(t->action_ ? t->action_->sequence : nullptr))
                s->releaseInstance(*t);
        ::operator delete(block_, std::align_val_t(16));
    }
    std::free(transitionData_);
    block_ = nullptr;
    blockSize_ = 0;
    slots_ = nullptr;
    current_ = pending_ = firstFree_ = lastFree_ = newest_ = oldest_ = nullptr;
    snapshot_ = nullptr;
    transitionData_ = nullptr;
    transitionCapacity_ = transitionSize_ = 0;
    transitionCount_ = 0;
    activeBones_ = snapshotMap_ = nullptr;
    boneMask_ = nullptr;
    activeCount_ = snapshotCount_ = 0;
    coverage_ = nullptr;
    currentRecords_ = pendingRecords_ = nullptr;
    currentMask_ = pendingMask_ = nullptr;
    slotCount_ = boneCount_ = skeletonBones_ = stateCount_ = 0;
}

// Lists --------------------------------------------------------------------------------

ChAnimController* ChAnimLayer::controller() const
{
    return character_ ? &character_->getAnimController() : nullptr;
}

// The index is the track's place in the block and says nothing about its age or whether it is
// playing.
ChTrackInst* ChAnimLayer::getTrack(int i) const
{
    return block_ && i >= 0 && i < slotCount_ ? reinterpret_cast<ChTrackInst*>(block_) + i : nullptr;
}

// Where a neighbour is absent, the end of the list is updated in its place, so removing the only
// track leaves both ends null.
void ChAnimLayer::unlinkActive(ChTrackInst* t)
{
    (t->older_ ? t->older_->newer_ : oldest_) = t->newer_;
    (t->newer_ ? t->newer_->older_ : newest_) = t->older_;
    t->older_ = t->newer_ = nullptr;
}

void ChAnimLayer::pushNewest(ChTrackInst* t)
{
    t->older_ = newest_;
    t->newer_ = nullptr;
    (newest_ ? newest_->newer_ : oldest_) = t;
    newest_ = t;
}

ChTrackInst* ChAnimLayer::takeFree()
{
    ChTrackInst* t = firstFree_;
    if (!t)
        return nullptr;
    firstFree_ = t->newer_;
    (firstFree_ ? firstFree_->older_ : lastFree_) = nullptr;
    t->older_ = t->newer_ = nullptr;
    return t;
}

void ChAnimLayer::releaseTrack(ChTrackInst* t)
{
    // A track of another layer, or one without an action, is left alone, so the lists stay intact
    // when there is nothing to release.
    if (!t || t->layer_ != this || !t->action_)
        return;
    // Ending comes first because it stops the track and undoes its state changes while its action
    // is still bound.
    if (t == current_)
        endCurrent();
    // Only the pointer is dropped here. Undoing the pending action's state changes is left to
    // cancelPending, so that has to run first where they matter.
    if (t == pending_)
        pending_ = nullptr;
    if (t->slot_ >= 0 && t->slot_ < slotCount_)
        slots_[t->slot_].track = nullptr;
    t->release();
    unlinkActive(t);
    // Freed tracks are taken again in the order they were freed.
    t->older_ = lastFree_;
    (lastFree_ ? lastFree_->newer_ : firstFree_) = t;
    lastFree_ = t;
}

// Starting -----------------------------------------------------------------------------

int ChAnimLayer::findFreeSlot(uint32_t size) const
{
    // Capacities fall with the index, so searching from the end finds the smallest free slot that
    // fits: with 400, 304 and 208 all free, a size of 250 gets slot 1.
    for (int i = slotCount_ - 1; i >= 0; --i)
        if (!slots_[i].track && slots_[i].capacity >= size)
            return i;
    return -1;
}

// The target slot must be empty and hold at least the track's needed size, since no more than the
// smaller capacity is copied. The bytes move as they are, and the track must then be bound to
// their new address.
void ChAnimLayer::moveTrack(ChTrackInst* t, int toSlot)
{
    ChTrackSlot& to = slots_[toSlot];
    ChTrackSlot& from = slots_[t->slot_];
    std::memcpy(to.buffer, from.buffer, std::min(from.capacity, to.capacity));
    from.track = nullptr;
    to.track = t;
    t->bindInstanceData(to.buffer, toSlot);
}

// Moves the hole towards the larger slots by filling it with the largest track that fits from a
// lower index. With capacities 400, 304 and 208, slot 2 free and tracks needing 200 and 300 in
// slots 0 and 1, the first moves to slot 2 and leaves 400 bytes free. The hole's index falls with
// each move, so the loop ends.
void ChAnimLayer::compact()
{
    int slot = -1;
    for (int i = slotCount_ - 1; i >= 0 && slot < 0; --i)
        if (!slots_[i].track)
            slot = i;
    while (slot > 0) {
        ChTrackInst* best = nullptr;
        for (int i = slot - 1; i >= 0; --i) {
            ChTrackInst* t = slots_[i].track;
            if (!t || t->getNeededSize() > slots_[slot].capacity)
                continue;
            // The higher slot wins a tie: it is met first.
            if (!best || t->getNeededSize() > best->getNeededSize())
                best = t;
        }
        if (!best)
            return;
        const int left = best->slot_;
        moveTrack(best, slot);
        slot = left;
    }
}

bool ChAnimLayer::makeSlot(uint32_t size, int& slot)
{
    slot = findFreeSlot(size);
    if (slot >= 0)
        return true;
    // A track gives up its slot: the smallest slot that fits, of a track whose own size is
    // below the last chosen one's slot.
    ChTrackInst* chosen = nullptr;
    // One more than the largest capacity, so the first track met in a big enough slot passes the
    // test even if it fills slot 0 completely.
    uint32_t bound = slotCount_ > 0 ? slots_[0].capacity + 1 : 0;
    for (ChTrackInst* t = newest_; t; t = t->older_) {
        if (t->slot_ < 0)
            continue;
        const uint32_t capacity = slots_[t->slot_].capacity;
        if (capacity >= size && t->getNeededSize() < bound) {
            chosen = t;
            bound = capacity;
        }
    }
    if (chosen) {
        // The chosen track moves only if a free slot holds its own size. With capacities 400, 304
        // and 208, slot 2 free and 300 bytes wanted, a track needing 200 leaves slot 1 for slot 2.
        const int moveTo = findFreeSlot(chosen->getNeededSize());
        if (moveTo >= 0) {
            slot = chosen->slot_;
            moveTrack(chosen, moveTo);
            return true;
        }
    }
    compact();
    slot = findFreeSlot(size);
    return slot >= 0;
}

// Puts the action on a track and makes it pending; the current track stays current until
// promotePending. An earlier pending action must be promoted or cancelled before the call, because
// the search below uses pending_ as its mark for a track found.
bool ChAnimLayer::start(const ChAction* action, float startPhase, float blendTime)
{
    if (!action || !block_)
        return false;
    if (action->flags & kActionUnmirrors)
        mirrorTarget_ = 0.0f;
    if (!(action->flags & kActionMultiTrack)) {
        // A track still playing the action takes it back; the newer ones fade out.
        for (ChTrackInst* t = oldest_; t; t = t->newer_) {
            if (t->action_ == action)
                pending_ = t;
            else if (pending_)
                t->setWeight(0.0f, blendTime);
        }
        if (pending_) {
            // The track goes on with the instance data it has: startPhase is not used, no slot is
            // sought and the character is not told of a start.
            pending_->setMirror(mirrorTarget_, blendTime);
            pending_->resume(blendTime);
            return true;
        }
    }
    ChTrackInst* t = takeFree();
    // With no free track the oldest one is given up, even if it is current. A layer without slots
    // has no oldest track either and refuses the action.
    if (!t && oldest_) {
        // Recycling keeps the oldest track's look in the snapshot.
        ChTrackInst* oldest = oldest_;
        captureSnapshot(oldest);
        releaseTrack(oldest);
        t = takeFree();
    }
    if (!t)
        return false;
    const uint32_t size = neededSize(action);
    int slot = -1;
    if (!makeSlot(size, slot)) {
        // Nothing fits even after compaction: the track goes back to the front of the free
        // list, where it was taken.
        t->newer_ = firstFree_;
        (firstFree_ ? firstFree_->older_ : lastFree_) = t;
        firstFree_ = t;
        return false;
    }
    slots_[slot].track = t;
    t->start(action, startPhase, blendTime, slots_[slot].buffer, slot);
    // A new track takes the layer's mirroring without a blend, as it has no earlier look to blend
    // from.
    t->setMirror(mirrorTarget_, 0.0f);
    pushNewest(t);
    pending_ = t;
    if (character_)
        character_->onSequenceStarted(t, blendTime);
    return true;
}

// Committing ---------------------------------------------------------------------------

void ChAnimLayer::rebuildTransitions()
{
    // The controller may hold pointers into the array, so it must drop them before the array is
    // cleared or moved.
    if (ChAnimController* c = controller())
        c->forgetTransitions(transitionData_, transitionCapacity_);
    transitionSize_ = 0;
    transitionCount_ = 0;
    const ChAction* action = current_ ? current_->action_ : nullptr;
    if (!action || action->transitions.empty())
        return;
    const size_t size = transitionBytes(*action);
    if (size > transitionCapacity_) {
        // Only for an action of another layer's: every own action fits the array made at build.
        const uint32_t capacity = roundUp4(size);
        // The result goes to a separate pointer so that a failure keeps the old array; the action
        // is then left with no transitions, the count being zero already.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(transitionData_, capacity));
        if (!grown)
            return;
        transitionData_ = grown;
        transitionCapacity_ = capacity;
    }
    const size_t n = action->transitions.size();
    uint8_t* data = transitionData_;
    std::memset(data, 0, size);
    ChTransitionInst** instances = reinterpret_cast<ChTransitionInst**>(data);
    // The pointer table comes first, then each instance followed directly by its progress records,
    // one per condition.
    size_t at = n * sizeof(ChTransitionInst*);
    for (size_t i = 0; i < n; ++i) {
        const ChTransition* t = action->transitions[i];
        at = alignUp(at, alignof(ChTransitionInst));
        ChTransitionInst* inst = ::new (data + at) ChTransitionInst{t, nullptr, nullptr, 0};
        at = alignUp(at + sizeof(ChTransitionInst), alignof(ChTransitionProgress));
        inst->progress = reinterpret_cast<ChTransitionProgress*>(data + at);
        for (size_t c = 0; c < t->conditions.size(); ++c)
            ::new (data + at + c * sizeof(ChTransitionProgress)) ChTransitionProgress{};
        at += t->conditions.size() * sizeof(ChTransitionProgress);
        instances[i] = inst;
    }
    // Size and count are set last, after the instances they describe have been built.
    transitionSize_ = uint32_t(size);
    transitionCount_ = int(n);
}

void ChAnimLayer::promotePending()
{
    ChTrackInst* p = pending_;
    if (!p)
        return;
    const bool restarted = p == current_;
    // This must come before the pending records are moved: it undoes and clears the current
    // records, and would otherwise take back the new action's changes along with the old one's.
    if (current_)
        endCurrent();
    const int words = (stateCount_ + 31) / 32;
    // Only marked records are copied. The others need no clearing, because a record without its
    // bit has both counts at zero.
    for (int s = 0; s < stateCount_; ++s)
        if (pendingMask_[s >> 5] & (1u << (s & 31))) {
            currentRecords_[s] = pendingRecords_[s];
            pendingRecords_[s] = ChStateRecord{};
        }
    for (int w = 0; w < words; ++w) {
        currentMask_[w] = pendingMask_[w];
        pendingMask_[w] = 0;
    }
    // Set before the rebuild, which reads the transitions from the current track's action.
    current_ = p;
    pending_ = nullptr;
    rebuildTransitions();
    // The same action again: its sequence was just stopped by the end, so its events run
    // again from here.
    if (restarted)
        if (ChSequence* s = const_cast<ChSequence*>(p->action_ ? p->action_->sequence : nullptr))
            s->resume(*p);
    p->begin();
}

void ChAnimLayer::cancelPending()
{
    ChTrackInst* p = pending_;
    if (!p)
        return;
    // A pending track that is also current goes on playing, so it is neither stopped nor faded.
    if (p != current_) {
        if (ChSequence* s = const_cast<ChSequence*>(p->action_ ? p->action_->sequence : nullptr))
            s->stop(*p);
        // It fades out over the time it had faded in, also over a current track.
        p->weight_.fadeOutReverse();
    }
    undoStateRecords(pendingMask_, pendingRecords_);
    pending_ = nullptr;
}

void ChAnimLayer::endCurrent()
{
    ChTrackInst* t = current_;
    if (!t)
        return;
    // No current track while its end commands run: one of them stopping this layer ends
    // nothing twice.
    current_ = nullptr;
    // With current_ null, an operation recorded for this track while it stops is dropped, unless
    // the track is also pending. The undo below therefore does not take it back.
    t->stop();
    rebuildTransitions();
    undoStateRecords(currentMask_, currentRecords_);
}

// State records ------------------------------------------------------------------------

void ChAnimLayer::recordStateOp(int state, int operation)
{
    if (state < 0 || state >= stateCount_ || !block_)
        return;
    const ChAnimController* c = controller();
    ChTrackInst* owner = c ? c->getCommandOwnerTrack() : nullptr;
    ChStateRecord* records;
    uint32_t* mask;
    // Tested first, so a track that is both current and pending records as current.
    if (owner && owner == current_) {
        records = currentRecords_;
        mask = currentMask_;
    } else if (owner && owner == pending_) {
        records = pendingRecords_;
        mask = pendingMask_;
    } else {
        return;
    }
    ChStateRecord& r = records[state];
    switch (operation) {
    case 0: ++r.activations; break;
    // The counts stop at zero: ending an activation that this action did not make is not recorded,
    // so undoing cannot activate the state. Two activations and one deactivation leave 1, and the
    // undo then adjusts the state by -1.
    case 1: if (r.activations > 0) --r.activations; break;
    case 2: ++r.blocks; break;
    case 3: if (r.blocks > 0) --r.blocks; break;
    default: return;
    }
    // The bit is set while either count is non-zero; state 37 is bit 5 of word 1.
    const uint32_t bit = 1u << (state & 31);
    if (r.activations != 0 || r.blocks != 0)
        mask[state >> 5] |= bit;
    else
        mask[state >> 5] &= ~bit;
}

void ChAnimLayer::undoStateRecords(uint32_t* mask, ChStateRecord* records)
{
    if (!mask || !records)
        return;
    for (int s = 0; s < stateCount_; ++s) {
        const uint32_t bit = 1u << (s & 31);
        if (!(mask[s >> 5] & bit))
            continue;
        ChStateRecord& r = records[s];
        if (r.activations != 0 || r.blocks != 0)
            if (ChState* state = character_ ? character_->getState(s) : nullptr)
                state->adjust(-r.activations, -r.blocks);
        // Cleared even when the character has no such state, so a second undo finds nothing to do.
        r = ChStateRecord{};
        mask[s >> 5] &= ~bit;
    }
}

// Commands -----------------------------------------------------------------------------

void ChAnimLayer::mirror(const ChActionCommand& command)
{
    // The target outlives the command: tracks started or taken back later receive it, while a
    // track already playing changes only if it owns the command and the command asks for it.
    switch (command.layerMirror.operation) {
    case 0: mirrorTarget_ = 1.0f; break;
    case 1: mirrorTarget_ = 0.0f; break;
    case 2: mirrorTarget_ = mirrorTarget_ <= 0.0f ? 1.0f : 0.0f; break;
    default: break;
    }
    const ChAnimController* c = controller();
    ChTrackInst* owner = c ? c->getCommandOwnerTrack() : nullptr;
    if (command.layerMirror.applyToTrack && owner)
        owner->setMirror(mirrorTarget_, command.layerMirror.blendTime);
}

void ChAnimLayer::fade(const ChActionCommand& command)
{
    weight_.start(command.layerFade.fadeOut == 0 ? 1.0f : 0.0f, command.layerFade.time);
}

void ChAnimLayer::stop(const ChActionCommand& command)
{
    // The pending action belongs to a transition the controller still holds, so it is cancelled
    // through the controller and not here alone.
    if (pending_)
        if (ChAnimController* c = controller())
            c->endCurrent();
    if (current_)
        endCurrent();
    // The tracks stay listed while they fade; having lost their current or pending role, they are
    // released by the update once their weight is zero.
    for (ChTrackInst* t = newest_; t; t = t->older_)
        t->setWeight(0.0f, command.layerStop.time);
    snapshotWeight_.start(0.0f, command.layerStop.time);
}

// Updating -----------------------------------------------------------------------------

void ChAnimLayer::update(float dt)
{
    weight_.update(dt);
    snapshotWeight_.update(dt);
    ChAnimController* c = controller();
    // Both value and target must be zero: a layer about to fade in from zero keeps its tracks.
    if (weight_.value == 0.0f && weight_.to == 0.0f) {
        // The silent current track also goes when another action is waiting to replace it.
        if (current_ && (pending_ || (current_->action_->flags & kActionReleaseAtZero)))
            releaseTrack(current_);
        if (pending_ && (pending_->action_->flags & kActionReleaseAtZero)) {
            // Kept in a local because ending the controller's transition can clear pending_.
            ChTrackInst* p = pending_;
            if (c)
                c->endCurrent();
            releaseTrack(p);
        }
        for (ChTrackInst* t = newest_; t;) {
            // Read before the release, which relinks the track into the free list.
            ChTrackInst* older = t->older_;
            if (t != current_ && t != pending_)
                releaseTrack(t);
            t = older;
        }
        snapshotWeight_.start(0.0f, 0.0f);
    }
    bool covered = false;
    for (ChTrackInst* t = newest_; t;) {
        ChTrackInst* older = t->older_;
        // Advanced before its weight is judged, so a fade that reaches zero in this step releases
        // the track in this step.
        t->advance(dt, weight_.value);
        const float w = t->weight_.value * weight_.value;
        if (w <= 0.0f || covered) {
            // Walking from newest to oldest, a track at full weight without per-bone weights hides
            // the older ones. With weights 0.4, 1.0 and 0.7 on a layer at 1.0, the first two stay
            // and the third is released. At layer weight 0.5 no product comes near 1, so nothing
            // is hidden.
            if (t != current_ && t != pending_)
                releaseTrack(t);
        } else if (std::fabs(w - 1.0f) < 0.001f && t->action_->weightedBones.empty()) {
            covered = true;
        }
        t = older;
    }
    // The snapshot lies beneath the tracks, so a covering track hides it as well.
    if (covered && (snapshotWeight_.value != 0.0f || snapshotWeight_.to != 0.0f))
        snapshotWeight_.start(0.0f, 0.0f);
    // The controller is told only of a change, which keeps the coverage counts of other layers
    // balanced: one increment when covering starts, one decrement when it ends.
    if (covered != ((flags_ & kCovered) != 0)) {
        flags_ ^= kCovered;
        if (c && def_)
            c->updateOcclusion(def_->index, covered);
    }
    // Last, so that the transitions see the tracks as advanced in this step.
    if (c)
        updateTransitions(*c);
}

// Snapshot -----------------------------------------------------------------------------

void ChAnimLayer::captureSnapshot(ChTrackInst* track)
{
    if (!block_ || !track)
        return;
    ChXFormTreeInst* tree = character_ ? character_->getPoseTree() : nullptr;
    QuatXForm* poses = tree ? tree->getScratchPoses() : nullptr;
    // Without active bones or enough scratch poses there is nothing to capture, and the old
    // snapshot is emptied rather than kept.
    if (activeCount_ == 0 || !poses || tree->getScratchPoseCount() < skeletonBones_) {
        std::fill(snapshotMap_, snapshotMap_ + skeletonBones_, int16_t(-1));
        snapshotCount_ = 0;
        return;
    }
    // Bones that the track does not write then hold their bind pose and not leftovers in the
    // scratch poses.
    tree->writeBindPose(poses);
    QuatXForm root;
    track->sample(root, poses);
    const float w = track->weight_.value;
    // No snapshot is visible, so the track's pose is taken whole and its weight becomes the
    // snapshot's: a track recycled at 0.6 leaves a snapshot at 0.6.
    if (snapshotWeight_.value <= 0.0f) {
        std::fill(snapshotMap_, snapshotMap_ + skeletonBones_, int16_t(-1));
        for (int i = 0; i < activeCount_; ++i) {
            const int bone = activeBones_[i];
            snapshot_[i] = poses[bone];
            snapshotMap_[bone] = int16_t(i);
        }
        snapshotWeight_.start(w, 0.0f);
    } else {
        // Blended in the scratch poses first, so no old entry is overwritten before it is read.
        for (int i = 0; i < activeCount_; ++i) {
            const int bone = activeBones_[i];
            const int old = snapshotMap_[bone];
            // A bone that had no entry keeps the track's pose unblended.
            if (old < 0)
                continue;
            // A copy, because the blend writes its result over the scratch pose.
            QuatXForm fresh = poses[bone];
            // A quaternion and its negative are the same rotation; flipping at a negative dot
            // product makes the blend take the shorter way.
            if (fresh.rotation.dot(snapshot_[old].rotation) < 0.0f)
                fresh.rotation.negate();
            ChMoverTransformLerp lerp;
            lerp.set(snapshot_[old], fresh);
            lerp.evaluate(w, poses[bone]);
        }
        // The active bones may have changed since the last capture, so entries are numbered afresh
        // and bones no longer active lose theirs.
        std::fill(snapshotMap_, snapshotMap_ + skeletonBones_, int16_t(-1));
        for (int i = 0; i < activeCount_; ++i) {
            const int bone = activeBones_[i];
            snapshot_[i] = poses[bone];
            snapshotMap_[bone] = int16_t(i);
        }
    }
    snapshotCount_ = activeCount_;
}

// Coverage -----------------------------------------------------------------------------

bool ChAnimLayer::hasBone(int bone) const
{
    const size_t word = size_t(bone) >> 5;
    return bone >= 0 && boneMask_ && def_ && word < def_->boneMask.size() && (boneMask_[word] & (1u << (bone & 31)));
}

// Positions index the layer's own bone list, not the skeleton. Each holds a count of the covers on
// it, so a bone comes back only when the last one is lifted.
void ChAnimLayer::changeCoverage(const int16_t* positions, size_t count, bool covered)
{
    if (!block_)
        return;
    bool changed = false;
    for (size_t k = 0; k < count; ++k) {
        const int p = positions[k];
        if (p < 0 || p >= boneCount_)
            continue;
        coverage_[p] = int8_t(coverage_[p] + (covered ? 1 : -1));
        // Only a step between 0 and 1 changes what is active: a second cover takes the count from
        // 1 to 2 and needs no rebuild.
        if (coverage_[p] == (covered ? 1 : 0))
            changed = true;
    }
    if (!changed)
        return;
    const size_t words = def_->boneMask.size();
    // Mask and active list are rebuilt together from the counts, in the order of the layer's bone
    // list.
    std::fill(boneMask_, boneMask_ + words, 0u);
    activeCount_ = 0;
    for (int p = 0; p < boneCount_; ++p) {
        if (coverage_[p] != 0)
            continue;
        const int bone = def_->bones[size_t(p)];
        activeBones_[activeCount_++] = int16_t(bone);
        if (bone >= 0 && size_t(bone >> 5) < words)
            boneMask_[bone >> 5] |= 1u << (bone & 31);
    }
    // The tracks were bound to the previous set of active bones, so those on the active list must
    // be bound again.
    for (ChTrackInst* t = newest_; t; t = t->older_)
        t->bindNodes();
}
