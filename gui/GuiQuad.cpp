#include "gui/GuiQuad.h"

#include "graphics/Texture.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"

namespace {

// A texture or flip book of that name into the reference; null when there is none.
Texture* fetch(const char* name, ResourceRef& ref)
{
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    ResourceBase* const found = assets && name && *name ? assets->fetchTexture(name, ref) : nullptr;
    if (!found)
        ref.release();
    return static_cast<Texture*>(found);
}

} // namespace

GuiQuad::GuiQuad(const char* texture, const char* mask) : GuiObject(kQuad, 0)
{
    if (Texture* t = fetch(texture, texture_))
        quad_.setImage(t, false);
    if (Texture* m = fetch(mask, mask_))
        quad_.material().setMaskTexture(m);
    quad_.setCorner(0, 0.0f, 0.0f, 0.0f);
    quad_.setCorner(1, 0.0f, kDefaultHeight, 0.0f);
    quad_.setCorner(2, kDefaultWidth, kDefaultHeight, 0.0f);
    quad_.setCorner(3, kDefaultWidth, 0.0f, 0.0f);
}

GuiObject* GuiQuad::clone(GuiObject* target)
{
    GuiQuad* const copy = target ? static_cast<GuiQuad*>(target) : new GuiQuad();
    copyBaseInto(*copy);
    quad_.copyTo(copy->quad_);
    for (int i = 0; i < 4; ++i) {
        const GrQuad::Corner& c = quad_.corner(i);
        copy->quad_.setCornerPosition(i, c.position);
        copy->quad_.setCornerUV(i, c.u, c.v);
        copy->quad_.setCornerColor(i, c.color);
    }
    copy->texture_ = texture_;
    copy->mask_ = mask_;
    copy->quadFlags_ = quadFlags_;
    return copy;
}

void GuiQuad::setColor(uint32_t colour, int which)
{
    if (which == 0)
        quad_.material().setColor(colour);
}

void GuiQuad::setTexture(const char* name, bool resize)
{
    Texture* const texture = fetch(name, texture_);
    if (texture)
        quad_.setImage(texture, resize);
    else
        quad_.material().setTexture(nullptr);
    recentre();
}

void GuiQuad::setMaskTexture(const char* name)
{
    quad_.material().setMaskTexture(fetch(name, mask_));
}

void GuiQuad::setSourceRect(const float rect[4])
{
    quad_.setSourceRectV(rect);
    recentre();
}

void GuiQuad::setQuadFlags(uint32_t bits)
{
    const uint32_t added = bits & ~quadFlags_;
    quadFlags_ |= bits;
    if (added & (kCentreX | kCentreY))
        recentre();
}

void GuiQuad::clearQuadFlags(uint32_t bits)
{
    const uint32_t removed = bits & quadFlags_;
    quadFlags_ &= ~bits;
    if (removed & (kCentreX | kCentreY)) {
        quad_.setNaturalSize();
        recentre();
    }
}

float GuiQuad::width() const
{
    return quad_.getCorner(2).x - quad_.getCorner(0).x;
}

float GuiQuad::height() const
{
    return quad_.getCorner(2).y - quad_.getCorner(0).y;
}

void GuiQuad::setDimensions(float width, float height)
{
    const Point3 c0 = quad_.getCorner(0);
    quad_.setRect(c0.x, c0.y, c0.x + width, c0.y + height);
    recentre();
}

void GuiQuad::recentre()
{
    const bool x = (quadFlags_ & kCentreX) != 0, y = (quadFlags_ & kCentreY) != 0;
    if (x && y)
        quad_.setCenter(0.0f, 0.0f);
    else if (x)
        quad_.setCenterX(0.0f);
    else if (y)
        quad_.setCenterY(0.0f);
}
