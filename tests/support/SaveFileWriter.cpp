/*
 * Builds save files as strings: saveFileBytes() writes four header words, two fixed-size text
 * fields, the payload and the tail, using an override wherever the spec holds one. The seed list
 * feeds it one shared 300-byte payload for most entries and edits the finished bytes where the
 * spec cannot express the damage.
 */
#include "tests/support/SaveFileWriter.h"

#include <zlib.h>

namespace testsupport {

namespace {

void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void putText(std::string& out, const std::string& text)
{
    // Stops at 31 so that the last of the 32 bytes is a zero: 40 letters become 31 and one zero.
    std::string field = text.substr(0, 31);
    field.resize(32, '\0');
    out += field;
}

} // namespace

std::uint32_t referenceCrc32(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string saveFileBytes(const SaveFileSpec& spec)
{
    std::string out;
    put32(out, spec.payloadSize.value_or(static_cast<std::uint32_t>(spec.payload.size())));
    put32(out, spec.headerSize.value_or(80));
    put32(out, spec.kind);
    // A stored CRC wins even after unchecked(). The tail is never part of the sum.
    put32(out, spec.crc.value_or(spec.checked ? referenceCrc32(spec.payload) : 0));
    putText(out, spec.title);
    putText(out, spec.subtitle);
    out += spec.payload;
    out += spec.tail;
    return out;
}

std::string savePayload(std::size_t size, std::uint8_t seed)
{
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i % 251) ^ seed);
    return out;
}

std::vector<SaveSeed> saveFuzzSeeds()
{
    const std::string payload = savePayload(300, 0x5A);
    std::vector<SaveSeed> seeds;
    auto add = [&seeds](const char* name, const SaveFileSpec& spec, bool opens, bool reads) {
        seeds.push_back({name, saveFileBytes(spec), opens, reads});
    };
    add("good.sav", SaveFileSpec(payload, 7).titles("Debug", "DebugData"), true, true);
    add("unchecked.sav", SaveFileSpec(payload, 7).unchecked(), true, true);
    add("empty_payload.sav", SaveFileSpec("", 0), true, true);
    add("long_tail.sav", SaveFileSpec(payload, 7).withTail("old tail of a longer save"), true, true);
    add("long_titles.sav", SaveFileSpec(payload, 7).titles(std::string(40, 'T'), std::string(40, 'S')), true, true);
    add("bad_crc.sav", SaveFileSpec(payload, 7).storedCrc(0x12345678), true, false);
    add("huge_size.sav", SaveFileSpec(payload, 7).storedPayloadSize(0xFFFFFFFF), false, false);
    // In 32 bits 0xFFFFFF00 + 300 wraps to 44, which looks as if it fits the 380-byte file.
    add("wrapping_header.sav", SaveFileSpec(payload, 7).storedHeaderSize(0xFFFFFF00), false, false);
    add("short_header.sav", SaveFileSpec(payload, 7).storedHeaderSize(16), false, false);
    // One more than the 300 payload bytes present.
    add("truncated.sav", SaveFileSpec(payload, 7).storedPayloadSize(301), false, false);
    // Ends inside the title: 16 bytes of words and 24 of text.
    seeds.push_back({"header_only.sav", saveFileBytes(SaveFileSpec(payload, 7)).substr(0, 40), false, false});
    std::string noNul = saveFileBytes(SaveFileSpec("abc", 7));
    // Bytes 16 to 79 are both text fields, so neither keeps a zero. The CRC still holds because it
    // covers the payload alone.
    for (std::size_t i = 16; i < 80; ++i)
        noNul[i] = 'x';
    seeds.push_back({"no_nul_titles.sav", noNul, true, true});
    return seeds;
}

} // namespace testsupport
