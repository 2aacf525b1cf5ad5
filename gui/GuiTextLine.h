// A text line of the framework's debug overlay and load screen: a GuiFrameworkText that
// shows a GUI text in its font. The GUI manager makes them (createText).
#pragma once

#include "Framework/GuiPopup.h"
#include "gui/GuiText.h"

#include <memory>

class GuiTextLine : public GuiFrameworkText {
public:
    // Null when the font does not load.
    static std::unique_ptr<GuiTextLine> create(const char* text, const char* fontName);

    void setJustify(const char* word) override { text_.setJustify(word); }
    void setTextColor(uint32_t argb) override { text_.setTextColor(argb); }
    void setText(const char* text) override { text_.setText(text); }
    float initialTextHeight() const override { return initialHeight_; }
    void draw(float opacity) override { text_.draw(opacity); }

    GuiText& text() { return text_; }

private:
    GuiTextLine(const char* text, const char* fontName);

    GuiText text_;
    float initialHeight_ = 0.0f;
};
