/*
 * Caches resources by id, loads missing ones through batches and unloads those left unreferenced.
 * A blocking get makes an urgent batch and pumps until it is done; finishing that batch creates
 * the resources, and createResource files each new one in its bucket. A resource has at most one
 * home, a bucket or the run-time list, and can be on the unreferenced list as well, where its age
 * is above 0. Creating a resource can load others and destroying one can release others, so the
 * lists may change during those calls.
 */
#include "Framework/ResourceManager.h"

#include "Framework/BMountedBundle.h"
#include "Framework/FileManager.h"
#include "Framework/LoadBatch.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceType.h"
#include "platform/system/System.h"

#include <new>

constinit ResourceManager gResourceManager;

void stopResourceManager()
{
    gResourceManager.freeLoadBatches();
    gResourceManager.freeReadBuffer();
}

void ResourceManager::init()
{
    unreferencedCount_ = 0;
    unreferencedMaximum_ = kUnreferencedMaximum;
}

// ---- Lists ---------------------------------------------------------------------------------

void ResourceManager::addUnreferenced(ResourceBase& resource)
{
    unreferenced_.insertBefore(&resource, unreferenced_.first);
    // Age 1 marks the resource as listed as well as new: evict and evictUnreferenced take age 0 to
    // mean that it is not on the list.
    resource.setAge(1);
    ++unreferencedCount_;
}

void ResourceManager::removeUnreferenced(ResourceBase& resource)
{
    unreferenced_.remove(&resource);
    resource.setAge(0);
    --unreferencedCount_;
}

// Buckets and the run-time list share one pair of links, so home_ decides which list to unlink
// from. The bucket is worked out from id_, which must therefore not change while the resource is
// in one.
void ResourceManager::unlinkHome(ResourceBase& resource)
{
    if (resource.home_ == ResourceBase::Home::Bucket)
        bucket(resource.id_).remove(&resource);
    else if (resource.home_ == ResourceBase::Home::RunTime)
        runTime_.remove(&resource);
    resource.home_ = ResourceBase::Home::None;
}

// Ids 0x1345 and 0x2345 both land in bucket 0x345, so the walk compares whole ids. Run-time and
// detached resources are in no bucket and are not found here.
ResourceBase* ResourceManager::findResource(ResourceId id) const
{
    for (ResourceBase* r = buckets_[id & (kBucketCount - 1)].first; r; r = ListLinks::links(r).next)
        if (r->id_ == id)
            return r;
    return nullptr;
}

int ResourceManager::getDependencies(ResourceId id, const BundleDependency*& first) const
{
    const ResourceBase* resource = findResource(id);
    if (!resource || !resource->bundle_)
        return 0;
    return resource->bundle_->getDependencies(id, first);
}

bool ResourceManager::isCreating(ResourceId id) const
{
    for (int i = 0; i < creatingCount_; ++i)
        if (creating_[i] == id)
            return true;
    return false;
}

// ---- Blocking get and the per-frame pump -----------------------------------------------------

bool ResourceManager::getResource(ResourceId id, ResourceRef& ref)
{
    if (!isValidResourceId(id))
        return false;
    if (ResourceBase* cached = findResource(id)) {
        ref.set(cached);
        return true;
    }
    // A resource that asks for itself while it is being made (directly or through others)
    // cannot be had, and nesting is bounded.
    if (isCreating(id) || creatingCount_ >= kMaxCreationDepth)
        return false;
    LoadBatch* batch = createLoadBatch(&id, 1, true);
    while (!isBatchDone(batch)) {
        if (batch->isCancelled()) {
            abandonBatch(batch);
            return false;
        }
        // Each turn also ages the unreferenced list, so a blocking get can evict resources: a
        // plain pointer to an unreferenced one may not outlive this wait.
        pump();
        gReadRequestQueue.pump();
        if (FMReadNotifier* notifier = gFileManager.notifier; notifier && !notifier->onRead()) {
            abandonBatch(batch);
            return false;
        }
    }
    if (getBatch(0) != batch) {
        abandonBatch(batch);
        return false;
    }
    return finishLoadBatch(batch, &ref);
}

// With 2050 unreferenced and a maximum of 2048, the first eviction loop removes the two oldest if
// both are of age 3; what they release adds to the count and can make it go on. Ageing comes
// second, so a bundle resource that reaches age 3 in this call stays until a later one at least.
void ResourceManager::pump()
{
    for (int i = 0; i < batches_.count; ++i) {
        LoadBatch* batch = getBatch(i);
        if (!batch->isDone()) {
            batch->issueReads();
            break;
        }
    }
    while (unreferencedCount_ > unreferencedMaximum_ && unreferenced_.last && unreferenced_.last->getAge() == 3)
        evict(unreferenced_.last);
    // Ages only grow from the newest to the oldest, so the walk stops at the first of age 3.
    ResourceBase* r = unreferenced_.first;
    while (r && r->getAge() < 3) {
        // Read before evict can free r. Resources released by that eviction join at the head,
        // behind the walk, and keep age 1 until the next pump.
        ResourceBase* next = IList<ResourceBase, 1>::links(r).next;
        r->setAge(r->getAge() + 1);
        if (r->getAge() == 3 && !r->isBundleResource())
            evict(r);
        r = next;
    }
}

// ---- Eviction ---------------------------------------------------------------------------------

void ResourceManager::evict(ResourceBase* resource)
{
    if (!resource || resource->getAge() == 0)
        return;
    ResourceType* type = resource->getType();
    // Created by a type: bundle resources, and those whose bundle went away while referenced.
    const bool typeMade = resource->isBundleResource() || (resource->flags_ & ResourceBase::kDetached);
    if (resource->isBundleResource() && resource->bundle_)
        resource->bundle_->onResourceReleased(*resource);
    unlinkHome(*resource);
    removeUnreferenced(*resource);
    resource->bundle_ = nullptr;
    if (typeMade && type)
        type->destroyInstance(resource);
    else
        delete resource;
}

// With the maximum at 0, age alone holds a bundle resource back: one of age 1 becomes 2, then 3,
// and goes in the third pump. Anything released on the way starts at age 1, so the loop runs until
// the count is 0.
void ResourceManager::flush()
{
    const int maximum = unreferencedMaximum_;
    unreferencedMaximum_ = 0;
    pump();
    if (unreferencedCount_ > 0) {
        platform::sleepMs(50);
        while (unreferencedCount_ > 0)
            pump();
    }
    unreferencedMaximum_ = maximum;
}

bool ResourceManager::evictUnreferenced(ResourceId id)
{
    ResourceBase* resource = isValidResourceId(id) ? findResource(id) : nullptr;
    if (!resource || resource->getAge() == 0)
        return false;
    evict(resource);
    return true;
}

void ResourceManager::evictAged()
{
    while (unreferenced_.last && unreferenced_.last->getAge() == 3)
        evict(unreferenced_.last);
}

// Oldest first. What an eviction releases joins at the newest end, so the walk goes on
// from the older neighbour of the evicted resource and reaches it too.
void ResourceManager::evictBundleResources(const BMountedBundleBase* bundle)
{
    using Links = IList<ResourceBase, 1>;
    ResourceBase* r = unreferenced_.last;
    while (r) {
        if (r->bundle_ != bundle || !r->isBundleResource() || r->isDerived()) {
            r = Links::links(r).previous;
            continue;
        }
        ResourceBase* older = Links::links(r).next;
        evict(r);
        // From newest to oldest A, B, C: if evicting B releases D, the list is D, A, C, and C
        // leads back to A, then D. With no older neighbour, the new last one is next.
        r = older ? Links::links(older).previous : unreferenced_.last;
    }
}

// Batches forget the bundle first, then its unreferenced resources go, and what is left in the
// buckets is detached. A detached resource can no longer be found by id, so a later get of that id
// does not return it.
void ResourceManager::forgetBundle(const BMountedBundleBase* bundle)
{
    for (int i = 0; i < batches_.count; ++i)
        getBatch(i)->forgetBundle(bundle);
    evictBundleResources(bundle);
    for (ListLinks& list : buckets_) {
        ResourceBase* r = list.first;
        while (r) {
            ResourceBase* next = ListLinks::links(r).next;
            if (r->bundle_ == bundle) {
                list.remove(r);
                runTime_.append(r);
                r->home_ = ResourceBase::Home::RunTime;
                // evict needs this flag to choose the type's destroyInstance once bundle_ is null.
                r->flags_ |= ResourceBase::kDetached;
                r->bundle_ = nullptr;
            }
            r = next;
        }
    }
}

// ---- Batches ------------------------------------------------------------------------------------

namespace {

constexpr std::align_val_t kReadBufferAlignment{256};

} // namespace

bool ResourceManager::ensureReadBuffer()
{
    if (!readBuffer_)
        readBuffer_ = static_cast<uint8_t*>(::operator new(kReadBufferSize, kReadBufferAlignment, std::nothrow));
    if (!readBuffer_) {
        evictAged();
        readBuffer_ = static_cast<uint8_t*>(::operator new(kReadBufferSize, kReadBufferAlignment, std::nothrow));
    }
    return readBuffer_ != nullptr;
}

void ResourceManager::freeReadBuffer()
{
    ::operator delete(readBuffer_, kReadBufferAlignment);
    readBuffer_ = nullptr;
}

LoadBatch* ResourceManager::createLoadBatch(const ResourceId* ids, int count, bool urgent)
{
    const bool haveBuffer = ensureReadBuffer();
    auto* batch = new LoadBatch(*this, urgent);
    for (int i = 0; i < count; ++i)
        batch->resolve(ids[i]);
    if (urgent)
        batch->takeOverWork();
    batch->sortReads();
    if (!haveBuffer)
        batch->fail();  // nothing can be read without the buffer
    pushPointer(batches_, batch);
    if (urgent) {
        // To the front, keeping the order of the others.
        for (int i = batches_.count - 1; i > 0; --i)
            batches_.data[i] = batches_.data[i - 1];
        batches_.data[0] = batch;
    }
    // A batch that is not urgent starts here only when the list was empty; otherwise pump starts
    // it when its turn comes.
    if (getBatch(0) == batch)
        batch->issueReads();
    return batch;
}

bool ResourceManager::isBatchDone(const LoadBatch* batch) const
{
    return batch && batch->isDone();
}

void ResourceManager::removeBatch(LoadBatch* batch)
{
    batches_.remove(batch);
}

void ResourceManager::abandonBatch(LoadBatch* batch)
{
    batch->cancel();
    removeBatch(batch);
    delete batch;
}

bool ResourceManager::finishLoadBatch(LoadBatch* batch, ResourceRef* refs)
{
    if (!isBatchDone(batch) || batches_.count == 0 || getBatch(0) != batch)
        return false;
    bool ok = batch->finalize();
    if (ok && refs) {
        const std::vector<ResourceId>& requested = batch->requested();
        for (size_t i = 0; i < requested.size(); ++i) {
            // A missing id makes the result false but does not stop the loop, so the other refs
            // are still attached. When finalize fails, none are.
            ResourceBase* resource = isValidResourceId(requested[i]) ? findResource(requested[i]) : nullptr;
            if (resource)
                refs[i].set(resource);
            else
                ok = false;
        }
    }
    removeBatch(batch);
    delete batch;
    return ok;
}

void ResourceManager::cancelLoadBatch(LoadBatch* batch)
{
    for (int i = 0; batch && i < batches_.count; ++i) {
        if (getBatch(i) == batch) {
            abandonBatch(batch);
            return;
        }
    }
}

void ResourceManager::freeLoadBatches()
{
    while (batches_.count > 0)
        abandonBatch(getBatch(batches_.count - 1));
    batches_.release();
}

ResourceBase* ResourceManager::createResource(ResourceId id, BMountedBundleBase* bundle, const BundleDirEntry* first,
                                              uint8_t** parts, int partCount)
{
    ResourceType* type = bundle ? bundle->getResourceType(first->typeIndex()) : nullptr;
    if (!type)
        return nullptr;
    // Made meanwhile (a creation that fetched it through a nested get): keep that one.
    if (ResourceBase* existing = findResource(id)) {
        type->freeLoadBuffer(first, parts, partCount);
        return existing;
    }
    if (isCreating(id) || creatingCount_ >= kMaxCreationDepth) {
        type->freeLoadBuffer(first, parts, partCount);
        return nullptr;
    }
    const BundleDependency* dependencies = nullptr;
    const int dependencyCount = bundle->getDependencies(id, dependencies);
    // creating_ is a stack of the creations under way. The id goes on before createInstance, so a
    // nested get of the same id is refused instead of recursing.
    creating_[creatingCount_++] = id;
    ResourceBase* resource = type->createInstance(first, parts, partCount, dependencies, dependencyCount);
    --creatingCount_;
    // Buffers the type kept must be out of their slots by now; whatever is still in one is freed.
    type->freeLoadBuffer(first, parts, partCount);
    if (!resource)
        return nullptr;
    if (resource->home_ != ResourceBase::Home::RunTime) {
        // Not a fresh object of the manager's (an unlinked one): not the manager's to list.
        return nullptr;
    }
    // The new object leaves the run-time list before the bucket takes it, as both use the same
    // links. onLoaded runs last, when the resource can already be found by id.
    runTime_.remove(resource);
    resource->id_ = id;
    resource->bundle_ = bundle;
    resource->home_ = ResourceBase::Home::Bucket;
    ListLinks& list = bucket(id);
    list.insertBefore(resource, list.first);
    bundle->onResourceCreated(*resource);
    resource->onLoaded();
    return resource;
}
