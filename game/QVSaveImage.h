// The save file's whole content, "QVSave.dat": the 48-byte container header, the saving
// flag, the active profile index and the three stored profiles, 19312 bytes little-endian,
// the form the save popup reads and writes in one piece:
//   0 container header (format word 13 at 0, size 19312 at 4, CRC-32 of 48.. at 40)
//   48 saving allowed (byte)   52 active profile index (signed word)
//   64 profile 0   6480 profile 1   12896 profile 2
#pragma once

#include "game/QVProfile.h"

#include <cstddef>
#include <cstdint>

class SaveGameBase;

// The hooks the popup is given with the description; it keeps them, nothing calls them.
struct QVSaveHook {
    void (*run)();
};

class QVSaveImage {
public:
    static constexpr uint32_t kSize = 19312;
    static constexpr uint32_t kFormat = 13;
    static constexpr uint32_t kHeaderSize = 48;
    static constexpr int kProfileCount = 3;
    static constexpr int kSaveKind = 13;
    static constexpr char kFileName[] = "QVSave.dat";

    // The header zero (all 48 bytes), the three profiles zero, no active profile, saving
    // allowed.
    void clear();
    void clearHeader();
    // No active profile; every stored profile reset and marked empty.
    void resetProfiles(const char* firstLevel);
    // Saving allowed, the header's format and size words, the profiles reset, then the
    // popup described: the path "<data folder>\Glasshollow\QVSave.dat". False (the popup
    // not described) when there is no data folder or the path does not fit its field.
    bool setUpDevice(SaveGameBase& popup, const char* firstLevel, const QVSaveHook* resetHook,
                     const QVSaveHook* deviceResetHook);

    uint32_t headerWord(uint32_t offset) const;
    void setHeaderWord(uint32_t offset, uint32_t value);
    int32_t activeProfile() const;
    void setActiveProfile(int32_t index);
    bool isSavingAllowed() const { return savingAllowed != 0; }
    void setSavingAllowed(bool allowed) { savingAllowed = allowed ? 1 : 0; }

    // Profile 0 to 2, or null.
    QVProfile* profile(int index) { return index >= 0 && index < kProfileCount ? &profiles[index] : nullptr; }
    const QVProfile* profile(int index) const
    {
        return index >= 0 && index < kProfileCount ? &profiles[index] : nullptr;
    }

    // The block the popup reads into and writes from.
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this); }

    uint8_t header[kHeaderSize] = {};
    uint8_t savingAllowed = 1;
    uint8_t zero0[3] = {};
    uint8_t activeProfileWord[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t zero1[8] = {};
    QVProfile profiles[kProfileCount];
};

static_assert(offsetof(QVSaveImage, savingAllowed) == 48);
static_assert(offsetof(QVSaveImage, activeProfileWord) == 52);
static_assert(offsetof(QVSaveImage, profiles) == 64);
static_assert(offsetof(QVSaveImage, profiles) + 1 * sizeof(QVProfile) == 6480);
static_assert(offsetof(QVSaveImage, profiles) + 2 * sizeof(QVProfile) == 12896);
static_assert(sizeof(QVSaveImage) == QVSaveImage::kSize, "the image is the file");
