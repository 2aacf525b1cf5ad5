// The device as the factory of every Direct3D-backed object: materials, parameter
// blocks, textures, vertex and index arrays, surfaces.
#include "graphics/dx9/DX9Device.h"

#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "graphics/dx9/DX9VertexLayout.h"

using namespace platform::gpu;

namespace {

// The pixel-shader level below which buffers are processed in software.
constexpr int32_t kHardwareProcessingLevel = 20;

// a x b when it fits 32 bits.
bool fitsProduct(uint64_t a, uint64_t b, uint32_t& out)
{
    // Both callers pass 32-bit values, so the 64-bit product cannot wrap. 0x10000 x 0x10000 gives
    // 0x100000000, one above UINT32_MAX, and is refused with out left untouched.
    const uint64_t product = a * b;
    if (product > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(product);
    return true;
}

// With a null ref the returned pointer is all that leads to the new object, so the caller must
// take it over.
template <class T>
T* storeIn(T* object, ResourceRef* ref)
{
    if (ref)
        ref->set(object);
    return object;
}

} // namespace

DX9StdMaterial* DX9Device::createStdMaterial(ResourceRef* ref)
{
    return storeIn(new DX9StdMaterial, ref);
}

DX9ShaderMaterial* DX9Device::createShaderMaterial(ResourceRef* ref)
{
    return storeIn(new DX9ShaderMaterial, ref);
}

std::unique_ptr<DX9ShaderParmBlock> DX9Device::createShaderParmBlock()
{
    return std::make_unique<DX9ShaderParmBlock>();
}

// Returns null, with ref untouched, for a material that is neither standard nor shader. The type
// queries guard the static_casts, so they have to come first.
Material* DX9Device::cloneMaterial(const Material& material, ResourceRef* ref)
{
    if (material.isStdMaterial()) {
        DX9StdMaterial* copy = createStdMaterial(ref);
        copy->copyFrom(static_cast<const _StdMaterial&>(material));
        return copy;
    }
    if (!material.isShaderMaterial())
        return nullptr;
    const SimpleParmBlock* source = static_cast<const _ShaderMaterial&>(material).parmBlock();
    std::unique_ptr<DX9ShaderParmBlock> block = createShaderParmBlock();
    // A source without a parameter block still yields a copy with a fresh block of its own, so the
    // two materials do not share one.
    if (source)
        block->copyFrom(*source);
    DX9ShaderMaterial* copy = createShaderMaterial(ref);
    copy->setParmBlock(std::move(block));
    return copy;
}

DX9Texture* DX9Device::createTexture(uint32_t width, uint32_t height, uint32_t mipLevels, Format format,
                                     ResourceRef* ref, uint32_t flags, const void* pixels)
{
    // The description below stores sizes in 16 bits and the level count in 8. A width of 65536
    // would be narrowed to 0 there, so it is refused before anything is created.
    if (!device_ || width > 0xFFFF || height > 0xFFFF || mipLevels > 0xFF)
        return nullptr;
    const bool renderTarget = (flags & kTextureRenderTarget) != 0;
    Ref<platform::gpu::Texture> created;
    // Direct3D 9 accepts render targets in the default pool and not in the managed one. Managed
    // textures are restored by the runtime after a device reset; default-pool ones are not.
    if (failed(device_->createTexture(width, height, mipLevels, renderTarget ? usage::RenderTarget : 0, format,
                                      renderTarget ? Pool::Default : Pool::Managed, created)))
        return nullptr;
    TextureDescription description;
    description.format = static_cast<uint32_t>(format);
    description.width = static_cast<uint16_t>(width);
    description.height = static_cast<uint16_t>(height);
    description.flags = static_cast<uint8_t>(flags);
    description.mipLevels = static_cast<uint8_t>(mipLevels);
    auto* texture = new DX9Texture;
    texture->init(description, std::move(created));
    storeIn(texture, ref);
    // The pixels fill level 0 alone; further levels are not written here.
    if (pixels)
        texture->setLevelData(0, pixels);
    return texture;
}

bool DX9Device::createVertexArray(uint32_t count, uint32_t format, std::unique_ptr<DX9VertexArray>& out,
                                  uint32_t usage)
{
    // Emptied first, so that a failed call leaves null rather than the previous array.
    out.reset();
    DX9VertexLayout layout;
    layout.compute(format);
    uint32_t bytes = 0;
    // The byte size is count x stride, for example 1000 vertices of 32 bytes make 32000. The sign
    // test must precede the cast, which would turn a negative stride into a huge one.
    if (!device_ || layout.stride <= 0 || !fitsProduct(count, static_cast<uint32_t>(layout.stride), bytes))
        return false;
    // Direct3D 9 refuses dynamic buffers in the managed pool, so this choice also decides the pool
    // below.
    const bool dynamic = (usage & usage::Dynamic) != 0;
    if (pixelShaderLevel_ < kHardwareProcessingLevel)
        usage |= usage::SoftwareProcessing;
    Ref<VertexBuffer> buffer;
    // The device gets the low 16 bits of the format as its vertex code, while init keeps the full
    // value, which setVertexFormat needs later.
    if (failed(device_->createVertexBuffer(bytes, usage, format & 0xFFFF, dynamic ? Pool::Default : Pool::Managed,
                                           buffer)))
        return false;
    out = std::make_unique<DX9VertexArray>();
    out->init(count, format, static_cast<uint32_t>(layout.stride), dynamic, std::move(buffer));
    return true;
}

bool DX9Device::createIndexArray(uint32_t count, std::unique_ptr<DX9IndexArray>& out, uint32_t usage)
{
    out.reset();
    // 65535 indices still take 2 bytes each, 131070 in all; 65536 switch to 4 bytes, 262144 in
    // all.
    const bool wide = count > 0xFFFF;
    uint32_t bytes = 0;
    // An empty array still asks for room for one index, because a buffer of zero length cannot be
    // created. attach is given the true count of 0.
    if (!device_ || !fitsProduct(count == 0 ? 1 : count, wide ? 4 : 2, bytes))
        return false;
    usage |= usage::WriteOnly;
    if (pixelShaderLevel_ < kHardwareProcessingLevel)
        usage |= usage::SoftwareProcessing;
    Ref<IndexBuffer> buffer;
    if (failed(device_->createIndexBuffer(bytes, usage, wide ? Format::Index32 : Format::Index16, Pool::Managed,
                                          buffer)))
        return false;
    out = std::make_unique<DX9IndexArray>();
    out->attach(count, std::move(buffer));
    return true;
}

bool DX9Device::createSurface(uint32_t width, uint32_t height, Format format, uint32_t flags,
                              std::unique_ptr<DX9Surface>& out)
{
    out = std::make_unique<DX9Surface>();
    out->create(width, height, format, flags);
    return true;
}
