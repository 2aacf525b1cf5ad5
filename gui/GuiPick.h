// Picking: the GUI object under a screen position, found along the GUI camera's ray
// through that pixel. With a point wanted the nearest hit along the ray is the answer
// and the point receives its position in the camera's space; without one the first hit
// in search order (each node before its children, children from the last drawn). Inside
// a mapped 2D layer objects are hit-tested at the pixel's design position instead.
#pragma once

#include <cstdint>

class GuiObject;
struct Point3;

// mask 0 allows every object; otherwise only objects with a bit of it can be hit (the
// cursor picks with 0x8, the clickable bit). part receives the part number the hit
// object answered; part and point may be null.
GuiObject* pickInTree(GuiObject* root, float x, float y, uint32_t mask, int* part, Point3* point);
