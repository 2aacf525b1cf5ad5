/*
 * Stores a node's multiply and add colours and enables each only when it differs from its neutral
 * value.
 */
#include "World/RenderObject.h"

namespace {

bool sameColour(const Color& a, const Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

} // namespace

bool RenderObject::setColorMultiply(const Color& colour)
{
    colourMultiply = colour;
    const bool neutral = sameColour(colour, Color(1.0f, 1.0f, 1.0f, 1.0f));
    multiplyEnabled = !neutral;
    return neutral;
}

bool RenderObject::setColorAdd(const Color& colour)
{
    colourAdd = colour;
    // Black with alpha 0 is not neutral here and enables the add.
    const bool neutral = sameColour(colour, Color(0.0f, 0.0f, 0.0f, 1.0f));
    addEnabled = !neutral;
    return neutral;
}
