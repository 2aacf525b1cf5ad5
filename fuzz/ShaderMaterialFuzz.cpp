// Feeds arbitrary bytes to the "ShaderMaterial" creator as a loaded entry's one part, on a
// real (headless) device with the effects and textures of the parameter-block tests
// mounted, then asks the material it made what it holds.
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "fuzz/FuzzParmBlockScene.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

volatile uint32_t gSink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzParmBlockScene& scene = fuzzParmBlockScene("shader material fuzz");
    if (size > (1u << 20))
        return 0;
    BundleDirEntry record;
    record.sizeAndType = uint32_t(size);
    uint8_t* parts[kPartSlots] = {};
    gRTShaderMaterial.allocLoadBuffer(&record, parts, 1);
    if (!parts[0])
        return 0;
    fuzzReached();
    if (size)
        std::memcpy(parts[0], data, size); // a buffer of exactly the input's size
    ResourceBase* made = gRTShaderMaterial.createInstance(&record, parts, 1, nullptr, 0);
    gRTShaderMaterial.freeLoadBuffer(&record, parts, 1);
    if (auto* m = static_cast<DX9ShaderMaterial*>(made)) {
        gSink = gSink + m->renderGroups + m->renderState.groupMask + m->parmBlock()->getCount() + m->technique();
        gRTShaderMaterial.destroyInstance(made);
    }
    scene.endInput();
    return 0;
}
