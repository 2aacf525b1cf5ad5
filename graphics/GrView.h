// Render views and cull states. A GrView is one camera's view: its view and camera
// matrices, projection, viewport and clip range. Making a view current on the device
// (DX9Device::setView) sends its viewport, clipped to the current colour target, and
// its matrices. The device keeps only a pointer: deactivate a view before it goes.
#pragma once

#include "Framework/Matrix44.h"
#include "Framework/Point2.h"
#include "Framework/XForm3.h"

#include <cstdint>

struct GrViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

// Which render groups may be drawn and how strictly spheres are tested: flags 0 no
// frustum test, bit 1 classify against the frustum, bit 0 alone a containment test.
struct GrCullState {
    uint32_t flags = 0;
    uint32_t includeMask = 0;
    uint32_t excludeMask = 0;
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
    void setViewport(const GrViewport& viewport);
    // Orthographic projection over the rectangle (left top.x, right bottom.x, top top.y,
    // bottom bottom.y, near 0, far 1000), identity view and camera but for the Z axis
    // (0, 0, -1), the given viewport or the device's whole target, field of view 1.0.
    void setOrtho2D(const Point2& topLeft, const Point2& bottomRight, const GrViewport* viewport);
    // View = the matrix, camera = its affine inverse.
    void setViewMatrix(const XForm3& view);

    // Sends the view to the device and makes it current; true at once when it is
    // current already, false when the device is not open. Use DX9Device::setView.
    bool apply();
    // When current, the device is left without a current view.
    void deactivate();

    const XForm3& viewMatrix() const { return view_; }
    const XForm3& cameraMatrix() const { return camera_; }
    const Matrix44& projection() const { return projection_; }
    const GrViewport& viewport() const { return viewport_; }
    bool isCurrent() const { return current_; }
    bool isOrthographic() const { return projection_.m[3][3] == 1.0f; }
    float nearZ() const { return near_; }
    float farZ() const { return far_; }
    float fieldOfView() const { return fov_; }

private:
    friend class DX9Device;

    // Sends the projection when current.
    void projectionChanged();
    void sendViewport() const;

    XForm3 view_;
    XForm3 camera_;
    Matrix44 projection_;
    bool viewProjectionValid_ = false;
    float xScale_ = 1.0f, yScale_ = 1.0f;
    float xOffset_ = 0.0f, yOffset_ = 0.0f;
    float pixelSizeFactor_ = 0.00625f;
    float fov_ = 0.0f;
    float aspect_ = 1.0f;
    float near_ = 1.0f, far_ = 100.0f;
    bool current_ = false;
    GrViewport viewport_;
};
