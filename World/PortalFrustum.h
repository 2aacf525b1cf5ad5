// The view volume of the sector visibility walk: the camera's frustum, narrowed at each
// portal the walk passes to the rectangle the portal covers on screen. Its side planes pass
// through the eye with normals pointing into the volume; depths are dot products with the
// forward axis, so a sphere's depth test needs no eye offset.
//
// The camera's own frustum has the full-view flag; one narrowed by a portal has not (a
// static mesh then leaves its crossing parts to its content's own test).
#pragma once

#include "Framework/Plane.h"
#include "Framework/Point3.h"

class GrFrustum;

class PortalFrustum {
public:
    // The view rectangle's sides, as tangents along the two side axes.
    enum Side { kLeft, kBottom, kRight, kTop };

    // The camera's frustum: axes, eye and clip range of the view, the rectangle of its
    // half-angle tangents, full view.
    void buildFromView(const GrFrustum& view);
    // The four side planes through the eye along the rectangle's corner directions; false
    // when two corner directions are (nearly) parallel.
    bool buildSidePlanes();

    // False when the sphere lies wholly nearer than the near depth, beyond the far depth or
    // behind a side plane.
    bool containsSphere(const Point3& centre, float radius) const;
    // 0 outside, 1 wholly inside, 2 crossing (a side plane, the near or the far depth).
    int classifySphere(const Point3& centre, float radius) const;
    float depthOf(const Point3& point) const { return dotVectors(forward, point); }

    Point3 sideAxis0;  // the view's right
    Point3 sideAxis1;  // the view's up
    Point3 forward;
    Point3 eye;
    Plane planes[4];
    float rect[4] = {};
    float nearDepth = 0.0f;
    float farDepth = 0.0f;
    float eyeDepth = 0.0f;
    bool fullView = false;
};
