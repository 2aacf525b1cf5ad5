// An animation stored as key frames (NodeTreeAnim kinds 2 and 3): KeyInterpAnimTempl<0>
// with 15-bit key times, KeyInterpAnimTempl<1> with 31-bit ones.
//
// Its part of the image (offsets from the image's first byte):
//   0x3C number of keyed position channels
//   0x40 number of keyed rotation channels
//   0x44 offset of the channel-flag array: 4 bits per node, node i in u32 word i / 8 at bit
//        4 (i mod 8): 1 the rotation is defined, 2 the position is defined, 4 the defined
//        rotation is the bind rotation (only with 1), 8 the defined position is the bind
//        position (only with 2)
//   0x48 offset of the position channels, back to back in ascending node order, one for
//        each node with flag 2 and without 8
//   0x4C offset of the rotation channels, likewise for flag 1 without 4
//   0x50 size of the whole-tree sampling cache: getCacheSize gives the larger of it and the
//        size the channels need; a size no animation over the tree could need is refused
//
//                      15-bit (kind 2)                    31-bit (kind 3)
//   position header    f32 scale x,y,z; u8 node; u8 key   f32 scale x,y,z; u16 node; u16 key
//                      count; u8 bone-length key; u8 pad  count; u16 bone-length key; u16 pad
//   position key       u16 time; s16 x, y, z              u32 time; s16 x, y, z; 2 bytes pad
//   rotation header    u8 node; u8 key count              u16 node; u16 key count
//   rotation key       u16: bit 15 sign of w, bits 0-14   u32: bit 31 sign of w, bits 0-30
//                      time; s16 a, b, c                  time; s16 a, b, c; 2 bytes pad
// Times are quantised phases: 0 the start, 0x7FFF (0x7FFFFFFF) the end. A channel holds at
// least one key; its key times never decrease, and a channel of more than one key ends at
// the end time. In the 15-bit kind only nodes 0-255 may carry flags.
//
// A node that the animation does not define (or defines as its bind value) is sampled as
// its bind rotation, bind position and the bind position's length.
#pragma once

#include "graphics/NodeTreeAnim.h"

#include <cstdint>
#include <memory>

// A keyed channel, decoded from its header; its keys stay in the image.
struct KeyPositionChannel {
    const uint8_t* keys;  // keyCount keys inside the image
    uint32_t node;
    uint32_t keyCount;
    uint32_t boneLengthKey;  // below keyCount
    Point3 scale;
};

struct KeyRotationChannel {
    const uint8_t* keys;
    uint32_t node;
    uint32_t keyCount;
};

// A rotation key's value from its three words and the sign bit of its time word.
Quat decodeRotationKey(int16_t a, int16_t b, int16_t c, bool negativeW);

// The samplers of a cache block: each remembers the key interval [t0, t1] it used last and
// searches only when the time leaves it. A sampler names its channel by its index in the
// animation's channel table, so the block holds no pointers.
template <int Wide> struct PositionKeySampler;
template <int Wide> struct RotationKeySampler;

template <>
struct PositionKeySampler<0> {
    using Node = uint8_t;
    using Time = uint16_t;
    static constexpr Node kNoKey = 0xFF;

    Point3 start;
    Point3 end;
    Point3 delta;  // end - start, fourth float 0
    Node node;
    Node endKey;   // the interval's end key, or kNoKey
    Time t0;
    Time t1;
    uint16_t pad;
    float inverseSpan;  // 1 / (t1 - t0); 0 for keys at one time
    uint32_t channel;   // index in the animation's position channels
};

template <>
struct PositionKeySampler<1> {
    using Node = uint16_t;
    using Time = uint32_t;
    static constexpr Node kNoKey = 0xFFFF;  // a u16 key count leaves 0xFFFF unused as an index

    Point3 start;
    Point3 end;
    Point3 delta;
    Node node;
    Node endKey;
    Time t0;
    Time t1;
    float inverseSpan;
    uint32_t channel;
    uint32_t pad[3];
};

template <>
struct RotationKeySampler<0> {
    using Node = uint8_t;
    using Time = uint16_t;
    static constexpr Node kNoKey = 0xFF;

    Quat start;
    Quat end;
    QuatSlerp slerp;  // start to end, exact form
    float inverseSpan;
    uint32_t channel;  // index in the animation's rotation channels
    Time t0;
    Time t1;
    Node node;
    Node endKey;
    uint8_t pad[14];
};

template <>
struct RotationKeySampler<1> {
    using Node = uint16_t;
    using Time = uint32_t;
    static constexpr Node kNoKey = 0xFFFF;

    Quat start;
    Quat end;
    QuatSlerp slerp;
    float inverseSpan;
    uint32_t channel;
    Time t0;
    Time t1;
    Node node;
    Node endKey;
    uint8_t pad[24];
};

static_assert(sizeof(PositionKeySampler<0>) == 64 && sizeof(PositionKeySampler<1>) == 80);
static_assert(sizeof(RotationKeySampler<0>) == 96 && sizeof(RotationKeySampler<1>) == 112);

// Wide: 0 for 15-bit key times, 1 for 31-bit ones.
//
// Its cache block: a 16-byte header, the position samplers, the rotation samplers (both in
// node order), then the constant-position nodes and the constant-rotation nodes (one byte a
// node, two in the 31-bit kind), rounded up to 4 bytes. The whole-tree header is {constant
// positions, constant rotations, 0, 0}, its sampler counts the animation's channel counts;
// the subset and list header is {position samplers, rotation samplers, constant positions,
// constant rotations}.
template <int Wide>
class KeyInterpAnimTempl final : public NodeTreeAnim {
public:
    static constexpr uint32_t kPartSize = 0x54;
    static constexpr uint32_t kEndTime = Wide ? 0x7FFFFFFFu : 0x7FFFu;
    static constexpr uint32_t kPositionHeaderSize = Wide ? 20 : 16;
    static constexpr uint32_t kPositionKeySize = Wide ? 12 : 8;
    static constexpr uint32_t kRotationHeaderSize = Wide ? 4 : 2;
    static constexpr uint32_t kRotationKeySize = Wide ? 12 : 8;
    // One key-time step as a phase.
    static constexpr float kTimeToPhase = Wide ? 4.656613e-10f : 3.0518509e-05f;

    explicit KeyInterpAnimTempl(ResourceImage image) : NodeTreeAnim(std::move(image)) {}

    void sampleNodePose(int node, QuatXForm& out, float t) const override;
    void sampleNodeMatrix(int node, XForm3& out, float t) const override;
    void sampleRotation(int node, Quat& out, float t) const override;
    void samplePosition(int node, Point3& out, float t) const override;
    uint32_t getChannelMask(int node) const override;
    float getBoneLength(int node) const override;

    uint32_t getCacheSize() const override;
    void initCache(void* cache) const override;
    void samplePoses(QuatXForm* out, float t, void* cache) const override;
    void sampleMatrices(XForm3* out, float t, void* cache) const override;
    uint32_t getSubsetCacheSize(int count, const uint32_t* mask) const override;
    uint32_t getListCacheSize(int count, const uint32_t* nodes) const override;
    void initSubsetCache(void* cache, int count, const uint32_t* mask) const override;
    void initListCache(void* cache, int count, const uint32_t* nodes) const override;
    void sampleSubsetPoses(QuatXForm* out, float t, void* cache) const override;
    void sampleSubsetMatrices(XForm3* out, float t, void* cache) const override;
    // A keyed position of more than one key: one segment a key interval, at the key times;
    // any other node: one segment at the origin.
    std::unique_ptr<PositionCurve> buildPositionCurve(int node) const override;
    bool isPositionAnimated(int node) const override;
    bool isRotationAnimated(int node) const override;

    using PositionSampler = PositionKeySampler<Wide>;
    using RotationSampler = RotationKeySampler<Wide>;
    // A sampler's value at key time q, moving its interval when q lies outside it.
    static Point3 evaluate(PositionSampler& sampler, const KeyPositionChannel& channel, uint32_t q);
    static Quat evaluate(RotationSampler& sampler, const KeyRotationChannel& channel, uint32_t q);

    // t as a key time: the integer part of t x 32767 + 0.5 (t x 2^31 + 0.5); negative results,
    // NaN and results at or beyond the end time give the end time.
    static uint32_t quantizePhase(float t);

    int getPositionChannelCount() const { return positionCount_; }
    int getRotationChannelCount() const { return rotationCount_; }
    const KeyPositionChannel& getPositionChannel(int index) const { return positions_[index]; }
    const KeyRotationChannel& getRotationChannel(int index) const { return rotations_[index]; }
    // The node's channel, or null.
    const KeyPositionChannel* findPositionChannel(int node) const;
    const KeyRotationChannel* findRotationChannel(int node) const;

    // Key `key` (below the channel's count): its time (without the sign bit) and its value.
    static uint32_t keyTime(const KeyPositionChannel& channel, uint32_t key);
    static uint32_t keyTime(const KeyRotationChannel& channel, uint32_t key);
    static Point3 keyValue(const KeyPositionChannel& channel, uint32_t key);
    static Quat keyValue(const KeyRotationChannel& channel, uint32_t key);

    // A channel's value at key time q.
    static Point3 channelPosition(const KeyPositionChannel& channel, uint32_t q);
    static Quat channelRotation(const KeyRotationChannel& channel, uint32_t q);

private:
    struct CacheCounts {
        uint32_t positions = 0;
        uint32_t rotations = 0;
        uint32_t constantPositions = 0;
        uint32_t constantRotations = 0;
    };
    template <class ForNodes> CacheCounts countCovered(ForNodes forNodes) const;
    static uint32_t cacheSize(const CacheCounts& counts);
    template <class ForNodes> void initCovered(void* cache, ForNodes forNodes, bool wholeTree) const;
    template <class Write> void sampleCache(float t, void* cache, const CacheCounts& counts, Write write) const;
    CacheCounts wholeTreeCounts(const void* cache) const;
    CacheCounts subsetCounts(const void* cache) const;
    void setupSampler(PositionSampler& s, int node) const;
    void setupSampler(RotationSampler& s, int node) const;

    bool decode(const NodeTree& tree) override;
    bool decodePositionChannels(uint32_t offset);
    bool decodeRotationChannels(uint32_t offset);

    std::unique_ptr<uint8_t[]> flags_;  // one per node
    // Per node, the index of its channel in each list or -1: the lists are in node order, so
    // this is where a walk from the list's start would stop.
    std::unique_ptr<int32_t[]> positionOf_;
    std::unique_ptr<int32_t[]> rotationOf_;
    std::unique_ptr<KeyPositionChannel[]> positions_;
    std::unique_ptr<KeyRotationChannel[]> rotations_;
    int positionCount_ = 0;
    int rotationCount_ = 0;
    uint32_t constantPositionCount_ = 0;  // nodes with flags 2 and 8
    uint32_t constantRotationCount_ = 0;  // nodes with flags 1 and 4
    uint32_t storedCacheSize_ = 0;
};

extern template class KeyInterpAnimTempl<0>;
extern template class KeyInterpAnimTempl<1>;
