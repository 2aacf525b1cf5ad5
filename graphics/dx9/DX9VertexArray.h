// The vertex-buffer wrapper that meshes, skins and cloth draw from: vertex count,
// stride, engine vertex format and one owned Direct3D vertex buffer.
#pragma once

#include "graphics/VertexArray.h"
#include "platform/gpu/Gpu.h"

#include <cstdint>
#include <utility>

class DX9VertexArray : public VertexArray {
public:
    DX9VertexArray() = default;
    ~DX9VertexArray() override = default;
    DX9VertexArray(const DX9VertexArray&) = delete;
    DX9VertexArray& operator=(const DX9VertexArray&) = delete;

    // Takes over the buffer.
    void init(uint32_t count, uint32_t format, uint32_t stride, bool dynamic,
              platform::gpu::Ref<platform::gpu::VertexBuffer> buffer)
    {
        vertexCount = count;
        vertexFormat = format;
        this->stride = stride;
        this->dynamic = dynamic;
        this->buffer = std::move(buffer);
    }
    // A managed buffer of count x stride bytes (FVF the format's low 16 bits) filled from
    // the data; not dynamic. Any buffer held before is released, also when this fails:
    // without data, a device or a buffer of that size, false and no buffer.
    bool initFromData(uint32_t count, uint32_t format, uint32_t stride, const void* data);

    // Bytes first x stride to (first + count) x stride; flags kLockNoOverwrite and
    // kLockDiscard. False without a buffer or for a range past 4 GB.
    bool lock(void** data, uint32_t flags, uint32_t first, uint32_t count) override;
    bool unlock() override;
    uint32_t getByteSize() const override { return vertexCount * stride; }

    uint32_t vertexCount = 0;
    uint32_t stride = 0;
    uint32_t vertexFormat = 0;
    bool locked = false;
    bool dynamic = false;
    platform::gpu::Ref<platform::gpu::VertexBuffer> buffer;
};
