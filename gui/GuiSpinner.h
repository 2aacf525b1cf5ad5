// A spinner: a text showing one value of a list of strings (plain or localized) or, in
// numeric mode, a number, with an indicator image on either side (or above and below)
// tinted in the end-of-list colour where the value can go no further.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "graphics/GrQuad.h"
#include "gui/GuiText.h"

#include <memory>
#include <vector>

class Texture;

struct SpinnerItem {
    String label;
    // The localization identifier the label came from (the item's own copy: a table may
    // go before the item); empty for a plain string or an identifier no table knew.
    String identifier;
};

class GuiSpinner : public GuiText {
public:
    // Spinner flags.
    static constexpr uint32_t kNumeric = 0x2;
    static constexpr uint32_t kWrap = 0x4;
    static constexpr uint32_t kWidestItem = 0x8;
    static constexpr uint32_t kVertical = 0x10;
    static constexpr uint32_t kNoIndicators = 0x20;
    static constexpr uint32_t kEndOfListRight = 0x40;
    static constexpr uint32_t kEndOfListLeft = 0x80;

    GuiSpinner() : GuiText(kSpinner, 0) {}
    ~GuiSpinner() override;
    bool isType(int code) const override { return code == kSpinner || GuiText::isType(code); }
    void draw(float fade) override;
    // The text's box widened by both placed indicators.
    bool getBounds(Bounds3& box, bool includeChildren) override;
    // 1 on the text, 2 on the left (upper) indicator, 3 on the right (lower) one, else 0.
    int hitTest(const Point3& point) override;
    // The items, the indicator's texture and the settings; the selection set again.
    GuiObject* clone(GuiObject* target) override;
    // Items from identifiers are translated again; the spinner's own identifier is not.
    void onDisplayChange(int value) override;
    // A null source selects the value (saturated to an int; NaN does nothing).
    void setValueFrom(GuiObject* source, float value) override;
    // 0 the indicator texture's name, else the font's; 1 the font's; 2 and 3 the
    // indicator's; a name that does not exist, or another index, as 0.
    bool getResourceName(char* buffer, size_t size, int which) override;

    // ---- Items ---------------------------------------------------------------------
    void addString(const char* text);
    // An item labelled by the identifier's translation, or "x" and the identifier.
    void addIdentifier(const char* identifier);
    // The first item of that label.
    void removeString(const char* text);
    // -1 every item; other indices outside the items nothing.
    void removeIndex(int index);
    int getItemCount() const { return static_cast<int>(items_.size()); }
    // Null outside the items.
    const char* getString(int index) const;
    const char* getIdentifier(int index) const;

    // ---- The value -----------------------------------------------------------------
    void increment() { adjustValue(step_); }
    void decrement() { adjustValue(-step_); }
    // With wrapping a move past one end comes in at the other by the range's size; then
    // the range clamps it.
    void adjustValue(int delta);
    // Raised to the minimum, then lowered to the maximum.
    void setSelection(int value);
    int getSelection() const { return current_; }
    // maximum - minimum + 1.
    int getCount() const { return maximum_ - minimum_ + 1; }
    int getMinimum() const { return minimum_; }
    int getMaximum() const { return maximum_; }
    void setStep(int step) { step_ = step; }
    int getStep() const { return step_; }

    // ---- Indicators ----------------------------------------------------------------
    // Opaque white without an indicator.
    uint32_t getIndicatorColor() const;
    // Also the end-of-list colour; nothing without an indicator.
    void setIndicatorColor(uint32_t colour);
    uint32_t getEndOfListColor() const { return endOfListColour_; }
    void setEndOfListColor(uint32_t colour) { endOfListColour_ = colour; }
    void setEndOfListLeft(bool on);
    void setEndOfListRight(bool on);
    // The quad is made when needed and sized to the texture; null deletes it.
    void setIndicatorTexture(Texture* texture);
    // Through the asset provider; a name that is not found changes nothing.
    void setIndicatorTexture(const char* name);
    const GrQuad* getIndicator() const { return indicator_.get(); }
    // The left (upper, 0) or right (lower, 1) indicator's corners as placed, into out[4].
    bool getIndicatorCorners(int which, Point3 out[4]);

    // ---- Settings ------------------------------------------------------------------
    void setAddedSeperation(float separation) { separation_ = separation; }
    float getAddedSeperation() const { return separation_; }
    void setMinimumWidth(float width) { minimumWidth_ = width; }
    float getMinimumWidth() const { return minimumWidth_; }
    void setAttributes(uint32_t bits);
    void clearAttributes(uint32_t bits);
    uint32_t getAttributes() const { return spinnerFlags_; }

private:
    // After every change of items, value or mode: the range, the value clamped, the text.
    void refresh();
    void labelFromIdentifier(SpinnerItem& item, const char* identifier) const;
    // The size the indicators are placed around, when the text changed since.
    void measureItems();
    // The indicator quad placed as the left (upper, 0) or right (lower, 1) one.
    void placeIndicator(int which);
    void restIndicator();
    void renderIndicator(int which, bool endOfList);

    std::vector<SpinnerItem> items_;
    std::unique_ptr<GrQuad> indicator_;
    ResourceRef indicatorRef_;
    uint32_t endOfListColour_ = 0;
    int current_ = 0;
    int minimum_ = 0;
    int maximum_ = 0;
    int step_ = 1;
    uint32_t spinnerFlags_ = 0;
    float separation_ = 0.0f;
    float minimumWidth_ = 0.0f;
    float measuredWidth_ = 0.0f;
    float measuredHeight_ = 0.0f;
    // The indicator's natural size.
    float indicatorWidth_ = 0.0f;
    float indicatorHeight_ = 0.0f;
};
