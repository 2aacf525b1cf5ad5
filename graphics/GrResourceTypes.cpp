#include "graphics/GrResourceTypes.h"

#include "graphics/KDTree.h"
#include "graphics/TriSoup.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9Shader.h"

RTShader gRTShader;

// The effect is made from the whole image; the image itself is freed by the caller.
ResourceBase* RTShader::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                       const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    platform::gpu::Ref<platform::gpu::Effect> effect =
        gDX9EffectManager.createEffect(parts[0], records[0].unpackedSize());
    if (!effect)
        return nullptr;
    return new DX9Shader(std::move(effect));
}

void provideGraphicsResourceTypes()
{
    gResourceTypeRegistry.provideType(gRTTriSoup);
    gResourceTypeRegistry.provideType(gRTKDTree);
    gResourceTypeRegistry.provideType(gRTShader);
}
