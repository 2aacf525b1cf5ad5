#include "Framework/PC/PCBundleStreamer.h"

#include "Framework/ReadRequestQueue.h"

PCBundleStreamer gPCBundleStreamer;

// UNFINISHED: opening and reading files waits for the file system's open-file layer.
BundleStreamHandle PCBundleStreamer::open(const char*)
{
    return nullptr;
}

void PCBundleStreamer::close(BundleStreamHandle) {}

bool PCBundleStreamer::readSync(BMountedBundleBase&, const BundleDirEntry&, void*)
{
    return false;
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
