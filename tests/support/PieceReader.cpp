/*
 * Serves one read request as a chain of small reads on the shared queue. queueRead() stores the
 * request and queues its first piece; onPiece() counts each finished piece, then queues the next
 * or completes the request through the caller's callback. A nonzero outer_.id marks a request in
 * progress. The mounted bundles are found because their holder takes the place of
 * gBundleManagerBase until it is destroyed.
 */
#include "tests/support/PieceReader.h"

#include "Framework/PC/PCBundleStreamer.h"
#include "Framework/ResourceManager.h"

#include <algorithm>
#include <iterator>

namespace testsupport {

namespace {

// Odd sizes, none a divisor of another, so pieces never line up with parts or 2048.
constexpr uint32_t kPieceSizes[] = {1, 777, 3, 1531, 2049, 5, 4093};

} // namespace

BundleStreamHandle PieceStreamer::open(const char* name) { return gPCBundleStreamer.open(name); }

void PieceStreamer::close(BundleStreamHandle handle) { gPCBundleStreamer.close(handle); }

bool PieceStreamer::readSync(BMountedBundleBase& bundle, const BundleDirEntry& record, void* destination)
{
    return gPCBundleStreamer.readSync(bundle, record, destination);
}

uint32_t PieceStreamer::queueRead(const ReadRequest& request)
{
    if (outer_.id != 0)
        return 0;  // one at a time, as the batches read
    requests.push_back({request.offset, request.file.size});
    outer_ = request;
    // Skips 0 when the counter wraps, because 0 means that no request was taken.
    if (++lastId_ == 0)
        lastId_ = 1;
    outer_.id = lastId_;
    got_ = 0;
    queuePiece();
    return lastId_;
}

void PieceStreamer::queuePiece()
{
    ReadRequest piece = outer_;
    // The last piece is cut to what is left: from the first size on, 1000 bytes are read as 1,
    // 777, 3 and 219. The index runs on between requests, so the next one starts with another
    // size.
    const uint32_t size = std::min(kPieceSizes[pieceIndex_++ % std::size(kPieceSizes)], outer_.file.size - got_);
    piece.file.size = size;
    piece.offset = outer_.offset + got_;
    piece.destination = static_cast<uint8_t*>(outer_.destination) + got_;
    piece.user = this;
    piece.callback = &PieceStreamer::onPiece;
    piece.keep = 0;
    pieceId_ = gReadRequestQueue.enqueue(piece);
}

void PieceStreamer::onPiece(ReadRequest& piece)
{
    auto* self = static_cast<PieceStreamer*>(piece.user);
    // Ignores a piece of a request that has since been cancelled or replaced.
    if (self->outer_.id == 0 || piece.id != self->pieceId_)
        return;
    ++self->pieces;
    self->got_ += piece.file.size;
    const uint64_t begin = self->outer_.offset;
    // The end is exclusive, so a fail offset just past the request leaves it alone.
    const bool failHere = self->failOffset >= begin && self->failOffset < begin + self->outer_.file.size;
    if (piece.failed || failHere)
        self->complete(true);
    else if (self->got_ >= self->outer_.file.size)
        self->complete(false);
    else
        self->queuePiece();
}

void PieceStreamer::complete(bool failed)
{
    // Works on a copy and clears the state first, so the callback can already queue the next
    // request.
    ReadRequest done = outer_;
    outer_ = ReadRequest{};
    pieceId_ = 0;
    done.done = 1;
    done.failed = failed;
    if (done.callback)
        done.callback(done);
}

void PieceStreamer::cancelRead(uint32_t id)
{
    if (id == 0 || id != outer_.id)
        return;
    // Without this the queued piece could still write to a destination the caller has given up.
    gReadRequestQueue.cancel(pieceId_);
    outer_ = ReadRequest{};
    pieceId_ = 0;
}

int PieceStreamer::getStatus(uint32_t id)
{
    return id != 0 && id == outer_.id ? ReadRequestQueue::kReading : ReadRequestQueue::kNotQueued;
}

PieceBundles::PieceBundles() : previous_(gBundleManagerBase) { gBundleManagerBase = this; }

PieceBundles::~PieceBundles()
{
    while (!bundles_.empty())
        unmount(bundles_.back().get());
    gBundleManagerBase = previous_;
}

PieceBundle* PieceBundles::mount(const char* name)
{
    auto bundle = std::make_unique<PieceBundle>();
    if (!bundle->open(name))
        return nullptr;
    bundles_.push_back(std::move(bundle));
    return bundles_.back().get();
}

void PieceBundles::unmount(PieceBundle* bundle)
{
    for (auto it = bundles_.begin(); it != bundles_.end(); ++it) {
        if (it->get() != bundle)
            continue;
        // Comes before the erase, while the pointer still refers to a living bundle.
        gResourceManager.forgetBundle(bundle);
        // A piece still queued would write into the read buffer after the bundle is gone.
        bundle->streamer.cancelAll();
        bundles_.erase(it);
        return;
    }
}

bool PieceBundles::findBundle(ResourceId id, BMountedBundleBase*& bundle, const BundleDirEntry*& first) const
{
    // Searches the newest mount first, so it hides an older one that has the same id.
    for (auto it = bundles_.rbegin(); it != bundles_.rend(); ++it) {
        if ((*it)->findEntry(id, first)) {
            bundle = it->get();
            return true;
        }
    }
    return gBundleManager.findBundle(id, bundle, first);
}

} // namespace testsupport
