// Feeds arbitrary bytes to the "StdMaterial" creator as a loaded entry's one part, then
// reads back every slot of the material it made. No bundle is mounted, so every texture
// id fails to load.
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    gRTStdMaterial.allocLoadBuffer(&record, parts, 1);
    if (!parts[0])
        return 0;
    fuzzReached();
    if (size)
        std::memcpy(parts[0], data, size);
    ResourceBase* made = gRTStdMaterial.createInstance(&record, parts, 1, nullptr, 0);
    gRTStdMaterial.freeLoadBuffer(&record, parts, 1);
    if (auto* m = static_cast<DX9StdMaterial*>(made)) {
        for (int slot = 0; slot < _StdMaterial::kSlotCount; ++slot)
            gSink = gSink + float(m->getSamplerFlags(slot)) + m->getMipBias(slot);
        gSink = gSink + m->getDiffuse().a + m->getSpecular().r + float(m->getFeatureFlags() ^ m->renderGroups);
        m->applyUVAnimators();
        gRTStdMaterial.destroyInstance(made);
    }
    return 0;
}
