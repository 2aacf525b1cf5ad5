// The disk volume: files found below an ordered list of search roots (or by absolute
// name), read whole when small and memory-mapped otherwise, shared between opens of one
// path through a table of open files with use counts. The pre-enumerating volume adds an
// index of the bare file names in every root, so bare names resolve without a disk look-up.
//
// Names are matched case-insensitively: a resolved path is the upper-case full path in the
// engine's form ("\HOME\ME\GAME\SCRIPTS\MAIN.PVM"), which keys the open-file table and fills
// `FileInfo` names. Each root also keeps its host spelling, so opening a file translates
// only the part of its name below the root.
#pragma once

#include "Framework/FileManager.h"
#include "Framework/String.h"
#include "platform/files/Files.h"

#include <cstdint>
#include <memory>
#include <string>

// One folder of the search list.
struct SearchRoot : IListNode<SearchRoot> {
    int32_t length = 0;   // of path
    String path;          // the full path, upper case, ending in "\"
    std::string hostPath; // the same folder as the host spells it, without a trailing "/"
};

// The bytes of one open file.
struct OpenFileData {
    platform::MappedView mapping; // the file itself is closed once read or mapped
    uint8_t writable = 0;
    uint8_t ownsBuffer = 0;
    uint32_t size = 0;
    const uint8_t* view = nullptr; // what an OpenFile sees
    std::unique_ptr<uint8_t[]> buffer;

    // Files of fewer than kReadWholeBelow bytes opened read-only are read into a block of
    // their size; the others are mapped (an empty file cannot be, so it fails writable and
    // opens as a zero-length block read-only). Files of 4 GiB or more are refused.
    static constexpr uint32_t kReadWholeBelow = 8192;
    bool open(const std::string& hostPath, bool writable);
    void close();
};

struct OpenFileEntry {
    uint32_t hash = 0;
    String path; // the resolved path
    int32_t useCount = 0;
    OpenFileData data;
    OpenFileEntry* next = nullptr;
};

// The hash of the volumes' 97-bucket tables: h = h * 131 + tolower(c) over the bytes taken
// as unsigned, 32-bit.
uint32_t fileNameHash(const char* name);
constexpr uint32_t kFileTableBuckets = 97;

class Win32FileSystemVolume : public FVolume {
public:
    Win32FileSystemVolume();
    ~Win32FileSystemVolume() override;

    void close(OpenFile& file) override;
    bool openFromInfo(const FileInfo& info, OpenFile& file) override;
    bool open(const char* name, OpenFile& file) override;
    bool getInfo(const char* name, FileInfo& info) override;
    uint32_t checksumOpenFiles() override;

    // Resolves a name into `out` (`size` bytes, normally kResolvedPathSize) and gives the
    // host path of the same file. False when no root has the file, or the result does not
    // fit (never cut).
    virtual bool resolvePath(char* out, int size, const char* name, std::string& hostPath);
    // Adds a folder at the tail of the search list; null when it does not exist, its full
    // path has 512 characters or more, or it is listed already (in any case).
    virtual SearchRoot* addSearchRoot(const char* folder);
    virtual void removeSearchRoot(SearchRoot* root);

    // The host path of a resolved (absolute) name: through the root it lies below, else
    // component by component from the host's root.
    bool hostPathOf(const char* resolvedName, std::string& hostPath) const;

    const IList<SearchRoot>& searchRoots() const { return roots_; }
    // The open-file entry of a resolved path, or null (for tests and the checksum).
    const OpenFileEntry* findOpenEntry(const char* resolvedPath) const;

protected:
    // Upper-cases a name into a kMaxFileNameLength + 1 buffer with "\" for "/"; false for a
    // name that does not fit.
    static bool prepareName(const char* name, char* out);
    static bool isAbsolute(const char* name);
    // Steps 2 and 3 of resolving: an absolute name, or the first root that has the name.
    bool resolveAbsolute(const char* prepared, const char* original, char* out, int size, std::string& hostPath);
    bool searchRoots(const char* prepared, const char* original, char* out, int size, std::string& hostPath);

private:
    // Opens through the open-file table; the host path is worked out when null.
    bool openResolved(const char* resolved, const std::string* hostPath, OpenFile& file);

    OpenFileEntry* openFiles_[kFileTableBuckets] = {};
    IList<SearchRoot> roots_;
};

// How many roots hold a bare name, and the root that recorded it first.
struct NameIndexEntry {
    int32_t count = 0;
    SearchRoot* root = nullptr;
};

struct NameIndexNode {
    uint32_t hash = 0;
    String name; // as the root's folder spells it
    NameIndexEntry entry;
    NameIndexNode* next = nullptr;
};

class Win32PreEnumFileSystemVolume : public Win32FileSystemVolume {
public:
    Win32PreEnumFileSystemVolume() = default;
    ~Win32PreEnumFileSystemVolume() override;

    bool resolvePath(char* out, int size, const char* name, std::string& hostPath) override;
    SearchRoot* addSearchRoot(const char* folder) override;
    // Takes the root's files out of the index, then re-points the entries that still name
    // the root to the first remaining root holding the file, or drops them.
    void removeSearchRoot(SearchRoot* root) override;

    const NameIndexNode* findIndexed(const char* name) const;
    // Adds (mode 1) or removes (mode 0) one root's file name.
    void indexName(const char* name, SearchRoot* root, int mode);

private:
    void walkRoot(SearchRoot* root, int mode);
    void repointEntries(SearchRoot* removed);

    NameIndexNode* index_[kFileTableBuckets] = {};
    uint8_t searchOnMiss_ = 1;
};
