#include "Framework/BundleInflate.h"

#include "Framework/BundleFormat.h"
#include "Framework/FileManager.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A tail of input this short is moved out of the way without the heap.
constexpr uint32_t kShortTail = 4096;
constexpr uint32_t kReportInterval = 0x40000;

struct InflateStream {
    z_stream z{};
    bool live = false;

    int init()
    {
        const int result = inflateInit(&z);
        live = result == Z_OK;
        return result;
    }
    ~InflateStream()
    {
        if (live)
            inflateEnd(&z);
    }
};

// Where the unread input lives: in the caller's source, or, once output would catch up
// with it, copied out of the destination's way.
class Input {
public:
    Input(const uint8_t* source, uint32_t length) : source_(source), length_(length) {}

    const uint8_t* at(uint32_t position) const
    {
        return moved_ ? moved_ + (position - movedFrom_) : source_ + position;
    }
    bool isMoved() const { return moved_ != nullptr; }

    // Copies the input from `position` on into a buffer of its own.
    bool moveOut(uint32_t position)
    {
        const uint32_t rest = length_ - position;
        uint8_t* target = local_;
        if (rest > sizeof local_) {
            heap_.reset(new (std::nothrow) uint8_t[rest]);
            if (!heap_)
                return false;
            target = heap_.get();
        }
        std::memmove(target, source_ + position, rest);
        moved_ = target;
        movedFrom_ = position;
        return true;
    }

private:
    const uint8_t* source_;
    uint32_t length_;
    const uint8_t* moved_ = nullptr;
    uint32_t movedFrom_ = 0;
    uint8_t local_[kShortTail];
    std::unique_ptr<uint8_t[]> heap_;
};

} // namespace

// zlib gets all the input at once and as much room as the notifier allows: every return
// from inflate copies its latest output into zlib's window and leaves its fast decoder, so
// few, large calls keep inflation at zlib's own pace. Output goes straight to the
// destination and never past the first unread input byte. Every stream ends with input that
// is read only after the last output (the checksum at least); when output would reach
// unread input, that input is copied out of the way first. zlib's Z_BUF_ERROR only says a
// call could not progress, so the loop goes by progress: the stream stops when a call with
// input and room left moves nothing.
int inflateWithNotifier(uint32_t capacity, uint8_t* destination, const uint8_t* source, uint32_t sourceLength)
{
    InflateStream stream;
    if (stream.init() != Z_OK)
        return kInflateMemoryError;
    z_stream& z = stream.z;

    Input input(source, sourceLength);
    const auto d = reinterpret_cast<uintptr_t>(destination);
    const auto s = reinterpret_cast<uintptr_t>(source);
    const bool overlaps = s < d + capacity && d < s + sourceLength;
    // Source bytes below the destination's start would be overwritten by the first output.
    if (overlaps && s < d && !input.moveOut(0))
        return kInflateMemoryError;
    const uint64_t sourceOffset = overlaps && s >= d ? s - d : 0;

    uint32_t consumed = 0;
    uint32_t written = 0;
    uint32_t sinceReport = 0;
    for (;;) {
        uint64_t limit = capacity;
        if (overlaps && !input.isMoved() && consumed < sourceLength) {
            limit = std::min<uint64_t>(limit, sourceOffset + consumed);
            // Near the end the output catches up with the input, and each call could only
            // make a shrinking step: a short tail is moved out of the way at once.
            if (limit < capacity && sourceLength - consumed <= kShortTail) {
                if (!input.moveOut(consumed))
                    return kInflateMemoryError;
                limit = capacity;
            }
        }
        uint32_t room = uint32_t(limit - std::min<uint64_t>(limit, written));
        // The call ends once the notifier is due.
        room = std::min(room, kReportInterval + 1 - sinceReport);
        z.next_in = const_cast<Bytef*>(input.at(consumed));
        z.avail_in = sourceLength - consumed;
        z.next_out = destination + written;
        z.avail_out = room;
        const int result = inflate(&z, Z_NO_FLUSH);
        const uint32_t used = (sourceLength - consumed) - z.avail_in;
        const uint32_t produced = room - z.avail_out;
        consumed += used;
        written += produced;
        sinceReport += produced;
        if (result == Z_STREAM_END)
            return written == capacity ? kInflateOk : kInflateDataError;
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR)
            return kInflateDataError;
        if (result == Z_MEM_ERROR)
            return kInflateMemoryError;
        if (sinceReport > kReportInterval) {
            sinceReport = 0;
            if (FMReadNotifier* notifier = gFileManager.notifier; notifier && !notifier->onRead())
                return kInflateCancelled;
        }
        if (used || produced)
            continue;
        if (consumed == sourceLength)
            return kInflateBufferError;  // input ended before the stream did
        if (written >= capacity)
            return kInflateBufferError;  // the stream wants more room than the part has
        if (input.isMoved() || !overlaps)
            return kInflateBufferError;  // no progress with input and room available
        if (!input.moveOut(consumed))
            return kInflateMemoryError;
    }
}

bool inflatePart(const BundleDirEntry& record, uint8_t* buffer)
{
    if (!record.isCompressed())
        return true;
    const uint32_t unpacked = record.unpackedSize();
    const uint32_t stored = record.storedSize();
    if (!buffer || stored > unpacked)
        return false;
    return inflateWithNotifier(unpacked, buffer, buffer + (unpacked - stored), stored) == kInflateOk;
}
