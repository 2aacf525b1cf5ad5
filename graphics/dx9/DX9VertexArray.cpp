/*
 * Fills static vertex buffers and locks vertex ranges. Both paths turn vertex counts into bytes
 * through fitsProduct(), which refuses results beyond 32 bits before the device sees them. The
 * stride stored at initialisation scales every later lock.
 */
#include "graphics/dx9/DX9VertexArray.h"

#include "graphics/dx9/DX9Device.h"

#include <cstring>

using namespace platform::gpu;

namespace {

// a x b when it fits 32 bits.
bool fitsProduct(uint32_t a, uint32_t b, uint32_t& out)
{
    // Multiplied in 64 bits, so 70000 x 70000 gives 4900000000 and is refused instead of wrapping.
    const uint64_t product = uint64_t{a} * b;
    if (product > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(product);
    return true;
}

} // namespace

bool DX9VertexArray::initFromData(uint32_t count, uint32_t format, uint32_t stride, const void* data)
{
    vertexCount = count;
    vertexFormat = format;
    this->stride = stride;
    dynamic = false;
    locked = false;
    // The old buffer no longer matches the count and stride just stored.
    buffer.reset();
    uint32_t bytes = 0;
    Device* device = gDX9Device.d3dDevice();
    // Zero bytes, from a zero count or stride, also fails.
    if (!data || !device || !fitsProduct(count, stride, bytes) || bytes == 0)
        return false;
    Ref<VertexBuffer> created;
    if (failed(device->createVertexBuffer(bytes, 0, format & 0xFFFF, Pool::Managed, created)))
        return false;
    void* target = nullptr;
    // On failure the local reference releases the new buffer, and the member stays empty.
    if (failed(created->lock(0, bytes, target, 0)))
        return false;
    std::memcpy(target, data, bytes);
    created->unlock();
    buffer = std::move(created);
    return true;
}

bool DX9VertexArray::lock(void** data, uint32_t flags, uint32_t first, uint32_t count)
{
    uint32_t offset = 0;
    uint32_t bytes = 0;
    // With stride 32, first 100 and count 50 lock 1600 bytes from offset 3200.
    if (!buffer || !data || !fitsProduct(first, stride, offset) || !fitsProduct(count, stride, bytes))
        return false;
    uint32_t lockFlags = 0;
    if (flags & kLockNoOverwrite)
        lockFlags |= lockFlags::NoOverwrite;
    if (flags & kLockDiscard)
        lockFlags |= lockFlags::Discard;
    void* p = nullptr;
    if (failed(buffer->lock(offset, bytes, p, lockFlags)))
        return false;
    *data = p;
    locked = true;
    return true;
}

bool DX9VertexArray::unlock()
{
    // A failed unlock leaves the locked flag as it was.
    if (!buffer || failed(buffer->unlock()))
        return false;
    locked = false;
    return true;
}
