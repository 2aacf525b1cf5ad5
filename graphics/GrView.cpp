/*
 * Stores a camera's matrices and keeps the device in step with them. A setter updates the stored
 * values first, then drops the cached view-projection and, if the view is current, sends the
 * changed part at once; otherwise the values wait until apply sends the whole set. View and camera
 * are a pair: setting either derives the other as its inverse. projectToScreen and pickRay read
 * only the stored state, so they work whether or not the view is current.
 */
#include "graphics/GrView.h"

#include "graphics/dx9/DX9Device.h"

#include <algorithm>
#include <cmath>

namespace {

// The affine inverse: the 3x3 part inverted, position -(position x inverse). A singular
// matrix gives the identity rather than infinities.
void setAffineInverse(const XForm3& m, XForm3& out)
{
    const Point3& a = m.row[0];
    const Point3& b = m.row[1];
    const Point3& c = m.row[2];
    const float det = a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    // The negated comparison sends a NaN determinant to the identity as well. The absolute value
    // lets mirrored matrices through, such as the screen view's with determinant -1.
    if (!(std::fabs(det) > 1e-20f)) {
        out.setIdentity();
        return;
    }
    out.setInverseFromDeterminant(m, det);
    // Points are row vectors, so p x R + t is undone by p x inverse(R) - t x inverse(R). With no
    // rotation and position (5, 0, 0) the inverse's position is (-5, 0, 0).
    Point3 p;
    out.mulVec(m.row[3], p);
    p.negate();
    out.row[3] = p;
}

} // namespace

void GrView::init()
{
    view_.setIdentity();
    camera_.setIdentity();
    // The far distance comes before the near one in this call: 100, then 1.
    projection_.setPerspective(1.0f, 1.0f, 100.0f, 1.0f, 0.0f, 0.0f);
    xScale_ = yScale_ = 1.0f;
    xOffset_ = yOffset_ = 0.0f;
    near_ = 1.0f;
    far_ = 100.0f;
    aspect_ = 1.0f;
    fov_ = 0.0f;
    pixelSizeFactor_ = 0.00625f;
    viewport_ = GrViewport{0, 0, 320, 240, 0.0f, 1.0f};
    current_ = false;
    viewProjectionValid_ = false;
}

void GrView::copyFrom(const GrView& other)
{
    // Returning before deactivate lets a current view that is copied onto itself stay current.
    if (&other == this)
        return;
    // The device still holds the old matrices, so this view stops being current before they are
    // replaced; the next apply then sends the copied state in full.
    deactivate();
    view_ = other.view_;
    camera_ = other.camera_;
    projection_ = other.projection_;
    viewProjectionValid_ = other.viewProjectionValid_;
    viewProjection_ = other.viewProjection_;
    viewProjectionTranspose_ = other.viewProjectionTranspose_;
    xScale_ = other.xScale_;
    yScale_ = other.yScale_;
    xOffset_ = other.xOffset_;
    yOffset_ = other.yOffset_;
    pixelSizeFactor_ = other.pixelSizeFactor_;
    fov_ = other.fov_;
    aspect_ = other.aspect_;
    near_ = other.near_;
    far_ = other.far_;
    viewport_ = other.viewport_;
    current_ = false;
}

void GrView::sendViewport() const
{
    // At least 1, so that the width minus 1 below cannot go negative and wrap to a huge unsigned
    // value.
    const int32_t targetWidth = std::max(gDX9Device.targetWidth(), 1);
    const int32_t targetHeight = std::max(gDX9Device.targetHeight(), 1);
    platform::gpu::Viewport v;
    // The origin is clamped before the size, which leaves at least one pixel for the size to be
    // cut to. On a target 640 wide, x 600 with width 200 becomes 600 and 40; x 700 becomes 639
    // with width 1.
    v.x = std::min(viewport_.x, static_cast<uint32_t>(targetWidth - 1));
    v.y = std::min(viewport_.y, static_cast<uint32_t>(targetHeight - 1));
    v.width = std::min(viewport_.width, static_cast<uint32_t>(targetWidth) - v.x);
    v.height = std::min(viewport_.height, static_cast<uint32_t>(targetHeight) - v.y);
    v.minZ = 0.0f;
    v.maxZ = 1.0f;
    gDX9Device.setViewport(v);
}

void GrView::updatePixelSizeFactor()
{
    // A width of 0 or 1 halves to 0, and the previous factor is then kept instead of dividing by
    // zero. Width 320 with scale 1 gives 1 / 160 = 0.00625.
    const uint32_t half = viewport_.width / 2;
    if (half && xScale_ != 0.0f)
        pixelSizeFactor_ = 1.0f / (static_cast<float>(half) * xScale_);
}

void GrView::setViewport(const GrViewport& viewport)
{
    // The projection is not rebuilt here: a perspective whose aspect was derived from the old
    // viewport keeps it until setPerspective is called again.
    viewport_ = viewport;
    updatePixelSizeFactor();
    viewProjectionValid_ = false;
    if (current_) {
        sendViewport();
        gDX9Device.invalidateFrustum();
    }
}

void GrView::projectionChanged()
{
    viewProjectionValid_ = false;
    if (current_) {
        gDX9Device.setMatrix(DX9Device::kProjection, projection_);
        gDX9Device.invalidateFrustum();
    }
}

void GrView::viewChanged()
{
    viewProjectionValid_ = false;
    if (current_) {
        gDX9Device.setMatrixFromXForm(view_);
        gDX9Device.invalidateFrustum();
    }
}

void GrView::setPerspective(float fov, float nearZ, float farZ, float aspect)
{
    if (aspect == 0.0f) {
        // No device yet has pixel aspect 0; square pixels are meant.
        const float pixelAspect = gDX9Device.pixelAspect() > 0.0f ? gDX9Device.pixelAspect() : 1.0f;
        aspect = viewport_.width == 0
                     ? 1.0f
                     : static_cast<float>(viewport_.height) / static_cast<float>(viewport_.width) * pixelAspect;
    }
    float sine, cosine;
    sinCos(fov * 0.5f, sine, cosine);
    // The half angle's sine must not be 0, so the field of view has to be above 0. A quarter turn
    // gives c = 1; with a 640 x 480 viewport and square pixels the aspect is 0.75, so the scales
    // are 0.75 and 1.
    const float c = cosine / sine;
    xScale_ = c * aspect;
    yScale_ = c;
    fov_ = fov;
    near_ = nearZ;
    far_ = farZ;
    aspect_ = aspect;
    projection_.setPerspective(xScale_, yScale_, far_, near_, xOffset_, yOffset_);
    updatePixelSizeFactor();
    projectionChanged();
}

void GrView::setProjectionOffset(float xOffset, float yOffset)
{
    xOffset_ = xOffset;
    yOffset_ = yOffset;
    // This always builds a perspective projection, so it also replaces an orthographic one set
    // earlier.
    projection_.setPerspective(xScale_, yScale_, far_, near_, xOffset_, yOffset_);
    projectionChanged();
}

void GrView::setOrthoRect(const Point2& p0, const Point2& p1, float nearZ, float farZ)
{
    // The stored scales and the pixel size factor keep their previous values, since only
    // setPerspective and init set the scales.
    projection_.setOrthographic(p0.x, p1.x, p0.y, p1.y, nearZ, farZ);
    near_ = nearZ;
    far_ = farZ;
    fov_ = 1.0f;
    projectionChanged();
}

void GrView::setOrtho2D(const Point2& topLeft, const Point2& bottomRight, const GrViewport* viewport)
{
    projection_.setOrthographic(topLeft.x, bottomRight.x, topLeft.y, bottomRight.y, 0.0f, 1000.0f);
    near_ = 0.0f;
    far_ = 1000.0f;
    fov_ = 1.0f;
    XForm3 view;
    view.setIdentity();
    // View z becomes the negated world z, while x and y pass through unchanged.
    view.row[2].set(0.0f, 0.0f, -1.0f);
    // The new projection is already stored but not yet sent. This call and setViewport send their
    // own parts when the view is current, and projectionChanged sends the projection at the end.
    setViewMatrix(view);
    if (viewport) {
        setViewport(*viewport);
    } else {
        setViewport(GrViewport{0, 0, static_cast<uint32_t>(std::max(gDX9Device.targetWidth(), 0)),
                               static_cast<uint32_t>(std::max(gDX9Device.targetHeight(), 0)), 0.0f, 1.0f});
    }
    projectionChanged();
}

void GrView::setViewMatrix(const XForm3& view)
{
    view_ = view;
    setAffineInverse(view_, camera_);
    viewChanged();
}

void GrView::setCameraMatrix(const XForm3& camera)
{
    camera_ = camera;
    setAffineInverse(camera_, view_);
    viewChanged();
}

void GrView::lookAt(const Point3& eye, const Point3& target, const Point3& up)
{
    XForm3 view;
    makeLookAtXForm(eye, target, up, view);
    setViewMatrix(view);
}

bool GrView::apply()
{
    // A current view has had each change sent as it was made, so nothing is left to send.
    if (current_)
        return true;
    if (!gDX9Device.isOpen())
        return false;
    sendViewport();
    gDX9Device.setMatrixFromXForm(view_);
    gDX9Device.setMatrix(DX9Device::kProjection, projection_);
    // Set only after everything was sent; when the device is closed the flag stays false, and a
    // later call tries again.
    current_ = true;
    gDX9Device.invalidateFrustum();
    return true;
}

void GrView::deactivate()
{
    // The device's own pointer is checked too, so that a flag left set here cannot drop another
    // view that has since become current.
    if (current_ && gDX9Device.currentView() == this)
        gDX9Device.setView(nullptr);
    current_ = false;
}

const Matrix44& GrView::getViewProjection()
{
    // Both matrices are filled together under one flag. The returned reference is to a member, so
    // after a change the next call overwrites what an earlier caller still refers to.
    if (!viewProjectionValid_) {
        mulXForm3Matrix44(view_, projection_, viewProjection_);
        viewProjectionTranspose_.setTranspose(viewProjection_);
        viewProjectionValid_ = true;
    }
    return viewProjection_;
}

const Matrix44& GrView::getViewProjectionTranspose()
{
    // Called for its side effect: it refreshes the transpose when the cache is out of date.
    getViewProjection();
    return viewProjectionTranspose_;
}

bool GrView::projectToScreen(const Point3& world, float& x, float& y) const
{
    Point3 v;
    view_.transformPoint(world, v);
    v.w = 1.0f;
    Point3 c;
    projection_.transformVec4(v, c);
    // Tested before the divisions, which keeps w away from zero and negative values, and before x
    // and y are written.
    if (c.w < 0.001f)
        return false;
    const float xn = c.x / c.w;
    const float yn = c.y / c.w;
    const auto width = static_cast<float>(viewport_.width);
    const auto height = static_cast<float>(viewport_.height);
    // Maps -1 to 1 onto the viewport: with x 0 and width 640, xn -1 gives 0, xn 0 gives 320 and xn
    // 1 gives 640.
    x = static_cast<float>(viewport_.x) + width * (1.0f + xn) * 0.5f;
    // Rows counted from the top, as pickRay reads them.
    y = static_cast<float>(viewport_.y) + height * (1.0f - yn) * 0.5f;
    return true;
}

void GrView::pickRay(float px, float py, Point3& origin, Point3& direction) const
{
    // A viewport one pixel wide or high has only its centre line.
    const float u = viewport_.width > 1
                        ? (px - static_cast<float>(viewport_.x)) / static_cast<float>(viewport_.width - 1) - 0.5f
                        : 0.0f;
    // v runs from 1 on the top row to -1 on the bottom row, whereas u runs from -0.5 to 0.5, hence
    // the factor 2 wherever u is used. With height 480, the last row gives -2 x (479 / 479 - 0.5)
    // = -1.
    const float v = viewport_.height > 1
                        ? -2.0f * ((py - static_cast<float>(viewport_.y)) / static_cast<float>(viewport_.height - 1) -
                                   0.5f)
                        : 0.0f;
    if (isOrthographic()) {
        // Solves the projection for x and y. With m[0][0] = 2 / 640 and m[3][0] = -1, the leftmost
        // pixel has u = -0.5 and gives -320 + 320 = 0.
        const Matrix44& p = projection_;
        // The projection's centre shift taken back out, so an off-centre rectangle (the
        // screen view's 0..width, 0..height) starts its rays under the pixel.
        const Point3 onPlane(2.0f * u / p.m[0][0] - p.m[3][0] / p.m[0][0], v / p.m[1][1] - p.m[3][1] / p.m[1][1],
                             0.0f);
        camera_.transformPoint(onPlane, origin);
        // The axis is passed on as stored; only the perspective branch normalizes its direction.
        direction = camera_.row[2];
        return;
    }
    const float t = std::tan(fov_ * 0.5f);
    // t / aspect_ is the reciprocal of the horizontal scale and t that of the vertical one, so the
    // ray undoes setPerspective. With t = 1 and aspect 0.75, the right edge gives h = 1 / 0.75,
    // about 1.33.
    const float h = 2.0f * u * t / aspect_;
    direction = camera_.row[0] * h + camera_.row[1] * (v * t) + camera_.row[2];
    direction.normalize();
    origin = camera_.row[3];
}
