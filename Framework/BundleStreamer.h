// The reading interface of mounted bundles. One global streamer exists per kind: the
// PC streamer reads bundle files through the asynchronous read queue, the memory streamer
// of BMountedROMBundle copies from an image already in memory.
#pragma once

#include <cstdint>

struct BundleDirEntry;
struct ReadRequest;
class BMountedBundleBase;

class BundleStreamerBase {
public:
    virtual ~BundleStreamerBase() = default;
};

// An open bundle file as a streamer knows it; never null for an open bundle.
using BundleStreamHandle = void*;

class BundleStreamer : public BundleStreamerBase {
public:
    // Opens the named bundle for reading; null on failure.
    virtual BundleStreamHandle open(const char* name) = 0;
    virtual void close(BundleStreamHandle handle) = 0;
    // Reads the record's unpacked size (bits 0-25 of its second word) from its offset into
    // the destination; true only when all of it came.
    virtual bool readSync(BMountedBundleBase& bundle, const BundleDirEntry& record, void* destination) = 0;
    // Queues a read; returns its id, or 0 when the read has already completed (its callback
    // has then run before this returns).
    virtual uint32_t queueRead(const ReadRequest& request) = 0;
    virtual void cancelRead(uint32_t id) = 0;
    virtual void pump() = 0;
    // The read queue's status codes for an id.
    virtual int getStatus(uint32_t id) = 0;
};
