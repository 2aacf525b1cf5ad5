// The one resource cache and loader, `gResourceManager`.
//
// Bundle resources are cached by id in 4096 buckets (id & 0xFFF). Resources that nobody
// references sit on the unreferenced list, newest at the head, each with an age of 1 to 3
// that the per-frame pump raises; bundle resources of age 3 stay cached until more than
// the maximum (2048) are unreferenced and then go oldest first, run-time and derived
// resources go as soon as they reach age 3. Missing resources are loaded from the mounted
// bundles by load batches (Framework/LoadBatch.h); the blocking getResource makes an
// urgent one-id batch and waits for it.
//
// Main thread only.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/ResourceBase.h"
#include "Framework/String.h"

#include <cstdint>

class BMountedBundleBase;
class LoadBatch;

class ResourceManager {
public:
    static constexpr int kBucketCount = 4096;
    static constexpr int kUnreferencedMaximum = 2048;
    // Creations that fetch further resources nest blocking gets; this bounds the nesting.
    static constexpr int kMaxCreationDepth = 16;
    static constexpr uint32_t kReadBufferSize = 32768;

    constexpr ResourceManager() = default;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Unreferenced count 0, maximum 2048; the application's init calls it.
    void init();

    // Blocking get: attaches `ref` to the resource, loading it (and what it depends on) from
    // the mounted bundles when it is not cached. False, with nothing attached, for ids 0
    // and 0xFFFFFFFF, an id no bundle holds, a load that failed, a load the read notifier
    // cancelled, and an id whose own creation is under way. What `ref` held before is
    // released first in any case but the two invalid ids.
    bool getResource(ResourceId id, ResourceRef& ref);
    // The cached bundle resource, or null.
    ResourceBase* findResource(ResourceId id) const;
    // The cached resource's dependency pairs from its bundle; 0 when it is not cached.
    int getDependencies(ResourceId id, const BundleDependency*& first) const;

    // The per-frame step, after presenting: issues the reads of the first batch that is not
    // done, then ages the unreferenced list and evicts what is due.
    void pump();
    // Unloads a resource on the unreferenced list; a resource not on it is left alone.
    void evict(ResourceBase* resource);
    // Evicts every unreferenced resource (also those released by the evictions) and
    // restores the maximum.
    void flush();
    // Evicts the unreferenced resource with that id; false when no such resource is on the list.
    bool evictUnreferenced(ResourceId id);
    // Evicts every unreferenced, not derived resource of the bundle.
    void evictBundleResources(const BMountedBundleBase* bundle);
    // Before a bundle goes away: evicts its unreferenced resources, and detaches the ones
    // still referenced (they leave the id buckets and forget the bundle, and are destroyed by
    // their type once released and aged like run-time resources). No resource, pending
    // entry or list keeps a pointer to the bundle afterwards.
    void forgetBundle(const BMountedBundleBase* bundle);

    // Load batches (Framework/LoadBatch.h). A batch reads only while it is the first pending
    // one that is not done; an urgent batch goes to the front.
    LoadBatch* createLoadBatch(const ResourceId* ids, int count, bool urgent);
    bool isBatchDone(const LoadBatch* batch) const;
    // Only for the first batch of the list once it is done: creates its resources, attaches
    // refs[i] to the resource of requested id i (refs may be null), removes and frees the
    // batch. False when the batch is not done or not first (it stays pending), when an entry
    // failed, or when a requested id did not resolve.
    bool finishLoadBatch(LoadBatch* batch, ResourceRef* refs);
    // Cancels and frees every pending batch (at shutdown).
    void freeLoadBatches();
    // Cancels and frees one pending batch, done or not; a batch not listed is left alone.
    void cancelLoadBatch(LoadBatch* batch);
    // The one read buffer of the batches' merged reads (kReadBufferSize bytes, 256-byte
    // aligned), made at the first batch; null when it could not be had. Freed at shutdown.
    uint8_t* getReadBuffer() const { return readBuffer_; }
    void freeReadBuffer();
    // Creates a read, inflated resource through its bundle's type and caches it (unreferenced,
    // age 1); null when it cannot be made. The part buffers the type did not keep are freed.
    ResourceBase* createResource(ResourceId id, BMountedBundleBase* bundle, const BundleDirEntry* first,
                                 uint8_t** parts, int partCount);

    int getUnreferencedCount() const { return unreferencedCount_; }
    int getUnreferencedMaximum() const { return unreferencedMaximum_; }
    // Newest and oldest unreferenced resources.
    ResourceBase* newestUnreferenced() const { return unreferenced_.first; }
    ResourceBase* oldestUnreferenced() const { return unreferenced_.last; }
    int getBatchCount() const { return batches_.count; }
    LoadBatch* getBatch(int index) const { return batches_.at<LoadBatch>(index); }
    bool isReadInFlight() const { return readInFlight_; }
    void setReadInFlight(bool inFlight) { readInFlight_ = inFlight; }
    // Whether the resource of this id is being created right now.
    bool isCreating(ResourceId id) const;

    // Evicts every fully aged resource (age 3) from the oldest end of the unreferenced list,
    // to make room when a load cannot get memory.
    void evictAged();

private:
    friend class ResourceBase;
    friend class ResourceRef;

    using ListLinks = IList<ResourceBase, 0>;

    ListLinks& bucket(ResourceId id) { return buckets_[id & (kBucketCount - 1)]; }
    void addUnreferenced(ResourceBase& resource);
    void removeUnreferenced(ResourceBase& resource);
    // Takes the resource out of its bucket or the run-time list.
    void unlinkHome(ResourceBase& resource);
    void removeBatch(LoadBatch* batch);
    // Cancels a batch that a blocking get gave up on and frees it at once.
    void abandonBatch(LoadBatch* batch);
    // Makes the read buffer when there is none, evicting aged resources for a second try.
    bool ensureReadBuffer();

    ListLinks buckets_[kBucketCount];
    ListLinks runTime_;
    IList<ResourceBase, 1> unreferenced_;
    int unreferencedCount_ = 0;
    int unreferencedMaximum_ = 0;
    PtrArray batches_;
    bool readInFlight_ = false;
    uint8_t* readBuffer_ = nullptr;
    ResourceId creating_[kMaxCreationDepth] = {};
    int creatingCount_ = 0;
};

extern ResourceManager gResourceManager;

// Start-up row: the manager is built statically; its stop frees the pending batches.
void stopResourceManager();
