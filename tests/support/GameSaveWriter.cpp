/*
 * Builds a save image of fixed size in memory. The constructor fills in a starting state for the
 * file and its three profiles, chained setters overwrite fields, and build returns a copy with the
 * checksum stored if asked. File setters count offsets from the start of the image, profile
 * setters from the start of that profile. The seeds begin with such images, and some are damaged
 * after building.
 */
#include "tests/support/GameSaveWriter.h"

#include "tests/support/SaveContainerWriter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace testsupport {

namespace {

void put(Bytes& bytes, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + uint32_t(i)) = uint8_t(value >> (8 * i));
}

uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

GameSaveWriter::GameSaveWriter(const std::string& firstLevel) : bytes_(kSize, 0)
{
    put(bytes_, 0, 13);
    put(bytes_, 4, kSize);
    bytes_[48] = 1;
    put(bytes_, 52, 0xFFFFFFFFu);
    for (int p = 0; p < 3; ++p) {
        byte(p, 0, 1);
        levelPath(p, "\\Levels\\" + firstLevel + ".lvl.prd");
        word(p, 0x1830, 0xFFFFFFFFu);
        // The markers lie in two runs of 16-byte records: 0 to 62 from 0x0370 and 63 to 72 from
        // 0x1840. Marker 62 is thus at 0x0750. The fourth word of each record stays zero.
        for (int marker = 0; marker < 63 + 10; ++marker) {
            const uint32_t at = marker < 63 ? 0x0370 + uint32_t(marker) * 16 : 0x1840 + uint32_t(marker - 63) * 16;
            for (uint32_t c = 0; c < 3; ++c)
                real(p, at + 4 * c, -10000.0f);
        }
        for (uint32_t option = 0x18f0; option <= 0x1900; option += 4)
            real(p, option, 1.0f);
        byte(p, 0x1904, 1);
        byte(p, 0x1905, 1);
    }
}

GameSaveWriter& GameSaveWriter::fileWord(uint32_t offset, uint32_t value)
{
    put(bytes_, offset, value);
    return *this;
}

GameSaveWriter& GameSaveWriter::fileByte(uint32_t offset, uint8_t value)
{
    bytes_.at(offset) = value;
    return *this;
}

GameSaveWriter& GameSaveWriter::word(int profile, uint32_t offset, uint32_t value)
{
    put(bytes_, profileOffset(profile) + offset, value);
    return *this;
}

GameSaveWriter& GameSaveWriter::real(int profile, uint32_t offset, float value)
{
    return word(profile, offset, bitsOf(value));
}

GameSaveWriter& GameSaveWriter::byte(int profile, uint32_t offset, uint8_t value)
{
    bytes_.at(profileOffset(profile) + offset) = value;
    return *this;
}

GameSaveWriter& GameSaveWriter::levelPath(int profile, const std::string& path)
{
    const uint32_t at = profileOffset(profile) + 0x0fb0;
    // Clearing the field first removes the tail of a longer earlier path. A path of 128 bytes or
    // more fills the field and leaves no terminating zero.
    std::memset(bytes_.data() + at, 0, 128);
    std::memcpy(bytes_.data() + at, path.data(), std::min<size_t>(path.size(), 128));
    return *this;
}

Bytes GameSaveWriter::build(bool fixCrc) const
{
    Bytes bytes = bytes_;
    // The checksum goes into the copy, so the writer keeps its bytes and can be changed and built
    // again. This has to be the last change, as the checksum is computed from the finished bytes.
    if (fixCrc)
        put(bytes, 40, saveContainerCrc(bytes));
    return bytes;
}

std::vector<GameSaveSeed> gameSaveFuzzSeeds()
{
    std::vector<GameSaveSeed> seeds;
    seeds.push_back({"fresh", GameSaveWriter().build()});
    GameSaveWriter played;
    played.inUse(1).word(1, 0x10, 120).word(1, 0x0770, 0x00000103u).word(1, 0x0048, 0x00000503u);
    played.word(1, 0x1030 + 4 * 3, 2).word(1, 0x18e8, 0x16).word(1, 0x02d0, 0xF).levelPath(1, "\\Levels\\Level03.lvl.prd");
    seeds.push_back({"played", played.build()});
    GameSaveWriter hostile;
    hostile.inUse(0).byte(1, 0, 7).fileWord(52, 2).fileByte(48, 0);
    hostile.real(0, 0x18f0, std::numeric_limits<float>::quiet_NaN()).real(0, 0x18fc, -1e30f);
    hostile.real(0, 0x1900, std::numeric_limits<float>::infinity());
    hostile.levelPath(0, std::string(128, 'L')).word(0, 0x1830, 0x7FFFFFFFu);
    // Sets the 600 bytes from 0x0048 to 0x029F to 0xFF.
    for (uint32_t w = 0; w < 150; ++w)
        hostile.word(0, 0x0048 + 4 * w, 0xFFFFFFFFu);
    seeds.push_back({"hostile", hostile.build()});
    Bytes damaged = played.build();
    // Flipped after build, so the checksum word is not computed again for the new byte.
    damaged[100] ^= 0xFF;
    seeds.push_back({"flipped", damaged});
    Bytes longer = played.build();
    // The image is now one byte longer than its size word at 4 says.
    longer.push_back(0);
    seeds.push_back({"long", longer});
    Bytes shorter = played.build();
    shorter.pop_back();
    seeds.push_back({"short", shorter});
    seeds.push_back({"size-word-20", GameSaveWriter().fileWord(4, 20).build()});
    return seeds;
}

} // namespace testsupport
