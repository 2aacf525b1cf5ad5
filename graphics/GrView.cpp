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
    if (!(std::fabs(det) > 1e-20f)) {
        out.setIdentity();
        return;
    }
    out.setInverseFromDeterminant(m, det);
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

void GrView::sendViewport() const
{
    const int32_t targetWidth = std::max(gDX9Device.targetWidth(), 1);
    const int32_t targetHeight = std::max(gDX9Device.targetHeight(), 1);
    platform::gpu::Viewport v;
    v.x = std::min(viewport_.x, static_cast<uint32_t>(targetWidth - 1));
    v.y = std::min(viewport_.y, static_cast<uint32_t>(targetHeight - 1));
    v.width = std::min(viewport_.width, static_cast<uint32_t>(targetWidth) - v.x);
    v.height = std::min(viewport_.height, static_cast<uint32_t>(targetHeight) - v.y);
    v.minZ = 0.0f;
    v.maxZ = 1.0f;
    gDX9Device.setViewport(v);
}

void GrView::setViewport(const GrViewport& viewport)
{
    viewport_ = viewport;
    const uint32_t half = viewport_.width / 2;
    if (half && xScale_ != 0.0f)
        pixelSizeFactor_ = 1.0f / (static_cast<float>(half) * xScale_);
    if (current_)
        sendViewport();
}

void GrView::projectionChanged()
{
    viewProjectionValid_ = false;
    if (current_)
        gDX9Device.setMatrix(DX9Device::kProjection, projection_);
}

void GrView::setOrtho2D(const Point2& topLeft, const Point2& bottomRight, const GrViewport* viewport)
{
    projection_.setOrthographic(topLeft.x, bottomRight.x, topLeft.y, bottomRight.y, 0.0f, 1000.0f);
    near_ = 0.0f;
    far_ = 1000.0f;
    fov_ = 1.0f;
    XForm3 view;
    view.setIdentity();
    view.row[2].set(0.0f, 0.0f, -1.0f);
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
    viewProjectionValid_ = false;
    if (current_)
        gDX9Device.setMatrixFromXForm(view_);
}

bool GrView::apply()
{
    if (current_)
        return true;
    if (!gDX9Device.isOpen())
        return false;
    sendViewport();
    gDX9Device.setMatrixFromXForm(view_);
    gDX9Device.setMatrix(DX9Device::kProjection, projection_);
    current_ = true;
    return true;
}

void GrView::deactivate()
{
    if (current_ && gDX9Device.currentView() == this)
        gDX9Device.setView(nullptr);
    current_ = false;
}
