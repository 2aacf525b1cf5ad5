/*
 * Lays out its children in a row along x or a column along y before each base update. One pass
 * measures the boxes and sums lengths and growth weights, a second places each child after the
 * previous one, and a last step aligns them across the axis. The sizer items carry the boxes
 * between these passes, so measuring must come first.
 */
#include "gui/GuiSizer.h"

#include "gui/GuiDisplayPreset.h"
#include "gui/GuiManager.h"

namespace {

float& component(Point3& p, int axis) { return axis == 0 ? p.x : p.y; }
float component(const Point3& p, int axis) { return axis == 0 ? p.x : p.y; }

// The child's box in the sizer's axes: its bounds turned by its local transform, without
// its position (which the layout sets).
void measure(GuiObject& child, GuiSizerItem& item)
{
    Bounds3 bounds;
    const bool withChildren = (item.options & GuiSizerItem::kWithChildren) != 0;
    if (!child.getBounds(bounds, withChildren)) {
        item.box.min = Point3();
        item.box.max = Point3();
        return;
    }
    XForm3 local;
    child.getLocalXForm(local);
    local.transformBounds(bounds, item.box);
}

// The child's share of the free length on one side of a gap: whole for the first and the
// last child, half for those between (who have gaps on both sides).
float share(float unit, const GuiSizerItem& item, bool end)
{
    // The added 1 lets a child with growth 0 take part too. With three children of length 10,
    // growths 0, 1, 0 and 70 available, the weights sum to 4 and the unit is (70 - 30) / 4 = 10.
    // The outer children give 10 each and the middle one 10 per side, so both gaps are 20 and,
    // without margins, the row is 70 long.
    const float whole = unit * (static_cast<float>(item.growth) + 1.0f);
    return end ? whole : whole * 0.5f;
}

} // namespace

void GuiSizer::update(float dt)
{
    // Done first, so that the base update already runs with the new child positions.
    layoutChildren();
    GuiObject::update(dt);
}

void GuiSizer::insertChild(GuiObject* child, GuiObject* reference, bool before)
{
    GuiObject::insertChild(child, reference, before);
    // The item is made only if the base insertion really made this sizer the parent.
    if (child && child->getParent() == this)
        child->makeSizerItem();
}

GuiObject* GuiSizer::clone(GuiObject* target)
{
    GuiSizer* copy = target ? static_cast<GuiSizer*>(target) : new GuiSizer();
    copyBaseInto(*copy);
    copy->options_ = options_;
    copy->size_ = size_;
    return copy;
}

float GuiSizer::availableLength(int axis) const
{
    if (!(options_ & kStretchToDisplay))
        return size_;
    const GuiDisplayPreset* const preset = gGuiMgr ? gGuiMgr->getCurrentPreset() : nullptr;
    // A length of 0 switches the stretching off in layoutChildren.
    if (!preset)
        return 0.0f;
    return axis == 0 ? preset->layoutWidth : preset->layoutHeight;
}

void GuiSizer::layoutChildren()
{
    if (!getFirstChild())
        return;
    const int axis = (options_ & kRow) ? 0 : 1;
    float weights = 0.0f, total = 0.0f;
    int count = 0;
    for (GuiObject* c = getFirstChild(); c; c = c->getNextSibling()) {
        // Creates the item if the child has none yet, which the later loops rely on when they use
        // it unchecked.
        GuiSizerItem& item = *c->makeSizerItem();
        measure(*c, item);
        weights += static_cast<float>(item.growth) + 1.0f;
        total += component(item.box.max, axis) - component(item.box.min, axis);
        ++count;
    }
    const float available = availableLength(axis);
    float unit = 0.0f;
    // When the children already fill the length the unit stays 0 and only the before and after
    // margins separate them; nothing is shrunk.
    if ((options_ & (kStretchToSize | kStretchToDisplay)) && weights > 0.0f && available > 0.0f && available > total)
        unit = (available - total) / weights;

    GuiObject* previous = nullptr;
    float length = 0.0f;
    int index = 0;
    for (GuiObject* c = getFirstChild(); c; c = c->getNextSibling(), ++index) {
        GuiSizerItem& item = *c->getSizerItem();
        float& position = component(c->getXForm()->row[3], axis);
        length += component(item.box.max, axis) - component(item.box.min, axis);
        if (!previous) {
            // The first child's origin, not the low edge of its box, goes to 0, and its before
            // margin is not used.
            position = 0.0f;
            previous = c;
            continue;
        }
        const GuiSizerItem& before = *previous->getSizerItem();
        float gap = static_cast<float>(before.after) + static_cast<float>(item.before);
        if (unit > 0.0f)
            gap += share(unit, before, index == 1) + share(unit, item, index == count - 1);
        length += gap;
        // Puts this box's low edge one gap past the previous box's high edge. With the previous
        // child at 0, its box ending at 10, a gap of 5 and this box starting at -3, the position
        // is 0 + 10 + 5 + 3 = 18, and the low edge lands at 15.
        position = component(previous->getXForm()->row[3], axis) + component(before.box.max, axis) + gap -
                   component(item.box.min, axis);
        previous = c;
    }
    if (axis == 0 && (options_ & (kCentre | kEnd))) {
        // Centring wins when both bits are set. A row of length 100 moves back by 50 when centred
        // and by 100 when it ends at the origin; a column is never shifted.
        const float back = (options_ & kCentre) ? length * 0.5f : length;
        for (GuiObject* c = getFirstChild(); c; c = c->getNextSibling())
            c->getXForm()->row[3].x -= back;
    }
    alignCrossAxis(axis);
}

void GuiSizer::alignCrossAxis(int axis)
{
    const int cross = 1 - axis;
    const uint32_t start = axis == 0 ? kRowTop : kColumnLeft;
    const uint32_t middle = axis == 0 ? kRowMiddle : kColumnCentre;
    const uint32_t end = axis == 0 ? kRowBottom : kColumnRight;
    // Without an alignment bit for this direction the children keep the cross positions they had.
    if (!(options_ & (start | middle | end)))
        return;
    for (GuiObject* c = getFirstChild(); c; c = c->getNextSibling()) {
        const Bounds3& box = c->getSizerItem()->box;
        float& position = component(c->getXForm()->row[3], cross);
        // The sizer's origin is the alignment line. A box from 2 to 10 gets position -2 for start,
        // -6 for middle and -10 for end, and the earliest of these wins when several bits are set.
        const float low = component(box.min, cross), high = component(box.max, cross);
        if (options_ & start)
            position = -low;
        else if (options_ & middle)
            position = -(low + high) * 0.5f;
        else
            position = -high;
    }
}
