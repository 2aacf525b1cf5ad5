/*
 * Makes Direct3D 9 surfaces, copies them into textures, and keeps extra render targets bound to
 * the device. A slot's create() builds a texture of the back buffer's size, wraps its level 0 and
 * requests it; bind() then compares that request with the current target size. The request and the
 * bound surface are separate, so a slot unbound for its size keeps its request for a later bind().
 */
#include "graphics/dx9/DX9Surface.h"

#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Texture.h"

using namespace platform::gpu;

void DX9Surface::create(uint32_t w, uint32_t h, Format f, uint32_t surfaceFlags)
{
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    format = f;
    flags = surfaceFlags;
    // Dropped before the device check, so an early return cannot leave an old surface under the
    // new size and format.
    surface.reset();
    Device* device = gDX9Device.d3dDevice();
    if (!device)
        return;
    if (flags & kFlagDepth)
        device->createDepthStencilSurface(w, h, f, MultisampleType::None, 0, false, surface);
    else
        device->createRenderTarget(w, h, f, MultisampleType::None, 0, false, surface);
}

void DX9Surface::initFromSurface(Ref<Surface> from, uint32_t surfaceFlags)
{
    flags = surfaceFlags;
    surface = std::move(from);
    SurfaceDesc desc;
    if (surface && succeeded(surface->getDesc(desc))) {
        width = static_cast<uint16_t>(desc.width);
        height = static_cast<uint16_t>(desc.height);
        format = desc.format;
    }
}

bool DX9Surface::copyToTexture(::Texture& texture, bool clearAfter, const Color& colour)
{
    Device* device = gDX9Device.d3dDevice();
    Ref<Surface> level0;
    // This return also skips the clear, even when clearAfter is set.
    if (!device || !surface || !texture.getSurfaceLevel(0, level0))
        return false;
    const bool copied = succeeded(device->stretchRect(surface.get(), nullptr, level0.get(), nullptr, TextureFilter::Point));
    // Runs whether or not the copy succeeded; the result reports the copy alone.
    if (clearAfter)
        gDX9Device.clear(nullptr, clearFlags::Target | clearFlags::ZBuffer | clearFlags::Stencil, colorToArgb(colour),
                         1.0f, 0);
    return copied;
}

// ---------------------------------------------------------------------------
// DX9TargetSlot

void DX9TargetSlot::unbind()
{
    if (!boundSurface)
        return;
    if (Device* device = gDX9Device.d3dDevice())
        device->setRenderTarget(static_cast<uint32_t>(index), nullptr);
    boundSurface = nullptr;
}

void DX9TargetSlot::bind()
{
    if (index < 0)
        return;
    if (!requestedSurface) {
        unbind();
        return;
    }
    // Direct3D 9 needs simultaneous targets of equal size. With a 1024 x 768 slot texture and a
    // 512 x 512 current target, the slot is unbound.
    const ::Texture* t = asTexture(texture);
    if (!t || static_cast<int32_t>(t->getWidth()) != gDX9Device.targetWidth() ||
        static_cast<int32_t>(t->getHeight()) != gDX9Device.targetHeight()) {
        unbind();
        return;
    }
    if (Device* device = gDX9Device.d3dDevice())
        device->setRenderTarget(static_cast<uint32_t>(index), requestedSurface->surface.get());
    boundSurface = requestedSurface;
}

DX9Surface* DX9TargetSlot::create(int32_t i, Format f)
{
    if (ownSurface)
        return ownSurface.get();
    Device* device = gDX9Device.d3dDevice();
    // With four simultaneous targets, 1 to 3 pass and 4 is refused.
    if (!device || i < 1 || static_cast<uint32_t>(i) >= gDX9Device.caps().numSimultaneousRTs)
        return nullptr;
    const SurfaceDesc& back = gDX9Device.backBufferDesc();
    Ref<platform::gpu::Texture> created;
    if (failed(device->createTexture(back.width, back.height, 1, usage::RenderTarget, f, Pool::Default, created)))
        return nullptr;
    TextureDescription description;
    description.format = static_cast<uint32_t>(f);
    description.width = static_cast<uint16_t>(back.width);
    description.height = static_cast<uint16_t>(back.height);
    description.flags = 1;
    description.mipLevels = 1;
    auto* wrapped = new DX9Texture;
    wrapped->init(description, std::move(created));
    texture.set(wrapped);
    Ref<Surface> level0;
    // Index and own surface are still unset here, so dropping the texture leaves the slot empty.
    if (!wrapped->getSurfaceLevel(0, level0)) {
        texture.release();
        return nullptr;
    }
    ownSurface = std::make_unique<DX9Surface>();
    ownSurface->initFromSurface(std::move(level0), 0);
    // Must precede bind(), which does nothing while the index is negative.
    index = i;
    requestedSurface = ownSurface.get();
    bind();
    return ownSurface.get();
}

DX9Surface* DX9TargetSlot::setSurface(DX9Surface* surface)
{
    // Returned so that a caller can put the earlier request back afterwards.
    DX9Surface* previous = requestedSurface;
    requestedSurface = surface;
    bind();
    return previous;
}

void DX9TargetSlot::release()
{
    // Clears the device's binding before the references go, as a default-pool texture must be
    // fully released for a device reset to succeed.
    if (index >= 0) {
        if (Device* device = gDX9Device.d3dDevice())
            device->setRenderTarget(static_cast<uint32_t>(index), nullptr);
    }
    ownSurface.reset();
    requestedSurface = nullptr;
    boundSurface = nullptr;
    index = -1;
    texture.release();
}
