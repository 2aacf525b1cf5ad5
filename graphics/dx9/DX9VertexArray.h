// The vertex-buffer wrapper that meshes, skins and cloth draw from: vertex count,
// stride, engine vertex format and one owned Direct3D vertex buffer.
#pragma once

#include "platform/gpu/Gpu.h"

#include <cstdint>
#include <utility>

class DX9VertexArray {
public:
    DX9VertexArray() = default;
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
    uint32_t getByteSize() const { return vertexCount * stride; }

    uint32_t vertexCount = 0;
    uint32_t stride = 0;
    uint32_t vertexFormat = 0;
    bool locked = false;
    bool dynamic = false;
    platform::gpu::Ref<platform::gpu::VertexBuffer> buffer;
};
