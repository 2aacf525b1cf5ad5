// List boxes: GuiListBox keeps the list's selection, colours, sound names and flags;
// GuiListBoxControl, the class interface files and scripts make, adds the box's size,
// spacing, growth, display flags, the highlight bar and the selector line.
#pragma once

#include "Framework/Color.h"
#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "graphics/GrQuad.h"
#include "gui/GuiObject.h"

#include <memory>

class GuiLine;
class Texture;

class GuiListBox : public GuiObject {
public:
    static constexpr int kColourCount = 5;
    static constexpr int kSoundCount = 5;
    // Colour slots.
    static constexpr int kNormal = 0, kDisabled = 1, kHighlighted = 2, kBar = 3, kSelector = 4;
    // List flags.
    static constexpr uint32_t kSorted = 0x1, kActive = 0x2, kPulse = 0x8;

    bool isType(int code) const override { return code == kListBox || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    GuiObject* clone(GuiObject* target) override;

    int getSelection() const { return selection_; }
    // Slots outside 0-4 change nothing and read transparent black.
    using GuiObject::setColor;
    void setColor(int index, const Color& colour);
    Color getColor(int index) const;
    // Sound names 0-4; null empties one; others change nothing and read "".
    void setSound(int index, const char* name);
    const char* getSound(int index) const;
    uint32_t getListFlags() const { return listFlags_; }
    void setListFlags(uint32_t bits) { listFlags_ |= bits; }
    void clearListFlags(uint32_t bits) { listFlags_ &= ~bits; }
    int getItemType() const { return itemType_; }

protected:
    // Only as the base of the control.
    GuiListBox();
    void copyListInto(GuiListBox& target) const;
    void setItemType(int code) { itemType_ = code; }

private:
    int selection_ = 0;
    Color colours_[kColourCount];
    String sounds_[kSoundCount];
    uint32_t listFlags_ = kActive;
    int itemType_ = 0;
};

class GuiListBoxControl : public GuiListBox {
public:
    // Display flags.
    static constexpr uint32_t kGrowThroughTransform = 0x10;

    // Sorted, items of code 5, no bar colour.
    GuiListBoxControl();
    ~GuiListBoxControl() override;
    GuiObject* clone(GuiObject* target) override;

    uint32_t getDisplayFlags() const { return displayFlags_; }
    void setAttributes(uint32_t bits) { displayFlags_ |= bits; }
    void clearAttributes(uint32_t bits) { displayFlags_ &= ~bits; }
    // (width, height, 0); setExtent takes the first two.
    Point3 getExtent() const { return Point3(width_, height_, 0.0f); }
    void setExtent(const Point3& size);
    float getExtraSpacing() const { return extraSpacing_; }
    void setExtraSpacing(float spacing) { extraSpacing_ = spacing; }
    // The selected item's scale and the rates it grows and shrinks by, per second.
    void setGrowth(float selectedScale, float growRate, float shrinkRate);
    float getSelectedScale() const { return selectedScale_; }
    float getGrowRate() const { return growRate_; }
    float getShrinkRate() const { return shrinkRate_; }
    void setSelectorMargin(float x, float y);
    float getSelectorMarginX() const { return selectorMarginX_; }
    float getSelectorMarginY() const { return selectorMarginY_; }

    // The highlight bar's texture, the quad's size unchanged.
    void setBarTexture(const char* name);
    Texture* getBarTexture() const;
    // The selector line is made with the first of its textures.
    void setSelectorSegmentTexture(const char* name);
    void setSelectorEndCapTexture(const char* name);
    GuiLine* getSelector() const { return selector_.get(); }

private:
    GuiLine& selector();

    uint32_t displayFlags_ = 0;
    float width_ = 100.0f;
    float height_ = 75.0f;
    float extraSpacing_ = 0.0f;
    GrQuad bar_;
    ResourceRef barRef_;
    std::unique_ptr<GuiLine> selector_;
    ResourceRef segmentRef_;
    ResourceRef endCapRef_;
    float selectedScale_ = 1.0f;
    float selectorMarginX_ = 0.0f;
    float selectorMarginY_ = 0.0f;
    float growRate_ = 4.0f;
    float shrinkRate_ = 16.0f;
};
