/*
 * Copies the bytes into a new part buffer, unless there are none or allocation failed, and hands
 * it to a ResourceImage.
 */
#include "tests/support/PartImage.h"

#include <cstring>

namespace testsupport {

ResourceImage partImage(const Bytes& bytes)
{
    uint8_t* slot = allocPartBuffer(uint32_t(bytes.size()));
    if (slot && !bytes.empty())
        std::memcpy(slot, bytes.data(), bytes.size());
    BundleDirEntry record{};
    record.sizeAndType = uint32_t(bytes.size());
    return ResourceImage::take(slot, record);
}

} // namespace testsupport
