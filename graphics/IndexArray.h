// The index-array interface that meshes, skins and cloth draw from; DX9IndexArray
// implements it over a Direct3D index buffer.
#pragma once

#include "Framework/VirtualBase.h"

class IndexArray : public VirtualBase {
public:
    // The whole array; true (and the array locked) on success.
    virtual bool lock(void** data) = 0;
    // Whether the array is rewritten per frame; content arrays never are.
    virtual bool isDynamic() const { return false; }
    virtual bool unlock() = 0;
};
