// Rectangles: a framed text box (background, sides and corners, each a textured quad,
// around an inner area of W by H inside a border of width B), and the scrolled
// rectangle, whose text and children scroll inside a clip box.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrQuad.h"
#include "gui/GuiText.h"

class Texture;

class GuiRect : public GuiText {
public:
    // Rect flags.
    static constexpr uint32_t kScrollRangeDirty = 0x1;

    // Each name may be null; found textures are set without resizing.
    explicit GuiRect(const char* background = nullptr, const char* side = nullptr, const char* corner = nullptr);
    bool isType(int code) const override { return code == kRect || GuiText::isType(code); }
    GuiObject* clone(GuiObject* target) override;

    // The outer size, W + 2B by H + 2B.
    float getWidth() const { return innerWidth_ + 2.0f * border_; }
    float getHeight() const { return innerHeight_ + 2.0f * border_; }
    float getInnerWidth() const { return innerWidth_; }
    float getInnerHeight() const { return innerHeight_; }
    // W and H from an outer size, less the border on both sides, not below 0.
    void setOuterSize(float width, float height);
    void setBorderWidth(float width);
    float getBorderWidth() const { return border_; }

    void setBkgdColor(uint32_t colour) { background_.material().setColor(colour); }
    uint32_t getBkgdColor() const { return background_.material().getColor(); }
    // The side and corner quads take the same colour; the getter reads the side's.
    void setBorderColor(uint32_t colour);
    uint32_t getBorderColor() const { return side_.material().getColor(); }
    void setBkgdTexture(const char* name, bool resize);
    void setSideTexture(const char* name);
    void setCornerTexture(const char* name);
    Texture* getBkgdTexture() const { return background_.material().getTexture(); }
    Texture* getSideTexture() const { return side_.material().getTexture(); }
    Texture* getCornerTexture() const { return corner_.material().getTexture(); }

    void setTextMargin(float margin);
    float getTextMargin() const { return textMargin_; }
    void setTextVertBias(float bias);
    float getTextVertBias() const { return textVertBias_; }
    // How far the background reaches beyond the frame.
    void setBkgdExtension(float extension);
    float getBkgdExtension() const { return bkgdExtension_; }
    void setRectFlags(uint32_t bits);
    void clearRectFlags(uint32_t bits);
    uint32_t getRectFlags() const { return rectFlags_; }

protected:
    GuiRect(uint16_t type, const char* background, const char* side, const char* corner);
    void copyRectInto(GuiRect& target);

private:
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
    float textMargin_ = 5.0f;
    float textVertBias_ = 0.0f;
    float bkgdExtension_ = 0.0f;
};

class GuiScrolledRect : public GuiRect {
public:
    static constexpr int kScrollSettings = 8;

    GuiScrolledRect();
    bool isType(int code) const override { return code == kScrolledRect || GuiRect::isType(code); }
    GuiObject* clone(GuiObject* target) override;

    // The text box (left, top, right margin, bottom margin), then the clip box the same
    // way; the scroll range is computed again.
    void setScrollSettings(const float settings[kScrollSettings]);
    void getScrollSettings(float out[kScrollSettings]) const;

private:
    float textBox_[4] = {0.0f, 40.0f, 0.0f, 40.0f};
    float clipBox_[4] = {0.0f, 20.0f, 0.0f, 20.0f};
    float scrollX_ = 0.0f;
    float scrollY_ = 0.0f;
};
