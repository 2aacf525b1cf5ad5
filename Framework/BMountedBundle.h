// Mounted bundles: the tables of one ".bd9" archive in memory, and the lookups the
// bundle manager and the resource manager's load batches make in them.
//
// Mounting reads the header, block 1 (type table, directory, dependency pairs) and block 2
// (names) and checks every table before anything uses it. A fault in the structure the
// lookups rely on (blocks, tables, their order) refuses the whole bundle; a resource whose
// directory records disagree with each other or with the file is only marked damaged, so
// one bad entry of a patch costs that resource alone. The tables are decoded into native
// side arrays, so lookups read only checked, aligned data and never the file bytes
// themselves.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/BundleStreamer.h"
#include "Framework/String.h"

#include <memory>
#include <vector>

struct FileInfo;
class ResourceBase;
class ResourceType;

// The interface of a mounted bundle.
class BMountedBundleBase {
public:
    virtual ~BMountedBundleBase() = default;

    // The bundle's file name.
    virtual const char* getName() const = 0;
    virtual bool getFileInfo(FileInfo& info) = 0;
    // The id's first directory record; false when the directory has no such id.
    virtual bool findEntry(ResourceId id, const BundleDirEntry*& first) const = 0;
    // The id's dependency pairs: the first through `first`, their number as the result (0: none).
    virtual int getDependencies(ResourceId id, const BundleDependency*& first) const = 0;
    virtual BundleStreamer& getStreamer() = 0;
    // The registered type of a type-table index; null for an index past the table.
    virtual ResourceType* getResourceType(uint32_t typeIndex) const = 0;
    // Full name ("\folder\name.ext.prd|suffix", any letter case) to id; 0xFFFFFFFF when unknown.
    virtual ResourceId nameToId(const char* name) const = 0;
    // Rebuilds the id's name into `buffer` (bd9::kNameBufferSize bytes; null: one shared
    // static buffer) and returns it; null when the bundle has no name record for the id.
    virtual char* idToName(ResourceId id, char* buffer) const = 0;
    // The lowest id whose bare name (name string alone, no suffix) is the first `count`
    // characters of `text`; 0xFFFFFFFF when none.
    virtual ResourceId findIdByBareName(const char* text, int count) const = 0;
    // True when the id's directory records are inconsistent (sizes, part counts, the parts'
    // places in the file): the records cannot be read, and a load of the id fails.
    virtual bool isDamaged(ResourceId id) const = 0;
    virtual void onResourceCreated(ResourceBase& resource) = 0;
    virtual void onResourceReleased(ResourceBase& resource) = 0;
};

class BMountedBundle : public BMountedBundleBase {
public:
    BMountedBundle() = default;
    ~BMountedBundle() override;
    BMountedBundle(const BMountedBundle&) = delete;
    BMountedBundle& operator=(const BMountedBundle&) = delete;

    // Opens the named bundle file and reads its tables; false (and nothing held) on failure.
    bool open(const char* name);
    // Frees the tables and closes the handle.
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // The streamer's handle of the open bundle (null when closed).
    BundleStreamHandle getStreamHandle() const { return handle_; }

    const char* getName() const override { return name_.c_str(); }
    bool getFileInfo(FileInfo& info) override;
    bool findEntry(ResourceId id, const BundleDirEntry*& first) const override;
    int getDependencies(ResourceId id, const BundleDependency*& first) const override;
    BundleStreamer& getStreamer() override;
    ResourceType* getResourceType(uint32_t typeIndex) const override;
    ResourceId nameToId(const char* name) const override;
    char* idToName(ResourceId id, char* buffer) const override;
    ResourceId findIdByBareName(const char* text, int count) const override;
    bool isDamaged(ResourceId id) const override;
    void onResourceCreated(ResourceBase&) override {}
    void onResourceReleased(ResourceBase&) override {}

    uint32_t directoryCount() const { return uint32_t(directory_.size()); }
    const BundleDirEntry* directory() const { return directory_.data(); }
    uint32_t typeCount() const { return uint32_t(types_.size()); }

protected:
    // Opens the handle under the stored name and reads the tables.
    bool openStored();
    void setName(const char* name) { name_ = name; }

private:
    // One string of block 2, checked at mount: either plain, or the first prefixLength
    // characters of string prefixString followed by the rest.
    struct StoredString {
        uint32_t rest = 0;          // offset of the remaining text in the string data
        uint16_t prefixString = 0;
        uint8_t prefixLength = 0;
        bool shared = false;        // stored with a prefix reference
        uint16_t length = 0;        // characters in all
    };

    bool readTables();
    bool readBlock(uint64_t offset, uint64_t size, uint8_t* destination);
    bool readTypeTable(const uint8_t* table, uint32_t size, uint32_t count);
    bool readDirectory(const uint8_t* records, uint32_t count, uint64_t fileSize);
    bool isRunSound(uint32_t first, uint32_t end, uint64_t fileSize) const;
    bool readDependencies(const uint8_t* pairs, uint32_t count);
    bool readNames(const uint8_t* block, uint32_t size);
    bool isNameListSorted() const;
    bool readStrings(const uint8_t* offsets, uint32_t count, const uint8_t* data, uint32_t dataSize);

    int nameLength(const BundleNameRecord& record) const;
    // Writes the record's full name (at most bd9::kMaxNameLength characters, checked at mount).
    void buildName(const BundleNameRecord& record, char* buffer) const;
    // Appends string `index` at `out`; returns the end.
    char* appendString(uint16_t index, char* out) const;
    const BundleNameRecord* findNameRecord(ResourceId id) const;

    String name_;
    BundleStreamHandle handle_ = nullptr;
    std::vector<ResourceType*> types_;
    std::vector<BundleDirEntry> directory_;
    std::vector<ResourceId> damaged_;         // ascending
    std::vector<BundleDependency> dependencies_;
    std::vector<BundleNameRecord> names_;     // by id, ascending
    std::vector<uint32_t> byName_;            // indices into names_, by full name
    std::vector<StoredString> strings_;
    std::vector<char> stringData_;
};
