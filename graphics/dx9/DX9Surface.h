// Surface records and the device's extra render-target slots. A DX9Surface owns one
// reference to a Direct3D surface: a colour target, a depth-stencil surface (flag 2) or
// the device's own back buffer or automatic depth surface (flag 4). A DX9TargetSlot is
// one of the three extra targets that a multiple-render-target pass binds at indices 1
// to 3; a device reset empties the slots.
#pragma once

#include "Framework/Color.h"
#include "Framework/ResourceBase.h"
#include "platform/gpu/Gpu.h"

#include <cstdint>
#include <memory>

class Texture;

class DX9Surface {
public:
    static constexpr uint32_t kFlagDepth = 0x2;
    static constexpr uint32_t kFlagDevice = 0x4;

    DX9Surface() = default;
    DX9Surface(const DX9Surface&) = delete;
    DX9Surface& operator=(const DX9Surface&) = delete;

    // Stores the four values; makes a depth-stencil surface (flag 2; no multisampling,
    // not discardable) or a render target (no multisampling, not lockable) of the
    // device. A failed creation leaves the surface null.
    void create(uint32_t width, uint32_t height, platform::gpu::Format format, uint32_t flags);
    // Takes over the reference; width, height and format from its description.
    void initFromSurface(platform::gpu::Ref<platform::gpu::Surface> surface, uint32_t flags);
    // Releases the Direct3D surface.
    void release() { surface.reset(); }
    // Copies the whole surface into the texture's level 0 (point-filtered StretchRect);
    // with clearAfter, then clears the device's current targets (colour, depth 1.0,
    // stencil 0) to the colour. False when the copy fails.
    bool copyToTexture(Texture& texture, bool clearAfter, const Color& colour);

    bool isDepth() const { return (flags & kFlagDepth) != 0; }

    uint16_t width = 0;
    uint16_t height = 0;
    platform::gpu::Format format = platform::gpu::Format::Unknown;
    uint32_t flags = 0;
    platform::gpu::Ref<platform::gpu::Surface> surface; // null when its creation failed
};

class DX9TargetSlot {
public:
    DX9TargetSlot() = default;
    DX9TargetSlot(const DX9TargetSlot&) = delete;
    DX9TargetSlot& operator=(const DX9TargetSlot&) = delete;

    // Makes the slot's own surface at render-target index i: level 0 of a render-target
    // texture of the back buffer's size, one level, format f, default pool (description
    // flag byte 1). A slot that has one returns it. Null for an index below 1 (0 is the
    // colour target) or not below the device's simultaneous-target count, and when the
    // texture or its surface cannot be made. Needs only a device.
    DX9Surface* create(int32_t i, platform::gpu::Format f);
    // Binds the requested surface at the slot's index: an empty slot does nothing; with
    // no request the bound surface is unbound; a request binds only while the slot's
    // texture has the device's current target size, and is unbound otherwise.
    void bind();
    // Stores the requested surface (or none), binds, and returns the previous request.
    DX9Surface* setSurface(DX9Surface* surface);
    // Unbinds the index, deletes the slot's own surface record, releases the texture and
    // empties the slot.
    void release();

    bool isEmpty() const { return index < 0; }

    std::unique_ptr<DX9Surface> ownSurface;
    DX9Surface* requestedSurface = nullptr;
    DX9Surface* boundSurface = nullptr;
    ResourceRef texture;                    // whose level 0 is the own surface
    int32_t index = -1;                     // render-target index 1-3; -1 when empty

private:
    void unbind();
};
