/*
 * Culls spheres against a view volume in world space. build copies the camera axes and derives
 * slopes or extents that the three sphere tests reuse, so it has to run again after the view
 * changes. Each test projects the centre onto those axes and compares depth, height and width. The
 * free functions test against four given planes and need no built state.
 */
#include "graphics/GrFrustum.h"

#include "graphics/GrView.h"

#include <cmath>

void GrFrustum::build(const GrView& view, float nearZ, float farZ)
{
    const XForm3& camera = view.cameraMatrix();
    right_ = camera.row[0];
    up_ = camera.row[1];
    forward_ = camera.row[2];
    eye_ = camera.row[3];
    near_ = nearZ;
    far_ = farZ;
    orthographic_ = view.isOrthographic();
    if (orthographic_) {
        getOrthographicBounds(view.projection(), leftBound_, rightBound_, topBound_, bottomBound_);
        vertical_ = std::fabs(bottomBound_ - topBound_);
        horizontal_ = rightBound_ - leftBound_;
        verticalRadius_ = horizontalRadius_ = 1.0f;
        return;
    }
    leftBound_ = rightBound_ = topBound_ = bottomBound_ = 0.0f;
    // The aspect is height over width: a 90 degree field of view gives slope 1, and an aspect of
    // 0.75 then gives a horizontal slope of 1.333.
    vertical_ = std::tan(view.fieldOfView() * 0.5f);
    horizontal_ = vertical_ / view.aspect();
    // The distance to a side plane is (y - z * slope) / sqrt(slope * slope + 1); scaling the
    // radius by that root instead saves a division in each test.
    verticalRadius_ = std::sqrt(vertical_ * vertical_ + 1.0f);
    horizontalRadius_ = std::sqrt(horizontal_ * horizontal_ + 1.0f);
}

Point3 GrFrustum::fromAxis(const Point3& centre) const
{
    Point3 d = centre - eye_;
    if (orthographic_) {
        d.sub(right_ * ((leftBound_ + rightBound_) * 0.5f));
        d.sub(up_ * ((topBound_ + bottomBound_) * 0.5f));
    }
    return d;
}

bool GrFrustum::intersectsSphere(const Point3& centre, float r) const
{
    const Point3 d = fromAxis(centre);
    const float z = dotVectors(d, forward_);
    if (z + r < near_ || z - r > far_)
        return false;
    const float depth = orthographic_ ? 1.0f : z;
    const float y = std::fabs(dotVectors(d, up_));
    const float x = std::fabs(dotVectors(d, right_));
    // Taking absolute values lets one comparison cover both opposite sides. With slope 1, depth 10
    // and radius 1 the limit is 11.414: y = 11 stays, y = 12 is rejected.
    if (depth * vertical_ + r * verticalRadius_ < y)
        return false;
    return !(x > depth * horizontal_ + r * horizontalRadius_);
}

bool GrFrustum::containsSphere(const Point3& centre, float r) const
{
    const Point3 d = fromAxis(centre);
    const float z = dotVectors(d, forward_);
    if (z - r < near_ || z + r > far_)
        return false;
    const float depth = orthographic_ ? 1.0f : z;
    const float y = std::fabs(dotVectors(d, up_));
    const float x = std::fabs(dotVectors(d, right_));
    if (depth * vertical_ < y + r * verticalRadius_)
        return false;
    return !(depth * horizontal_ < x + r * horizontalRadius_);
}

int GrFrustum::classifySphere(const Point3& centre, float r) const
{
    const Point3 d = fromAxis(centre);
    const float z = dotVectors(d, forward_);
    const float depth = orthographic_ ? 1.0f : z;
    const float y = std::fabs(dotVectors(d, up_));
    const float x = std::fabs(dotVectors(d, right_));
    const float reachV = depth * vertical_;
    const float reachH = depth * horizontal_;
    const float rV = r * verticalRadius_;
    const float rH = r * horizontalRadius_;
    // Must come before the crossing test, whose conditions also hold for spheres outside.
    if (z + r < near_ || z - r > far_ || reachV + rV < y || reachH + rH < x)
        return kOutside;
    // Touching from inside counts as crossing, while containsSphere accepts it: near 1, depth 2,
    // radius 1.
    if (far_ <= z + r || near_ >= z - r || reachV <= y + rV || reachH <= x + rH)
        return kCrossing;
    return kInside;
}

bool sphereTouchesPlanes4(const Point3& centre, float radius, const Plane planes[4])
{
    // Plane normals must have unit length and point inward, or the distance cannot be compared
    // with the radius.
    for (int i = 0; i < 4; ++i)
        if (planeDistance(centre, planes[i]) < -radius)
            return false;
    return true;
}

bool sphereInsidePlanes4(const Point3& centre, float radius, const Plane planes[4])
{
    for (int i = 0; i < 4; ++i)
        if (planeDistance(centre, planes[i]) <= radius)
            return false;
    return true;
}

int classifySpherePlanes4(const Point3& centre, float radius, const Plane planes[4])
{
    int result = GrFrustum::kInside;
    for (int i = 0; i < 4; ++i) {
        const float distance = planeDistance(centre, planes[i]);
        if (distance < -radius)
            return GrFrustum::kOutside;
        // No early return here: a later plane may still put the sphere outside.
        if (distance <= radius)
            result = GrFrustum::kCrossing;
    }
    return result;
}
