// Feeds arbitrary bytes to the shader parameter-block reader on a real (headless) device,
// with the effects and textures of the parameter-block tests mounted, and commits and
// copies what was read.
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "fuzz/FuzzParmBlockScene.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzParmBlockScene& scene = fuzzParmBlockScene("parameter block fuzz");
    fuzzReached();
    // A copy of exactly the input's size, so reads past it are caught.
    const std::vector<uint8_t> bytes(data, data + size);
    {
        DX9ShaderParmBlock block;
        block.beginChanges();
        const int32_t used = block.read(bytes.empty() ? nullptr : bytes.data(), bytes.size());
        if (used > static_cast<int32_t>(size) || (used >= 0 && used < 6))
            __builtin_trap();
        block.commit();
        if (used >= 0) {
            DX9ShaderParmBlock copy;
            copy.copyFrom(block);
            for (uint32_t i = 0; i < copy.getCount(); ++i)
                copy.remove(copy.getKey(i));
            copy.commit();
        }
    }
    scene.endInput();
    return 0;
}
