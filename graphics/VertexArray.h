// The vertex-array interface that meshes, skins and cloth draw from; DX9VertexArray
// implements it over a Direct3D vertex buffer.
#pragma once

#include "Framework/VirtualBase.h"

#include <cstdint>

class VertexArray : public VirtualBase {
public:
    // Access flags of lock.
    static constexpr uint32_t kLockNoOverwrite = 0x1;
    static constexpr uint32_t kLockDiscard = 0x2;

    // count vertices from `first` on; true (and the array locked) on success.
    virtual bool lock(void** data, uint32_t flags, uint32_t first, uint32_t count) = 0;
    virtual bool unlock() = 0;
    // Vertex count x stride.
    virtual uint32_t getByteSize() const = 0;
};
