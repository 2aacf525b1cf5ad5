/*
 * Builds a triangle soup from a bundle part and checks its offsets before anyone gets the object.
 * createInstance wraps the part as an image, constructInPlace moves it into a soup, and relocate
 * validates it; a failure there deletes the soup and yields null.
 */
#include "graphics/TriSoup.h"

RTTriSoup gRTTriSoup;

TriSoup* TriSoup::constructInPlace(ResourceImage image)
{
    TriSoup* soup = new TriSoup(std::move(image));
    if (!soup->relocate(false)) {
        delete soup;
        return nullptr;
    }
    return soup;
}

ResourceType* TriSoup::getType() const
{
    return &gRTTriSoup;
}

ResourceBase* RTTriSoup::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                        const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    return TriSoup::constructInPlace(ResourceImage::take(parts[0], records[0]));
}

bool TriSoup::relocate(bool force)
{
    if (relocated_ && !force)
        return true;
    relocated_ = false;
    records_.clear();
    const ResourceImage& image = image_;
    if (image.size() < kMinImageSize)
        return false;
    const uint32_t count = image.u32At(88);
    for (int i = 0; i < kArrayCount; ++i) {
        arrays_[i] = image.u32At(92 + 4 * i);
        // An offset equal to the image size passes, as an empty array at the very end would have.
        if (arrays_[i] > image.size())
            return false;
    }
    const uint32_t table = arrays_[3];
    // Checked before the vector is sized, so a corrupt count cannot cause a huge allocation. Two
    // records at offset 112 need 136 bytes.
    if (!image.containsArray(table, count, 12))
        return false;
    std::vector<std::array<uint32_t, 2>> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 2; ++k) {
            records[i][k] = image.u32At(uint64_t(table) + 12 * uint64_t(i) + 4 * k);
            if (records[i][k] > image.size())
                return false;
        }
    }
    // Published only after every record has passed, so a failed run leaves the record count at 0.
    records_ = std::move(records);
    relocated_ = true;
    return true;
}
