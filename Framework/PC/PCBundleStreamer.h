// The streamer of bundle files on disk: synchronous reads for mounting, queued reads
// through the asynchronous read queue for loading.
#pragma once

#include "Framework/BundleStreamer.h"

class PCBundleStreamer : public BundleStreamer {
public:
    // Looks the name up with the file manager and opens the file it resolves to for reading.
    BundleStreamHandle open(const char* name) override;
    void close(BundleStreamHandle handle) override;
    bool readSync(BMountedBundleBase& bundle, const BundleDirEntry& record, void* destination) override;
    uint32_t queueRead(const ReadRequest& request) override;
    void cancelRead(uint32_t id) override;
    void pump() override;
    int getStatus(uint32_t id) override;
};

extern PCBundleStreamer gPCBundleStreamer;
