// Lights as the light managers keep them. A light description says what a light is; a
// managed light is one light of a manager, with the ambient colour it gives the objects
// for which it ends up in slot 0. The effect manager reads both when it uploads the
// lights of the current light state.
#pragma once

#include "Framework/Color.h"
#include "Framework/Point3.h"
#include "Framework/VirtualBase.h"

#include <cstdint>

struct LightDesc {
    enum Type : int32_t { kNone = 0, kDirectional = 1, kPoint = 2, kSpot = 3 };

    Point3 position;   // point and spot lights
    Point3 direction;  // directional and spot lights
    Color diffuse;
    // The factor at distance d beyond the lit object's radius is clamp(A0 + A1 d, 0, 1);
    // A2 and A3 are carried along.
    float A0 = 0.0f, A1 = 0.0f, A2 = 0.0f, A3 = 0.0f;
    float Theta = 0.0f;  // spot cone angle from the axis, radians
    float Phi = 0.0f;    // second spot angle, for shading
    int32_t type = kNone;
};

class ManagedLight : public VirtualBase {
public:
    LightDesc desc;
    Color ambient;
};
