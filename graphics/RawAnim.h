// An animation stored as per-channel samples (NodeTreeAnim kind 1).
//
// Its part of the image (offsets from the image's first byte):
//   0x3C channel count
//   0x40 offset of the channel pointer table: one u32 record offset per channel, in
//        strictly ascending node order, each the start of a record in the block
//   0x44 offset of the channel record block (one record per channel)
// Channel record (4-aligned, 36 bytes): s32 node; float bone length; u32 position sample
// count; u32 rotation segment count; float start time; float end time; float
// 1 / (end time - start time); u32 offset of the position samples; u32 offset of the
// rotation segments (both offsets measured from the record itself).
// Position sample (32 bytes): Point3 value; Point3 delta to the next value.
// Rotation segment (36 bytes): a prepared QuatSlerp {start, other, angle}.
//
// A node without a channel takes its bind pose; so does a channel without position samples
// (its position) or without rotation segments (its rotation).
#pragma once

#include "graphics/NodeTreeAnim.h"

#include <cstdint>
#include <memory>

class RawAnim final : public NodeTreeAnim {
public:
    static constexpr uint32_t kPartSize = 0x48;
    static constexpr uint32_t kRecordSize = 36;
    static constexpr uint32_t kSampleSize = 32;
    static constexpr uint32_t kSegmentSize = 36;

    // A channel record, decoded; the samples stay in the image.
    struct Channel {
        int32_t node;
        float boneLength;
        uint32_t positionCount;
        uint32_t rotationCount;
        float startTime;
        float endTime;
        float inverseDuration;
        const uint8_t* positions;  // positionCount samples inside the image
        const uint8_t* rotations;  // rotationCount segments inside the image
    };

    explicit RawAnim(ResourceImage image) : NodeTreeAnim(std::move(image)) {}

    void sampleNodePose(int node, QuatXForm& out, float t) const override;
    void sampleNodeMatrix(int node, XForm3& out, float t) const override;
    void sampleRotation(int node, Quat& out, float t) const override;
    void samplePosition(int node, Point3& out, float t) const override;
    // 3 for a node with a channel, else 0.
    uint32_t getChannelMask(int node) const override;
    // 15 for each node with a channel, else 0.
    void getChannelMasks(uint32_t* masks) const override;
    // The channel's stored length; the length of the bind position without a channel.
    float getBoneLength(int node) const override;
    // Each channel's stored length into its node's slot; the other slots keep theirs.
    void getBoneLengths(float* lengths) const override;
    // Each channel into its node's matrix; nodes without a channel keep theirs.
    void sampleMatrices(XForm3* out, float t, void* cache) const override;
    // One segment a position sample, ending at i / n; a node without a channel gets one
    // segment at the origin.
    std::unique_ptr<PositionCurve> buildPositionCurve(int node) const override;
    // More than one position sample, or one that moves.
    bool isPositionAnimated(int node) const override;
    // At least one rotation segment.
    bool isRotationAnimated(int node) const override;

    int getChannelCount() const { return channelCount_; }
    const Channel& getChannel(int index) const { return channels_[index]; }
    // The node's channel (binary search), or null.
    const Channel* findChannel(int node) const;

    // Sample or segment i of a channel (i below its count).
    static Point3 positionValue(const Channel& channel, uint32_t i);
    static Point3 positionDelta(const Channel& channel, uint32_t i);
    static QuatSlerp rotationSegment(const Channel& channel, uint32_t i);

    // A channel's position and rotation at phase t (the channel has samples or segments).
    static Point3 channelPosition(const Channel& channel, float t);
    static Quat channelRotation(const Channel& channel, float t);

private:
    bool decode(const NodeTree& tree) override;

    std::unique_ptr<Channel[]> channels_;
    int channelCount_ = 0;
};
