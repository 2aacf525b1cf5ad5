// The index-buffer wrapper of meshes, skins and cloth: index count, bits per index
// (16 or 32) and one owned Direct3D index buffer.
#pragma once

#include "platform/gpu/Gpu.h"

#include <cstdint>
#include <utility>

class DX9IndexArray {
public:
    DX9IndexArray() = default;
    DX9IndexArray(const DX9IndexArray&) = delete;
    DX9IndexArray& operator=(const DX9IndexArray&) = delete;

    // Releases a buffer it held and takes the given one.
    void attach(uint32_t count, platform::gpu::Ref<platform::gpu::IndexBuffer> indices)
    {
        indexCount = count;
        buffer = std::move(indices);
        platform::gpu::IndexBufferDesc desc;
        if (buffer && platform::gpu::succeeded(buffer->getDesc(desc)))
            bitsPerIndex = desc.format == platform::gpu::Format::Index32 ? 32 : 16;
    }

    uint32_t indexCount = 0;
    bool locked = false;
    uint8_t bitsPerIndex = 16;
    platform::gpu::Ref<platform::gpu::IndexBuffer> buffer;
};
