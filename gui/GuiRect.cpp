/*
 * Lays out and draws a text framed by sides and corners over a background, using one quad for each
 * of these three and moving the side and corner quads from piece to piece. Setters that affect the
 * geometry raise kTextChanged, and the next draw, bounds, hit or size request runs the layout,
 * whose caption position and gap the drawing then reads. Coordinates start at the outer top left
 * corner, and the border lies outside the inner size. The scrolled kind also moves its text
 * children within limits that update measures after they are marked dirty.
 */
#include "gui/GuiRect.h"

#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiFont.h"
#include "gui/GuiTextureSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// ---- GuiRect -------------------------------------------------------------------------

GuiRect::GuiRect(const char* background, const char* side, const char* corner)
    : GuiRect(kRect, background, side, corner)
{
}

GuiRect::GuiRect(uint16_t type, const char* background, const char* side, const char* corner) : GuiText(type, 0)
{
    // Without a background name the colour is fully transparent, and draw then skips the
    // background until a colour is set.
    background_.material().setColor(background ? 0xFFFFFFFF : 0);
    side_.material().setColor(0xFFFFFFFF);
    corner_.material().setColor(0xFFFFFFFF);
    if (background)
        setGuiQuadTexture(background_, backgroundRef_, background, false);
    if (side)
        setGuiQuadTexture(side_, sideRef_, side, false);
    if (corner)
        setCornerTexture(corner);
    // The first use lays the rectangle out.
    setFlags(kTextChanged);
}

GuiObject* GuiRect::clone(GuiObject* target)
{
    // The target must already be a GuiRect, as the cast does not check it.
    GuiRect* const copy = target ? static_cast<GuiRect*>(target) : new GuiRect();
    copyRectInto(*copy);
    return copy;
}

// Shared by both clone functions. The texture references are copied along with the quads, so the
// copy holds its images by itself.
void GuiRect::copyRectInto(GuiRect& target)
{
    GuiText::clone(&target);
    background_.cloneInto(target.background_);
    side_.cloneInto(target.side_);
    corner_.cloneInto(target.corner_);
    target.backgroundRef_ = backgroundRef_;
    target.sideRef_ = sideRef_;
    target.cornerRef_ = cornerRef_;
    target.border_ = border_;
    target.textMargin_ = textMargin_;
    target.rectFlags_ = rectFlags_;
    target.bkgdExtension_ = bkgdExtension_;
    target.textVertBias_ = textVertBias_;
    target.innerWidth_ = innerWidth_;
    target.innerHeight_ = innerHeight_;
    target.caption_ = caption_;
    // The gap is copied even though a layout is left pending, because getCaptionGap reads it
    // without running one.
    target.gapLeft_ = gapLeft_;
    target.gapRight_ = gapRight_;
    target.gapULeft_ = gapULeft_;
    target.gapURight_ = gapURight_;
    target.sideU_ = sideU_;
    target.sideV_ = sideV_;
    target.setFlags(kTextChanged);
}

// ---- Settings ------------------------------------------------------------------------

void GuiRect::setOuterSize(float width, float height)
{
    // The border in force now is taken off: 200 wide with a border of 10 leaves 180 inside. A
    // later setBorderWidth keeps those 180, so a border of 20 then makes the outside 220. Set the
    // border first when the outer size matters.
    innerWidth_ = std::max(0.0f, width - 2.0f * border_);
    innerHeight_ = std::max(0.0f, height - 2.0f * border_);
    setFlags(kTextChanged);
}

void GuiRect::setBorderWidth(float width)
{
    // A negative border would turn the frame inside out; NaN counts as none too.
    border_ = width > 0.0f ? width : 0.0f;
    setFlags(kTextChanged);
}

// No layout is needed, as drawing reads the colours afresh.
void GuiRect::setBorderColor(uint32_t colour)
{
    side_.material().setColor(colour);
    corner_.material().setColor(colour);
}

void GuiRect::setFrameColor(uint32_t colour)
{
    setBkgdColor(colour);
    setBorderColor(colour);
}

void GuiRect::setBkgdTexture(const char* name, bool resize)
{
    setGuiQuadTexture(background_, backgroundRef_, name, resize);
    setFlags(kTextChanged);
}

void GuiRect::setSideTexture(const char* name)
{
    setGuiQuadTexture(side_, sideRef_, name, false);
    // The layout keeps the side texture's coordinate scale, so a new texture makes the stored gap
    // coordinates stale.
    setFlags(kTextChanged);
}

// The image's (0, 0) lies at each outer corner.
void GuiRect::setCornerTexture(const char* name)
{
    setGuiQuadTexture(corner_, cornerRef_, name, false);
    // drawCorners puts quad corner 2 at the frame's outer corner and corner 0 at the inner one,
    // hence (0, 0) on corner 2. The texture is set first because image coordinates are scaled by
    // its coordinate scale.
    corner_.setCornerImageUV(0, 1.0f, 1.0f);
    corner_.setCornerImageUV(1, 1.0f, 0.0f);
    corner_.setCornerImageUV(2, 0.0f, 0.0f);
    corner_.setCornerImageUV(3, 0.0f, 1.0f);
    setFlags(kTextChanged);
}

void GuiRect::setTextMargin(float margin)
{
    textMargin_ = margin;
    setFlags(kTextChanged);
}

// A positive bias raises the caption, since the layout subtracts it from y.
void GuiRect::setTextVertBias(float bias)
{
    textVertBias_ = bias;
    setFlags(kTextChanged);
}

void GuiRect::setBkgdExtension(float extension)
{
    bkgdExtension_ = extension;
    setFlags(kTextChanged);
}

// Any flag change asks for a new layout, the scroll range mark of GuiScrolledRect included.
void GuiRect::setRectFlags(uint32_t bits)
{
    rectFlags_ |= bits;
    setFlags(kTextChanged);
}

void GuiRect::clearRectFlags(uint32_t bits)
{
    rectFlags_ &= ~bits;
    setFlags(kTextChanged);
}

// These are the last layout's values; a change still pending does not show in them.
void GuiRect::getCaptionGap(float& left, float& right, float& uLeft, float& uRight) const
{
    left = gapLeft_;
    right = gapRight_;
    uLeft = gapULeft_;
    uRight = gapURight_;
}

// Like the caption gap, this does not run a pending layout.
void GuiRect::getBackgroundRect(float out[4]) const
{
    const Point3 a = background_.getCorner(0), b = background_.getCorner(2);
    out[0] = a.x;
    out[1] = a.y;
    out[2] = b.x;
    out[3] = b.y;
}

// ---- Layout --------------------------------------------------------------------------

void GuiRect::layoutIfPending()
{
    if (getFlags() & kTextChanged)
        layout();
}

void GuiRect::layout()
{
    // Cleared before the work, so that a change flagged while the layout runs stays pending, and a
    // nested layoutIfPending would not start it again.
    clearFlags(kTextChanged);
    const float B = border_, W = innerWidth_, H = innerHeight_, E = bkgdExtension_;
    const uint32_t f = rectFlags_;
    // With all four sides shown the background covers the whole frame and goes past it by the
    // extension. A border of 10, an inner width of 180 and an extension of 5 give -5 to 205 around
    // a frame of 0 to 200.
    const float left = ((f & kNoLeft) ? B : 0.0f) - E;
    const float top = ((f & kNoTop) ? B : 0.0f) - E;
    const float right = W + E + ((f & kNoLeft) ? 0.0f : B) + ((f & kNoRight) ? 0.0f : B);
    const float bottom = H + E + ((f & kNoTop) ? 0.0f : B) + ((f & kNoBottom) ? 0.0f : B);
    background_.setRect(left, top, right, bottom);

    const Texture* const side = side_.material().getTexture();
    sideU_ = side ? side->getUScale() : 1.0f;
    sideV_ = side ? side->getVScale() : 1.0f;

    // Without a font there is no caption. The old caption position and gap stay stored, and draw
    // and drawSides check the font before using them.
    GuiFont* const font = getFontObject();
    if (!font)
        return;
    const float tw = textWidth();
    // The padding on either side of the text is half the width of an H. Empty text gets none, so
    // the gap closes to zero width.
    float p = 0.0f;
    if (tw > 0.0f) {
        float hw = 0.0f, hh = 0.0f;
        font->measureText("H", &hw, &hh);
        p = hw / 2.0f;
    }
    // The caption's x is the text's left edge, right edge or middle. With border 10, inner width
    // 180, margin 5, padding 4 and text width 50, case 0 puts it at 19 with a gap from 15 to 73,
    // case 2 at 181 with 127 to 185, and the default at 100 with 71 to 129.
    switch (getJustifyX()) {
    case 0:
        caption_.x = B + textMargin_ + p;
        gapLeft_ = caption_.x - p;
        gapRight_ = caption_.x + tw + p;
        break;
    case 2:
        caption_.x = B + W - textMargin_ - p;
        gapLeft_ = caption_.x - tw - p;
        gapRight_ = caption_.x + p;
        break;
    default:
        caption_.x = B + W / 2.0f;
        gapLeft_ = caption_.x - tw / 2.0f - p;
        gapRight_ = caption_.x + tw / 2.0f + p;
        break;
    }
    // A frame of no width has no span to map the gap onto.
    const float span = 2.0f * B + W;
    // The gap's place across the full outer width becomes a texture coordinate: at scale 1, a gap
    // from 71 to 129 in a frame 200 wide gives 0.355 and 0.645.
    gapULeft_ = span != 0.0f ? gapLeft_ * sideU_ / span : 0.0f;
    gapURight_ = span != 0.0f ? gapRight_ * sideU_ / span : 0.0f;

    // The caption starts on the middle line of the top or bottom border strip, and the vertical
    // justification moves it to the strip's upper or lower edge. With border 10 and inner height
    // 80 the bottom strip runs from 90 to 100 and its middle is 95.
    caption_.y = (f & kCaptionAtTop) ? B / 2.0f : 2.0f * B + H - B / 2.0f;
    const int jy = getJustifyY();
    if (jy == 0)
        caption_.y -= B / 2.0f;
    else if (jy == 2)
        caption_.y += B / 2.0f;
    caption_.y -= textVertBias_;
}

// ---- Drawing -------------------------------------------------------------------------

namespace {

// The colour with its alpha times f (a fraction).
uint32_t withAlpha(uint32_t colour, float fraction)
{
    // The fraction replaces the old alpha, so callers multiply that in first. Adding 0.5 rounds to
    // the nearest byte: 0.5 gives 128, and the clamp keeps 1 at 255.
    const float a = std::clamp(fraction, 0.0f, 1.0f) * 255.0f + 0.5f;
    return (colour & 0x00FFFFFF) | (uint32_t(a) << 24);
}

float alphaOf(uint32_t colour) { return float(colour >> 24) / 255.0f; }

} // namespace

// Painted from back to front: background, corners, sides, then text. The layout comes first
// because all four depend on its results or on the sizes behind them.
void GuiRect::draw(float fade)
{
    layoutIfPending();
    const float f = fade;  // the alpha byte x fade / 255, as a fraction
    GrQuadMaterial& bm = background_.material();
    const uint32_t bkgd = bm.getColor();
    // A background whose faded alpha is below one step of 255 is not drawn at all.
    if (alphaOf(bkgd) * f >= 1.0f / 255.0f) {
        bm.setColor(withAlpha(bkgd, alphaOf(bkgd) * f));
        background_.render(false);
        // The unfaded colour goes back, or the next draw would start from the faded one.
        bm.setColor(bkgd);
    }
    drawCorners(f);
    drawSides(f);
    if (getFontObject()) {
        // The text draws about its own origin, so the caption position is pushed as a transform;
        // each push needs the pop below.
        gDX9Device.pushTransformAt(caption_);
        GuiText::draw(fade);
        gDX9Device.popTransform();
    }
}

void GuiRect::drawCorners(float f)
{
    const float B = border_, W = innerWidth_, H = innerHeight_;
    struct Piece {
        uint32_t flag;
        float l, t, r, b;
    };
    // In each piece l and t name the inner point and r and b the outer corner, so the coordinates
    // may run backwards. That mirrors one image into all four corners: with border 10 and inner
    // width 180, the top right piece goes from (190, 10) to (200, 0).
    const Piece pieces[] = {
        {kNoTopLeft, B, B, 0.0f, 0.0f},
        {kNoTopRight, B + W, B, 2.0f * B + W, 0.0f},
        {kNoBottomRight, B + W, B + H, 2.0f * B + W, 2.0f * B + H},
        {kNoBottomLeft, B, B + H, 0.0f, 2.0f * B + H},
    };
    GrQuadMaterial& m = corner_.material();
    const uint32_t own = m.getColor();
    // The faded colour has to be in place before beginDraw sets up the material.
    m.setColor(withAlpha(own, alphaOf(own) * f));
    // One material pass for the four: only the corners move between them.
    if (m.beginDraw(false)) {
        for (const Piece& p : pieces) {
            if (rectFlags_ & p.flag)
                continue;
            corner_.setCorner(0, p.l, p.t, 0.0f);
            corner_.setCorner(1, p.l, p.b, 0.0f);
            corner_.setCorner(2, p.r, p.b, 0.0f);
            corner_.setCorner(3, p.r, p.t, 0.0f);
            corner_.draw();
        }
        // endDraw belongs to a beginDraw that succeeded; the colour below is restored in either
        // case.
        m.endDraw();
    }
    m.setColor(own);
}

void GuiRect::drawSides(float f)
{
    const float B = border_, W = innerWidth_, H = innerHeight_;
    const float su = sideU_, sv = sideV_, gl = gapULeft_, gr = gapURight_;
    // The side that carries the caption is split around the gap. Without a font both the top and
    // the bottom stay whole.
    const bool caption = getFontObject() != nullptr;
    const bool atTop = caption && (rectFlags_ & kCaptionAtTop);
    const bool atBottom = caption && !(rectFlags_ & kCaptionAtTop);
    struct Piece {
        float l, t, r, b;
        float uv[4][2];
    };
    // Five entries are the most in use: four sides, of which either the top or the bottom can be
    // split in two.
    Piece pieces[8];
    int count = 0;
    const auto add = [&](const Piece& p) { pieces[count++] = p; };
    // In the side pieces v is 0 along the inner edge and sv along the outer one. The coordinate u
    // runs counterclockwise around the frame: along the bottom to the right, up the right side,
    // along the top to the left and down the left side.
    if (!(rectFlags_ & kNoTop)) {
        if (atTop) {
            add({B, 0.0f, gapLeft_, B, {{gl, sv}, {gl, 0.0f}, {0.0f, 0.0f}, {0.0f, sv}}});
            add({gapRight_, 0.0f, W + B, B, {{su, sv}, {su, 0.0f}, {gr, 0.0f}, {gr, sv}}});
        } else {
            add({B, 0.0f, W + B, B, {{su, sv}, {su, 0.0f}, {0.0f, 0.0f}, {0.0f, sv}}});
        }
    }
    if (!(rectFlags_ & kNoRight))
        add({W + B, B, 2.0f * B + W, H + B, {{su, 0.0f}, {0.0f, 0.0f}, {0.0f, sv}, {su, sv}}});
    if (!(rectFlags_ & kNoBottom)) {
        if (atBottom) {
            // The two pieces use 0 to gl and gr to su, leaving out the part of the image that
            // falls in the gap.
            add({B, B + H, gapLeft_, 2.0f * B + H, {{0.0f, 0.0f}, {0.0f, sv}, {gl, sv}, {gl, 0.0f}}});
            add({gapRight_, B + H, W + B, 2.0f * B + H, {{gr, 0.0f}, {gr, sv}, {su, sv}, {su, 0.0f}}});
        } else {
            add({B, B + H, W + B, 2.0f * B + H, {{0.0f, 0.0f}, {0.0f, sv}, {su, sv}, {su, 0.0f}}});
        }
    }
    if (!(rectFlags_ & kNoLeft))
        add({0.0f, B, B, H + B, {{0.0f, sv}, {su, sv}, {su, 0.0f}, {0.0f, 0.0f}}});

    GrQuadMaterial& m = side_.material();
    const uint32_t own = m.getColor();
    m.setColor(withAlpha(own, alphaOf(own) * f));
    // As with the corners, one material pass serves all the pieces.
    if (m.beginDraw(false)) {
        for (int i = 0; i < count; ++i) {
            const Piece& p = pieces[i];
            side_.setRect(p.l, p.t, p.r, p.b);
            // The coordinates go in raw because su and sv already contain the texture's scale;
            // setCornerImageUV would apply it a second time.
            for (int c = 0; c < 4; ++c)
                side_.setCornerUV(c, p.uv[c][0], p.uv[c][1]);
            side_.draw();
        }
        m.endDraw();
    }
    m.setColor(own);
}

// ---- Bounds, hits and sizes ----------------------------------------------------------

bool GuiRect::getBounds(Bounds3& box, bool includeChildren)
{
    layoutIfPending();
    const float c = std::max(0.0f, bkgdExtension_ - border_);
    box.min.set(-c, -c, 0.0f);
    box.max.set(c + 2.0f * border_ + innerWidth_, c + 2.0f * border_ + innerHeight_, 0.0f);
    Bounds3 part;
    // The text gives its box about its own origin, so it is shifted by the caption position as in
    // draw. Children are left out of this call, since they are not moved by the caption and are
    // added separately below.
    if (getFontObject() && GuiText::getBounds(part, false)) {
        box.min.setMin(part.min + caption_);
        box.max.setMax(part.max + caption_);
    }
    if (includeChildren && GuiObject::getBounds(part, true)) {
        box.min.setMin(part.min);
        box.max.setMax(part.max);
    }
    return true;
}

int GuiRect::hitTest(const Point3& p)
{
    layoutIfPending();
    // The text is tried first, in its own coordinates, because it usually overlaps the frame: 2
    // means the text was hit, 1 the rectangle around it.
    if (hitsText(p - caption_))
        return 2;
    const float c = std::max(0.0f, bkgdExtension_ - border_);
    const float right = c + 2.0f * border_ + innerWidth_, bottom = c + 2.0f * border_ + innerHeight_;
    return -c <= p.x && p.x <= right && -c <= p.y && p.y <= bottom ? 1 : 0;
}

bool GuiRect::getSize(int index, float out[4])
{
    layoutIfPending();
    if (index < 0 || index > 2)
        return false;
    // For a rectangle of 200 by 100, index 0 is the corner (200, 100), index 1 the middle of the
    // right edge (200, 50) and index 2 the middle of the bottom edge (100, 100).
    out[0] = getWidth() * (index == 2 ? 0.5f : 1.0f);
    out[1] = getHeight() * (index == 1 ? 0.5f : 1.0f);
    out[2] = 0.0f;
    out[3] = 0.0f;
    return true;
}

void GuiRect::moveBy(int index, const Point3& newPoint, const Point3&)
{
    // Negative positions count as 0. Since setOuterSize also stops the inner size at 0, the frame
    // cannot shrink below twice its border.
    const float x = std::max(0.0f, newPoint.x), y = std::max(0.0f, newPoint.y);
    if (index == 0)
        setOuterSize(x, y);
    else if (index == 1)
        setOuterSize(x, getHeight());
    else if (index == 2)
        setOuterSize(getWidth(), y);
}

bool GuiRect::getResourceName(char* buffer, size_t size, int which)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    // Kind 0 asks for any name, the text's before the textures'; 1 skips the text and 2 skips the
    // textures.
    if ((which == 0 || which == 2) && GuiText::getResourceName(buffer, size, which))
        return true;
    if (which == 0 || which == 1) {
        // The first of background, side and corner that has a texture gives the name.
        for (const GrQuad* quad : {&background_, &side_, &corner_}) {
            if (const Texture* texture = quad->material().getTexture()) {
                if (buffer && size > 0)
                    std::snprintf(buffer, size, "%s", texture->getDebugName());
                return true;
            }
        }
    }
    // A kind that found nothing, or an unknown one, falls back to kind 0. The recursion stops
    // there, as kind 0 does not call again.
    return which != 0 && getResourceName(buffer, size, 0);
}

// ---- GuiScrolledRect -----------------------------------------------------------------

GuiScrolledRect::GuiScrolledRect() : GuiRect(kScrolledRect, nullptr, nullptr, nullptr)
{
    // The object flags stay clear but for the pending first layout.
    setRectFlags(kScrollRangeDirty);
}

GuiObject* GuiScrolledRect::clone(GuiObject* target)
{
    GuiScrolledRect* const copy = target ? static_cast<GuiScrolledRect*>(target) : new GuiScrolledRect();
    copyRectInto(*copy);
    std::copy(textBox_, textBox_ + 4, copy->textBox_);
    std::copy(clipBox_, clipBox_ + 4, copy->clipBox_);
    // The scroll limits are not copied; the next update measures them on the copy's own children.
    copy->setRectFlags(kScrollRangeDirty);
    return copy;
}

// The first four values are the left, top, right and bottom insets of the text box, the last four
// those of the clip box, both taken from the inner size.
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

// These are the limits found by the last measurement; changes marked since then count after the
// next update.
void GuiScrolledRect::getScrollRange(float& minX, float& minY, float& maxX, float& maxY) const
{
    minX = minX_;
    minY = minY_;
    maxX = maxX_;
    maxY = maxY_;
}

void GuiScrolledRect::update(float)
{
    // However many changes were marked, the children are measured once per update.
    if (getRectFlags() & kScrollRangeDirty) {
        clearRectFlags(kScrollRangeDirty);
        computeScrollRanges();
    }
}

void GuiScrolledRect::insertChild(GuiObject* child, GuiObject* reference, bool before)
{
    GuiRect::insertChild(child, reference, before);
    // A shift of zero moves nothing but gives the text children their bounds and clip boxes again,
    // so a new one is confined at once.
    applyScroll(0.0f, 0.0f);
}

void GuiScrolledRect::removeChild(GuiObject* child)
{
    GuiRect::removeChild(child);
    applyScroll(0.0f, 0.0f);
}

void GuiScrolledRect::layout()
{
    GuiRect::layout();
    // The inner size may have changed, and the children's boxes are derived from it.
    applyScroll(0.0f, 0.0f);
}

void GuiScrolledRect::applyScroll(float dx, float dy)
{
    const float W = getInnerWidth(), H = getInnerHeight();
    for (GuiObject* c = getFirstChild(); c; c = c->getNextSibling()) {
        // Children of other types do not scroll and get no clip box.
        if (c->getType() != kText)
            continue;
        const Point3 at = c->getPosition() + Point3(dx, dy, 0.0f);
        c->setPositionXYZ(at.x, at.y, at.z);
        GuiFont* const font = static_cast<GuiText*>(c)->getFontObject();
        if (!font)
            continue;
        // The font's box is relative to its child, so the child's position is subtracted and the
        // box stays still in the rectangle while the text moves. With inner width 180, side insets
        // of 5 and a child at x 20, it starts at -15 and is 170 wide.
        font->setBounds(textBox_[0] - at.x, textBox_[1] - at.y, W - textBox_[0] - textBox_[2],
                        H - textBox_[1] - textBox_[3], 1.0f);
        font->setClipBounds(clipBox_[0] - at.x, clipBox_[1] - at.y, W - clipBox_[0] - clipBox_[2],
                            H - clipBox_[1] - clipBox_[3], 0.0f);
    }
}

void GuiScrolledRect::computeScrollRanges()
{
    // The present scroll is undone first, because the limits are measured from the unscrolled
    // positions. Measuring therefore also returns the view to its start.
    applyScroll(-scrollX_, -scrollY_);
    scrollX_ = scrollY_ = 0.0f;
    // With no text child these extremes remain and the limits below all become 0, so nothing
    // scrolls.
    float x0 = 1e20f, y0 = 1e20f, x1 = -1e20f, y1 = -1e20f;
    for (GuiObject* c = getFirstChild(); c; c = c->getNextSibling()) {
        Bounds3 box;
        if (c->getType() != kText || !c->getBounds(box, false))
            continue;
        const Point3 at = c->getPosition();
        x0 = std::min(x0, box.min.x + at.x);
        y0 = std::min(y0, box.min.y + at.y);
        x1 = std::max(x1, box.max.x + at.x);
        y1 = std::max(y1, box.max.y + at.y);
    }
    // The minimum is how far the text must move back for its far end to meet the inset, the
    // maximum how far forward for its near end. With inner height 80, insets of 5 and text from 5
    // to 200, y may go from -125 to 0. Taking the extremes with 0 keeps the unscrolled position
    // allowed.
    minX_ = std::min(0.0f, (getInnerWidth() - textBox_[2]) - x1);
    maxX_ = std::max(0.0f, textBox_[0] - x0);
    minY_ = std::min(0.0f, (getInnerHeight() - textBox_[3]) - y1);
    maxY_ = std::max(0.0f, textBox_[1] - y0);
}

void GuiScrolledRect::scrollX(float d)
{
    // A positive distance moves the text left, as it is subtracted from the offset. The clamp
    // needs its minimum not above its maximum, which computeScrollRanges ensures by keeping 0
    // between them.
    const float n = std::clamp(scrollX_ - d, minX_, maxX_);
    if (n == scrollX_)
        return;
    const float old = scrollX_;
    scrollX_ = n;
    // The children move by the change that was really made, not by the distance asked for, so they
    // stay in step with the stored offset at the limits.
    applyScroll(n - old, 0.0f);
}

void GuiScrolledRect::scrollY(float d)
{
    // With limits of -125 and 0, scrolling by 50 gives -50; another 100 stops at -125 and moves
    // the text by -75.
    const float n = std::clamp(scrollY_ - d, minY_, maxY_);
    if (n == scrollY_)
        return;
    const float old = scrollY_;
    scrollY_ = n;
    applyScroll(0.0f, n - old);
}
