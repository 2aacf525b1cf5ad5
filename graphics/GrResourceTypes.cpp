#include "graphics/GrResourceTypes.h"

#include "Framework/ResourceImage.h"
#include "Framework/ResourceManager.h"
#include "graphics/BinaryResource.h"
#include "graphics/CameraDef.h"
#include "graphics/EffectDef.h"
#include "graphics/Cloth.h"
#include "graphics/ClothImage.h"
#include "graphics/GrFontData.h"
#include "graphics/IflTexture.h"
#include "graphics/KDTree.h"
#include "graphics/Material.h"
#include "graphics/Mesh.h"
#include "graphics/MeshImage.h"
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/ShapeBase.h"
#include "graphics/ShapeImage.h"
#include "graphics/SkinImage.h"
#include "graphics/SkinMesh.h"
#include "graphics/TriSoup.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9Shader.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Texture.h"
#include "platform/gpu/TextureFile.h"

namespace gpu = platform::gpu;

RTShader gRTShader;
RTNodeTree gRTNodeTree;
RTNodeTreeAnim gRTNodeTreeAnim;
RTFont gRTFont;
RTTexture gRTTexture;
RTCubeMap gRTCubeMap;
RTIflTexture gRTIflTexture;
RTStdMaterial gRTStdMaterial;
RTCameraDef gRTCameraDef;
RTIfc gRTIfc;
RTBinary gRTBinary;
RTClothInst gRTClothInst;
RTSkinInst gRTSkinInst;
RTMesh gRTMesh;
RTCloth gRTCloth;
RTMeshInst gRTMeshInst;
RTSkin gRTSkin;
RTShape gRTShape;
RTShaderMaterial gRTShaderMaterial;
RTEMF gRTEMF;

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

namespace {

// A texture entry: the description from part 0 (its first 12 bytes), the file in part 1.
bool readTextureEntry(const BundleDirEntry* records, uint8_t** parts, int partCount, TextureDescription& description)
{
    return partCount >= 2 && parts[0] && parts[1] && description.read(parts[0], records[0].unpackedSize());
}

} // namespace

// The texture is a separate object; both parts are freed by the caller.
ResourceBase* RTTexture::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                        const BundleDependency*, int)
{
    TextureDescription description;
    gpu::Device* device = gDX9Device.d3dDevice();
    if (!readTextureEntry(records, parts, partCount, description) || !device)
        return nullptr;
    gpu::Ref<gpu::Texture> texture;
    if (gpu::createTextureFromFileInMemoryEx(device, parts[1], records[1].unpackedSize(), description.width,
                                             description.height, description.mipLevels, 0,
                                             static_cast<gpu::Format>(description.format), gpu::Pool::Managed,
                                             gpu::DefaultValue, gpu::DefaultValue, 0, nullptr,
                                             texture) != gpu::Result::Ok)
        return nullptr;
    auto* made = new DX9Texture;
    made->init(description, std::move(texture));
    return made;
}

// The edge is the description's width; its height is not read.
ResourceBase* RTCubeMap::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                        const BundleDependency*, int)
{
    TextureDescription description;
    gpu::Device* device = gDX9Device.d3dDevice();
    if (!readTextureEntry(records, parts, partCount, description) || !device)
        return nullptr;
    gpu::Ref<gpu::CubeTexture> texture;
    if (gpu::createCubeTextureFromFileInMemoryEx(device, parts[1], records[1].unpackedSize(), description.width,
                                                 gpu::DefaultValue, 0, static_cast<gpu::Format>(description.format),
                                                 gpu::Pool::Managed, gpu::DefaultValue, gpu::DefaultValue, 0,
                                                 nullptr, texture) != gpu::Result::Ok)
        return nullptr;
    auto* made = new DX9CubeTexture;
    made->init(description, std::move(texture));
    return made;
}

ResourceBase* RTIflTexture::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                           const BundleDependency*, int)
{
    FlipBookImage image;
    if (partCount < 1 || !parts[0] || !image.read(parts[0], records[0].unpackedSize()))
        return nullptr;
    return IflTexture::create(image);
}

ResourceBase* RTStdMaterial::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                            const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    auto* material = new DX9StdMaterial;
    ResourceRef hold(material);  // the texture loads may pump the manager
    material->read(parts[0], records[0].unpackedSize());
    hold.release();
    return material;
}

// The block loads its shader and textures before the material exists; until the material
// takes it, the block is destroyed with the creator's pointer, so exactly once.
ResourceBase* RTShaderMaterial::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                               const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    const uint8_t* data = parts[0];
    const size_t size = records[0].unpackedSize();
    std::unique_ptr<DX9ShaderParmBlock> block = gDX9Device.createShaderParmBlock();
    block->beginChanges();
    const int32_t used = block->read(data, size);
    if (used < 0 || size_t(used) > size)
        return nullptr;
    block->commit();
    auto* material = new DX9ShaderMaterial;
    const size_t stateEnd = size_t(used) + material->renderState.readPacked(data + used, size - size_t(used));
    const size_t groupsAt = (stateEnd + 3) & ~size_t(3);
    if (groupsAt <= size && size - groupsAt >= 4)
        material->renderGroups = loadU32(data + groupsAt);
    material->setParmBlock(std::move(block));
    return material;
}

// The animation is fetched before the camera exists (the fetch may pump the manager); ids
// 0 and 0xFFFFFFFF, and ids that do not load, leave the camera without one.
ResourceBase* RTCameraDef::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                          const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    ResourceImage image = ResourceImage::take(parts[0], records[0]);
    uint32_t animationId = 0;
    if (image.size() < CameraDef::kMinimumSize || !image.read(CameraDef::kAnimationIdField, animationId))
        return nullptr;
    ResourceRef animation;
    gResourceManager.getResource(animationId, animation);
    return CameraDef::create(std::move(image), animation);
}

ResourceBase* RTIfc::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                    const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    return new IfcDef(ResourceImage::take(parts[0], records[0]));
}

ResourceBase* RTBinary::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                       const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    return new BinaryResource(ResourceImage::take(parts[0], records[0]));
}

// The font copies what it needs; the part buffer goes back to the caller. The font is
// held while its texture loads, since that load may pump the manager.
ResourceBase* RTFont::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                     const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    auto* font = new GrFontData;
    ResourceRef hold(font);
    const bool read = font->read(parts[0], records[0].unpackedSize());
    hold.release();
    if (read)
        return font;
    delete font;
    return nullptr;
}

// The image is checked before the material is fetched or any buffer made; the caller
// frees it, on success and on failure alike.
ResourceBase* RTMesh::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                     const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    MeshImage image;
    if (!readMeshImage(parts[0], records[0].unpackedSize(), gDX9Device.pixelShaderLevel(), image))
        return nullptr;
    ResourceRef material;
    if (!gResourceManager.getResource(image.materialId, material) || !asMaterial(material))
        return nullptr;
    return Mesh::create(image, material.get());
}

// The definition is held while its texture and mesh load, since those loads may pump the
// manager.
ResourceBase* RTEMF::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                    const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    auto* definition = new EffectDef;
    ResourceRef hold(definition);
    const bool loaded = definition->load(parts[0], records[0].unpackedSize());
    hold.release();
    if (loaded)
        return definition;
    delete definition;
    return nullptr;
}

// The image is checked before the material, the tree or any buffer is fetched; the caller
// frees it, on success and on failure alike.
ResourceBase* RTSkin::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                     const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    SkinImage image;
    if (!readSkinImage(parts[0], records[0].unpackedSize(), gDX9Device.pixelShaderLevel(), image))
        return nullptr;
    ResourceRef material;
    if (!gResourceManager.getResource(image.mesh.materialId, material) || !asMaterial(material))
        return nullptr;
    ResourceRef tree;
    if (!gResourceManager.getResource(image.nodeTreeId, tree) || !asNodeTree(tree) ||
        !skinBonesFitTree(image, asNodeTree(tree)->getNodeCount()))
        return nullptr;
    return DX9SkinMesh::create(image, material.get(), tree.get());
}

// The caller frees the image, on success and on failure alike.
ResourceBase* RTShape::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                      const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    ShapeImage image;
    if (!readShapeImage(parts[0], records[0].unpackedSize(), image))
        return nullptr;
    return ShapeBase::create(image);
}

// The ids are fetched before the cloth exists (the fetches may pump the manager); the
// image moves into the cloth, which frees it also when its load fails.
ResourceBase* RTCloth::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                      const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    ClothImage contents;
    if (!readClothImage(parts[0], records[0].unpackedSize(), gDX9Device.pixelShaderLevel(), contents))
        return nullptr;
    ResourceRef material, tree, settings;
    if (!gResourceManager.getResource(contents.materialId, material) ||
        (contents.hasTree() && !gResourceManager.getResource(contents.treeId, tree)) ||
        !gResourceManager.getResource(contents.settingsId, settings))
        return nullptr;
    std::unique_ptr<DX9Cloth> cloth(new DX9Cloth);
    if (!cloth->load(ResourceImage::take(parts[0], records[0]), std::move(contents), material.get(), tree.get(),
                     settings.get()))
        return nullptr;
    return cloth.release();
}

void provideGraphicsResourceTypes()
{
    gResourceTypeRegistry.provideType(gRTFont);
    gResourceTypeRegistry.provideType(gRTEMF);
    gResourceTypeRegistry.provideType(gRTIflTexture);
    gResourceTypeRegistry.provideType(gRTTriSoup);
    gResourceTypeRegistry.provideType(gRTKDTree);
    gResourceTypeRegistry.provideType(gRTCameraDef);
    gResourceTypeRegistry.provideType(gRTIfc);
    gResourceTypeRegistry.provideType(gRTCubeMap);
    gResourceTypeRegistry.provideType(gRTTexture);
    gResourceTypeRegistry.provideType(gRTStdMaterial);
    gResourceTypeRegistry.provideType(gRTShaderMaterial);
    gResourceTypeRegistry.provideType(gRTShader);
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    gResourceTypeRegistry.provideType(gRTNodeTree);
    gResourceTypeRegistry.provideType(gRTBinary);
    gResourceTypeRegistry.provideType(gRTMesh);
    gResourceTypeRegistry.provideType(gRTSkin);
    gResourceTypeRegistry.provideType(gRTShape);
    gResourceTypeRegistry.provideType(gRTCloth);
}
