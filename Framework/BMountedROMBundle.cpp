/*
 * Serves a bundle from a block of memory by swapping in a streamer that copies instead of reading
 * a file; table reading and lookups are inherited. readSync reaches the image through the bundle
 * it is given, while queueRead has only a file name and searches images_, which open and close
 * keep up to date.
 */
#include "Framework/BMountedROMBundle.h"

#include "Framework/FileManager.h"
#include "Framework/ReadRequestQueue.h"

#include <algorithm>
#include <cstring>

constinit BMountedROMBundle::Streamer gROMBundleStreamer;

BundleStreamHandle BMountedROMBundle::Streamer::open(const char*)
{
    return this;
}

bool BMountedROMBundle::Streamer::readSync(BMountedBundleBase& bundle, const BundleDirEntry& record, void* destination)
{
    auto* rom = dynamic_cast<BMountedROMBundle*>(&bundle);
    if (!rom || !rom->image_)
        return false;
    const uint64_t size = record.unpackedSize();
    if (uint64_t(record.offset) + size > rom->imageSize_)
        return false;
    if (size)
        std::memcpy(destination, rom->image_ + record.offset, size);
    return true;
}

uint32_t BMountedROMBundle::Streamer::queueRead(const ReadRequest& request)
{
    ReadRequest copy = request;
    const BMountedROMBundle* rom = findImage(copy.file.name);
    const uint32_t wanted = copy.file.size;
    uint32_t available = 0;
    // The offset test keeps the subtraction from wrapping. With 1,000 image bytes, offset 900 and
    // 300 wanted, 100 bytes are copied and the read counts as failed.
    if (rom && copy.offset < rom->imageSize_)
        available = std::min(wanted, rom->imageSize_ - copy.offset);
    if (available)
        std::memcpy(copy.destination, rom->image_ + copy.offset, available);
    copy.done = 1;
    copy.failed = available < wanted;
    if (copy.callback)
        copy.callback(copy);
    return 0;
}

BMountedROMBundle* BMountedROMBundle::Streamer::findImage(const char* name) const
{
    for (int i = 0; i < images_.count; ++i) {
        auto* rom = images_.at<BMountedROMBundle>(i);
        if (std::strcmp(rom->getName(), name) == 0)
            return rom;
    }
    return nullptr;
}

BMountedROMBundle::~BMountedROMBundle()
{
    // Has to happen here: in the base destructor getStreamer would resolve to the PC streamer,
    // which never opened this handle.
    close();
}

bool BMountedROMBundle::open(const void* image, uint32_t size)
{
    close();
    if (!image)
        return false;
    image_ = static_cast<const uint8_t*>(image);
    imageSize_ = size;
    // Sixteen digits: the whole address of a 64-bit host, so two images never share a name.
    char name[32];
    formatToBuffer(name, sizeof name, "ROM_%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(image)));
    setName(name);
    pushPointer(gROMBundleStreamer.images_, this);
    // image_ and imageSize_ must be set by now, because mounting already reads through them.
    if (openStored())
        return true;
    // openStored has reset only the base part; this also takes the bundle out of images_.
    close();
    return false;
}

void BMountedROMBundle::close()
{
    BMountedBundle::close();
    gROMBundleStreamer.images_.remove(this);
    image_ = nullptr;
    imageSize_ = 0;
}

bool BMountedROMBundle::getFileInfo(FileInfo& info)
{
    if (!image_)
        return false;
    info = FileInfo{};
    copyString(info.name, sizeof info.name, getName());
    info.size = imageSize_;
    return true;
}

BundleStreamer& BMountedROMBundle::getStreamer()
{
    return gROMBundleStreamer;
}
