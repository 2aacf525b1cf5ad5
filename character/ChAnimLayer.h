// An animation layer: the actions it plays on its tracks over a fixed list of bones. The
// current track holds the action the layer is in; a newly started action gets a pending
// track that fades in and becomes current when the animation controller commits it; older
// tracks fade out and are recycled. The layer has its own weight, a mirroring target for
// its tracks, a snapshot of the last recycled track's look, and coverage: a layer that
// fully covers some bones takes them from the layers below. It also scopes state changes:
// what an action and its commands switch on is undone when its track stops being current.
//
// Everything but the current action's transition instances lives in one 16-byte-aligned
// private block made at build: the tracks, the slot table, the slots' pose buffers, the
// active bone list, the snapshot map, the bone mask, the state records, the snapshot pose
// and the coverage counters. Lives in the character's part block. Main thread only.
#pragma once

#include "Framework/Quat.h"
#include "character/ChBlendValue.h"

#include <cstddef>
#include <cstdint>

class CharacterBase;
class ChAnimController;
class ChControllerBase;
class ChTrackInst;
struct ChAction;
struct ChActionCommand;
struct ChLayerDef;
struct ChPadInput;
struct ChTransitionInst;

// A track slot: a pose buffer and the track using it.
struct ChTrackSlot {
    uint8_t* buffer;
    uint32_t capacity;  // bytes, a multiple of 16
    ChTrackInst* track;
};

// A state's changes made for one track: undone when the track stops being current.
struct ChStateRecord {
    int16_t activations;
    int16_t blocks;
};

class ChAnimLayer {
public:
    static constexpr uint32_t kCovered = 0x1;

    ChAnimLayer() = default;
    ChAnimLayer(const ChAnimLayer&) = delete;
    ChAnimLayer& operator=(const ChAnimLayer&) = delete;
    ~ChAnimLayer() { freeBlock(); }

    // Builds the private block for the definition; false (no block, no tracks) without
    // memory.
    bool init(CharacterBase* character, const ChLayerDef* def);
    // Frees the private block and the transition instances.
    void freeBlock();

    // Starts the action as the pending track (a track already playing it is taken back);
    // false when no track or slot could be had.
    bool start(const ChAction* action, float startPhase, float blendTime);
    void update(float dt);
    // The pending track becomes current: the old one ends, the state records move, the
    // transition instances are rebuilt and the new track begins.
    void promotePending();
    // The pending track's sequence stops and its records are undone; it fades out.
    void cancelPending();
    // The current track stops (its end commands run); its records are undone.
    void endCurrent();
    // Back to the end of the free list (the current track ends first).
    void releaseTrack(ChTrackInst* track);
    // Operation 0-3 of a state command run for the current or the pending track.
    void recordStateOp(int state, int operation);
    // Undoes the records under the mask and clears them.
    void undoStateRecords(uint32_t* mask, ChStateRecord* records);
    // Command 7: the mirroring target (0 mirror, 1 unmirror, 2 toggle); with apply-now the
    // command-owner track ramps to it.
    void mirror(const ChActionCommand& command);
    // Command 9: the layer weight to 1 (operation 0) or 0 over the command's time.
    void fade(const ChActionCommand& command);
    // Command 10: the current transition or track ends, every track fades out.
    void stop(const ChActionCommand& command);
    // The track's pose kept under the layer before it is recycled.
    void captureSnapshot(ChTrackInst* track);
    // Coverage from a layer above: the positions of this layer's bone list it names.
    void changeCoverage(const int16_t* positions, size_t count, bool covered);

    // The controller's loops over the current action's transition instances.
    ChTransitionInst* chooseAmong(ChAnimController& controller, ChTransitionInst* best);
    void seedRoutes(ChAnimController& controller);
    bool containsInputs(const ChAnimController& controller, const ChTransitionInst* chosen) const;
    void updateInputs(ChAnimController& c, const ChControllerBase& controller, const ChPadInput& record);
    void updateTransitions(ChAnimController& controller);

    CharacterBase* getCharacter() const { return character_; }
    const ChLayerDef* getDef() const { return def_; }
    ChTrackInst* getCurrentTrack() const { return current_; }
    ChTrackInst* getPendingTrack() const { return pending_; }
    ChTrackInst* getNewestTrack() const { return newest_; }
    ChTrackInst* getOldestTrack() const { return oldest_; }
    ChTrackInst* getFirstFreeTrack() const { return firstFree_; }
    ChTrackInst* getTrack(int i) const;
    int getTrackCount() const { return slotCount_; }
    const ChTrackSlot* getSlot(int i) const { return i >= 0 && i < slotCount_ ? &slots_[i] : nullptr; }
    const ChBlendValue& getWeight() const { return weight_; }
    const ChBlendValue& getSnapshotWeight() const { return snapshotWeight_; }
    const QuatXForm* getSnapshot() const { return snapshot_; }
    const int16_t* getSnapshotMap() const { return snapshotMap_; }
    int getSnapshotCount() const { return snapshotCount_; }
    const int16_t* getActiveBones() const { return activeBones_; }
    int getActiveBoneCount() const { return activeCount_; }
    const uint32_t* getBoneMask() const { return boneMask_; }
    bool hasBone(int bone) const;
    float getMirrorTarget() const { return mirrorTarget_; }
    uint32_t getFlags() const { return flags_; }
    int getTransitionCount() const { return transitionCount_; }
    ChTransitionInst* getTransition(int i) const
    {
        return i >= 0 && i < transitionCount_ ? reinterpret_cast<ChTransitionInst* const*>(transitionData_)[i] : nullptr;
    }
    const uint8_t* getTransitionData() const { return transitionData_; }
    const int8_t* getCoverage() const { return coverage_; }
    const ChStateRecord* getCurrentRecords() const { return currentRecords_; }
    const ChStateRecord* getPendingRecords() const { return pendingRecords_; }
    const void* getBlock() const { return block_; }
    size_t getBlockSize() const { return blockSize_; }

private:
    bool layOut(const uint32_t* capacities);
    void rebuildTransitions();
    void unlinkActive(ChTrackInst* track);
    void pushNewest(ChTrackInst* track);
    ChTrackInst* takeFree();
    int findFreeSlot(uint32_t size) const;
    bool makeSlot(uint32_t size, int& slot);
    void moveTrack(ChTrackInst* track, int toSlot);
    void compact();
    ChAnimController* controller() const;

    CharacterBase* character_ = nullptr;
    const ChLayerDef* def_ = nullptr;
    uint8_t* block_ = nullptr;
    size_t blockSize_ = 0;
    ChTrackSlot* slots_ = nullptr;
    ChTrackInst* current_ = nullptr;
    ChTrackInst* pending_ = nullptr;
    ChTrackInst* firstFree_ = nullptr;
    ChTrackInst* lastFree_ = nullptr;
    ChTrackInst* newest_ = nullptr;
    ChTrackInst* oldest_ = nullptr;
    QuatXForm* snapshot_ = nullptr;
    ChBlendValue snapshotWeight_;
    ChBlendValue weight_;
    float mirrorTarget_ = 0.0f;
    uint8_t* transitionData_ = nullptr;
    uint32_t transitionCapacity_ = 0;
    uint32_t transitionSize_ = 0;
    int16_t* activeBones_ = nullptr;
    int16_t* snapshotMap_ = nullptr;
    uint32_t* boneMask_ = nullptr;
    int activeCount_ = 0;
    int snapshotCount_ = 0;
    int8_t* coverage_ = nullptr;
    uint32_t flags_ = 0;
    ChStateRecord* currentRecords_ = nullptr;
    ChStateRecord* pendingRecords_ = nullptr;
    uint32_t* currentMask_ = nullptr;
    uint32_t* pendingMask_ = nullptr;
    int slotCount_ = 0;
    int boneCount_ = 0;      // the definition's list
    int skeletonBones_ = 0;  // the snapshot map's entries
    int stateCount_ = 0;
    int transitionCount_ = 0;
};
