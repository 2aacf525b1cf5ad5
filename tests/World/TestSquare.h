// A world object of the device tests drawn as a square straight to the device under its
// own material: two triangles of that half side in its XY plane, in render group 2. It
// counts its draws.
#pragma once

#include "World/WorldObject.h"
#include "graphics/dx9/DX9StdMaterial.h"

namespace worldtest {

enum class SquareFace {
    // Wound clockwise seen from +Z, no normals: for materials that draw both sides.
    TwoSided,
    // Wound counter-clockwise seen from +Z, each normal +Z: for a one-sided square.
    OneSided,
};

class TestSquare : public WorldObject {
public:
    TestSquare(float half, SquareFace face) : half_(half), face_(face) {}
    bool createRenderObject() override;
    void drawSquare();

    DX9StdMaterial material;
    int draws = 0;

private:
    float half_;
    SquareFace face_;
};

} // namespace worldtest
