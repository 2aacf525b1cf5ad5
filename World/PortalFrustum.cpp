/*
 * Turns a camera view, or a rectangle of tangents about its axes, into four side planes with a
 * near and a far depth, and tests spheres against them. buildFromView fills the inputs and ends
 * with buildSidePlanes, which reads them. After a change to the rectangle, the axes or the eye,
 * buildSidePlanes must run again, because the sphere tests read the stored planes.
 */
#include "World/PortalFrustum.h"

#include "graphics/GrFrustum.h"

#include <cmath>

namespace {

constexpr float kParallelLimit = 1.0000001e-6f;

} // namespace

void PortalFrustum::buildFromView(const GrFrustum& view)
{
    sideAxis0 = view.right();
    sideAxis1 = view.up();
    forward = view.forward();
    eye = view.eye();
    rect[kLeft] = -view.horizontal();
    rect[kBottom] = -view.vertical();
    rect[kRight] = view.horizontal();
    rect[kTop] = view.vertical();
    // With the eye at depth 100, a near distance of 1 and a far one of 500 are stored as 101 and
    // 600.
    eyeDepth = dotVectors(forward, eye);
    nearDepth = eyeDepth + view.nearZ();
    farDepth = eyeDepth + view.farZ();
    fullView = true;
    buildSidePlanes();
}

bool PortalFrustum::buildSidePlanes()
{
    // (left, bottom), (left, top), (right, top), (right, bottom).
    const float xs[4] = {rect[kLeft], rect[kLeft], rect[kRight], rect[kRight]};
    const float ys[4] = {rect[kBottom], rect[kTop], rect[kTop], rect[kBottom]};
    Point3 directions[4];
    for (int k = 0; k < 4; ++k)
        directions[k] = forward + sideAxis0 * xs[k] + sideAxis1 * ys[k];
    // The camera's axes may form either hand: the middle of the rectangle decides inward.
    const Point3 middle = forward + sideAxis0 * ((rect[kLeft] + rect[kRight]) * 0.5f)
                        + sideAxis1 * ((rect[kBottom] + rect[kTop]) * 0.5f);
    bool formed = true;
    // Neighbouring corners span one side each: left, top, right, bottom. The mask wraps the last
    // corner to the first.
    for (int k = 0; k < 4; ++k) {
        Point3 normal = cross(directions[k], directions[(k + 1) & 3]);
        const float length2 = normal.length2();
        if (length2 <= kParallelLimit) {
            // A collapsed side still gets a plane, through the eye and facing forward, so no old
            // plane stays behind.
            formed = false;
            normal = forward;
        } else {
            normal = normal * (1.0f / std::sqrt(length2));
        }
        if (dotVectors(normal, middle) < 0.0f)
            normal = normal * -1.0f;
        normal.w = 0.0f;
        planes[k].n = normal;
        planes[k].d = -dotVectors(normal, eye);
    }
    return formed;
}

bool PortalFrustum::containsSphere(const Point3& centre, float radius) const
{
    const float depth = depthOf(centre);
    if (depth + radius < nearDepth || depth - radius > farDepth)
        return false;
    return sphereTouchesPlanes4(centre, radius, planes);
}

int PortalFrustum::classifySphere(const Point3& centre, float radius) const
{
    const float depth = depthOf(centre);
    if (depth + radius < nearDepth || depth - radius > farDepth)
        return GrFrustum::kOutside;
    const int sides = classifySpherePlanes4(centre, radius, planes);
    // The side planes ignore depth, so a sphere inside all four can still cut the near or far
    // limit.
    if (sides == GrFrustum::kInside && (depth - radius < nearDepth || depth + radius > farDepth))
        return GrFrustum::kCrossing;
    return sides;
}
