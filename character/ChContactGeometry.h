// Contact geometry the character's collision shared with the mover's passes: an upright
// cylinder against a box that turns about z only.
#pragma once

#include "Framework/Point3.h"

#include <cstdint>

// The cylinder at `centre` (radius, half height) against the box at `boxCentre` with half
// extents and its X and Y axes. On contact: the unit normal out of the box toward the
// cylinder, the box's point closest to the cylinder's axis, the push that moves the
// cylinder out, word 0.
bool cylinderBoxContact(const Point3& centre, const Point3& boxCentre, float radius, float halfHeight,
                        const Point3& boxHalf, const Point3& boxX, const Point3& boxY, Point3& outNormal,
                        Point3& outClosest, Point3& outPush, uint32_t* outWord);
