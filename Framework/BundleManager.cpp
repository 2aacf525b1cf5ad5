/*
 * Keeps mounted bundles in one pointer array, oldest first, and answers lookups by walking it from
 * the end, so a newer bundle hides an older one with the same id or name. Both mount calls open a
 * bundle before appending it, so the list holds opened bundles only. Unmounting goes through the
 * resource manager before the bundle is deleted.
 */
#include "Framework/BundleManager.h"

#include "Framework/BMountedBundle.h"
#include "Framework/BMountedROMBundle.h"
#include "Framework/ResourceManager.h"

#include <cstring>
#include <memory>

constinit BundleManager gBundleManager;
BundleManagerBase* gBundleManagerBase = &gBundleManager;

namespace {

char gIdNameBuffer[bd9::kNameBufferSize];

} // namespace

void stopBundleManager()
{
    gBundleManager.releaseTable();
}

BMountedBundleBase* BundleManager::append(BMountedBundleBase* bundle)
{
    pushPointer(bundles_, bundle);
    return bundle;
}

BMountedBundleBase* BundleManager::mountBundle(const char* name)
{
    // The unique_ptr deletes the bundle when open fails; after success, release hands ownership to
    // the list until unmountBundle deletes it.
    auto bundle = std::make_unique<BMountedBundle>();
    if (!bundle->open(name))
        return nullptr;
    return append(bundle.release());
}

BMountedBundleBase* BundleManager::mountRomBundle(const void* image, uint32_t size)
{
    auto bundle = std::make_unique<BMountedROMBundle>();
    if (!bundle->open(image, size))
        return nullptr;
    return append(bundle.release());
}

void BundleManager::unmountBundle(BMountedBundleBase* bundle)
{
    bool mounted = false;
    for (int i = 0; i < bundles_.count; ++i)
        mounted = mounted || bundles_[i] == bundle;
    if (!mounted)
        return;
    // Must come before the delete, because the resource manager is handed the bundle pointer to
    // find what belongs to it.
    gResourceManager.forgetBundle(bundle);
    bundles_.remove(bundle);
    delete bundle;  // closes it
}

void BundleManager::unmountAll()
{
    // Each unmount removes its entry, so the count is read afresh every round.
    while (bundles_.count > 0)
        unmountBundle(getBundle(bundles_.count - 1));
}

// When no bundle has the id, the caller's bundle pointer is left unchanged.
bool BundleManager::findBundle(ResourceId id, BMountedBundleBase*& bundle, const BundleDirEntry*& first) const
{
    for (int i = bundles_.count - 1; i >= 0; --i) {
        BMountedBundleBase* candidate = getBundle(i);
        if (candidate->findEntry(id, first)) {
            bundle = candidate;
            return true;
        }
    }
    return false;
}

ResourceId BundleManager::nameToId(const char* name) const
{
    if (!name)
        return kInvalidResourceId;
    if (*name == '[') {
        const char* close = std::strchr(name, ']');
        if (!close)
            return kInvalidResourceId;
        name = close + 1;
    }
    const BundleDirEntry* first = nullptr;
    for (int i = bundles_.count - 1; i >= 0; --i) {
        BMountedBundleBase* bundle = getBundle(i);
        const ResourceId id = bundle->nameToId(name);
        // A bundle may name an id that it does not hold; the search then goes on to older bundles.
        if (isValidResourceId(id) && bundle->findEntry(id, first))
            return id;
    }
    return kInvalidResourceId;
}

const char* BundleManager::idToName(ResourceId id) const
{
    // The next call that finds a name overwrites the shared buffer, so callers must copy a name
    // they keep.
    for (int i = bundles_.count - 1; i >= 0; --i)
        if (const char* name = getBundle(i)->idToName(id, gIdNameBuffer))
            return name;
    return "<Unknown Id>";
}

ResourceId BundleManager::bareNameToId(const char* name) const
{
    if (!name)
        return kInvalidResourceId;
    const char* dot = std::strchr(name, '.');
    // "door.tga" gives length 4, the bare name "door"; without a dot the whole string counts.
    const size_t length = dot ? size_t(dot - name) : std::strlen(name);
    if (length > size_t(bd9::kMaxNameLength))
        return kInvalidResourceId;
    const BundleDirEntry* first = nullptr;
    for (int i = bundles_.count - 1; i >= 0; --i) {
        BMountedBundleBase* bundle = getBundle(i);
        const ResourceId id = bundle->findIdByBareName(name, int(length));
        if (isValidResourceId(id) && bundle->findEntry(id, first))
            return id;
    }
    return kInvalidResourceId;
}
