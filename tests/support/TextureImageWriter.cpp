/*
 * Packs field values one after another into byte vectors, giving texture descriptions, two-part
 * bundle entries and flip-book images. Fields are copied without padding in the host's byte order,
 * so the order of the calls is the layout.
 */
#include "tests/support/TextureImageWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void put(Bytes& out, const void* value, size_t size)
{
    // The old size is saved before growing, and data() is read afterwards because resize may move
    // the buffer.
    const size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, value, size);
}

void putU32(Bytes& out, uint32_t v)
{
    put(out, &v, 4);
}

void putFloat(Bytes& out, float v)
{
    put(out, &v, 4);
}

} // namespace

// Always 12 bytes: 4 + 2 + 2 + 1 + 1, then two zeros.
Bytes textureDescription(uint32_t format, uint16_t width, uint16_t height, uint8_t flags, uint8_t mipLevels)
{
    Bytes out;
    putU32(out, format);
    put(out, &width, 2);
    put(out, &height, 2);
    out.push_back(flags);
    out.push_back(mipLevels);
    out.push_back(0);
    out.push_back(0);
    return out;
}

BundleResource textureEntry(uint32_t id, const std::string& type, const Bytes& description, const std::string& file)
{
    BundleResource r;
    r.id = id;
    r.type = type;
    r.parts.resize(2);
    r.parts[0].unpacked = description;
    r.parts[1].unpacked.assign(file.begin(), file.end());
    return r;
}

Bytes flipBookImage(const FlipBookSpec& spec)
{
    Bytes out;
    putU32(out, spec.loop);
    putU32(out, spec.paused);
    putFloat(out, spec.speed);
    putU32(out, spec.framesPerSecond);
    // The override lets the count disagree with the data: a count of 5 with two frames still
    // writes only 16 bytes after the 24-byte header.
    putU32(out, spec.overrideCount ? spec.count : static_cast<uint32_t>(spec.frames.size()));
    putFloat(out, spec.totalDuration);
    for (const FlipBookFrame& f : spec.frames) {
        putU32(out, f.ticks);
        putU32(out, f.texture);
    }
    return out;
}

} // namespace testsupport
