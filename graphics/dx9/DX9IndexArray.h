// The index-buffer wrapper of meshes, skins and cloth: index count, bits per index
// (16 or 32) and one owned Direct3D index buffer.
#pragma once

#include "graphics/IndexArray.h"
#include "platform/gpu/Gpu.h"

#include <cstdint>
#include <utility>

class DX9IndexArray : public IndexArray {
public:
    DX9IndexArray() = default;
    ~DX9IndexArray() override = default;
    DX9IndexArray(const DX9IndexArray&) = delete;
    DX9IndexArray& operator=(const DX9IndexArray&) = delete;

    // Stores count and bits, then makes a managed buffer of max(count, 1) indices filled
    // with count of them from the data. False, and the buffer held before kept, without
    // data; false and no buffer without a device or when the buffer cannot be made. Bits
    // other than 16 and 32 are refused before anything is stored (8 would make a buffer
    // of count bytes read as 32-bit indices), as is a size past 32 bits.
    bool init(uint32_t count, uint32_t bits, const void* data);

    // The whole buffer, without a system lock; toggles the locked byte.
    bool lock(void** data) override;
    bool unlock() override;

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
