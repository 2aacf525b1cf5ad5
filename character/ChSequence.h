// Sequences: how a character's skeleton moves over time. Sequence records are stored in the
// character data and become native objects of their registered type when the data loads
// (ChData, character/ChData.h): ChAnimSequence plays one node-tree animation; the mixing
// trees ChTreeSeqMixByLevel and ChTreeSeqMixByDirection blend child sequences, which follow
// their tree directly in the data's sequence array (depth-first pre-order).
//
// Everything that differs between characters lives in a per-character instance block that
// the sequence lays out: postLoad computes the sizes, the instance headers below give the
// header part. The sequence record, as stored (offsets from the record's start):
//   0 object header, 4 type record (both ignored), 8 type name (string index),
//   12 name (string index), 16 events (offset array of commands, by time), 20 start
//   commands, 24 end commands (offset arrays), 28 flags, 32 total instance size, 36 own
//   size, 40 header size (the three computed at load, the stored words ignored), 44 speed,
//   48 start time, 52 length, 56 window start, 60 window end, 64 window margin, 68 s16
//   event count, 70 u8 start count, 71 u8 end count, 72 s16 phase variable, 74 s16 speed
//   variable (-1 none), 76 play type 0-3.
//   Animation (116 bytes): 80 animation id, 84 12 reserved bytes, 96 s16 turn variable,
//   98 s16 turn direction variable, 100 slow turn rate, 104 fast turn rate, 108 and 112
//   the reference direction.
//   Mixes: 80 children (offset array), 84 child count, 88 mix variable (-1 none); by level
//   (120 bytes): 92 blend starts and 96 thresholds (child count - 1 floats each), 100
//   default level, 104 smoothing, 108 level scale, 112 level offset; by direction (112
//   bytes): 92 speed variable (-1 none), 96 smoothing, 100 speed threshold, 104 angles and
//   108 dead zones (a float per directional child each).
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "Framework/ResourceBase.h"
#include "character/ChDataRecords.h"
#include "character/ChTrackInst.h"
#include "character/ChTypedObj.h"

#include <cstdint>
#include <span>
#include <vector>

class ChDataDecoder;
class ChValue;
class ChVector;
class NodeTree;
class NodeTreeAnim;

// The instance headers (per character, at the start of a sequence's block). Their sizes,
// rounded up to 16, are the header sizes the sequences report.
struct ChSeqInstance {
    uint32_t flags;
    float previousPhase;
    float phase;
    int32_t nextEvent;
    ChValue* phaseVariable;
    ChValue* speedVariable;
};

struct ChAnimSeqInstance : ChSeqInstance {
    Point3 previousTranslation;
    Quat previousInverseHeading;
    Point3 translationBase;
    Quat inverseHeadingBase;
    float largestWeight;
    float lastTurn;
    ChValue* turnVariable;
    ChVector* turnDirectionVariable;
    void* cache;
    int16_t* nodeList;
    int32_t nodeCount;
};

struct ChMixSeqInstance : ChSeqInstance {
    float* weights;
    void* mixVariable;  // a ChValue (by level) or a ChVector (by direction)
};

struct ChMixByLevelInstance : ChMixSeqInstance {
    float level;
    float smoothing;
};

struct ChMixByDirectionInstance : ChMixSeqInstance {
    Point3 direction;
    ChValue* speedVariable2;
    float smoothing;
};

class ChSequence : public ChTypedObj {
public:
    static ChTypeRecord sType;

    enum PlayType : int32_t { kOnce = 0, kLoop = 1, kPingPong = 2, kDriven = 3 };
    // Sequence flags (the kinds give 0x8 and up their own meanings).
    static constexpr uint32_t kFreezeAsleep = 0x1;
    static constexpr uint32_t kWindowCommands = 0x2;
    static constexpr uint32_t kFreezeStopped = 0x4;
    // Instance flags.
    static constexpr uint32_t kAsleep = 0x1;
    static constexpr uint32_t kFrozen = 0x2;
    static constexpr uint32_t kReversed = 0x4;
    static constexpr uint32_t kInWindow = 0x8;
    static constexpr uint32_t kWeightsFrozen = 0x10;
    static constexpr uint32_t kStopped = 0x20;
    // The events were last walked backward (the index is re-seated when that changes).
    static constexpr uint32_t kWalkedBack = 0x40;

    ~ChSequence() override = default;

    // Decodes the stored record at `record`; false when it is bad.
    virtual bool fixUp(ChDataDecoder& decoder, uint32_t record);
    // Releases what the sequence holds of other resources (its animation).
    virtual void releaseResources() {}
    // Instance bytes after the header.
    virtual uint32_t getInstanceExtraSize() const { return 0; }
    // Computes the instance sizes (children included); the number of sequence records of
    // this sequence's tree, so the loader can skip the children it covered.
    virtual int postLoad();
    // Sets and returns the native instance header size, rounded up to 16.
    virtual uint32_t setInstanceHeaderSize() { return headerSize = 0; }
    // The child sequences of a mixing tree; none for others.
    virtual std::span<ChSequence* const> getChildren() const { return {}; }

    // The per-character operations. The track names the instance block and the offset of
    // this sequence's instance in it.
    // Starts the instance at the phase (clamped to [0, 1]): flags 0, previous phase 0, the
    // next event the first at or after the phase's time, the variables looked up.
    virtual void initInstance(ChTrackInst& track, float phase);
    // The instance moves to another block (the track still names the old one, whose bytes
    // were copied there).
    virtual void bindInstanceData(ChTrackInst&, uint8_t*) {}
    virtual void releaseInstance(ChTrackInst&) {}
    // Events no longer run; the end commands run when the start commands had.
    virtual void stop(ChTrackInst& track);
    virtual void resume(ChTrackInst& track);
    // One step of the time step at the weight; the phase step when given, else its own.
    virtual void advance(ChTrackInst& track, float timeStep, float weight, const float* phaseStep);
    // The phase (clamped); the events exactly at its time run.
    virtual void setPhase(ChTrackInst& track, float phase);
    virtual float getSpeed(ChTrackInst& track);
    virtual void wake(ChTrackInst& track);
    virtual void sleep(ChTrackInst& track);
    virtual void rebaseRootMotion(ChTrackInst&) {}
    virtual void sleepHook(ChTrackInst&) {}
    virtual void bindNodes(ChTrackInst&) {}
    virtual void resetRootMotion(ChTrackInst&) {}
    virtual void runStartEvents(ChTrackInst& track);
    virtual void runEndEvents(ChTrackInst& track);
    virtual float getPhaseStep(ChTrackInst& track, float timeStep);
    // The node's pose in the animation's model frame (its own, then its ancestors' above
    // the root) at the phase.
    virtual void sampleAt(ChTrackInst&, int, QuatXForm&, float) {}
    virtual void getNodeXForm(ChTrackInst&, int, QuatXForm&) {}
    // The layer's active bones into the poses (one a skeleton bone), the root motion into
    // root when the layer's mask has bone 0.
    virtual void sample(ChTrackInst&, QuatXForm&, QuatXForm*) {}

    // The phase of the instance at the track's offset.
    static float getPhase(const ChTrackInst& track);
    // The instance header at the track's offset.
    static ChSeqInstance* getInstance(const ChTrackInst& track);
    // Animation time of a phase.
    float timeOf(float phase) const { return startTime + phase * length; }

    const char* typeName = nullptr;
    const char* name = nullptr;
    ChCommandList events;
    ChCommandList startCommands;
    ChCommandList endCommands;
    uint32_t flags = 0;
    uint32_t totalSize = 0;
    uint32_t ownSize = 0;
    uint32_t headerSize = 0;
    float speed = 0.0f;
    float startTime = 0.0f;
    float length = 0.0f;
    float windowStart = 0.0f;
    float windowEnd = 0.0f;
    float windowMargin = 0.0f;
    int16_t phaseVariable = -1;
    int16_t speedVariable = -1;
    int32_t playType = kOnce;

protected:
    explicit ChSequence(const ChTypeRecord* type) : ChTypedObj(type) {}

    // Steps 1 and 2 of advance: sleep or wake by the weight, the weight window.
    void updateWake(ChTrackInst& track, float weight);
    // The phase by the step d (cut to +-1) with the play type's seams, then its events.
    void advancePhase(ChTrackInst& track, ChSeqInstance& instance, float d);
    // Runs the events from the index up to (forward) or down to (backward) the time.
    void runEventsForward(ChTrackInst& track, ChSeqInstance& instance, float time);
    void runEventsBackward(ChTrackInst& track, ChSeqInstance& instance, float time);
    int firstEventAtOrAfter(float time) const;
    int lastEventAtOrBefore(float time) const;
    void runCommands(ChTrackInst& track, const ChCommandList& commands);
};

class ChAnimSequence final : public ChSequence {
public:
    static ChTypeRecord sType;
    static constexpr uint32_t kRecordSize = 116;

    ChAnimSequence() : ChSequence(&sType) {}

    bool fixUp(ChDataDecoder& decoder, uint32_t record) override;
    void releaseResources() override { anim.release(); }
    // The animation's cache and a 16-bit node list entry per node, rounded down after + 15.
    uint32_t getInstanceExtraSize() const override;
    uint32_t setInstanceHeaderSize() override;
    static uint32_t extraSizeFor(uint32_t cacheSize, int nodeCount);

    // Root motion flags.
    static constexpr uint32_t kRootX = 0x8;
    static constexpr uint32_t kRootY = 0x10;
    static constexpr uint32_t kRootZ = 0x20;
    static constexpr uint32_t kRootTranslation = kRootX | kRootY | kRootZ;
    static constexpr uint32_t kRootHeading = 0x40;
    static constexpr uint32_t kNoRootOutput = 0x80;
    static constexpr uint32_t kTurn = 0x100;

    void initInstance(ChTrackInst& track, float phase) override;
    void bindInstanceData(ChTrackInst& track, uint8_t* block) override;
    void advance(ChTrackInst& track, float timeStep, float weight, const float* phaseStep) override;
    void wake(ChTrackInst& track) override;
    void rebaseRootMotion(ChTrackInst& track) override;
    void bindNodes(ChTrackInst& track) override;
    void resetRootMotion(ChTrackInst& track) override;
    void sampleAt(ChTrackInst& track, int node, QuatXForm& out, float phase) override;
    void getNodeXForm(ChTrackInst& track, int node, QuatXForm& out) override;
    void sample(ChTrackInst& track, QuatXForm& root, QuatXForm* poses) override;

    // Null when the id named nothing or something else.
    const NodeTreeAnim* getAnim() const;

    uint32_t animId = 0;
    ResourceRef anim;
    int16_t turnVariable = -1;
    int16_t turnDirectionVariable = -1;
    float slowTurnRate = 0.0f;
    float fastTurnRate = 0.0f;
    float referenceX = 0.0f;
    float referenceY = 0.0f;

private:
    static ChAnimSeqInstance* animInstance(const ChTrackInst& track);
    // Points the cache and the node list into the block at the instance.
    void placeCache(ChAnimSeqInstance& instance) const;
    void bindNodesOf(ChTrackInst& track, ChAnimSeqInstance& instance) const;
    // The masked position of node 0 at the phase.
    Point3 rootPositionAt(float phase) const;
    // The heading of node 0 at the phase: its rotation about z alone.
    Quat headingAt(float phase) const;
    void takeTranslationBase(ChAnimSeqInstance& instance) const;
    void takeHeadingBase(ChAnimSeqInstance& instance) const;
    void takeBases(ChAnimSeqInstance& instance) const;
    void extractRoot(ChTrackInst& track, ChAnimSeqInstance& instance, QuatXForm& root, QuatXForm* poses) const;
    void turn(ChTrackInst& track, ChAnimSeqInstance& instance, QuatXForm& root) const;
    void bindPose(int node, QuatXForm& out) const;
    static void bindPoseOf(const NodeTree* tree, int node, QuatXForm& out);
};

class ChTreeSeqBase : public ChSequence {
public:
    static ChTypeRecord sType;

protected:
    using ChSequence::ChSequence;
};

class ChTreeSeqMixBase : public ChTreeSeqBase {
public:
    static ChTypeRecord sType;

    bool fixUp(ChDataDecoder& decoder, uint32_t record) override;
    // A float per child, rounded down after + 15.
    uint32_t getInstanceExtraSize() const override;
    static uint32_t extraSizeFor(int childCount);
    int postLoad() override;
    std::span<ChSequence* const> getChildren() const override { return children; }

    // Mix flags.
    static constexpr uint32_t kMixFromVariable = 0x8;
    static constexpr uint32_t kWeightedSpeed = 0x10;
    static constexpr uint32_t kStopFreezesWeights = 0x20;
    static constexpr uint32_t kDirectionInFrame = 0x40;

    void bindInstanceData(ChTrackInst& track, uint8_t* block) override;
    void releaseInstance(ChTrackInst& track) override;
    void stop(ChTrackInst& track) override;
    void resume(ChTrackInst& track) override;
    void advance(ChTrackInst& track, float timeStep, float weight, const float* phaseStep) override;
    void setPhase(ChTrackInst& track, float phase) override;
    float getSpeed(ChTrackInst& track) override;
    void sleep(ChTrackInst& track) override;
    void wake(ChTrackInst& track) override;
    void rebaseRootMotion(ChTrackInst& track) override;
    void sleepHook(ChTrackInst& track) override;
    void bindNodes(ChTrackInst& track) override;
    float getPhaseStep(ChTrackInst& track, float timeStep) override;
    void sampleAt(ChTrackInst& track, int node, QuatXForm& out, float phase) override;
    void getNodeXForm(ChTrackInst& track, int node, QuatXForm& out) override;
    void sample(ChTrackInst& track, QuatXForm& root, QuatXForm* poses) override;

    // Calls operation(child) for each child with the track's offset at the child's block.
    template <class Operation> void forEachChild(ChTrackInst& track, Operation operation);
    // The target weights, smoothed, into the instance's weights.
    virtual void updateWeights(ChTrackInst& track, float timeStep) = 0;
    // The sum of weight x speed over the children.
    float getWeightedSpeed(ChTrackInst& track);
    // The weights of the instance at the track's offset; null without a block.
    float* weightsOf(const ChTrackInst& track) const;

    std::vector<ChSequence*> children;
    int32_t mixVariable = -1;

protected:
    using ChTreeSeqBase::ChTreeSeqBase;

    // The shared start of both kinds: the base, the weights cleared, the children started.
    void initMix(ChTrackInst& track, float phase);
    // Moves the weights toward the targets by the smoothing factor s.
    static void smoothWeights(float* weights, const float* targets, size_t count, float s, float timeStep);
    // s at the world's rate, clamped to [0, 1].
    static float smoothingFactor(float smoothing);
};

class ChTreeSeqMixByVariable : public ChTreeSeqMixBase {
public:
    static ChTypeRecord sType;

protected:
    using ChTreeSeqMixBase::ChTreeSeqMixBase;
};

class ChTreeSeqMixByLevel final : public ChTreeSeqMixByVariable {
public:
    static ChTypeRecord sType;
    static constexpr uint32_t kRecordSize = 120;

    ChTreeSeqMixByLevel() : ChTreeSeqMixByVariable(&sType) {}

    bool fixUp(ChDataDecoder& decoder, uint32_t record) override;
    uint32_t setInstanceHeaderSize() override;
    void initInstance(ChTrackInst& track, float phase) override;
    void updateWeights(ChTrackInst& track, float timeStep) override;
    // The weights for the level (a float per child).
    void levelWeights(float level, float* out) const;
    float readLevel(const ChMixByLevelInstance& instance) const;

    std::vector<float> blendStarts;  // child count - 1
    std::vector<float> thresholds;   // child count - 1
    float defaultLevel = 0.0f;
    float smoothing = 0.0f;
    float levelScale = 0.0f;
    float levelOffset = 0.0f;
};

class ChTreeSeqMixByDirection final : public ChTreeSeqMixByVariable {
public:
    static ChTypeRecord sType;
    static constexpr uint32_t kRecordSize = 112;

    ChTreeSeqMixByDirection() : ChTreeSeqMixByVariable(&sType) {}

    bool fixUp(ChDataDecoder& decoder, uint32_t record) override;
    uint32_t setInstanceHeaderSize() override;
    // The children the angles belong to: all but the last (the still pose) with a speed
    // variable.
    int getDirectionalCount() const { return int(children.size()) - (directionSpeedVariable >= 0 ? 1 : 0); }
    void initInstance(ChTrackInst& track, float phase) override;
    void updateWeights(ChTrackInst& track, float timeStep) override;
    // The weights for a direction in the character's frame and the speed variable's value
    // (a float per child; the speed is ignored without a still child).
    void directionWeights(const Point3& direction, const ChValue* speedValue, float* out) const;
    void readDirection(const ChTrackInst& track, ChMixByDirectionInstance& instance) const;

    int32_t directionSpeedVariable = -1;
    float smoothing = 0.0f;
    float speedThreshold = 0.0f;
    std::vector<float> angles;     // radians, ascending
    std::vector<float> deadZones;
};

template <class Operation>
void ChTreeSeqMixBase::forEachChild(ChTrackInst& track, Operation operation)
{
    const uint32_t saved = track.getInstanceOffset();
    uint32_t offset = saved + ownSize;
    for (size_t i = 0; i < children.size(); ++i) {
        track.setInstanceOffset(offset);
        operation(*children[i], i);
        offset += children[i]->totalSize;
    }
    track.setInstanceOffset(saved);
}

// Rounds up to a multiple of 16.
constexpr uint32_t roundUp16(uint32_t n)
{
    return (n + 15) & ~15u;
}
