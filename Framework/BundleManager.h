// The bundle manager, `gBundleManager`: the mounted bundles in mount order, and the lookups
// that ask them newest first, so that a later bundle (a patch) overrides an earlier one.
// Needs no initialisation. Main thread only.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/String.h"

#include <cstdint>

class BMountedBundleBase;

class BundleManagerBase {
public:
    virtual ~BundleManagerBase() = default;

    // The newest bundle whose directory has the id, with the id's first record; false when none.
    virtual bool findBundle(ResourceId id, BMountedBundleBase*& bundle, const BundleDirEntry*& first) const = 0;
    // Skips a leading "[...]" prefix ("[" without "]": 0xFFFFFFFF), then the first id a bundle
    // names, newest first, that is neither 0 nor 0xFFFFFFFF and that the same bundle holds.
    virtual ResourceId nameToId(const char* name) const = 0;
    // The name from the newest bundle that names the id, in one shared static buffer;
    // "<Unknown Id>" when none.
    virtual const char* idToName(ResourceId id) const = 0;
    // The characters up to the first "." as a bare name, newest bundle first; the first id
    // found that the same bundle holds, or 0xFFFFFFFF.
    virtual ResourceId bareNameToId(const char* name) const = 0;
};

class BundleManager : public BundleManagerBase {
public:
    constexpr BundleManager() = default;
    ~BundleManager() override = default;
    BundleManager(const BundleManager&) = delete;
    BundleManager& operator=(const BundleManager&) = delete;

    // Opens the bundle file and appends it; null when it cannot be opened or is refused.
    BMountedBundleBase* mountBundle(const char* name);
    // The same over an image already in memory, which must outlive the mount.
    BMountedBundleBase* mountRomBundle(const void* image, uint32_t size);
    // Has the resource manager evict the bundle's unreferenced resources and detach the
    // referenced ones, removes the bundle from the list, closes and deletes it. A bundle
    // that is not mounted is left alone.
    void unmountBundle(BMountedBundleBase* bundle);
    // Unmounts every bundle, newest first.
    void unmountAll();

    bool findBundle(ResourceId id, BMountedBundleBase*& bundle, const BundleDirEntry*& first) const override;
    ResourceId nameToId(const char* name) const override;
    const char* idToName(ResourceId id) const override;
    ResourceId bareNameToId(const char* name) const override;

    int getBundleCount() const { return bundles_.count; }
    BMountedBundleBase* getBundle(int index) const { return bundles_.at<BMountedBundleBase>(index); }
    // Frees the list's block (the start-up row's stop); bundles still mounted stay alive.
    void releaseTable() { bundles_.release(); }

private:
    BMountedBundleBase* append(BMountedBundleBase* bundle);

    PtrArray bundles_;
};

extern BundleManager gBundleManager;
extern BundleManagerBase* gBundleManagerBase;

// Start-up row: the manager needs no start; its stop releases the list.
void stopBundleManager();
