#include "character/ChContactGeometry.h"

#include <cmath>

bool cylinderBoxContact(const Point3& centre, const Point3& boxCentre, float radius, float halfHeight,
                        const Point3& boxHalf, const Point3& boxX, const Point3& boxY, Point3& outNormal,
                        Point3& outClosest, Point3& outPush, uint32_t* outWord)
{
    if (boxCentre.z - boxHalf.z > centre.z + halfHeight || boxCentre.z + boxHalf.z < centre.z - halfHeight)
        return false;
    const Point3 d = centre - boxCentre;
    float x = dotVectors(d, boxX), y = dotVectors(d, boxY);
    const float mx = boxHalf.x - std::fabs(x), my = boxHalf.y - std::fabs(y);
    const bool clampedX = std::fabs(x) > boxHalf.x, clampedY = std::fabs(y) > boxHalf.y;
    x = std::fmax(-boxHalf.x, std::fmin(boxHalf.x, x));
    y = std::fmax(-boxHalf.y, std::fmin(boxHalf.y, y));
    const Point3 closest = boxCentre + x * boxX + y * boxY;
    const Point3 g(centre.x - closest.x, centre.y - closest.y, 0.0f);
    const float g2 = g.length2();
    if (g2 > radius * radius)
        return false;
    Point3 normal;
    float depth;
    if (!(clampedX && clampedY)) {
        if (my > mx) {
            normal = x <= 0.0f ? -boxX : boxX;
            depth = radius + mx;
        } else {
            normal = y <= 0.0f ? -boxY : boxY;
            depth = radius + my;
        }
    } else if (g2 > 1e-6f) {
        const float len = std::sqrt(g2);
        normal = g * (1.0f / len);
        depth = radius - len;
    } else {
        // Exactly on the corner: out along the diagonal.
        const float k = 0.70710677f;
        normal = (x < 0.0f ? -k : k) * boxX + (y < 0.0f ? -k : k) * boxY;
        depth = radius;
    }
    outNormal = normal;
    outClosest = closest;
    outPush = normal * depth;
    if (outWord)
        *outWord = 0;
    return true;
}
