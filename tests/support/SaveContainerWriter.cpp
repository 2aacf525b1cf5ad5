/*
 * Turns a SaveContainer into file bytes in two steps: block() lays out header and data with the
 * checksum word still zero, then build() fills in the checksum of what follows the header. The
 * seed list takes intact images from build() and damages copies of them, one fault to a seed.
 */
#include "tests/support/SaveContainerWriter.h"

#include <zlib.h>

namespace testsupport {

namespace {

constexpr size_t kHeader = 48;

} // namespace

SaveContainer::SaveContainer(const std::string& text, uint32_t formatWord)
    : format(formatWord), data(text.begin(), text.end())
{
}

uint32_t saveContainerCrc(const Bytes& file)
{
    // Also keeps the unsigned subtraction below from wrapping for a file shorter than the header.
    if (file.size() <= kHeader)
        return uint32_t(::crc32(0L, Z_NULL, 0));
    return uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(file.data() + kHeader), uInt(file.size() - kHeader)));
}

Bytes SaveContainer::block() const
{
    Bytes bytes(kHeader, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    writeU32(bytes, 0, format);
    writeU32(bytes, 4, sizeWord ? *sizeWord : uint32_t(bytes.size()));
    return bytes;
}

Bytes SaveContainer::build() const
{
    Bytes bytes = block();
    writeU32(bytes, 40, crc ? *crc : saveContainerCrc(bytes));
    return bytes;
}

std::vector<SaveContainerSeed> saveContainerFuzzSeeds()
{
    std::vector<SaveContainerSeed> seeds;
    const SaveContainer small("0123456789ABCDEF");
    seeds.push_back({"good64.dat", small.build(), true});

    SaveContainer large;
    large.data.resize(19312 - kHeader);
    for (size_t i = 0; i < large.data.size(); ++i)
        large.data[i] = uint8_t(i * 7 + 3);
    seeds.push_back({"good19312.dat", large.build(), true});

    Bytes changed = small.build();
    // Offset 63 is the last data byte, 48 + 15, an 'F' until now; the stored CRC stays that of the
    // old data.
    changed[63] = 'G';
    seeds.push_back({"changed_byte.dat", changed, false});
    // The real length is 64. The CRC still matches in these seeds, as word 4 lies before the bytes
    // it covers.
    for (const uint32_t word : {0u, 40u, 47u, 48u, 63u, 65u, 200u, 0xFFFFFFFFu}) {
        SaveContainer wrongSize = small;
        wrongSize.sizeWord = word;
        seeds.push_back({"size_word_" + std::to_string(word) + ".dat", wrongSize.build(), false});
    }
    Bytes shortFile = small.build();
    shortFile.pop_back();
    seeds.push_back({"one_short.dat", shortFile, false});
    Bytes longFile = small.build();
    longFile.push_back(0);
    seeds.push_back({"one_over.dat", longFile, false});
    seeds.push_back({"header_only.dat", SaveContainer().build(), true});
    seeds.push_back({"empty.dat", Bytes(), false});
    return seeds;
}

} // namespace testsupport
