/*
 * Creates, fills and locks a Direct3D index buffer. During init the new buffer sits in a local
 * reference and becomes the member only after the copy, so a failure never leaves a half-filled
 * one behind.
 */
#include "graphics/dx9/DX9IndexArray.h"

#include "graphics/dx9/DX9Device.h"

#include <cstring>

using namespace platform::gpu;

bool DX9IndexArray::init(uint32_t count, uint32_t bits, const void* data)
{
    if (bits != 16 && bits != 32)
        return false;
    const uint64_t bytes = uint64_t{bits / 8} * count;
    // An empty array still gets room for one index, because Direct3D makes no buffer of length 0.
    // The 64-bit product keeps 0x40000000 indices of 32 bits from wrapping to 0.
    const uint64_t allocated = uint64_t{bits / 8} * (count ? count : 1);
    if (allocated > UINT32_MAX)
        return false;
    indexCount = count;
    bitsPerIndex = static_cast<uint8_t>(bits);
    if (!data)
        return false;
    // The old buffer goes first, so failures below this step leave none.
    buffer.reset();
    locked = false;
    Device* device = gDX9Device.d3dDevice();
    if (!device)
        return false;
    Ref<IndexBuffer> created;
    if (failed(device->createIndexBuffer(static_cast<uint32_t>(allocated), 0,
                                         bits == 16 ? Format::Index16 : Format::Index32, Pool::Managed, created)))
        return false;
    void* target = nullptr;
    if (failed(created->lock(0, 0, target, 0)))
        return false;
    if (bytes)
        std::memcpy(target, data, static_cast<size_t>(bytes));
    created->unlock();
    buffer = std::move(created);
    return true;
}

bool DX9IndexArray::lock(void** data)
{
    void* p = nullptr;
    if (!buffer || !data || failed(buffer->lock(0, 0, p, lockFlags::NoSysLock)))
        return false;
    *data = p;
    locked = !locked;
    return true;
}

bool DX9IndexArray::unlock()
{
    if (!buffer || failed(buffer->unlock()))
        return false;
    locked = false;
    return true;
}
