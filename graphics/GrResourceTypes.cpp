#include "graphics/GrResourceTypes.h"

#include "Framework/ResourceImage.h"
#include "Framework/ResourceManager.h"
#include "graphics/KDTree.h"
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/TriSoup.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9Shader.h"

RTShader gRTShader;
RTNodeTree gRTNodeTree;
RTNodeTreeAnim gRTNodeTreeAnim;
RTTexture gRTTexture;
RTCubeMap gRTCubeMap;
RTIflTexture gRTIflTexture;
RTStdMaterial gRTStdMaterial;
RTShaderMaterial gRTShaderMaterial;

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

ResourceBase* RTNodeTree::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                         const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    return NodeTree::constructInPlace(ResourceImage::take(parts[0], records[0]));
}

// The tree is fetched before the animation object exists (the fetch may pump the manager);
// the local reference goes once the animation holds its own.
ResourceBase* RTNodeTreeAnim::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                             const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    ResourceImage image = ResourceImage::take(parts[0], records[0]);
    uint32_t kind = 0;
    uint32_t treeId = 0;
    if (!image.read(NodeTreeAnim::kKindField, kind) || kind < NodeTreeAnim::kRaw || kind > NodeTreeAnim::kKeyed31 ||
        !image.read(NodeTreeAnim::kTreeIdField, treeId))
        return nullptr;
    ResourceRef treeRef;
    if (!gResourceManager.getResource(treeId, treeRef))
        return nullptr;
    NodeTree* tree = asNodeTree(treeRef);
    return tree ? NodeTreeAnim::create(std::move(image), *tree) : nullptr;
}

void provideGraphicsResourceTypes()
{
    gResourceTypeRegistry.provideType(gRTTriSoup);
    gResourceTypeRegistry.provideType(gRTKDTree);
    gResourceTypeRegistry.provideType(gRTShader);
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    gResourceTypeRegistry.provideType(gRTNodeTree);
}
