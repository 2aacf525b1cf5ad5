// Test fixtures around mounted bundle images.
#pragma once

#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "tests/support/BundleWriter.h"

#include <memory>

namespace testsupport {

// A bundle image mounted through the memory streamer for the life of the object; the
// image bytes are kept here, where the mount needs them.
class RomBundle {
public:
    explicit RomBundle(Bytes bytes)
        : bytes_(std::make_unique<Bytes>(std::move(bytes))),
          bundle_(gBundleManager.mountRomBundle(bytes_->data(), uint32_t(bytes_->size())))
    {
    }
    ~RomBundle() { unmount(); }
    RomBundle(const RomBundle&) = delete;
    RomBundle& operator=(const RomBundle&) = delete;

    BMountedBundleBase* get() const { return bundle_; }
    BMountedBundleBase* operator->() const { return bundle_; }
    explicit operator bool() const { return bundle_ != nullptr; }
    void unmount()
    {
        if (bundle_)
            gBundleManager.unmountBundle(bundle_);
        bundle_ = nullptr;
    }

private:
    std::unique_ptr<Bytes> bytes_;
    BMountedBundleBase* bundle_;
};

// Leaves the global managers as a test found them: unmounts what the test mounted, frees
// pending batches and flushes the unreferenced list. Also starts the resource manager.
class ResourceTestScope {
public:
    ResourceTestScope();
    ~ResourceTestScope();
};

} // namespace testsupport
