// Writes the binary form of a shader parameter block, as shader-material images start
// with it: u32 shader id, u16 count, then per record a kind byte, the value by kind and
// the zero-terminated name. Written from the format description, independently of the
// reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ParmRecord {
    uint8_t kind = 0;
    std::vector<uint8_t> value;  // the bytes as stored
    std::string name;
    bool terminated = true;      // false: the name's bytes without the zero

    static ParmRecord texture(const std::string& name, uint32_t textureId);
    static ParmRecord floatValue(const std::string& name, float value);
    static ParmRecord intValue(const std::string& name, int32_t value);
    static ParmRecord vector(const std::string& name, float x, float y, float z, float w);
    // Sixteen floats, row by row.
    static ParmRecord matrix(const std::string& name, const std::vector<float>& values);
};

struct ParmBlockImage {
    uint32_t shaderId = 0;
    std::vector<ParmRecord> records;
    std::optional<uint16_t> count;  // when set, written in place of the record count
};

std::vector<uint8_t> writeParmBlock(const ParmBlockImage& image);

} // namespace testsupport
