// The sizer: lays its children out in a row (along x) or a column (along y) after they
// were updated, with the margins, growth weights and boxes of their sizer items, the
// free length shared out between them when it stretches, and alignment on both axes.
#pragma once

#include "gui/GuiObject.h"

#include <cstdint>

class GuiSizer : public GuiObject {
public:
    static constexpr uint32_t kRow = 0x1;
    static constexpr uint32_t kStretchToSize = 0x100;
    static constexpr uint32_t kStretchToDisplay = 0x200;
    // Main axis of a row: 0x4 end, 0x8 centre. Cross axis: a row 0x20 top, 0x40 centre,
    // 0x10 bottom; a column 0x2 left, 0x8 centre, 0x4 right.
    static constexpr uint32_t kEnd = 0x4, kCentre = 0x8;
    static constexpr uint32_t kRowTop = 0x20, kRowMiddle = 0x40, kRowBottom = 0x10;
    static constexpr uint32_t kColumnLeft = 0x2, kColumnCentre = 0x8, kColumnRight = 0x4;

    GuiSizer() : GuiObject(kSizer, 0x140) {}
    bool isType(int code) const override { return code == kSizer || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x140; }
    // Lays the children out, then the node's own update.
    void update(float dt) override;
    // The inserted child gets a sizer item when it has none.
    void insertChild(GuiObject* child, GuiObject* reference, bool before) override;
    GuiObject* clone(GuiObject* target) override;

    void layoutChildren();
    uint32_t getOptions() const { return options_; }
    void setOptions(uint32_t options) { options_ = options; }
    float getSize() const { return size_; }
    void setSize(float value) { size_ = value; }

private:
    float availableLength(int axis) const;
    void alignCrossAxis(int axis);

    uint32_t options_ = 0;
    float size_ = 0.0f;
};
