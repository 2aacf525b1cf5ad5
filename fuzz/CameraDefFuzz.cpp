// Feeds arbitrary bytes to the "CameraDef" creator as a loaded entry's one part, then
// samples the curve of the camera it made at ordinary and odd phases. No bundle is
// mounted, so the animation id never loads.
#include "graphics/CameraDef.h"
#include "graphics/GrResourceTypes.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

volatile float gSink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    BundleDirEntry record;
    record.sizeAndType = uint32_t(size);
    uint8_t* parts[kPartSlots] = {};
    gRTCameraDef.allocLoadBuffer(&record, parts, 1);
    if (!parts[0])
        return 0;
    fuzzReached();
    if (size)
        std::memcpy(parts[0], data, size);
    ResourceBase* made = gRTCameraDef.createInstance(&record, parts, 1, nullptr, 0);
    gRTCameraDef.freeLoadBuffer(&record, parts, 1);
    if (auto* camera = static_cast<CameraDef*>(made)) {
        const float phases[] = {0.0f, 0.0005f, 0.25f, 0.5f, 0.9989f, 0.999f, 1.0f, -1.0f, 2.0f,
                                std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
        for (float t : phases)
            gSink = gSink + camera->sampleCurve(t);
        gSink = gSink + camera->getSample(camera->getSampleCount()) + float(camera->getNode());
        gRTCameraDef.destroyInstance(made);
    }
    return 0;
}
