#include "Framework/LoadBatch.h"

#include "Framework/BMountedBundle.h"
#include "Framework/BundleInflate.h"
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceManager.h"

#include <algorithm>
#include <cstring>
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
    // A damaged entry's records are not read at all: it fails like an entry without a type.
    if (bundle.isDamaged(id)) {
        e.flags |= LoadEntry::kFailed;
        return;
    }
    e.partCount = int(first->partsToLast());
    e.type = bundle.getResourceType(first->typeIndex());
    if (failed || !e.type) {
        e.flags |= LoadEntry::kFailed;
        return;
    }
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
    e.flags |= LoadEntry::kFailed;
}

// ---- Reading -----------------------------------------------------------------------------------

void LoadBatch::issueReads()
{
    if (readPending_ || done_ || cancelled_ || manager_.isReadInFlight())
        return;
    uint8_t* const buffer = manager_.getReadBuffer();
    while (buffer && readCursor_ < toRead_.size()) {
        LoadEntry& e = *toRead_[readCursor_];
        if (e.needsRead())
            settleParts(e);
        if (!e.needsRead()) {
            ++readCursor_;
            continue;
        }
        ReadRequest request;
        if (!bundleFileInfo(*e.bundle, request.file)) {
            failEntry(e);
            continue;
        }
        const uint64_t next = uint64_t(e.records[e.currentPart].offset) + e.bytesRead;
        const uint32_t start = uint32_t(next & ~uint64_t(kReadAlignment - 1));
        uint64_t span = std::min<uint64_t>(mergedSpan(e, start), ResourceManager::kReadBufferSize);
        span = (span + kReadAlignment - 1) & ~uint64_t(kReadAlignment - 1);
        const uint64_t fileSize = request.file.size;
        span = std::min<uint64_t>(span, fileSize > start ? fileSize - start : 0);
        if (next >= start + span) {
            failEntry(e);  // the file is shorter than its directory says
            continue;
        }
        request.file.size = uint32_t(span);
        request.destination = buffer;
        request.offset = start;
        request.user = this;
        request.callback = &LoadBatch::onReadComplete;
        readPending_ = true;
        readBundle_ = e.bundle;
        readStreamer_ = &e.bundle->getStreamer();
        manager_.setReadInFlight(true);
        ++readCount_;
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

bool LoadBatch::bundleFileInfo(BMountedBundleBase& bundle, FileInfo& info)
{
    const uint32_t generation = gFileManager.namesGeneration();
    if (keptInfoBundle_ == &bundle && keptInfoGeneration_ == generation) {
        info = keptInfo_;
        readUsedKeptInfo_ = true;
        return true;
    }
    keptInfoBundle_ = nullptr;
    readUsedKeptInfo_ = false;
    if (!bundle.getFileInfo(info))
        return false;
    keptInfo_ = info;
    keptInfoBundle_ = &bundle;
    keptInfoGeneration_ = generation;
    return true;
}

// From `start`: the rest of the entry's current part, its later parts, then the parts of the
// following entries of the same bundle, as long as each part ends within the read buffer.
uint32_t LoadBatch::mergedSpan(const LoadEntry& first, uint32_t start) const
{
    const uint64_t limit = uint64_t(start) + ResourceManager::kReadBufferSize;
    auto partEnd = [](const BundleDirEntry& part) { return uint64_t(part.offset) + part.storedSize(); };
    uint64_t end = partEnd(first.records[first.currentPart]);
    for (int p = first.currentPart + 1; p < first.partCount; ++p) {
        if (partEnd(first.records[p]) > limit)
            return uint32_t(std::min(end, limit) - start);
        end = std::max(end, partEnd(first.records[p]));
    }
    for (size_t j = readCursor_ + 1; j < toRead_.size(); ++j) {
        const LoadEntry& e = *toRead_[j];
        if (e.bundle != first.bundle)
            break;
        if (!e.needsRead())
            continue;
        if (uint64_t(e.records[e.currentPart].offset) + e.bytesRead < start)
            break;  // overlapping records: read on their own
        for (int p = e.currentPart; p < e.partCount; ++p) {
            if (partEnd(e.records[p]) > limit)
                return uint32_t(std::min(end, limit) - start);
            end = std::max(end, partEnd(e.records[p]));
        }
    }
    return uint32_t(std::min(end, limit) - start);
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
    if (!cancelled_) {
        if (request.failed && readUsedKeptInfo_)
            keptInfoBundle_ = nullptr;  // read again, with the file looked up afresh
        else if (request.failed)
            failCovered(request);
        else
            copyRead(request);
    }
    readBundle_ = nullptr;
}

// Copies the request's bytes into the parts they belong to: only into entries that still
// hold their buffers (an urgent batch may have taken them over meanwhile, and reads its
// bytes again) and only from positions inside the request.
void LoadBatch::copyRead(const ReadRequest& request)
{
    const uint8_t* const buffer = manager_.getReadBuffer();
    const uint64_t begin = request.offset;
    const uint64_t end = begin + std::min<uint32_t>(request.file.size, ResourceManager::kReadBufferSize);
    if (!buffer)
        return;
    for (size_t j = readCursor_; j < toRead_.size(); ++j) {
        LoadEntry& e = *toRead_[j];
        if (!e.needsRead())
            continue;
        if (e.bundle != readBundle_)
            return;
        settleParts(e);
        while (!(e.flags & LoadEntry::kRead)) {
            const BundleDirEntry& part = e.records[e.currentPart];
            const uint64_t at = uint64_t(part.offset) + e.bytesRead;
            if (at < begin)
                break;  // not in this request (work handed back from behind the cursor)
            if (at >= end)
                return;
            const uint32_t stored = part.storedSize();
            const uint32_t n = uint32_t(std::min<uint64_t>(stored - e.bytesRead, end - at));
            // The stored bytes of a part fill the end of its buffer.
            std::memcpy(e.parts[e.currentPart] + (part.unpackedSize() - stored) + e.bytesRead,
                        buffer + (at - begin), n);
            e.bytesRead += n;
            settleParts(e);
        }
    }
}

// A read that failed fails the entries whose next bytes it was to bring; the others stay.
void LoadBatch::failCovered(const ReadRequest& request)
{
    const uint64_t begin = request.offset;
    const uint64_t end = begin + request.file.size;
    for (size_t j = readCursor_; j < toRead_.size(); ++j) {
        LoadEntry& e = *toRead_[j];
        if (!e.needsRead())
            continue;
        if (e.bundle != readBundle_)
            return;
        const uint64_t at = uint64_t(e.records[e.currentPart].offset) + e.bytesRead;
        if (at >= end)
            return;
        if (at >= begin) {
            failEntry(e);
            e.flags |= LoadEntry::kFailed;
        }
    }
}

void LoadBatch::settleParts(LoadEntry& e)
{
    while (e.currentPart < e.partCount && e.bytesRead >= e.records[e.currentPart].storedSize()) {
        ++e.currentPart;
        e.bytesRead = 0;
    }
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
    readBundle_ = nullptr;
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

// ---- Handing work over ---------------------------------------------------------------------------

void LoadBatch::moveWork(LoadEntry& from, LoadEntry& to)
{
    for (int i = 0; i < kPartSlots; ++i) {
        to.parts[i] = from.parts[i];
        from.parts[i] = nullptr;
    }
    constexpr uint32_t kProgress = LoadEntry::kRead | LoadEntry::kInflated;
    to.flags = (to.flags & ~kProgress) | (from.flags & kProgress);
    to.currentPart = from.currentPart;
    to.bytesRead = from.bytesRead;
    from.flags &= ~kProgress;
    from.currentPart = 0;
    from.bytesRead = 0;
}

void LoadBatch::takeOverWork()
{
    for (auto& entry : entries_) {
        LoadEntry& e = *entry;
        if (!e.bundle || !e.type || e.isCached() || e.hasBuffers() || (e.flags & LoadEntry::kFailed))
            continue;
        LoadEntry* holder = nullptr;
        for (int i = 0; i < manager_.getBatchCount() && !holder; ++i) {
            LoadBatch* other = manager_.getBatch(i);
            LoadEntry* o = other != this ? other->findEntry(e.id) : nullptr;
            if (o && o->bundle == e.bundle && o->records == e.records && o->hasBuffers())
                holder = o;
        }
        if (holder)
            moveWork(*holder, e);
        else
            allocBuffers(e);  // nobody holds its buffers (their batch failed to get them)
    }
}

bool LoadBatch::handOver(LoadEntry& e)
{
    for (int i = 0; i < manager_.getBatchCount(); ++i) {
        LoadBatch* other = manager_.getBatch(i);
        if (other == this || other->cancelled_)
            continue;
        LoadEntry* o = other->findEntry(e.id);
        if (!o || o->isCached() || o->hasBuffers() || (o->flags & LoadEntry::kFailed) || o->bundle != e.bundle ||
            o->records != e.records)
            continue;
        moveWork(e, *o);
        other->rewind();
        return true;
    }
    return false;
}

void LoadBatch::rewind()
{
    readCursor_ = 0;
    inflateCursor_ = 0;
    updateDone();
}

void LoadBatch::fail()
{
    cancelReadInFlight();
    for (auto& e : entries_)
        failEntry(*e);
    readCursor_ = toRead_.size();
    inflateCursor_ = toRead_.size();
    updateDone();
}

void LoadBatch::cancel()
{
    cancelled_ = true;
    cancelReadInFlight();
    for (auto& entry : entries_) {
        LoadEntry& e = *entry;
        e.cached.release();
        if (e.hasBuffers() && handOver(e))
            continue;
        failEntry(e);
        e.id = kInvalidResourceId;  // no batch waits for it any more
    }
    done_ = true;  // nothing more to read; a cancelled batch never blocks the others
}

void LoadBatch::forgetBundle(const BMountedBundleBase* bundle)
{
    if (readPending_ && readBundle_ == bundle)
        cancelReadInFlight();
    if (keptInfoBundle_ == bundle)
        keptInfoBundle_ = nullptr;
    for (auto& e : entries_) {
        if (e->bundle != bundle)
            continue;
        failEntry(*e);
        e->bundle = nullptr;
        e->records = nullptr;
    }
}
