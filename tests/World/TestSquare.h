// A square drawn straight to the device under a material: two triangles of that half side
// in the transform's XY plane, for world objects of the device tests.
#pragma once

#include "Framework/XForm3.h"

class DX9StdMaterial;

namespace worldtest {

enum class SquareFace {
    // Wound clockwise seen from +Z, no normals: for materials that draw both sides.
    TwoSided,
    // Wound counter-clockwise seen from +Z, each normal +Z: for a one-sided square.
    OneSided,
};

void drawTestSquare(DX9StdMaterial& material, const XForm3& transform, float half, SquareFace face);

} // namespace worldtest
