/*
 * Holds a line's end points, width, colour and textures, and marks the geometry dirty when its
 * shape or a texture changes; the quads are not built here. A texture given by name is fetched
 * with the matching reference member and then takes the same path as one given directly.
 */
#include "gui/GuiLine.h"

#include "graphics/Texture.h"
#include "gui/GuiTextureSlot.h"

GuiLine::GuiLine() : GuiObject(kLine, 0), end_(100.0f, 0.0f, 0.0f) {}

GuiObject* GuiLine::clone(GuiObject* target)
{
    GuiLine* const copy = target ? static_cast<GuiLine*>(target) : new GuiLine();
    copyBaseInto(*copy);
    copy->setStartPoint(start_);
    copy->setEndPoint(end_);
    copy->capRef_ = capRef_;
    copy->segmentRef_ = segmentRef_;
    // The start cap alone answers for both ends, and the setter gives its texture to both quads of
    // the copy. The setters used here also raise the copy's geometry flag, which covers the width
    // written directly below.
    copy->setEndCapTexture(getEndCapTexture());
    copy->setSegmentTexture(getSegmentTexture());
    copy->width_ = width_;
    copy->colour_ = colour_;
    return copy;
}

void GuiLine::setColor(uint32_t colour, int which)
{
    if (which == 0)
        colour_ = colour;
}

void GuiLine::setStartPoint(const Point3& point)
{
    start_ = point;
    setFlags(kGeometryDirty);
}

void GuiLine::setEndPoint(const Point3& point)
{
    end_ = point;
    setFlags(kGeometryDirty);
}

void GuiLine::setEndCap(const char* name)
{
    setEndCapTexture(fetchGuiTexture(name, capRef_));
}

void GuiLine::setSegment(const char* name)
{
    setSegmentTexture(fetchGuiTexture(name, segmentRef_));
}

void GuiLine::setEndCapTexture(Texture* texture)
{
    startCap_.material().setTexture(texture);
    endCap_.material().setTexture(texture);
    setFlags(kGeometryDirty);
}

void GuiLine::setSegmentTexture(Texture* texture)
{
    segment_.material().setTexture(texture);
    setFlags(kGeometryDirty);
}

Texture* GuiLine::getEndCapTexture() const
{
    return startCap_.material().getTexture();
}

Texture* GuiLine::getSegmentTexture() const
{
    return segment_.material().getTexture();
}

float GuiLine::setWidth(float width)
{
    const float previous = width_;
    width_ = width;
    setFlags(kGeometryDirty);
    return previous;
}
