// Rectangles: a framed box (a background, four sides drawn from one side texture and
// four corners from one corner texture, around an inner area of W by H inside a border
// of width B) with an optional caption, its text, set into the top or bottom border in a
// gap cut around it; and the scrolled rectangle, whose plain texts scroll inside it,
// clipped to a text box.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrQuad.h"
#include "gui/GuiText.h"

class Texture;

class GuiRect : public GuiText {
public:
    // Rect flags.
    static constexpr uint32_t kScrollRangeDirty = 0x1;
    static constexpr uint32_t kCaptionAtTop = 0x2;
    static constexpr uint32_t kNoTopLeft = 0x4;
    static constexpr uint32_t kNoTop = 0x8;
    static constexpr uint32_t kNoTopRight = 0x10;
    static constexpr uint32_t kNoLeft = 0x20;
    static constexpr uint32_t kNoRight = 0x40;
    static constexpr uint32_t kNoBottomLeft = 0x80;
    static constexpr uint32_t kNoBottom = 0x100;
    static constexpr uint32_t kNoBottomRight = 0x200;

    // Each name may be null; found textures are set without resizing.
    explicit GuiRect(const char* background = nullptr, const char* side = nullptr, const char* corner = nullptr);
    bool isType(int code) const override { return code == kRect || GuiText::isType(code); }
    void draw(float fade) override;
    // The frame (the background beyond it where it reaches further), the caption and,
    // when asked, the children; always true.
    bool getBounds(Bounds3& box, bool includeChildren) override;
    // 2 on the caption (also outside the frame), 1 within the frame, else 0.
    int hitTest(const Point3& point) override;
    GuiObject* clone(GuiObject* target) override;
    // 0 the outer size, 1 the middle of the right edge, 2 the middle of the bottom edge.
    bool getSize(int index, float out[4]) override;
    // 0 both sides of the outer size, 1 the width, 2 the height; negatives count as 0.
    void moveBy(int index, const Point3& newPoint, const Point3& oldPoint) override;
    // 0 the font's name, else the background's, side's or corner texture's; 1 a
    // texture's; 2 the font's; another index, or nothing found, as 0.
    bool getResourceName(char* buffer, size_t size, int which) override;
    // The background, gap and caption placed for the current sizes; clears the change flag.
    virtual void layout();

    // The outer size, W + 2B by H + 2B.
    float getWidth() const { return innerWidth_ + 2.0f * border_; }
    float getHeight() const { return innerHeight_ + 2.0f * border_; }
    float getInnerWidth() const { return innerWidth_; }
    float getInnerHeight() const { return innerHeight_; }
    void setWidth(float width) { setOuterSize(width, getHeight()); }
    void setHeight(float height) { setOuterSize(getWidth(), height); }
    // W and H from an outer size, less the border on both sides, not below 0.
    void setOuterSize(float width, float height);
    // Not below 0.
    void setBorderWidth(float width);
    float getBorderWidth() const { return border_; }

    void setBkgdColor(uint32_t colour) { background_.material().setColor(colour); }
    uint32_t getBkgdColor() const { return background_.material().getColor(); }
    // The side and corner quads take the same colour; the getter reads the side's.
    void setBorderColor(uint32_t colour);
    uint32_t getBorderColor() const { return side_.material().getColor(); }
    // The frame's colour everywhere: background, sides and corners (a tree's colour).
    void setFrameColor(uint32_t colour);
    void setBkgdTexture(const char* name, bool resize);
    void setSideTexture(const char* name);
    void setCornerTexture(const char* name);
    Texture* getBkgdTexture() const { return background_.material().getTexture(); }
    Texture* getSideTexture() const { return side_.material().getTexture(); }
    Texture* getCornerTexture() const { return corner_.material().getTexture(); }

    void setTextMargin(float margin);
    float getTextMargin() const { return textMargin_; }
    void setTextAtTop(bool on) { on ? setRectFlags(kCaptionAtTop) : clearRectFlags(kCaptionAtTop); }
    void setTextVertBias(float bias);
    float getTextVertBias() const { return textVertBias_; }
    // How far the background reaches beyond the frame.
    void setBkgdExtension(float extension);
    float getBkgdExtension() const { return bkgdExtension_; }
    void setRectFlags(uint32_t bits);
    void clearRectFlags(uint32_t bits);
    uint32_t getRectFlags() const { return rectFlags_; }

    // As the last layout placed them.
    Point3 getCaptionPosition() const { return caption_; }
    void getCaptionGap(float& left, float& right, float& uLeft, float& uRight) const;
    void getBackgroundRect(float out[4]) const;

protected:
    GuiRect(uint16_t type, const char* background, const char* side, const char* corner);
    void copyRectInto(GuiRect& target);
    void layoutIfPending();

private:
    void drawCorners(float f);
    void drawSides(float f);

    GrQuad background_;
    GrQuad side_;
    GrQuad corner_;
    ResourceRef backgroundRef_;
    ResourceRef sideRef_;
    ResourceRef cornerRef_;
    float border_ = 5.0f;
    uint32_t rectFlags_ = 0;
    float innerWidth_ = 100.0f;
    float innerHeight_ = 100.0f;
    Point3 caption_;
    float textMargin_ = 5.0f;
    float textVertBias_ = 0.0f;
    float bkgdExtension_ = 0.0f;
    float gapLeft_ = 0.0f;
    float gapRight_ = 0.0f;
    float gapULeft_ = 0.0f;
    float gapURight_ = 0.0f;
    float sideU_ = 1.0f;
    float sideV_ = 1.0f;
};

class GuiScrolledRect : public GuiRect {
public:
    static constexpr int kScrollSettings = 8;

    GuiScrolledRect();
    bool isType(int code) const override { return code == kScrolledRect || GuiRect::isType(code); }
    // Computes the scroll ranges when they are pending; nothing else (no update event).
    void update(float dt) override;
    void insertChild(GuiObject* child, GuiObject* reference, bool before) override;
    void removeChild(GuiObject* child) override;
    void layout() override;
    GuiObject* clone(GuiObject* target) override;

    // The text box (left, top, right margin, bottom margin), then the clip box the same
    // way; the scroll range is computed again.
    void setScrollSettings(const float settings[kScrollSettings]);
    void getScrollSettings(float out[kScrollSettings]) const;

    // Moves the texts by -d within the range.
    void scrollX(float d);
    void scrollY(float d);
    // The distance from the top (left) of the range.
    float getScrollX() const { return maxX_ - scrollX_; }
    float getScrollY() const { return maxY_ - scrollY_; }
    float getScrollRangeX() const { return maxX_ - minX_; }
    float getScrollRangeY() const { return maxY_ - minY_; }
    void scrollReset() { computeScrollRanges(); }
    void getScrollRange(float& minX, float& minY, float& maxX, float& maxY) const;

private:
    void applyScroll(float dx, float dy);
    void computeScrollRanges();

    float textBox_[4] = {0.0f, 40.0f, 0.0f, 40.0f};
    float clipBox_[4] = {0.0f, 20.0f, 0.0f, 20.0f};
    float scrollX_ = 0.0f;
    float scrollY_ = 0.0f;
    float minX_ = 0.0f;
    float minY_ = 0.0f;
    float maxX_ = 0.0f;
    float maxY_ = 0.0f;
};
