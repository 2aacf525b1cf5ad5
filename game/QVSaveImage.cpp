/*
 * Builds and edits the save image in memory and describes the file to the save popup, which does
 * the reading and writing. Numbers in the block go through readWord and writeWord, which fix the
 * byte order, so the object's bytes can serve as the file's bytes. clear leaves the profiles
 * zeroed, while setUpDevice fills the header words, has resetProfiles give every slot its starting
 * content, and then hands the popup the path and hooks.
 */
#include "game/QVSaveImage.h"

#include "Framework/String.h"
#include "gui/SaveGame.h"
#include "platform/paths/Paths.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t readWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void writeWord(uint8_t* at, uint32_t value)
{
    // The lowest byte goes first on any machine: 19312 is 0x4B70 and is stored as 70 4B 00 00.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

} // namespace

void QVSaveImage::clearHeader()
{
    // Every byte, the reserved ones too: a header the game writes is zero apart from its
    // format, size and CRC words.
    std::memset(header, 0, sizeof header);
}

void QVSaveImage::clear()
{
    clearHeader();
    for (QVProfile& stored : profiles)
        std::memset(stored.bytes(), 0, QVProfile::kSize);
    std::memset(zero0, 0, sizeof zero0);
    std::memset(zero1, 0, sizeof zero1);
    setActiveProfile(-1);
    setSavingAllowed(true);
}

void QVSaveImage::resetProfiles(const char* firstLevel)
{
    setActiveProfile(-1);
    for (QVProfile& stored : profiles) {
        stored.reset(firstLevel);
        // Marked after the reset, so nothing that reset writes can undo the mark.
        stored.setEmpty(true);
    }
}

bool QVSaveImage::setUpDevice(SaveGameBase& popup, const char* firstLevel, const QVSaveHook* resetHook,
                              const QVSaveHook* deviceResetHook)
{
    setSavingAllowed(true);
    setHeaderWord(0, kFormat);
    setHeaderWord(4, kSize);
    resetProfiles(firstLevel);

    SaveDescription description;
    copyString(description.shortName, sizeof description.shortName, "Tivra");
    const std::string folder = platform::dataFolder();
    const int length = std::snprintf(description.path, sizeof description.path, "%s\\Glasshollow\\%s",
                                     folder.c_str(), kFileName);
    copyString(description.title, sizeof description.title, "Glasshollow 2");
    copyString(description.subtitle, sizeof description.subtitle, "Save Data");
    // The format sits in the low byte and the size above it: 13 + 19312 * 256 = 4943885.
    description.word = kFormat + kSize * 256;
    description.zero = 0;
    copyString(description.code, sizeof description.code, "BLUS12345");
    // snprintf returns the length the full text needs, so a value at or above the field size means
    // the path was cut. The header and profiles have already been reset by now, even when this
    // fails.
    if (folder.empty() || length < 0 || length >= int(sizeof description.path)) {
        std::fprintf(stderr, "The game cannot save: %s.\n",
                     folder.empty() ? "there is no data folder" : "the save file's path is too long");
        return false;
    }
    popup.setSaveDescription(kSaveKind, description, const_cast<QVSaveHook*>(resetHook));
    popup.setSecondHook(const_cast<QVSaveHook*>(deviceResetHook));
    return true;
}

uint32_t QVSaveImage::headerWord(uint32_t offset) const
{
    // Offsets up to 44 keep all four bytes inside the 48-byte header.
    return offset <= kHeaderSize - 4 ? readWord(header + offset) : 0;
}

void QVSaveImage::setHeaderWord(uint32_t offset, uint32_t value)
{
    if (offset <= kHeaderSize - 4)
        writeWord(header + offset, value);
}

int32_t QVSaveImage::activeProfile() const
{
    return static_cast<int32_t>(readWord(activeProfileWord));
}

void QVSaveImage::setActiveProfile(int32_t index)
{
    writeWord(activeProfileWord, static_cast<uint32_t>(index));
}
