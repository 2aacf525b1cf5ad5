#include "gui/GuiRect.h"

#include "graphics/Texture.h"
#include "gui/GuiTextureSlot.h"

#include <algorithm>

// ---- GuiRect -------------------------------------------------------------------------

GuiRect::GuiRect(const char* background, const char* side, const char* corner)
    : GuiRect(kRect, background, side, corner)
{
}

GuiRect::GuiRect(uint16_t type, const char* background, const char* side, const char* corner) : GuiText(type, 0)
{
    background_.material().setColor(background ? 0xFFFFFFFF : 0);
    side_.material().setColor(0xFFFFFFFF);
    corner_.material().setColor(0xFFFFFFFF);
    if (background)
        setGuiQuadTexture(background_, backgroundRef_, background, false);
    if (side)
        setGuiQuadTexture(side_, sideRef_, side, false);
    if (corner)
        setCornerTexture(corner);
    setFlags(kGeometryDirty);
}

GuiObject* GuiRect::clone(GuiObject* target)
{
    GuiRect* const copy = target ? static_cast<GuiRect*>(target) : new GuiRect();
    copyRectInto(*copy);
    return copy;
}

void GuiRect::copyRectInto(GuiRect& target)
{
    GuiText::clone(&target);
    background_.copyTo(target.background_);
    side_.copyTo(target.side_);
    corner_.copyTo(target.corner_);
    target.backgroundRef_ = backgroundRef_;
    target.sideRef_ = sideRef_;
    target.cornerRef_ = cornerRef_;
    target.border_ = border_;
    target.rectFlags_ = rectFlags_;
    target.innerWidth_ = innerWidth_;
    target.innerHeight_ = innerHeight_;
    target.textMargin_ = textMargin_;
    target.textVertBias_ = textVertBias_;
    target.bkgdExtension_ = bkgdExtension_;
    target.setFlags(kGeometryDirty);
}

void GuiRect::setOuterSize(float width, float height)
{
    innerWidth_ = std::max(0.0f, width - 2.0f * border_);
    innerHeight_ = std::max(0.0f, height - 2.0f * border_);
    setFlags(kGeometryDirty);
}

void GuiRect::setBorderWidth(float width)
{
    border_ = width;
    setFlags(kGeometryDirty);
}

void GuiRect::setBorderColor(uint32_t colour)
{
    side_.material().setColor(colour);
    corner_.material().setColor(colour);
}

void GuiRect::setBkgdTexture(const char* name, bool resize)
{
    setGuiQuadTexture(background_, backgroundRef_, name, resize);
    setFlags(kGeometryDirty);
}

void GuiRect::setSideTexture(const char* name)
{
    setGuiQuadTexture(side_, sideRef_, name, false);
    setFlags(kGeometryDirty);
}

// The corner image is drawn mirrored into the top-left corner.
void GuiRect::setCornerTexture(const char* name)
{
    setGuiQuadTexture(corner_, cornerRef_, name, false);
    corner_.setCornerImageUV(0, 1.0f, 1.0f);
    corner_.setCornerImageUV(1, 1.0f, 0.0f);
    corner_.setCornerImageUV(2, 0.0f, 0.0f);
    corner_.setCornerImageUV(3, 0.0f, 1.0f);
    setFlags(kGeometryDirty);
}

void GuiRect::setTextMargin(float margin)
{
    textMargin_ = margin;
    setFlags(kGeometryDirty);
}

void GuiRect::setTextVertBias(float bias)
{
    textVertBias_ = bias;
    setFlags(kGeometryDirty);
}

void GuiRect::setBkgdExtension(float extension)
{
    bkgdExtension_ = extension;
    setFlags(kGeometryDirty);
}

void GuiRect::setRectFlags(uint32_t bits)
{
    rectFlags_ |= bits;
    setFlags(kGeometryDirty);
}

void GuiRect::clearRectFlags(uint32_t bits)
{
    rectFlags_ &= ~bits;
    setFlags(kGeometryDirty);
}

// ---- GuiScrolledRect -----------------------------------------------------------------

GuiScrolledRect::GuiScrolledRect() : GuiRect(kScrolledRect, nullptr, nullptr, nullptr)
{
    setRectFlags(kScrollRangeDirty);
}

GuiObject* GuiScrolledRect::clone(GuiObject* target)
{
    GuiScrolledRect* const copy = target ? static_cast<GuiScrolledRect*>(target) : new GuiScrolledRect();
    copyRectInto(*copy);
    std::copy(textBox_, textBox_ + 4, copy->textBox_);
    std::copy(clipBox_, clipBox_ + 4, copy->clipBox_);
    copy->setRectFlags(kScrollRangeDirty);
    return copy;
}

void GuiScrolledRect::setScrollSettings(const float settings[kScrollSettings])
{
    std::copy(settings, settings + 4, textBox_);
    std::copy(settings + 4, settings + 8, clipBox_);
    setRectFlags(kScrollRangeDirty);
}

void GuiScrolledRect::getScrollSettings(float out[kScrollSettings]) const
{
    std::copy(textBox_, textBox_ + 4, out);
    std::copy(clipBox_, clipBox_ + 4, out + 4);
}
