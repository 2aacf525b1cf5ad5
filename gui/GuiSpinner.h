// A spinner: a text showing one value of a list of strings (or a number), with an
// indicator on either side that steps through them.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "graphics/GrQuad.h"
#include "gui/GuiText.h"

#include <memory>
#include <vector>

struct SpinnerItem {
    String label;
    // The localization identifier the label came from (the item's own copy); empty for a
    // plain string or an identifier no table knew.
    String identifier;
};

class GuiSpinner : public GuiText {
public:
    GuiSpinner() : GuiText(kSpinner, 0) {}
    ~GuiSpinner() override;
    bool isType(int code) const override { return code == kSpinner || GuiText::isType(code); }
    // The items, the indicator's texture and colour and the settings.
    GuiObject* clone(GuiObject* target) override;

    void addString(const char* text);
    // An item labelled by the identifier's localized string, the identifier kept.
    void addIdentifier(const char* identifier);
    int getItemCount() const { return static_cast<int>(items_.size()); }
    // Null outside the items.
    const char* getString(int index) const;
    const char* getIdentifier(int index) const;

    // Opaque white without an indicator.
    uint32_t getIndicatorColor() const;
    void setIndicatorColor(uint32_t colour);
    // The indicator quad is made with its first texture and sized to it.
    void setIndicatorTexture(const char* name);
    const GrQuad* getIndicator() const { return indicator_.get(); }

    void setAddedSeperation(float separation) { separation_ = separation; }
    float getAddedSeperation() const { return separation_; }
    void setMinimumWidth(float width) { minimumWidth_ = width; }
    float getMinimumWidth() const { return minimumWidth_; }
    void setAttributes(uint32_t bits);
    void clearAttributes(uint32_t bits);
    uint32_t getAttributes() const { return spinnerFlags_; }

private:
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
};
