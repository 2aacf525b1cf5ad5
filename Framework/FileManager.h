// The file manager: every file the engine reads goes through it. It asks an ordered
// list of volumes for a name; the first volume that knows the name answers, either
// with the whole file in memory (`OpenFile`) or with a description (`FileInfo`).
//
// Names are the engine's: "\" separators, any letter case. Names built by the engine
// itself (search roots, resolved `FileInfo` names, the data folder) go to open and
// getInfo. Names that come from data (scripts, levels, interface files, videos, sound
// projects) go to openDataFile and getDataFileInfo, which accept only names that stay
// below the search roots (see isDataName).
//
// The manager also owns the one asynchronous reader behind the read queue
// (Framework/ReadRequestQueue.h) and the current load-progress notifier.
#pragma once

#include "Framework/String.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class AsyncReader;
}

class FVolume;
class Win32ResourceVolume;
class Win32PreEnumFileSystemVolume;
struct SearchRoot;
struct ReadRequest;

// The longest name a volume accepts (longer names are refused, never cut) and the size
// of the buffers that hold a resolved path.
constexpr int kMaxFileNameLength = 255;
constexpr int kResolvedPathSize = 512;
// A `FileInfo` name holds at most this many characters.
constexpr int kMaxFileInfoNameLength = 254;

// What a volume knows of a file; also the first block of every read request.
struct FileInfo {
    uint8_t flags = 0;
    // The resolved name: for the disk volume the full path, upper case.
    char name[259] = {};
    // The volume that holds the file (the disk volume leaves it null).
    FVolume* owner = nullptr;
    char sourcePath[256] = {};
    // The file size; inside a read request, the number of bytes to read.
    uint32_t size = 0;
    uint32_t reserved = 0;
    int64_t modificationTime = 0; // seconds since 1970-01-01 UTC
    void* handle = nullptr;       // volume-private
};

// A whole file in memory, from open until close. The bytes stay valid until then;
// the destructor closes. Owners of an OpenFile close it before the file manager stops.
struct OpenFile {
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    void* handle = nullptr;    // the volume's entry for the file
    FVolume* volume = nullptr; // null when nothing is open

    OpenFile() = default;
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool isOpen() const { return volume != nullptr; }
    // Hands the file back to its volume and clears data, size and volume.
    void close();
};

// A unit the file manager asks for names.
class FVolume : public IListNode<FVolume>, public IListNode<FVolume, 1> {
public:
    FVolume();
    virtual ~FVolume();
    FVolume(const FVolume&) = delete;
    FVolume& operator=(const FVolume&) = delete;

    // One use less of the file's entry; the OpenFile is not cleared here.
    virtual void close(OpenFile& file) = 0;
    virtual bool openFromInfo(const FileInfo& info, OpenFile& file) = 0;
    // False when this volume does not have the name.
    virtual bool open(const char* name, OpenFile& file) = 0;
    virtual bool getInfo(const char* name, FileInfo& info) = 0;
    // Sum of the 32-bit words (size / 4 of them) of every open file's data; a debug aid.
    virtual uint32_t checksumOpenFiles() = 0;
    virtual bool reservedHook() { return false; }

    // Whether `volume` still exists (an OpenFile that outlives its volume must not call it).
    static bool isLive(const FVolume* volume);
};

// The load-progress callback: long loads call it so that a load screen can keep drawing.
class FMReadNotifier {
public:
    // True to go on, false to cancel the load in progress.
    virtual bool onRead() = 0;

protected:
    ~FMReadNotifier() = default;
};

class FileManager {
public:
    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Empties the manager (no notifier, idle reader) and builds the disk volume and, in
    // front of it, the resource volume. Calling it again starts over.
    void init();
    // Deletes the volumes from the tail and clears the notifier (also done by the destructor).
    void shutdown();

    // Puts a volume in front of the others; the manager owns it from then on.
    void addVolume(FVolume* volume);

    // Closes what `file` held, then asks each volume from the head; false when none has it.
    bool open(const char* name, OpenFile& file);
    bool getInfo(const char* name, FileInfo& info);

    // The checked entries for names that come from data: the same as open and getInfo for a
    // name that isDataName accepts; anything else fails (and `file` is closed all the same).
    bool openDataFile(const char* name, OpenFile& file);
    bool getDataFileInfo(const char* name, FileInfo& info);
    // A data name is relative and stays below the search roots: not empty, at most
    // kMaxFileNameLength characters, no leading "\" or "/", no drive ("C:"), no ".."
    // component.
    static bool isDataName(const char* name);

    // Search roots of the disk volume (null when the manager has none, the folder does not
    // exist or is listed already). Removing null does nothing.
    SearchRoot* addSearchRoot(const char* folder);
    void removeSearchRoot(SearchRoot* root);

    // Changes whenever names may resolve differently: a volume or search root added or
    // removed, the manager started or stopped. What was resolved under one value (a bundle's
    // FileInfo kept by a load batch) is looked up again under another.
    uint32_t namesGeneration() const { return namesGeneration_; }

    // The host path of a name the disk volume resolved (a FileInfo name), for code that
    // hands the file to another library (the bundle streamer, video decoding).
    bool toHostPath(const char* resolvedName, std::string& hostPath) const;

    // The one asynchronous reader (see the read queue). startRead fails while a read is
    // open or when the request's file cannot be opened. pollRead: -2 no read open, 1 still
    // reading, 0 complete, -1 failed (the file ended early or a read failed); after 0 or
    // -1 the reader is idle (it keeps the file open for a next read of the same file, see
    // platform::AsyncReader). cancelRead returns whether a read was open; once it returns,
    // nothing more is written into the destination and the file is closed.
    bool startRead(void* destination, const ReadRequest& request, uint32_t count, uint32_t offset);
    int pollRead();
    bool cancelRead();

    Win32PreEnumFileSystemVolume* diskVolume() const { return disk_; }
    Win32ResourceVolume* resourceVolume() const { return resources_; }

    // The current notifier, read and replaced directly by its users (the load screen).
    FMReadNotifier* notifier = nullptr;

private:
    IList<FVolume> volumes_;
    Win32ResourceVolume* resources_ = nullptr;
    Win32PreEnumFileSystemVolume* disk_ = nullptr;
    uint32_t namesGeneration_ = 0;
    std::unique_ptr<platform::AsyncReader> reader_;
    std::string readName_; // the last file read, and its host path
    std::string readHostPath_;
};

// The one file manager of the program.
extern FileManager gFileManager;

// Start-up and shut-down of the global file manager (FileManager::init / shutdown).
void startFileManager();
void stopFileManager();
