#include "graphics/dx9/DX9Surface.h"

#include "graphics/dx9/DX9Device.h"

using namespace platform::gpu;

void DX9Surface::create(uint32_t w, uint32_t h, Format f, uint32_t surfaceFlags)
{
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    format = f;
    flags = surfaceFlags;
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
    // Binding a requested surface needs the slot's texture, which the slot gains
    // with its own creation; until then a request leaves the index unbound.
    unbind();
}

DX9Surface* DX9TargetSlot::setSurface(DX9Surface* surface)
{
    DX9Surface* previous = requestedSurface;
    requestedSurface = surface;
    bind();
    return previous;
}

void DX9TargetSlot::release()
{
    if (index >= 0) {
        if (Device* device = gDX9Device.d3dDevice())
            device->setRenderTarget(static_cast<uint32_t>(index), nullptr);
    }
    ownSurface.reset();
    requestedSurface = nullptr;
    boundSurface = nullptr;
    index = -1;
}
