// The view frustum in the form the sphere tests want: the eye, the camera axes and, per
// direction, the slope of the side planes (or, for an orthographic view, the extent)
// with the factor that turns a sphere's radius into its reach across those planes.
// Built from a view on demand (DX9Device::getViewFrustum) and tested in world space.
//
// Also the four-plane tests of portals: planes {a, b, c, d} with distance a x + b y + c z + d.
#pragma once

#include "Framework/Plane.h"
#include "Framework/Point3.h"

class GrView;

class GrFrustum {
public:
    // Results of classifySphere and classifySpherePlanes4.
    enum : int { kOutside = 0, kInside = 1, kCrossing = 2 };

    // Eye and axes from the view's camera matrix, with the given clip range. Perspective:
    // slopes tan(fov / 2) vertically and that over the aspect horizontally. Orthographic:
    // the projection's bounds read back, the full extents |bottom - top| and right - left
    // in place of the slopes (a conservative reach) and radius factors 1.
    void build(const GrView& view, float nearZ, float farZ);

    // The three sphere tests. An orthographic frustum measures across from the centre of its
    // bounds, which need not lie on the eye's axis (a rectangle off the view's origin, such
    // as a scrolled 2D layer).
    // False only when the sphere lies wholly outside.
    bool intersectsSphere(const Point3& centre, float radius) const;
    // True only when the sphere lies wholly inside.
    bool containsSphere(const Point3& centre, float radius) const;
    // kOutside, kInside or kCrossing.
    int classifySphere(const Point3& centre, float radius) const;

    const Point3& eye() const { return eye_; }
    const Point3& forward() const { return forward_; }
    const Point3& up() const { return up_; }
    const Point3& right() const { return right_; }
    float vertical() const { return vertical_; }
    float horizontal() const { return horizontal_; }
    float nearZ() const { return near_; }
    float farZ() const { return far_; }
    bool isOrthographic() const { return orthographic_; }

private:
    // The centre's offset from the eye, for an orthographic frustum from the middle of its
    // bounds instead.
    Point3 fromAxis(const Point3& centre) const;

    Point3 eye_;
    Point3 forward_;
    Point3 up_;
    Point3 right_;
    float vertical_ = 0.0f;    // slope, or extent when orthographic
    float horizontal_ = 0.0f;
    float verticalRadius_ = 1.0f;
    float horizontalRadius_ = 1.0f;
    float leftBound_ = 0.0f, rightBound_ = 0.0f, topBound_ = 0.0f, bottomBound_ = 0.0f;
    float near_ = 1.0f;
    float far_ = 100.0f;
    bool orthographic_ = false;
};

inline float planeDistance(const Point3& p, const Plane& plane)
{
    return plane.n.x * p.x + plane.n.y * p.y + plane.n.z * p.z + plane.d;
}
// False when the sphere lies wholly behind one of the planes.
bool sphereTouchesPlanes4(const Point3& centre, float radius, const Plane planes[4]);
// True when the sphere lies wholly in front of every plane.
bool sphereInsidePlanes4(const Point3& centre, float radius, const Plane planes[4]);
// kOutside when behind one plane, else kCrossing when it reaches a plane, else kInside.
int classifySpherePlanes4(const Point3& centre, float radius, const Plane planes[4]);
