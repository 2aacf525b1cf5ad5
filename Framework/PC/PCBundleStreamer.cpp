/*
 * Gives bundle loading its two ways to read from disk. Mounting opens a handle and reads through
 * it at once with readSync, while queued requests, their cancelling, pumping and status are all
 * passed on to gReadRequestQueue. The handle is a heap object that the caller must give back to
 * close.
 */
#include "Framework/PC/PCBundleStreamer.h"

#include "Framework/BMountedBundle.h"
#include "Framework/FileManager.h"
#include "Framework/ReadRequestQueue.h"
#include "platform/files/Files.h"

#include <memory>
#include <string>

constinit PCBundleStreamer gPCBundleStreamer;

namespace {

// An open bundle file: the host file, for the synchronous reads of mounting.
struct PCBundleFile {
    platform::FileHandle file;
};

} // namespace

BundleStreamHandle PCBundleStreamer::open(const char* name)
{
    FileInfo info;
    std::string hostPath;
    if (!name || !gFileManager.getInfo(name, info) || !gFileManager.toHostPath(info.name, hostPath))
        return nullptr;
    auto handle = std::make_unique<PCBundleFile>();
    if (!handle->file.open(hostPath, platform::OpenMode::Read))
        return nullptr;
    // Ownership passes to the caller here; on the earlier returns the unique_ptr frees the object.
    return handle.release();
}

void PCBundleStreamer::close(BundleStreamHandle handle)
{
    delete static_cast<PCBundleFile*>(handle);
}

bool PCBundleStreamer::readSync(BMountedBundleBase& bundle, const BundleDirEntry& record, void* destination)
{
    // A bundle of another type, or one without a stream handle, makes the read fail.
    auto* mounted = dynamic_cast<BMountedBundle*>(&bundle);
    auto* handle = mounted ? static_cast<PCBundleFile*>(mounted->getStreamHandle()) : nullptr;
    if (!handle)
        return false;
    const size_t size = record.unpackedSize();
    size_t got = 0;
    // A short read counts as a failure, even though part of the destination may have been filled.
    return handle->file.readAt(destination, size, record.offset, got) && got == size;
}

uint32_t PCBundleStreamer::queueRead(const ReadRequest& request)
{
    return gReadRequestQueue.enqueue(request);
}

void PCBundleStreamer::cancelRead(uint32_t id)
{
    gReadRequestQueue.cancel(id);
}

void PCBundleStreamer::pump()
{
    gReadRequestQueue.pump();
}

int PCBundleStreamer::getStatus(uint32_t id)
{
    return gReadRequestQueue.getStatus(id);
}
