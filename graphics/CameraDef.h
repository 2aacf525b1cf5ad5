// Camera tracks: a node of a node animation that the camera follows, and a curve of
// evenly spaced samples (the field of view) read at the same phase.
//
// The image (little-endian, 4-byte fields): bytes 0-31 the resource header; 0x20 12 bytes
// that the stored form kept for the animation reference (never read); 0x2C the
// animation's resource id (0 and 0xFFFFFFFF: none); 0x30 the camera node's index in the
// animation's tree; 0x34 12 reserved bytes; 0x40 the sample count; 0x44 reserved; 0x48 the
// offset of the samples (floats, 4-aligned).
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"

#include <cstdint>

class NodeTreeAnim;

class CameraDef : public ResourceBase {
public:
    static constexpr uint32_t kVersion = 4100;
    static constexpr uint32_t kAnimationIdField = 0x2C;
    static constexpr uint32_t kNodeField = 0x30;
    static constexpr uint32_t kSampleCountField = 0x40;
    static constexpr uint32_t kSampleOffsetField = 0x48;
    static constexpr uint32_t kMinimumSize = 0x4C;

    // The camera of an image whose sample table lies inside it, with the animation
    // `animation` holds (none when it holds no NodeTreeAnim); null for a bad image or a
    // node the animation's tree does not have.
    static CameraDef* create(ResourceImage image, const ResourceRef& animation);

    ResourceType* getType() const override;

    // Null for a camera without animation.
    const NodeTreeAnim* getAnimation() const;
    uint32_t getNode() const { return node_; }
    uint32_t getSampleCount() const { return sampleCount_; }
    float getSample(uint32_t index) const;

    // The curve at phase t in 0..1: the first sample for t <= 0.001 (and for NaN), the
    // last for t >= 0.999, else linear between the two samples around t x (count - 1).
    // 0 without samples.
    float sampleCurve(float t) const;

private:
    CameraDef() = default;

    ResourceImage image_;
    ResourceRef animation_;
    uint32_t node_ = 0;
    uint32_t sampleCount_ = 0;
    uint32_t sampleOffset_ = 0;  // checked: the whole table lies inside the image
};

// The camera a reference holds, or null when it holds none or something else.
const CameraDef* asCameraDef(const ResourceRef& ref);
