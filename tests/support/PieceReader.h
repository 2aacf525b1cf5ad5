// Bundle files read in short, odd-sized pieces: every request of a load batch reaches the
// read queue as a run of small reads into successive parts of its destination, and
// completes, whole, only when the last piece is in. Tests also read the requests that were
// made and can make the request covering a chosen file offset fail.
#pragma once

#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/ReadRequestQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

class PieceStreamer : public BundleStreamer {
public:
    struct Span {
        uint32_t offset;
        uint32_t size;
    };

    BundleStreamHandle open(const char* name) override;
    void close(BundleStreamHandle handle) override;
    bool readSync(BMountedBundleBase& bundle, const BundleDirEntry& record, void* destination) override;
    uint32_t queueRead(const ReadRequest& request) override;
    void cancelRead(uint32_t id) override;
    void pump() override { gReadRequestQueue.pump(); }
    int getStatus(uint32_t id) override;

    // Every request queued, in order.
    std::vector<Span> requests;
    // Pieces read so far.
    int pieces = 0;
    // A request whose range holds this offset completes as failed (after its first piece).
    uint64_t failOffset = UINT64_MAX;
    // Whether a request is being read.
    bool busy() const { return outer_.id != 0; }
    // Drops the request being served, if any, without completing it.
    void cancelAll() { cancelRead(outer_.id); }

private:
    static void onPiece(ReadRequest& piece);
    void queuePiece();
    void complete(bool failed);

    ReadRequest outer_;        // the request being served (id 0: none)
    uint32_t got_ = 0;
    uint32_t pieceId_ = 0;     // its piece in the read queue
    uint32_t lastId_ = 0;
    uint32_t pieceIndex_ = 0;
};

// A bundle file whose loads go through its own PieceStreamer.
class PieceBundle : public BMountedBundle {
public:
    BundleStreamer& getStreamer() override { return streamer; }
    PieceStreamer streamer;
};

// Bundle files mounted with the piece reader for the life of the object: the bundle manager
// the load batches ask is this one, which knows its own bundles first and then the global
// manager's. Unmounts them as the bundle manager does.
class PieceBundles : public BundleManagerBase {
public:
    PieceBundles();
    ~PieceBundles() override;
    PieceBundles(const PieceBundles&) = delete;
    PieceBundles& operator=(const PieceBundles&) = delete;

    // Mounts the named bundle file (through the file manager); null on failure.
    PieceBundle* mount(const char* name);
    void unmount(PieceBundle* bundle);

    bool findBundle(ResourceId id, BMountedBundleBase*& bundle, const BundleDirEntry*& first) const override;
    ResourceId nameToId(const char* name) const override { return gBundleManager.nameToId(name); }
    const char* idToName(ResourceId id) const override { return gBundleManager.idToName(id); }
    ResourceId bareNameToId(const char* name) const override { return gBundleManager.bareNameToId(name); }

private:
    std::vector<std::unique_ptr<PieceBundle>> bundles_;
    BundleManagerBase* previous_;
};

} // namespace testsupport
