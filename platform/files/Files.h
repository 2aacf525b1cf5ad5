// The files stand-in: what the engine's file volumes, writers, bundle streamer and
// save storage need of the host file system, over POSIX.
//
// Names. The engine names files the Windows way: "\" separators ("/" is accepted
// too), letters in any case, relative names against the working folder. toHostPath
// turns such a name into an absolute host path: each component is taken as spelled
// when it exists and otherwise matched ASCII case-insensitively against its folder's
// entries. "." and ".." are folded lexically, as Windows does. A name starting with a
// drive letter ("C:") has no host meaning and is refused.
//
// Errors. Failing calls leave a Win32 error code (the values below) in lastError(),
// per thread, mapped from errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Win32 error codes that the engine tests for; numeric values as the original platform's.
namespace win32 {
constexpr uint32_t Success = 0;
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t TooManyOpenFiles = 4;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t InvalidHandle = 6;
constexpr uint32_t NotEnoughMemory = 8;
constexpr uint32_t WriteProtect = 19;
constexpr uint32_t SharingViolation = 32;
constexpr uint32_t HandleEof = 38;
constexpr uint32_t FileExists = 80;
constexpr uint32_t CannotMake = 82;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t DiskFull = 112;
constexpr uint32_t InvalidName = 123;
constexpr uint32_t AlreadyExists = 183;
constexpr uint32_t FilenameTooLong = 206;
constexpr uint32_t OperationAborted = 995;
constexpr uint32_t UnrecognizedVolume = 1005;
constexpr uint32_t IoDevice = 1117;
constexpr uint32_t DeviceNotConnected = 1167;
} // namespace win32

// The Win32 code for an errno value (0 gives 0; values without a closer match give AccessDenied
// for permission errors and IoDevice for the rest).
uint32_t win32ErrorFromErrno(int error);
uint32_t lastError();
void setLastError(uint32_t code);

// ---- Names ---------------------------------------------------------------------------------

enum class PathMode : uint8_t {
    Existing, // every component must exist
    Create,   // the last component may be missing; it then keeps the spelling given
};

// The absolute host path of an engine name (see the top of this file). False with
// FileNotFound / PathNotFound when a component is missing, InvalidName for a drive name.
bool toHostPath(std::string_view name, std::string& hostPath, PathMode mode = PathMode::Existing);
// The same for a relative name below an existing host folder given in its host spelling;
// only the components of `name` are matched. An absolute name is resolved from "/".
bool toHostPathBelow(std::string_view hostFolder, std::string_view name, std::string& hostPath,
                     PathMode mode = PathMode::Existing);
// The engine form of a host path: "/" becomes "\"; the spelling is kept.
std::string toEngineForm(std::string_view hostPath);
// The working folder in engine form, without a trailing "\" (except at the root "\").
bool currentFolderEngineForm(std::string& folder);
// Makes the folder of that engine name (matched as toHostPath does) the working folder;
// false when it is not there or cannot be entered.
bool setCurrentFolder(std::string_view name);

// Win32 wildcard matching ('*' any run, '?' one character), ASCII case-insensitive. As on
// Windows, "*.*" matches every name and a pattern ending in ".*" also matches the name without
// any extension ("readme" against "*.*" or "readme.*").
bool matchPattern(std::string_view pattern, std::string_view name);

// ---- Examining -----------------------------------------------------------------------------

struct FileStatus {
    uint64_t size = 0;
    int64_t modificationTime = 0; // seconds since 1970-01-01 UTC
    bool isFolder = false;
};

bool getStatus(const std::string& hostPath, FileStatus& status);

// Bytes of the file system holding `hostPath` that an unprivileged caller can still use.
bool getFreeSpace(const std::string& hostPath, uint64_t& bytes);

// Lists a folder. "." and ".." are not reported.
class FolderReader {
public:
    struct Entry {
        std::string name;
        bool isFolder = false;
    };

    FolderReader() = default;
    ~FolderReader() { close(); }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool open(const std::string& hostFolder);
    // The next entry; false at the end (lastError Success) or on an error.
    bool next(Entry& entry);
    void close();

private:
    void* dir_ = nullptr;
    std::string folder_;
};

// ---- Files ---------------------------------------------------------------------------------

enum class OpenMode : uint8_t {
    Read,           // existing file, read only
    ReadWrite,      // existing file, read and write
    CreateTruncate, // read and write, created when missing, emptied when present
    CreateKeep,     // read and write, created when missing, kept when present
    CreateNew,      // read and write, must not exist yet (FileExists otherwise)
};

enum class Share : uint8_t {
    Shared,    // no lock
    Exclusive, // an exclusive advisory lock held while open; a second exclusive open of
               // the same file (in this process or another) fails with SharingViolation
};

// An open file descriptor, closed by the destructor.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() { close(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool open(const std::string& hostPath, OpenMode mode, Share share = Share::Shared);
    // Creates a new, empty file in the folder of `hostTarget` under a name of its own (the
    // target's name with a unique tail) and returns its host path.
    bool createTemporaryBeside(const std::string& hostTarget, std::string& temporaryPath,
                               Share share = Share::Shared);

    bool isOpen() const { return fd_ >= 0; }
    // Closes; false when the system reported an error on close (the handle is gone either way).
    bool close();

    // Sequential transfer at the current position; read answers the bytes that came
    // (fewer only at the end of the file); write succeeds only when every byte went out.
    bool read(void* bytes, size_t count, size_t& got);
    bool write(const void* bytes, size_t count);
    // Positioned transfer; the current position is not moved.
    bool readAt(void* bytes, size_t count, uint64_t offset, size_t& got);
    bool writeAt(const void* bytes, size_t count, uint64_t offset);

    bool seek(uint64_t position);
    bool tell(uint64_t& position) const;
    bool getSize(uint64_t& size) const;
    bool setSize(uint64_t size);
    bool getStatus(FileStatus& status) const;
    // Flushes the file's data to the device.
    bool sync();

    int descriptor() const { return fd_; }
    int release();

private:
    bool lock(Share share);

    int fd_ = -1;
};

// Removes a file (not a folder).
bool removeFile(const std::string& hostPath);
// Removes a file as the original platform deletes one: a file that another holder has open
// with an exclusive lock is in use and stays (SharingViolation), otherwise removeFile.
bool deleteFile(const std::string& hostPath);
// Puts `from` in the place of `to` in one step (a reader sees the old file or the new one,
// never a mix) and makes the change durable. Both must be on one file system.
bool replaceFile(const std::string& from, const std::string& to);

// A memory mapping of a whole file, unmapped by the destructor.
class MappedView {
public:
    MappedView() = default;
    ~MappedView() { unmap(); }
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // Maps `size` bytes of the open file from offset 0; writable views write through to it.
    // An empty file cannot be mapped (InvalidParameter), as on the original platform.
    bool map(const FileHandle& file, size_t size, bool writable);
    void unmap();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// ---- Asynchronous reads --------------------------------------------------------------------

// One asynchronous read at a time, done by a worker thread of the reader's own.
// start opens the file on the calling thread (so an open failure is known at once) and
// hands the read to the worker, which reads in chunks of at most ChunkBytes; a read of at
// most CopyAtStartBytes whose bytes are all in the page cache is copied by start itself,
// without waiting for the disk, and is Done at the next poll. poll never waits. cancel waits
// only for the chunk in progress to end, so once it returns the worker never writes into the
// destination again.
// The file stays open after a read, for the next read of the same path; that start first
// checks that the path still names the same file (by device and inode), so a file removed,
// renamed or replaced since is noticed then, as an open would notice it. Reading another
// path, cancel and the destructor close it.
class AsyncReader {
public:
    enum class State : uint8_t {
        Idle,    // nothing started, or the last result already collected
        Reading,
        Done,    // every byte arrived; the worker lets go of the destination
        Failed,  // the file ended early or a read failed (error()); as Done otherwise
    };

    static constexpr uint32_t ChunkBytes = 524288;
    // Reads up to this size are copied by start when the page cache holds them: waking the
    // worker costs more than the copy, and the calling thread is held for a few microseconds.
    static constexpr uint32_t CopyAtStartBytes = 65536;

    AsyncReader();
    ~AsyncReader();
    AsyncReader(const AsyncReader&) = delete;
    AsyncReader& operator=(const AsyncReader&) = delete;

    // False (lastError set) when a read is in progress or the file cannot be opened.
    bool start(const std::string& hostPath, uint64_t offset, void* destination, uint32_t count);
    // Done and Failed are reported once; the reader is Idle afterwards.
    State poll();
    // A read is in progress or its result has not been collected (start would refuse).
    bool isBusy() const;
    // Stops the read in progress; returns whether there was one (or an uncollected result).
    bool cancel();

    // Of the last finished read: bytes that arrived and the Win32 error of a failure
    // (HandleEof when the file ended early).
    uint32_t bytesRead() const;
    uint32_t error() const;

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

} // namespace platform
