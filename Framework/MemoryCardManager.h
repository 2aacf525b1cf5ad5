// Save storage: a console-style memory-card service. Named saves live in numbered
// slots, are created with a fixed payload size, written and read whole, verified
// by a CRC-32 and counted in 16 KiB blocks.
//
// MemoryCardManager is the interface; its own bodies do nothing and answer 5 (not
// supported), null, false or 0. The platform's manager (Framework/PC/
// Win32MemoryCardManager.h) keeps ".sav" files in the save folder, in slot 0.
// gMemoryCardManager is that one manager; the application shell starts it with
// init and stops it with shutdown.
//
// Results are null or false plus the manager's last error {code, slot}; a completion
// callback, when given, receives the same code.
#pragma once

#include <cstdint>
#include <memory>

#include "Framework/VirtualBase.h"

// The manager's error codes (0 is success).
namespace MemoryCardError {
constexpr uint32_t Success = 0;
constexpr uint32_t Failure = 1;            // any other platform failure
constexpr uint32_t NotSupported = 5;       // every answer of the interface's own bodies
constexpr uint32_t NotFound = 6;           // file or path not found
constexpr uint32_t NotConnected = 7;       // device not connected
constexpr uint32_t NoSpace = 12;           // cannot create, no room for a save, read buffer too small
constexpr uint32_t Damaged = 19;           // damaged or foreign file: size, kind or CRC do not match
constexpr uint32_t UnrecognizedVolume = 21;
constexpr uint32_t DiskFull = 22;
} // namespace MemoryCardError

// Called when an operation ends: with the file (for a delete, the caller's value)
// and the operation's error code.
using MemoryCardCallback = void (*)(void* target, uint32_t error);

// The device description: the byte 19, then the device's name.
struct MemoryCardDeviceInfo {
    uint8_t type;
    char name[15];
};

// One entry of the manager's cached list of saves.
struct MemoryCardFileInfo {
    char name[256] = {}; // without ".sav"
    uint32_t size = 0;   // the file's size in bytes
    int32_t slot = 0;
};

// One open save: its payload buffer and what the platform keeps of the file.
class MemoryCardFile : public VirtualBase {
public:
    static constexpr int kNameSize = 64;

    MemoryCardFile() = default;
    MemoryCardFile(const MemoryCardFile&) = delete;
    MemoryCardFile& operator=(const MemoryCardFile&) = delete;
    // Frees the buffer when the file owns it.
    ~MemoryCardFile() override;

    // The payload buffer; null for a file opened with a caller's buffer that was too small.
    virtual uint8_t* getData();
    // The payload size in bytes; 0 here.
    virtual uint32_t getSize();
    // Sets the payload size (the file's total follows); nothing here.
    virtual void setSize(uint32_t size);
    // The CRC-32 in the file's header; 0xFFFFFFFF here.
    virtual uint32_t getChecksum();

    const char* name() const { return name_; }
    int32_t slot() const { return slot_; }
    bool ownsBuffer() const { return ownedData_ != nullptr; }
    // Bytes the buffer holds; a payload larger than this is never read or written.
    uint32_t bufferSize() const { return bufferSize_; }

protected:
    // A caller's buffer of `size` bytes (not owned), or none with a null buffer.
    void useBuffer(uint8_t* buffer, uint32_t size);
    // A zero-filled buffer of its own; false when the memory cannot be had.
    bool allocateBuffer(uint32_t size);

    char name_[kNameSize] = {};
    int32_t slot_ = 0;
    uint8_t* data_ = nullptr;
    std::unique_ptr<uint8_t[]> ownedData_;
    uint32_t bufferSize_ = 0;
};

class MemoryCardManager : public VirtualBase {
public:
    struct LastError {
        uint32_t code = 0;
        int32_t slot = 0;
    };

    constexpr MemoryCardManager() = default;
    MemoryCardManager(const MemoryCardManager&) = delete;
    MemoryCardManager& operator=(const MemoryCardManager&) = delete;

    // False.
    virtual bool notify(int32_t a, int32_t b, int32_t c);
    // Nothing.
    virtual void onShutdown();
    // False when already started; else last error 0, started, true.
    virtual bool init();
    // onShutdown, then not started.
    virtual void shutdown();
    virtual void setUserValue(int32_t value);

    // A new save of `payloadSize` bytes: with `buffer` the caller's buffer of at least that
    // size (not owned), else one of the file's own, zero-filled. Nothing is written yet.
    virtual MemoryCardFile* createFile(const char* name, const char* title, const char* subtitle,
                                       uint32_t payloadSize, uint32_t kind, int32_t slot, void* buffer);
    // An existing save whose header says `kind`; the payload is read by readFile.
    virtual MemoryCardFile* openFile(const char* name, uint32_t kind, int32_t slot, void* buffer,
                                     uint32_t bufferSize);
    virtual bool deleteFile(const char* name, int32_t slot, MemoryCardCallback callback, void* value);
    virtual bool fileExists(const char* name, int32_t slot);
    virtual bool writeFile(MemoryCardFile* file, MemoryCardCallback callback);
    virtual bool readFile(MemoryCardFile* file, MemoryCardCallback callback);
    // Ends the file's life (the object is deleted).
    virtual bool closeFile(MemoryCardFile* file, MemoryCardCallback callback);

    virtual uint32_t blocksNeeded(int32_t slot, uint32_t payloadSize);
    virtual uint32_t freeBlocks(int32_t slot);
    virtual uint32_t blocksShort(int32_t slot, const char* name, uint32_t payloadSize);
    virtual uint32_t fileBlocks(int32_t slot, const char* name);
    // 5 here.
    virtual uint32_t checkCard(int32_t slot);
    // 5 here.
    virtual uint32_t checkCanSave(int32_t slot, const char* name, uint32_t payloadSize);
    virtual bool isSlotValid(int32_t slot);

    // Stores the code and the slot as the last error.
    virtual void setLastError(uint32_t code, int32_t slot);
    // Maps a platform (Win32) error code to the manager's; nothing here.
    virtual void setLastWin32Error(uint32_t win32Error, int32_t slot);
    virtual int32_t getSlotCount();
    virtual const MemoryCardDeviceInfo* getDeviceInfo(int32_t slot);

    // Brings the cached list up to date; true when it changed since the last call.
    virtual bool refreshFileList();
    // notify(0, 5, 0).
    virtual bool notifyDefault();
    virtual int32_t getFileCount();
    // The first entry of that name (any letter case) in the slot, or in any slot for -1.
    virtual const MemoryCardFileInfo* findFileInfo(const char* name, int32_t slot);
    virtual const MemoryCardFileInfo* getFileInfo(int32_t index);

    bool isInitialized() const { return initialized_; }
    const LastError& lastError() const { return lastError_; }
    uint32_t getLastError() const { return lastError_.code; }
    int32_t userValue() const { return userValue_; }

protected:
    bool initialized_ = false;
    LastError lastError_;
    int32_t userValue_ = 0;
};

// The platform's manager (never null).
extern MemoryCardManager* const gMemoryCardManager;
