/*
 * Keeps a list of 2D points and the data beside it: look settings for a strip, colours and texture
 * coordinates per point for a polygon. After construction the list changes length only through the
 * virtual setPointCount, which lets a polygon keep its arrays equally long. Clones are filled in
 * layers, the base and points first, then the class's own fields.
 */
#include "gui/GuiRegion.h"

#include "graphics/Texture.h"
#include "gui/GuiTextureSlot.h"

#include <algorithm>

// ---- GuiRegion -----------------------------------------------------------------------

GuiRegion::GuiRegion() : GuiRegion(kRegion, kPickEmpty) {}

GuiRegion::GuiRegion(uint16_t type, uint32_t flags)
    : GuiObject(type, flags), points_{{0.0f, 0.0f}, {50.0f, 0.0f}, {50.0f, 50.0f}, {0.0f, 50.0f}}
{
}

GuiObject* GuiRegion::clone(GuiObject* target)
{
    // A given target must be a GuiRegion or derived from it, since static_cast checks nothing.
    GuiRegion* const copy = target ? static_cast<GuiRegion*>(target) : new GuiRegion();
    copyRegionInto(*copy);
    return copy;
}

void GuiRegion::copyRegionInto(GuiRegion& target) const
{
    copyBaseInto(target);
    // Runs the target's own setPointCount, so a polygon's arrays are resized before its clone
    // overwrites them.
    target.setPoints(points_.data(), getNumPoints());
}

void GuiRegion::setPoints(const Point2* points, int count)
{
    // Resizing comes first because std::copy writes into existing elements; with a count of 0 or
    // less the list ends up empty and points is not read.
    setPointCount(count);
    if (count > 0)
        std::copy(points, points + count, points_.begin());
}

void GuiRegion::setPointCount(int count)
{
    points_.resize(static_cast<size_t>(std::max(count, 0)));
    setFlags(kGeometryDirty);
}

// ---- GuiLineStrip --------------------------------------------------------------------

GuiLineStrip::GuiLineStrip() : GuiRegion(kLineStrip, 0) {}

GuiObject* GuiLineStrip::clone(GuiObject* target)
{
    GuiLineStrip* const copy = target ? static_cast<GuiLineStrip*>(target) : new GuiLineStrip();
    copyRegionInto(*copy);
    endCap_.copyTo(copy->endCap_);
    segment_.copyTo(copy->segment_);
    copy->endCapRef_ = endCapRef_;
    copy->segmentRef_ = segmentRef_;
    copy->colour_ = colour_;
    copy->attributes_ = attributes_;
    copy->width_ = width_;
    return copy;
}

void GuiLineStrip::setColor(uint32_t colour, int which)
{
    if (which == 0)
        colour_ = colour;
}

float GuiLineStrip::setWidth(float width)
{
    const float previous = width_;
    width_ = width;
    setFlags(kGeometryDirty);
    return previous;
}

void GuiLineStrip::setAttributes(uint32_t bits)
{
    attributes_ |= bits;
    setFlags(kGeometryDirty);
}

void GuiLineStrip::clearAttributes(uint32_t bits)
{
    attributes_ &= ~bits;
    setFlags(kGeometryDirty);
}

void GuiLineStrip::setEndCap(const char* name)
{
    setGuiQuadTexture(endCap_, endCapRef_, name, false);
    setFlags(kGeometryDirty);
}

void GuiLineStrip::setSegment(const char* name)
{
    setGuiQuadTexture(segment_, segmentRef_, name, false);
    setFlags(kGeometryDirty);
}

// ---- GuiPolygon ----------------------------------------------------------------------

GuiPolygon::GuiPolygon() : GuiRegion(kPolygon, 0)
{
    // The base constructor sets its four points without calling setPointCount, so both arrays are
    // brought to that length here.
    colours_.resize(static_cast<size_t>(getNumPoints()), defaultColour_);
    texCoords_.resize(static_cast<size_t>(getNumPoints()), defaultTexCoord_);
}

GuiObject* GuiPolygon::clone(GuiObject* target)
{
    GuiPolygon* const copy = target ? static_cast<GuiPolygon*>(target) : new GuiPolygon();
    copyRegionInto(*copy);
    copy->colours_ = colours_;
    copy->texCoords_ = texCoords_;
    copy->outlineWidth_ = outlineWidth_;
    copy->outlineColour_ = outlineColour_;
    copy->attributes_ = attributes_;
    return copy;
}

void GuiPolygon::setPointCount(int count)
{
    GuiRegion::setPointCount(count);
    const auto n = static_cast<size_t>(getNumPoints());
    // From 4 points, a count of 6 keeps the four entries and adds two defaults; a count of 3 drops
    // the last entry.
    colours_.resize(n, defaultColour_);
    texCoords_.resize(n, defaultTexCoord_);
}

void GuiPolygon::setOutlineWidth(float width)
{
    if (width == outlineWidth_)
        return;
    if (width == 0.0f)
        clearAttributes(kOutline);
    else
        setAttributes(kOutline);
    outlineWidth_ = width;
}

void GuiPolygon::setVertexColors(const uint32_t* colours, int count)
{
    // Given 6 colours for 4 points, four are copied; given 2, the first two change and the others
    // stay.
    const int n = std::min(std::max(count, 0), getNumPoints());
    std::copy(colours, colours + n, colours_.begin());
}

void GuiPolygon::setTexCoords(const Point2* coords, int count)
{
    const int n = std::min(std::max(count, 0), getNumPoints());
    std::copy(coords, coords + n, texCoords_.begin());
}
