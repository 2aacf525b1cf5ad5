// Load batches: the loading of a list of resources, and before each resource the
// resources it depends on, from the mounted bundles.
//
// A batch resolves its ids into entries (dependencies first, depth first in pair order),
// lets each entry's type allocate its part buffers, reads the stored parts through the
// bundles' streamers one request at a time, inflates compressed parts in place, and at its
// finish creates the resources in the order their entries were added. Batches live in the
// resource manager's list; only the first that is not done reads.
//
// Reads are merged: from the next unread byte of an entry, rounded down to 2048, one request
// spans the following parts and entries of the same bundle up to 32768 bytes, into the
// manager's one read buffer, and its completion copies each part's bytes into the part's
// buffer. Work is never done twice: a batch that needs an id another batch is reading waits
// for the resource, an urgent batch takes over the other's buffers and progress, and a
// cancelled batch hands its own to a batch that waits for them.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/FileManager.h"
#include "Framework/ResourceBase.h"
#include "Framework/ResourceType.h"

#include <cstdint>
#include <memory>
#include <vector>

class BMountedBundleBase;
class BundleStreamer;
class ResourceManager;
struct ReadRequest;

struct LoadEntry {
    static constexpr uint32_t kRead = 1;      // all parts read
    static constexpr uint32_t kInflated = 2;  // all parts inflated
    static constexpr uint32_t kFailed = 4;    // never gets buffers (a cycle, no memory, no type)

    ResourceId id = 0;
    uint8_t* parts[kPartSlots] = {};
    // A cached entry: the resource was cached when the batch was made; this reference keeps
    // it until the batch finishes. Such an entry has no bundle.
    ResourceRef cached;
    BMountedBundleBase* bundle = nullptr;
    ResourceType* type = nullptr;             // frees the buffers
    const BundleDirEntry* records = nullptr;  // the first record; the parts follow it
    int partCount = 0;
    uint32_t flags = 0;
    int currentPart = 0;
    uint32_t bytesRead = 0;                   // of the current part
    LoadEntry* hashNext = nullptr;

    bool hasBuffers() const { return parts[0] != nullptr; }
    bool isCached() const { return cached.get() != nullptr; }
    bool needsRead() const { return bundle && records && hasBuffers() && !(flags & kRead); }
};

class LoadBatch {
public:
    static constexpr int kHashBuckets = 1024;
    // Dependency chains deeper than this fail the entry at the bottom.
    static constexpr int kMaxDependencyDepth = 32;
    static constexpr uint32_t kReadAlignment = 2048;

    LoadBatch(ResourceManager& manager, bool urgent);
    // Releases cached entries and frees every part buffer still held.
    ~LoadBatch();
    LoadBatch(const LoadBatch&) = delete;
    LoadBatch& operator=(const LoadBatch&) = delete;

    // Adds the id (with everything it depends on, first) as entries; returns the id, or 0
    // when no mounted bundle holds it and it is not cached.
    ResourceId resolve(ResourceId id);
    // An urgent batch, after resolving: takes the buffers and progress of the ids that other
    // batches are reading (or allocates its own when no batch holds any).
    void takeOverWork();
    // Sorts the entries to read by bundle, then by file offset.
    void sortReads();
    // Fails every entry (frees its buffers): the batch is done and finishes false.
    void fail();

    // Issues reads until one is in flight (or all are read), then inflates the entries
    // that are fully read. Nothing happens while any batch has a read in flight.
    void issueReads();
    // Creates the read resources in the order their entries were added; true when no entry failed.
    bool finalize();
    // Abandons the batch: cancels its read in flight, releases cached entries and frees buffers.
    void cancel();
    // Makes every entry of the bundle fail (its read cancelled, its buffers freed).
    void forgetBundle(const BMountedBundleBase* bundle);

    bool isDone() const { return done_; }
    bool isCancelled() const { return cancelled_; }
    bool isUrgent() const { return urgent_; }
    // Requests this batch has queued so far.
    int getReadCount() const { return readCount_; }
    const std::vector<ResourceId>& requested() const { return requested_; }
    LoadEntry* findEntry(ResourceId id) const;
    int entryCount() const { return int(entries_.size()); }
    const LoadEntry& entry(int index) const { return *entries_[size_t(index)]; }

private:
    ResourceId resolveEntry(ResourceId id, int depth);
    LoadEntry& addEntry(ResourceId id);
    void addCachedEntry(ResourceId id, ResourceBase& resource);
    void addLoadEntry(ResourceId id, BMountedBundleBase& bundle, const BundleDirEntry* first, bool failed);
    void allocBuffers(LoadEntry& entry);
    void failEntry(LoadEntry& entry);
    // Moves past the parts that are complete (and the empty ones); sets the read flag at the end.
    static void settleParts(LoadEntry& entry);
    // Gives the entry's buffers and progress to `to` and clears them here.
    static void moveWork(LoadEntry& from, LoadEntry& to);
    // Hands the entry's work to another batch that waits for the id; false when none does.
    bool handOver(LoadEntry& entry);
    // Reads again from the start of the sorted array (work was handed to this batch).
    void rewind();
    // The span of the request that starts at `start` for the entry at the read cursor.
    uint32_t mergedSpan(const LoadEntry& first, uint32_t start) const;
    void copyRead(const ReadRequest& request);
    void failCovered(const ReadRequest& request);
    void inflateReadEntries();
    void cancelReadInFlight();
    void updateDone();
    static void onReadComplete(ReadRequest& request);
    void completeRead(const ReadRequest& request);
    // The bundle's file info for a request: the one kept from the batch's last look-up
    // while it is of the same bundle and names resolve as they did then.
    bool bundleFileInfo(BMountedBundleBase& bundle, FileInfo& info);

    ResourceManager& manager_;
    bool urgent_;
    LoadEntry* hash_[kHashBuckets] = {};
    std::vector<std::unique_ptr<LoadEntry>> entries_;  // in the order added
    std::vector<LoadEntry*> toRead_;                   // sorted
    std::vector<ResourceId> requested_;                // one per id asked for; 0 unresolved
    std::vector<ResourceId> resolving_;                // the dependency walk's path
    size_t readCursor_ = 0;
    size_t inflateCursor_ = 0;
    uint32_t readInFlight_ = 0;       // id of the read in flight (0 none)
    bool readPending_ = false;        // a queued read has not completed yet
    const BMountedBundleBase* readBundle_ = nullptr;  // of the read in flight
    BundleStreamer* readStreamer_ = nullptr;
    // A stat a request costs more than reading it from the page cache, so the info of the
    // bundle being read is kept between requests. A read made with kept info that fails is
    // made again with info looked up afresh (the file may have changed since) before it
    // fails the entries it covers.
    FileInfo keptInfo_;
    const BMountedBundleBase* keptInfoBundle_ = nullptr;  // null: nothing kept
    uint32_t keptInfoGeneration_ = 0;
    bool readUsedKeptInfo_ = false;
    int readCount_ = 0;
    bool done_ = false;
    bool cancelled_ = false;
};
