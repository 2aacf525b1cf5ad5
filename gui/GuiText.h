// A GUI object that shows one block of text: the text itself and the text object (a
// GuiFont) that holds its layout settings, none until a font is set. A text starts with
// no flags, so that it is drawn.
#pragma once

#include "Framework/String.h"
#include "gui/GuiFont.h"
#include "gui/GuiObject.h"

#include <memory>

class GuiText : public GuiObject {
public:
    // Raised by every text or font change; the classes that measure their text clear it.
    static constexpr uint32_t kTextChanged = 0x8000;

    GuiText() : GuiObject(kText, 0) {}
    bool isType(int code) const override { return code == kText || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    // The text; the copy makes its own text object when it gets a font.
    GuiObject* clone(GuiObject* target) override;

    // Null changes nothing and answers false.
    bool setText(const char* text);
    const char* getText() const { return text_.c_str(); }
    // A new text object of the font resource of that name, with its defaults, replaces the
    // old one; a name that is no font keeps it.
    void setFont(const char* name);
    GuiFont* getFontObject() const { return font_.get(); }

private:
    String text_;
    std::unique_ptr<GuiFont> font_;
};
