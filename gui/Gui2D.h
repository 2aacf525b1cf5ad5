// The 2D layer: maps its subtree from design units to the display. Its least form: the
// type code, the default flags and the 2D options, whose mapping bit is off until the
// layer's layout exists.
#pragma once

#include "gui/GuiObject.h"

#include <cstdint>

class Gui2D : public GuiObject {
public:
    static constexpr uint32_t kMapped = 0x1;
    static constexpr uint32_t kAllowEveryStretch = 0x2;
    static constexpr uint32_t kNested = 0x80;

    Gui2D() : GuiObject(k2D, 0x6) {}
    bool isType(int code) const override { return code == k2D || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x6; }
    GuiObject* clone(GuiObject* target) override
    {
        Gui2D* copy = target ? static_cast<Gui2D*>(target) : new Gui2D();
        copyBaseInto(*copy);
        copy->options_ = options_;
        return copy;
    }

    uint32_t getOptions() const { return options_; }
    void setOptions(uint32_t options) { options_ = options; }
    bool isMapped() const { return (options_ & kMapped) != 0; }

private:
    uint32_t options_ = 0;
};
