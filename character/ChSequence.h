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
#include "character/ChTypedObj.h"

#include <cstdint>
#include <span>
#include <vector>

class ChDataDecoder;
class ChTrackInst;
class ChValue;
class ChVector;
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
    // this sequence's instance in it. The base writes and reads the instance header; the
    // kinds do the rest.
    // Starts the instance at the phase (clamped to [0, 1]): flags 0, previous phase 0, the
    // next event the first at or after the phase's time, the variables looked up.
    virtual void initInstance(ChTrackInst& track, float phase);
    // The instance moves to another block (the track still names the old one).
    virtual void bindInstanceData(ChTrackInst&, uint8_t*) {}
    virtual void releaseInstance(ChTrackInst&) {}
    virtual void stop(ChTrackInst&) {}
    virtual void resume(ChTrackInst&) {}
    // One step of the time step at the weight; the phase step when given, else its own.
    virtual void advance(ChTrackInst&, float, float, const float*) {}
    virtual void setPhase(ChTrackInst&, float) {}
    virtual float getSpeed(ChTrackInst&) { return speed; }
    virtual void wake(ChTrackInst&) {}
    virtual void sleep(ChTrackInst&) {}
    virtual void rebaseRootMotion(ChTrackInst&) {}
    virtual void sleepHook(ChTrackInst&) {}
    virtual void bindNodes(ChTrackInst&) {}
    virtual void resetRootMotion(ChTrackInst&) {}
    virtual void runStartEvents(ChTrackInst&) {}
    virtual void runEndEvents(ChTrackInst&) {}
    virtual float getPhaseStep(ChTrackInst&, float) { return 0.0f; }
    virtual void sampleAt(ChTrackInst&, int, QuatXForm&, float) {}
    virtual void getNodeXForm(ChTrackInst&, int, QuatXForm&) {}
    // The layer's active bones into the poses (one a skeleton bone), the root motion into
    // root when the layer's mask has bone 0.
    virtual void sample(ChTrackInst&, QuatXForm&, QuatXForm*) {}

    // The phase of the instance at the track's offset.
    static float getPhase(const ChTrackInst& track);
    // The instance header at the track's offset.
    static ChSeqInstance* getInstance(const ChTrackInst& track);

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

    std::vector<ChSequence*> children;
    int32_t mixVariable = -1;

protected:
    using ChTreeSeqBase::ChTreeSeqBase;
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

    int32_t directionSpeedVariable = -1;
    float smoothing = 0.0f;
    float speedThreshold = 0.0f;
    std::vector<float> angles;     // radians, ascending
    std::vector<float> deadZones;
};

// Rounds up to a multiple of 16.
constexpr uint32_t roundUp16(uint32_t n)
{
    return (n + 15) & ~15u;
}
