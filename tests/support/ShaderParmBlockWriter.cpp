/*
 * Encodes parameter blocks in two stages: the ParmRecord factories turn typed values into stored
 * bytes, and writeParmBlock() joins those bytes behind the id and count. The second stage copies
 * value bytes without checking them against the kind, so a test can build records that do not fit
 * their kind.
 */
#include "tests/support/ShaderParmBlockWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    // Copies the bit pattern, not the number: 1.0 becomes 0x3F800000, stored as 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

ParmRecord record(uint8_t kind, const std::string& name)
{
    ParmRecord r;
    r.kind = kind;
    r.name = name;
    return r;
}

} // namespace

ParmRecord ParmRecord::texture(const std::string& name, uint32_t textureId)
{
    ParmRecord r = record(0, name);
    putU32(r.value, textureId);
    return r;
}

ParmRecord ParmRecord::floatValue(const std::string& name, float value)
{
    ParmRecord r = record(1, name);
    putFloat(r.value, value);
    return r;
}

ParmRecord ParmRecord::intValue(const std::string& name, int32_t value)
{
    ParmRecord r = record(2, name);
    putU32(r.value, static_cast<uint32_t>(value));
    return r;
}

ParmRecord ParmRecord::vector(const std::string& name, float x, float y, float z, float w)
{
    ParmRecord r = record(3, name);
    for (float f : {x, y, z, w})
        putFloat(r.value, f);
    return r;
}

ParmRecord ParmRecord::matrix(const std::string& name, const std::vector<float>& values)
{
    ParmRecord r = record(4, name);
    // Sixteen floats go out whatever the input: missing ones become zero, extra ones are ignored.
    for (size_t i = 0; i < 16; ++i)
        putFloat(r.value, i < values.size() ? values[i] : 0.0f);
    return r;
}

std::vector<uint8_t> writeParmBlock(const ParmBlockImage& image)
{
    std::vector<uint8_t> out;
    putU32(out, image.shaderId);
    // The derived count keeps 16 bits, so it is right up to 65535 records. An override leaves the
    // records written below unchanged.
    const uint16_t count = image.count ? *image.count : static_cast<uint16_t>(image.records.size());
    out.push_back(static_cast<uint8_t>(count));
    out.push_back(static_cast<uint8_t>(count >> 8));
    for (const ParmRecord& r : image.records) {
        out.push_back(r.kind);
        out.insert(out.end(), r.value.begin(), r.value.end());
        out.insert(out.end(), r.name.begin(), r.name.end());
        if (r.terminated)
            out.push_back(0);
    }
    return out;
}

} // namespace testsupport
