#include "Framework/LoadBatch.h"

#include "Framework/BMountedBundle.h"
#include "Framework/BundleInflate.h"
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceManager.h"

#include <algorithm>
#include <functional>

namespace {

// The load-progress callback; true to go on.
bool notifyProgress()
{
    FMReadNotifier* notifier = gFileManager.notifier;
    return !notifier || notifier->onRead();
}

bool hasAnyBuffer(const LoadEntry& e)
{
    for (uint8_t* part : e.parts)
        if (part)
            return true;
    return false;
}

bool hasAllBuffers(const LoadEntry& e)
{
    for (int i = 0; i < e.partCount; ++i)
        if (!e.parts[i])
            return false;
    return e.partCount > 0;
}

} // namespace

LoadBatch::LoadBatch(ResourceManager& manager, bool urgent) : manager_(manager), urgent_(urgent) {}

LoadBatch::~LoadBatch()
{
    cancelReadInFlight();
    for (auto& e : entries_) {
        e->cached.release();
        failEntry(*e);
    }
}

LoadEntry* LoadBatch::findEntry(ResourceId id) const
{
    for (LoadEntry* e = hash_[id & (kHashBuckets - 1)]; e; e = e->hashNext)
        if (e->id == id)
            return e;
    return nullptr;
}

LoadEntry& LoadBatch::addEntry(ResourceId id)
{
    entries_.push_back(std::make_unique<LoadEntry>());
    LoadEntry& e = *entries_.back();
    e.id = id;
    LoadEntry*& head = hash_[id & (kHashBuckets - 1)];
    e.hashNext = head;
    head = &e;
    return e;
}

// ---- Resolving ---------------------------------------------------------------------------------

ResourceId LoadBatch::resolve(ResourceId id)
{
    const ResourceId resolved = resolveEntry(id, 0);
    requested_.push_back(resolved);
    return resolved;
}

// Dependencies first, depth first in pair order. A dependency cycle, or a chain deeper than
// kMaxDependencyDepth, adds the id where the walk closes or stops as an entry that never
// gets buffers, so it fails at finalisation.
ResourceId LoadBatch::resolveEntry(ResourceId id, int depth)
{
    if (!isValidResourceId(id))
        return 0;
    if (findEntry(id))
        return id;
    if (ResourceBase* cached = manager_.findResource(id)) {
        addCachedEntry(id, *cached);
        return id;
    }
    BMountedBundleBase* bundle = nullptr;
    const BundleDirEntry* first = nullptr;
    if (!gBundleManagerBase->findBundle(id, bundle, first))
        return 0;
    const bool broken =
        depth >= kMaxDependencyDepth || std::find(resolving_.begin(), resolving_.end(), id) != resolving_.end();
    if (!broken) {
        resolving_.push_back(id);
        const BundleDependency* dependencies = nullptr;
        const int count = bundle->getDependencies(id, dependencies);
        for (int i = 0; i < count; ++i)
            resolveEntry(dependencies[i].needs, depth + 1);
        resolving_.pop_back();
    }
    addLoadEntry(id, *bundle, first, broken);
    return id;
}

void LoadBatch::addCachedEntry(ResourceId id, ResourceBase& resource)
{
    LoadEntry& e = addEntry(id);
    e.cached.set(&resource);
    e.flags = LoadEntry::kRead | LoadEntry::kInflated;
}

void LoadBatch::addLoadEntry(ResourceId id, BMountedBundleBase& bundle, const BundleDirEntry* first, bool failed)
{
    if (findEntry(id))
        return;  // added while its dependencies were walked (a cycle)
    LoadEntry& e = addEntry(id);
    e.bundle = &bundle;
    e.records = first;
    e.partCount = int(first->partsToLast());
    e.type = bundle.getResourceType(first->typeIndex());
    if (failed || !e.type)
        return;
    // Another batch reading the id hands over the finished resource instead.
    for (int i = 0; i < manager_.getBatchCount(); ++i) {
        LoadBatch* other = manager_.getBatch(i);
        if (other != this && other->findEntry(id))
            return;
    }
    allocBuffers(e);
    notifyProgress();  // the answer does not matter here
}

void LoadBatch::allocBuffers(LoadEntry& e)
{
    e.type->allocLoadBuffer(e.records, e.parts, e.partCount);
    if (!hasAllBuffers(e) && e.records->unpackedSize() != 0) {
        manager_.evictAged();
        e.type->allocLoadBuffer(e.records, e.parts, e.partCount);
    }
    if (!hasAllBuffers(e))
        failEntry(e);
}

void LoadBatch::sortReads()
{
    toRead_.clear();
    for (auto& e : entries_)
        if (!e->isCached())
            toRead_.push_back(e.get());
    std::stable_sort(toRead_.begin(), toRead_.end(), [](const LoadEntry* a, const LoadEntry* b) {
        if (a->bundle != b->bundle)
            return std::less<const BMountedBundleBase*>()(a->bundle, b->bundle);
        const uint32_t offsetA = a->records ? a->records->offset : 0;
        const uint32_t offsetB = b->records ? b->records->offset : 0;
        return offsetA < offsetB;
    });
    updateDone();
}

void LoadBatch::failEntry(LoadEntry& e)
{
    if (e.type && hasAnyBuffer(e))
        e.type->freeLoadBuffer(e.records, e.parts, e.partCount);
    for (uint8_t*& part : e.parts)
        part = nullptr;  // a kind that left a slot set gave up that buffer
}

// ---- Reading -----------------------------------------------------------------------------------

void LoadBatch::issueReads()
{
    if (readPending_ || done_ || cancelled_ || manager_.isReadInFlight())
        return;
    while (readCursor_ < toRead_.size()) {
        LoadEntry& e = *toRead_[readCursor_];
        if (!e.needsRead()) {
            ++readCursor_;
            continue;
        }
        const BundleDirEntry& part = e.records[e.currentPart];
        const uint32_t stored = part.storedSize();
        if (e.bytesRead >= stored) {
            finishPart(e);
            continue;
        }
        ReadRequest request;
        if (!e.bundle->getFileInfo(request.file)) {
            failEntry(e);
            continue;
        }
        requestedBytes_ = stored - e.bytesRead;
        request.file.size = requestedBytes_;
        // The stored bytes of a part fill the end of its buffer.
        request.destination = e.parts[e.currentPart] + (part.unpackedSize() - stored) + e.bytesRead;
        request.offset = part.offset + e.bytesRead;
        request.user = this;
        request.callback = &LoadBatch::onReadComplete;
        readPending_ = true;
        readStreamer_ = &e.bundle->getStreamer();
        manager_.setReadInFlight(true);
        const uint32_t id = readStreamer_->queueRead(request);
        if (readPending_) {
            readInFlight_ = id;
            break;
        }
        // The read completed inside queueRead (the memory streamer): go on.
    }
    inflateReadEntries();
    updateDone();
}

void LoadBatch::onReadComplete(ReadRequest& request)
{
    static_cast<LoadBatch*>(request.user)->completeRead(request);
}

void LoadBatch::completeRead(const ReadRequest& request)
{
    if (!readPending_)
        return;
    readPending_ = false;
    readInFlight_ = 0;
    readStreamer_ = nullptr;
    manager_.setReadInFlight(false);
    if (cancelled_ || readCursor_ >= toRead_.size())
        return;
    LoadEntry& e = *toRead_[readCursor_];
    if (!e.needsRead())
        return;
    if (request.failed) {
        failEntry(e);
        return;
    }
    e.bytesRead += requestedBytes_;
    if (e.bytesRead >= e.records[e.currentPart].storedSize())
        finishPart(e);
}

void LoadBatch::finishPart(LoadEntry& e)
{
    ++e.currentPart;
    e.bytesRead = 0;
    if (e.currentPart >= e.partCount)
        e.flags |= LoadEntry::kRead;
}

void LoadBatch::cancelReadInFlight()
{
    if (!readPending_)
        return;
    if (readInFlight_ && readStreamer_)
        readStreamer_->cancelRead(readInFlight_);
    readPending_ = false;
    readInFlight_ = 0;
    readStreamer_ = nullptr;
    manager_.setReadInFlight(false);
}

// Entries whose parts are all read, in read order, up to the first that is not. A part that
// does not inflate (or whose inflation the notifier stops) fails its entry: its buffers are
// freed and it is never inflated again.
void LoadBatch::inflateReadEntries()
{
    while (inflateCursor_ < toRead_.size()) {
        LoadEntry& e = *toRead_[inflateCursor_];
        if (!e.bundle || !e.hasBuffers() || (e.flags & LoadEntry::kInflated)) {
            ++inflateCursor_;
            continue;
        }
        if (!(e.flags & LoadEntry::kRead))
            return;
        bool ok = true;
        bool goOn = true;
        for (int p = 0; p < e.partCount && ok && goOn; ++p) {
            ok = inflatePart(e.records[p], e.parts[p]);
            goOn = notifyProgress() && !cancelled_;
        }
        if (ok && goOn)
            e.flags |= LoadEntry::kInflated;
        else
            failEntry(e);
        ++inflateCursor_;
        if (!goOn)
            return;
    }
}

void LoadBatch::updateDone()
{
    done_ = toRead_.empty() || (readCursor_ >= toRead_.size() && inflateCursor_ >= toRead_.size());
}

// ---- Finishing -----------------------------------------------------------------------------------

bool LoadBatch::finalize()
{
    bool ok = true;
    for (auto& entry : entries_) {
        LoadEntry& e = *entry;
        if (e.isCached()) {
            e.cached.release();
        } else if (e.bundle && e.hasBuffers() && (e.flags & LoadEntry::kInflated)) {
            ResourceBase* resource = manager_.createResource(e.id, e.bundle, e.records, e.parts, e.partCount);
            failEntry(e);  // frees what creation left, if anything
            if (resource) {
                // Other batches waiting for the id receive the resource.
                for (int i = 0; i < manager_.getBatchCount(); ++i) {
                    LoadBatch* other = manager_.getBatch(i);
                    LoadEntry* waiting = other != this ? other->findEntry(e.id) : nullptr;
                    if (waiting && !waiting->isCached() && !waiting->hasBuffers()) {
                        waiting->cached.set(resource);
                        waiting->bundle = nullptr;
                        waiting->records = nullptr;
                        waiting->flags |= LoadEntry::kRead | LoadEntry::kInflated;
                    }
                }
            } else {
                ok = false;
            }
        } else if (!manager_.findResource(e.id)) {
            ok = false;
        }
        if (!notifyProgress())
            return false;
    }
    return ok;
}

void LoadBatch::cancel()
{
    cancelled_ = true;
    cancelReadInFlight();
    for (auto& e : entries_) {
        e->cached.release();
        failEntry(*e);
    }
    done_ = true;  // nothing more to read; a cancelled batch never blocks the others
}

void LoadBatch::forgetBundle(const BMountedBundleBase* bundle)
{
    if (readPending_ && readCursor_ < toRead_.size() && toRead_[readCursor_]->bundle == bundle)
        cancelReadInFlight();
    for (auto& e : entries_) {
        if (e->bundle != bundle)
            continue;
        failEntry(*e);
        e->bundle = nullptr;
        e->records = nullptr;
    }
}
