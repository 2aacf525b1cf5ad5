// The triangle-soup resource ("TriSoup", version 270): loaded and relocated, never queried.
//
// The image (little-endian; offsets from the image's first byte): 80 i32 sign word, 88 u32
// record count, 92, 96, 100, 104 and 108 offsets of five arrays; the array at 104 holds the
// records, 12 bytes each, whose first two words are offsets. What the arrays hold is carried
// through unread. Relocation checks every offset and keeps the checked values; the image is
// never written.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"

#include <array>
#include <cstdint>
#include <vector>

class TriSoup final : public ResourceBase {
public:
    static constexpr uint32_t kVersion = 270;
    static constexpr uint32_t kMinImageSize = 112;
    static constexpr int kArrayCount = 5;

    // The soup over an image it keeps, relocated; null when the image is bad.
    static TriSoup* constructInPlace(ResourceImage image);

    // Validates the image; false when it is bad. Once done, a second call does nothing
    // unless forced.
    bool relocate(bool force);

    ResourceType* getType() const override;

    const ResourceImage& getImage() const { return image_; }
    uint32_t getRecordCount() const { return static_cast<uint32_t>(records_.size()); }
    // The checked offset of array i (0-4: the words at 92 to 108).
    uint32_t getArrayOffset(int i) const { return arrays_[i]; }
    // The checked offsets held by record i.
    const std::array<uint32_t, 2>& getRecordOffsets(uint32_t i) const { return records_[i]; }

private:
    explicit TriSoup(ResourceImage image) : image_(std::move(image)) {}

    ResourceImage image_;
    bool relocated_ = false;
    uint32_t arrays_[kArrayCount] = {};
    std::vector<std::array<uint32_t, 2>> records_;
};

// The "TriSoup" resource kind: one part, the soup's image, which the soup keeps.
class RTTriSoup final : public ResourceType {
public:
    RTTriSoup() : ResourceType("TriSoup", TriSoup::kVersion, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTTriSoup gRTTriSoup;
