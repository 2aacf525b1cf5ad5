// A slider: a bar with a thumb that shows a value between a minimum and a maximum, with
// an optional background behind it and a mask bar over the part not reached.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrQuad.h"
#include "gui/GuiObject.h"

#include <memory>

class Texture;

// A quad with its own width and height, which the layout places it by.
struct GuiSizedQuad {
    GrQuad quad;
    ResourceRef texture;
    float width = 0.0f;
    float height = 0.0f;
};

class GuiSlider : public GuiObject {
public:
    // Slider flags.
    static constexpr uint32_t kLayoutPending = 0x1, kBehindBackground = 0x4, kVertical = 0x8, kMaskBar = 0x10;

    GuiSlider();
    ~GuiSlider() override;
    bool isType(int code) const override { return code == kSlider || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    GuiObject* clone(GuiObject* target) override;

    // Clamped into the range.
    void setValue(float value);
    float getValue() const { return value_; }
    // The value is raised to the minimum, then lowered to the maximum.
    void setRange(float minimum, float maximum);
    float getMinimum() const { return minimum_; }
    float getMaximum() const { return maximum_; }
    // The bar's length and thickness.
    void setDimensions(float length, float thickness);
    float getLength() const { return length_; }
    float getThickness() const { return thickness_; }

    void setBarTexture(const char* name);
    // The same, and the bar takes the texture's size.
    void setBarTextureSized(const char* name);
    // Null deletes the quad; else it is made when needed and takes the texture's size.
    void setThumbTexture(const char* name);
    void setBackgroundTexture(const char* name);
    // Each only when its quad exists.
    void setThumbWidth(float width);
    void setThumbHeight(float height);
    void setBackgroundWidth(float width);
    void setBackgroundHeight(float height);
    const GuiSizedQuad* getThumb() const { return thumb_.get(); }
    const GuiSizedQuad* getBackground() const { return background_.get(); }
    Texture* getBarTexture() const { return bar_.material().getTexture(); }
    void setThumbOverscan(float overscan);
    float getThumbOverscan() const { return overscan_; }
    void setMaskBar(bool on);
    bool hasMaskBar() const { return mask_ != nullptr; }

    // The word becomes the value; the layout is pending when the value is not 0 or a
    // flag was set before.
    void setSliderFlags(uint32_t word);
    // Raises the bits; the layout is pending when that changed the word.
    void raiseSliderFlags(uint32_t bits);
    uint32_t getSliderFlags() const { return sliderFlags_; }

    void setBarColor(uint32_t colour) { bar_.material().setColor(colour); }
    uint32_t getBarColor() const { return bar_.material().getColor(); }
    // Set only when the quad exists; without it the getters read opaque black (white for
    // the thumb).
    void setBackgroundColor(uint32_t colour);
    uint32_t getBackgroundColor() const;
    void setThumbColor(uint32_t colour);
    uint32_t getThumbColor() const;
    void setMaskColor(uint32_t colour);
    uint32_t getMaskColor() const;

private:
    void setSizedTexture(std::unique_ptr<GuiSizedQuad>& slot, const char* name);
    void layoutPending() { sliderFlags_ |= kLayoutPending; }

    GrQuad bar_;
    ResourceRef barRef_;
    std::unique_ptr<GrQuad> mask_;
    std::unique_ptr<GuiSizedQuad> thumb_;
    std::unique_ptr<GuiSizedQuad> background_;
    uint32_t sliderFlags_ = kLayoutPending;
    float value_ = 100.0f;
    float minimum_ = 0.0f;
    float maximum_ = 100.0f;
    float length_ = 100.0f;
    float thickness_ = 20.0f;
    float overscan_ = 0.0f;
};
