#include "graphics/LightState.h"

#include <cstdint>

namespace {

LightPointers makeInvalid()
{
    LightPointers p;
    p.ambient = Color(-1.0f, -1.0f, -1.0f, -1.0f);
    for (ManagedLight*& light : p.lights)
        light = reinterpret_cast<ManagedLight*>(~uintptr_t{0});
    return p;
}

} // namespace

const LightPointers InvalidLightPointers = makeInvalid();

bool LightPointers::sameLights(const LightPointers& other) const
{
    for (int i = 0; i < kSlotCount; ++i)
        if (lights[i] != other.lights[i])
            return false;
    return true;
}

const LightState& LightState::empty()
{
    static const LightState state;
    return state;
}
