// The platform's save storage: ".sav" files in the save folder, one slot (0).
//
// The save folder is a folder below the per-user data folder (platform/paths); the
// application names it with setSaveFolderName before init. It is made when a save is
// created or the free space is asked for, so a manager that only looks writes nothing.
//
// A ".sav" file is an 80-byte header and the payload (little-endian):
//   0 u32 payload size   4 u32 header size (80)   8 u32 kind   12 u32 CRC-32 of the
//   payload (0: not verified)   16 title[32]   48 subtitle[32]   80 payload
// Bytes past 80 + payload size are ignored.
//
// A file object holds its file open and exclusively locked from create or open to
// close. writeFile writes a complete new file beside the old one and then puts it
// in the old one's place, so a write that fails or is cut off never damages the
// save that was there; the object then holds the new file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Framework/MemoryCardManager.h"
#include "platform/files/Files.h"

// The file header as stored.
struct MemoryCardHeader {
    static constexpr uint32_t kSize = 80;
    static constexpr int kTextSize = 32;

    uint32_t payloadSize = 0;
    uint32_t headerSize = kSize;
    uint32_t kind = 0;
    uint32_t crc = 0;
    char title[kTextSize] = {};
    char subtitle[kTextSize] = {};

    void encode(uint8_t (&bytes)[kSize]) const;
    // Texts are cut at their last byte when the file has no NUL in them.
    static MemoryCardHeader decode(const uint8_t (&bytes)[kSize]);
};

class Win32MemoryCardFile : public MemoryCardFile {
public:
    uint32_t getSize() override { return header_.payloadSize; }
    void setSize(uint32_t size) override;
    uint32_t getChecksum() override { return header_.crc; }

    const MemoryCardHeader& header() const { return header_; }
    // The file's size in bytes as far as this object knows it.
    uint64_t totalSize() const { return totalSize_; }

private:
    friend class Win32MemoryCardManager;

    platform::FileHandle handle_;
    std::string hostPath_;
    MemoryCardHeader header_;
    uint64_t totalSize_ = 0;
};

class Win32MemoryCardManager : public MemoryCardManager {
public:
    static constexpr uint32_t kBlockSize = 16384;
    static constexpr uint32_t kPageSize = 4096;

    Win32MemoryCardManager() = default;
    ~Win32MemoryCardManager() override;

    // Also finds the save folder, flags the list for a refresh and clears the changed
    // flag; true.
    bool init() override;
    // Also drops the cached list (a later init starts with an empty one).
    void shutdown() override;

    // Names are those of files in the save folder without ".sav", in any letter case.
    // A name that is empty, holds "\", "/", ":" or "..", or has 64 characters or more
    // is refused (error 1).
    MemoryCardFile* createFile(const char* name, const char* title, const char* subtitle, uint32_t payloadSize,
                               uint32_t kind, int32_t slot, void* buffer) override;
    // Null with error 6 for a missing file and 19 for a header that does not fit the
    // file or the kind. A caller's buffer smaller than the payload gives error 12 and a
    // file object without a buffer, which cannot be read or written (12 again).
    MemoryCardFile* openFile(const char* name, uint32_t kind, int32_t slot, void* buffer,
                             uint32_t bufferSize) override;
    // A missing file gives false with error 0.
    bool deleteFile(const char* name, int32_t slot, MemoryCardCallback callback, void* value) override;
    bool fileExists(const char* name, int32_t slot) override;
    // Stores the payload's CRC-32 in the header and writes header and payload.
    bool writeFile(MemoryCardFile* file, MemoryCardCallback callback) override;
    // Reads the payload into the buffer; 19 when the stored header no longer matches the
    // object's size and kind, the file is short, or a stored CRC other than 0 differs.
    bool readFile(MemoryCardFile* file, MemoryCardCallback callback) override;
    // Callback with 0, then the object is deleted; false only for a null file.
    bool closeFile(MemoryCardFile* file, MemoryCardCallback callback) override;

    // The file rounded up to pages, plus two pages, in blocks rounded up.
    uint32_t blocksNeeded(int32_t slot, uint32_t payloadSize) override;
    // Free bytes of the save folder's file system in blocks; 0 when unknown, 0xFFFFFFFF
    // when the count does not fit.
    uint32_t freeBlocks(int32_t slot) override;
    // Blocks missing for a save of that size (an existing save of the name is replaced
    // only after the new one is complete, so its room is not counted as free).
    uint32_t blocksShort(int32_t slot, const char* name, uint32_t payloadSize) override;
    // The listed file's pages plus two, in whole blocks; 0 when not listed.
    uint32_t fileBlocks(int32_t slot, const char* name) override;
    uint32_t checkCard(int32_t slot) override;
    // The card's error, else the mapped error when the free space cannot be had, else
    // 12 when blocks are short, else 0.
    uint32_t checkCanSave(int32_t slot, const char* name, uint32_t payloadSize) override;
    bool isSlotValid(int32_t slot) override { return slot == 0; }
    void setLastWin32Error(uint32_t win32Error, int32_t slot) override;
    int32_t getSlotCount() override { return 1; }
    const MemoryCardDeviceInfo* getDeviceInfo(int32_t slot) override;

    // When flagged, lists "*.sav" in the save folder: new names get an entry in slot 0,
    // every listed entry gets the file's size; entries of vanished files stay.
    bool refreshFileList() override;
    int32_t getFileCount() override { return int32_t(files_.size()); }
    const MemoryCardFileInfo* findFileInfo(const char* name, int32_t slot) override;
    const MemoryCardFileInfo* getFileInfo(int32_t index) override;

    // The save folder's name below the data folder ("\" or "/" between its parts), used
    // from the next init on. The default is kDefaultSaveFolderName.
    void setSaveFolderName(std::string_view name) { saveFolderName_ = name; }
    // The save folder's host path (it may not exist yet); empty before init, without a
    // data folder, or for a name with "." or ".." parts.
    const std::string& saveFolder() const { return saveFolder_; }

    static constexpr const char* kDefaultSaveFolderName = "Morvantic\\Saves";

    // The manager's code for a Win32 error code.
    static uint32_t mapWin32Error(uint32_t win32Error);

private:
    static constexpr uint32_t kRefreshList = 1;

    bool requireInitialized(int line);
    // Makes the save folder when it is missing; false when it cannot be had.
    bool makeSaveFolder();
    MemoryCardFileInfo* find(const char* name, int32_t slot);
    // The host path of name + ".sav"; false with the error set for a refused name or a
    // path that cannot be resolved.
    bool resolve(const char* name, int32_t slot, platform::PathMode mode, std::string& hostPath);
    // Opens the file exclusively (creating it with `create`) and closes it again.
    bool checkPath(const std::string& hostPath, int32_t slot, bool create);
    void reportNothingFurther(const char* name, int32_t slot);
    bool failFile(Win32MemoryCardFile& file, uint32_t code, MemoryCardCallback callback);
    bool failWin32(Win32MemoryCardFile& file, MemoryCardCallback callback);
    bool writeReplacement(Win32MemoryCardFile& file, platform::FileHandle& replacement, std::string& temporaryPath);

    std::string saveFolderName_ = kDefaultSaveFolderName;
    std::string dataFolder_;
    std::string saveFolder_;
    std::vector<std::unique_ptr<MemoryCardFileInfo>> files_;
    uint32_t state_ = 0;
    bool listChanged_ = false;
};

// The manager that gMemoryCardManager points at.
extern Win32MemoryCardManager gWin32MemoryCardManager;

// The start-up sequence's tear-down of save storage at exit.
void stopSaveStorage();
