// Render views. A GrView is one camera's view: its view and camera matrices, projection,
// viewport and clip range. Making a view current on the device (DX9Device::setView)
// sends its viewport, clipped to the current colour target, and its matrices; while it
// is current every change is sent at once and the device's frustum is rebuilt on next
// use. The device keeps only a pointer: deactivate a view before it goes.
#pragma once

#include "Framework/Matrix44.h"
#include "Framework/Point2.h"
#include "Framework/XForm3.h"
#include "graphics/GrCullState.h"

#include <cstdint>

struct GrViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

class GrView {
public:
    // Identity view and camera, a perspective projection with scales 1 and 1, near 1,
    // far 100; viewport 0, 0, 320, 240, depth 0 to 1; not current.
    GrView() { init(); }
    ~GrView() { deactivate(); }
    GrView(const GrView&) = delete;
    GrView& operator=(const GrView&) = delete;

    void init();
    // Everything but the current flag: the copy is not current (a current view that
    // copies another is deactivated first, leaving the device without a current view).
    void copyFrom(const GrView& other);
    void setViewport(const GrViewport& viewport);
    // Field of view (vertical, radians), clip range and aspect (viewport height / width
    // times the device's pixel aspect; 0 derives it from the viewport, a viewport of width
    // 0 giving 1). Scales cot(fov / 2) x aspect horizontally and cot(fov / 2) vertically.
    void setPerspective(float fov, float nearZ, float farZ, float aspect);
    // Off-centre shift of the perspective projection, rebuilt from the stored scales.
    void setProjectionOffset(float xOffset, float yOffset);
    // Orthographic projection with left p0.x, right p1.x, top p0.y, bottom p1.y; field of
    // view 1.0.
    void setOrthoRect(const Point2& p0, const Point2& p1, float nearZ, float farZ);
    // Orthographic projection over the rectangle (left top.x, right bottom.x, top top.y,
    // bottom bottom.y, near 0, far 1000), identity view and camera but for the Z axis
    // (0, 0, -1), the given viewport or the device's whole target, field of view 1.0.
    void setOrtho2D(const Point2& topLeft, const Point2& bottomRight, const GrViewport* viewport);
    // View = the matrix, camera = its affine inverse.
    void setViewMatrix(const XForm3& view);
    // Camera = the matrix, view = its affine inverse.
    void setCameraMatrix(const XForm3& camera);
    // A camera at the eye looking at the target (X right, Y up, Z forward).
    void lookAt(const Point3& eye, const Point3& target, const Point3& up);

    // Sends the view to the device and makes it current; true at once when it is
    // current already, false when the device is not open. Use DX9Device::setView.
    bool apply();
    // When current, the device is left without a current view.
    void deactivate();

    // view (column 3 taken as 0, 0, 0, 1) x projection, computed once per change.
    const Matrix44& getViewProjection();
    // Its transpose, filled with it.
    const Matrix44& getViewProjectionTranspose();
    // Pixel position of a world point, origin at the top-left of the target; false (and
    // x, y untouched) when the point is behind the eye or on its plane.
    bool projectToScreen(const Point3& world, float& x, float& y) const;
    // The world ray through a pixel: from the eye for a perspective view, from the pixel's
    // point on the view plane along the forward axis for an orthographic one.
    void pickRay(float px, float py, Point3& origin, Point3& direction) const;

    const XForm3& viewMatrix() const { return view_; }
    const XForm3& cameraMatrix() const { return camera_; }
    const Matrix44& projection() const { return projection_; }
    const GrViewport& viewport() const { return viewport_; }
    bool isCurrent() const { return current_; }
    bool isOrthographic() const { return projection_.m[3][3] == 1.0f; }
    float nearZ() const { return near_; }
    float farZ() const { return far_; }
    float fieldOfView() const { return fov_; }
    float aspect() const { return aspect_; }
    float xScale() const { return xScale_; }
    float yScale() const { return yScale_; }
    float xOffset() const { return xOffset_; }
    float yOffset() const { return yOffset_; }
    // World units per pixel at distance 1 from the eye: 1 / ((width / 2) x x scale).
    float pixelSizeFactor() const { return pixelSizeFactor_; }

private:
    friend class DX9Device;

    // The view-projection cache goes; when current the projection is sent and the
    // device's frustum invalidated.
    void projectionChanged();
    void viewChanged();
    void updatePixelSizeFactor();
    void sendViewport() const;

    XForm3 view_;
    XForm3 camera_;
    Matrix44 projection_;
    bool viewProjectionValid_ = false;
    Matrix44 viewProjection_;
    Matrix44 viewProjectionTranspose_;
    float xScale_ = 1.0f, yScale_ = 1.0f;
    float xOffset_ = 0.0f, yOffset_ = 0.0f;
    float pixelSizeFactor_ = 0.00625f;
    float fov_ = 0.0f;
    float aspect_ = 1.0f;
    float near_ = 1.0f, far_ = 100.0f;
    bool current_ = false;
    GrViewport viewport_;
};
