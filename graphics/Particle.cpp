/*
 * Fades the base sizes by age, converts the stored direction between 16-bit units and floats, and
 * slows or snaps the rotation of a particle that has touched the collision plane.
 */
#include "graphics/Particle.h"

namespace {

bool isNearZeroAngle(uint16_t a)
{
    // Angles wrap, so the band around 0 has two pieces: 0xFFE0 to 0xFFFF lies 32 to 1 units below
    // it.
    return a >= 0xFFE0 || a <= 0x20;
}

}  // namespace

float Particle::getFadeScale(uint32_t stateC) const
{
    if (stateC & 0x4000000)
        return 1.0f;
    const int32_t a = truncToInt(age);
    float scale = 1.0f;
    if (sizeFadeIn != 0 && a <= sizeFadeIn)
        scale = float(a) / float(sizeFadeIn);
    // Runs second and replaces the grow-in scale where both apply. With sizeFadeOut 80, lifetime
    // 100 and age 90.6, a is 90 and the scale 1 - 10 / 20 = 0.5.
    if (sizeFadeOut != 0 && sizeFadeOut <= a) {
        const float window = lifetime - float(sizeFadeOut);
        // Birth keeps sizeFadeOut below the lifetime; a record changed since gets no
        // division by zero.
        scale = window > 0.0f ? 1.0f - float(a - sizeFadeOut) / window : 0.0f;
    }
    return scale;
}

void Particle::getSizes(uint32_t stateC, float& outWidth, float& outHeight) const
{
    const float scale = getFadeScale(stateC);
    outWidth = width * scale;
    outHeight = height * scale;
}

Point3 Particle::getDirection() const
{
    constexpr float k = 1.0f / 32767.0f;
    return {float(direction[0]) * k, float(direction[1]) * k, float(direction[2]) * k};
}

void Particle::setDirection(const Point3& d)
{
    direction[0] = toDirectionUnits(d.x);
    direction[1] = toDirectionUnits(d.y);
    direction[2] = toDirectionUnits(d.z);
}

void Particle::settle()
{
    // Must come before the snaps, which zero the spin of each axis they bring to rest.
    for (int16_t& s : spin)
        s = s == 32767 ? -32 : 32;
    if (angle[0] >= 0x3FDF && angle[0] <= 0x401F) {
        angle[0] = 0x3FFF;
        spin[0] = 0;
    }
    for (int n = 1; n < 3; ++n) {
        if (isNearZeroAngle(angle[n])) {
            angle[n] = 0;
            spin[n] = 0;
        }
    }
}
