// The 2D layer: maps its subtree from design units (640 x 480 unless the interface file
// says otherwise) to the display, scaled by the current display preset. With its 2D
// mapping on the subtree is drawn in the GUI manager's orthographic 2D view; with it off
// the subtree is placed in front of the GUI camera so that the design fills its view.
#pragma once

#include "gui/GuiObject.h"

#include <cstdint>

struct GuiDisplayPreset;

class Gui2D : public GuiObject {
public:
    static constexpr uint32_t kMapped = 0x1;
    static constexpr uint32_t kAllowEveryStretch = 0x2;
    static constexpr uint32_t kNested = 0x80;

    // Laid out at once for the preset in force.
    Gui2D();
    bool isType(int code) const override { return code == k2D || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x6; }
    // Switches to the 2D view (mapping on, none pushed yet); the draw walk restores it.
    void draw(float alpha) override;
    // Inside a 2D layer's drawing the 2D transform, else the local transform moved by
    // the 2D transform's position.
    void getLocalXForm(XForm3& out) override;
    void getTreeXForm(XForm3& out) override;
    // Copies the options, design size, stretch enables and fit mode; the copy is laid out.
    GuiObject* clone(GuiObject* target) override;

    // Back-buffer pixels to design units and back; the back buffer is read at the call.
    // Without a preset, a back buffer or a usable scale the point comes back unchanged.
    Point3 fromDevice(const Point3& p) const;
    Point3 toDevice(const Point3& p) const;

    // For the preset in force (none: the transforms reset only).
    void layout();
    void layoutFor(const GuiDisplayPreset* preset);

    uint32_t getOptions() const { return options_; }
    void setOptions(uint32_t options) { options_ = options; }
    bool isMapped() const { return (options_ & kMapped) != 0; }
    const XForm3& get2DXForm() const { return xform2D_; }
    // Left, top, right, bottom of the display in design units.
    const float* getVisibleRect() const { return visible_; }
    const Point3& getLayoutScale() const { return scale_; }
    float getOffsetX() const { return offsetX_; }
    float getOffsetY() const { return offsetY_; }
    int getFitMode() const { return fitMode_; }
    float getDesignWidth() const { return designWidth_; }
    float getDesignHeight() const { return designHeight_; }
    void setDesignSize(float width, float height)
    {
        designWidth_ = width;
        designHeight_ = height;
    }
    // Grow x, grow y, shrink x, shrink y.
    void setStretch(bool growX, bool growY, bool shrinkX, bool shrinkY);

private:
    // The preset's layout size when usable.
    bool layoutSize(const GuiDisplayPreset* preset, float& width, float& height) const;
    void layoutMapped(float sx, float sy);
    void layoutThroughCamera(float sx, float sy, float width, float height);
    void setVisibleRect();

    XForm3 xform2D_;
    uint32_t options_ = 0;
    float visible_[4] = {0.0f, 0.0f, 640.0f, 480.0f};
    Point3 scale_{1.0f, 1.0f, 1.0f};
    float offsetX_ = 0.0f, offsetY_ = 0.0f;
    float designWidth_ = 640.0f, designHeight_ = 480.0f;
    bool growX_ = true, growY_ = true, shrinkX_ = true, shrinkY_ = true;
    int fitMode_ = 0;
};
