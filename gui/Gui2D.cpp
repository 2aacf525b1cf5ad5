/*
 * Fits a design-sized GUI subtree to the display and keeps the transforms, scale, offsets and
 * visible rectangle that drawing and point conversion read. layoutFor derives them from one
 * preset: it picks a single scale, centres the design, then builds either the mapped transforms or
 * a placement in front of the GUI camera. The setters only store values, so a layout has to follow
 * before they take effect. draw lays out again when the nesting found in the render context
 * differs from the last layout's, and sets the context bits that getLocalXForm tests.
 */
#include "gui/Gui2D.h"

#include "graphics/dx9/DX9Device.h"
#include "gui/GuiCamController.h"
#include "gui/GuiManager.h"

#include <algorithm>
#include <cmath>

namespace {

bool usable(float v) { return std::isfinite(v) && v > 0.0f; }

// The stretch enables decide whether a factor may leave 1.
float allowed(float factor, bool grow, bool shrink)
{
    // With growing off 2.0 becomes 1, while 0.5 still passes if shrinking is on. A NaN fails both
    // tests and is returned, for layoutFor to refuse through usable.
    if ((factor > 1.0f && !grow) || (factor <= 1.0f && !shrink))
        return 1.0f;
    return factor;
}

} // namespace

Gui2D::Gui2D() : GuiObject(k2D, 0x6) { layout(); }

void Gui2D::setStretch(bool growX, bool growY, bool shrinkX, bool shrinkY)
{
    growX_ = growX;
    growY_ = growY;
    shrinkX_ = shrinkX;
    shrinkY_ = shrinkY;
}

GuiObject* Gui2D::clone(GuiObject* target)
{
    Gui2D* copy = target ? static_cast<Gui2D*>(target) : new Gui2D();
    copyBaseInto(*copy);
    copy->options_ = options_;
    copy->designWidth_ = designWidth_;
    copy->designHeight_ = designHeight_;
    copy->setStretch(growX_, growY_, shrinkX_, shrinkY_);
    copy->fitMode_ = fitMode_;
    // Last, because the scale, offsets and transforms are not copied but derived from the values
    // set above.
    copy->layout();
    return copy;
}

void Gui2D::layout() { layoutFor(gGuiMgr ? gGuiMgr->getCurrentPreset() : nullptr); }

bool Gui2D::layoutSize(const GuiDisplayPreset* preset, float& width, float& height) const
{
    if (!preset)
        return false;
    width = preset->layoutWidth;
    height = preset->layoutHeight;
    return usable(width) && usable(height);
}

void Gui2D::layoutFor(const GuiDisplayPreset* preset)
{
    xform2D_.setIdentity();
    scale_ = Point3(1.0f, 1.0f, 1.0f);
    offsetX_ = offsetY_ = 0.0f;
    // Without a preset the local transform and the visible rectangle keep their former values.
    if (!preset)
        return;
    // Overwrites the stored enables, so clearing the option later does not bring the earlier ones
    // back.
    if (options_ & kAllowEveryStretch)
        setStretch(true, true, true, true);
    fitMode_ = preset->aspect >= 0.8f ? 2 : 1;
    XForm3& local = *getXForm();
    // The enclosing layer already scales this subtree, so a nested one stays at identity; a second
    // scale would multiply with the first. With scale 1 and offsets 0 the visible rectangle is the
    // whole design area.
    if (getParent() && getParent()->isInside2DLayer()) {
        local.setIdentity();
        options_ |= kNested;
        setVisibleRect();
        return;
    }
    options_ &= ~kNested;
    float width = 0.0f, height = 0.0f;
    float sx = 1.0f, sy = 1.0f;
    if (layoutSize(preset, width, height)) {
        sx = allowed(width / designWidth_, growX_, shrinkX_);
        sy = allowed(height / designHeight_, growY_, shrinkY_);
        if (usable(sx) && usable(sy)) {
            // Mode 1 shows the whole design, mode 2 fills the display and lets the design
            // overflow. For a 1280 x 720 layout and a 640 x 480 design the factors are 2 and 1.5:
            // mode 1 takes 1.5 with offsets 160 and 0, mode 2 takes 2 with offsets 0 and -120. The
            // enables were applied per axis before this, so an axis held at 1 can still take the
            // other's factor.
            sx = sy = fitMode_ == 1 ? std::min(sx, sy) : std::max(sx, sy);
            scale_ = Point3(sx, sy, 1.0f);
            offsetX_ = (width - sx * designWidth_) * 0.5f;
            offsetY_ = (height - sy * designHeight_) * 0.5f;
        } else {
            // A design size of 0 from a file: the design stays unscaled.
            sx = sy = 1.0f;
        }
    }
    if (isMapped())
        layoutMapped(sx, sy);
    else
        layoutThroughCamera(sx, sy, width, height);
    setVisibleRect();
}

void Gui2D::layoutMapped(float sx, float sy)
{
    // Design y runs along the GUI's z axis, up in the GUI camera's view.
    XForm3& local = *getXForm();
    local.row[0].set(sx, 0.0f, 0.0f);
    local.row[1].set(0.0f, 0.0f, sy);
    local.row[2].set(0.0f, -1.0f, 0.0f);
    local.row[3] = Point3();
    xform2D_.row[0].scale(sx);
    xform2D_.row[1].scale(sy);
    // getLocalXForm adds this position to the local one outside the 2D view, so the vertical
    // offset sits in z, where the local rows put design y.
    xform2D_.row[3] = Point3(offsetX_, 0.0f, offsetY_);
}

void Gui2D::layoutThroughCamera(float sx, float sy, float width, float height)
{
    XForm3& local = *getXForm();
    local.setIdentity();
    GuiCamController* const camera = gGuiMgr ? gGuiMgr->getCamController() : nullptr;
    if (!camera)
        return;
    const GrView& view = camera->getView();
    // With an xScale of 1, a width of 1280 and sx of 2, bx is 0.003125, so 640 design units,
    // centred by the position below, run from -1 to 1. A layout size that was not usable gives a
    // factor that is not usable either, and the local transform stays at identity.
    const float bx = sx / (view.xScale() * width * 0.5f);
    const float by = sy / (view.yScale() * height * 0.5f);
    if (!usable(bx) || !usable(by))
        return;
    local.row[0].scale(bx);
    local.row[1].scale(by);
    local.row[2].scale(std::min(bx, by));
    xform2D_.row[3] = Point3(-bx * designWidth_ * 0.5f, -by * designHeight_ * 0.5f, 0.0f);
    scale_.z = bx < by ? sx : sy;
}

void Gui2D::setVisibleRect()
{
    // In design units for both mappings: the display's edges mapped back through the
    // scale and offset.
    const float dx = offsetX_ / scale_.x, dy = offsetY_ / scale_.y;
    // A negative offset shrinks the rectangle: -120 at scale 2 gives dy -60, so a 480 high design
    // is visible from 60 to 420. A positive one extends it beyond the design.
    visible_[0] = -dx;
    visible_[1] = -dy;
    visible_[2] = designWidth_ + dx;
    visible_[3] = designHeight_ + dy;
}

Point3 Gui2D::fromDevice(const Point3& p) const
{
    const GuiDisplayPreset* const preset = gGuiMgr ? gGuiMgr->getCurrentPreset() : nullptr;
    float width = 0.0f, height = 0.0f;
    int backWidth = 0, backHeight = 0;
    if (gGuiMgr)
        gGuiMgr->readBackBufferSize(backWidth, backHeight);
    if (!layoutSize(preset, width, height) || backWidth <= 0 || backHeight <= 0)
        return p;
    // Pixels become layout units first, then design units. With a 1920 wide back buffer, a 1280
    // wide layout, scale 2 and offset 0, pixel 960 becomes 640 and then 320, the design's centre.
    return Point3((width * p.x / static_cast<float>(backWidth) - offsetX_) / scale_.x,
                  (height * p.y / static_cast<float>(backHeight) - offsetY_) / scale_.y, scale_.z * p.z);
}

Point3 Gui2D::toDevice(const Point3& p) const
{
    const GuiDisplayPreset* const preset = gGuiMgr ? gGuiMgr->getCurrentPreset() : nullptr;
    float width = 0.0f, height = 0.0f;
    int backWidth = 0, backHeight = 0;
    if (gGuiMgr)
        gGuiMgr->readBackBufferSize(backWidth, backHeight);
    if (!layoutSize(preset, width, height) || backWidth <= 0 || backHeight <= 0)
        return p;
    return Point3((scale_.x * p.x + offsetX_) / width * static_cast<float>(backWidth),
                  (scale_.y * p.y + offsetY_) / height * static_cast<float>(backHeight), p.z / scale_.z);
}

void Gui2D::getLocalXForm(XForm3& out)
{
    const uint32_t bits = gGuiMgr ? gGuiMgr->getRenderContextBits() : 0;
    if (bits & (GuiManager::kIn2D | GuiManager::kViewPushed)) {
        out = xform2D_;
        return;
    }
    GuiObject::getLocalXForm(out);
    out.row[3] = out.row[3] + xform2D_.row[3];
}

void Gui2D::getTreeXForm(XForm3& out)
{
    if (!isMapped()) {
        GuiObject::getTreeXForm(out);
        return;
    }
    if (!getParent()) {
        out = xform2D_;
        return;
    }
    XForm3 local, above;
    getLocalXForm(local);
    getParent()->getTreeXForm(above);
    mulXForm3(local, above, out);
}

void Gui2D::draw(float)
{
    if (!gGuiMgr)
        return;
    uint32_t bits = gGuiMgr->getRenderContextBits();
    const bool insideView = (bits & GuiManager::kViewPushed) != 0;
    // kNested records the surroundings of the last layout. When the pushed view disagrees, the
    // transforms belong to other surroundings and must be rebuilt before the subtree uses them.
    if (insideView != ((options_ & kNested) != 0))
        layout();
    bits |= GuiManager::kIn2D;
    // Only a mapped layer with no view pushed yet switches views; nested ones draw in the view
    // already set. The current view is handed to pushView before setView replaces it, or the 2D
    // view itself would be saved.
    if (isMapped() && !(bits & GuiManager::kViewPushed)) {
        gGuiMgr->pushView(gDX9Device.currentView());
        gDX9Device.setView(&gGuiMgr->get2DView());
        bits |= GuiManager::kViewPushed;
    }
    gGuiMgr->setRenderContextBits(bits);
}
