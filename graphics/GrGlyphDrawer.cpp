/*
 * Turns a run of glyphs into textured quads, sent in batches of limited size through the device's
 * shared immediate batch. setUp fixes the font, edges and scale, beginPass opens a material, begin
 * sizes the batch, and emit adds a glyph's quad. glyphDone counts the glyphs and does the drawing
 * once a batch is full: it flushes, repeats a shadow batch as text and starts the next batch.
 * finish pads a run that ended early.
 */
#include "graphics/GrGlyphDrawer.h"

#include "Framework/Point3.h"
#include "graphics/GrFont.h"
#include "graphics/GrFontData.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"

#include <algorithm>
#include <cmath>

GrGlyphDrawerPT gGlyphDrawerPT;
GrGlyphDrawerPTD gGlyphDrawerPTD;
GrGlyphDrawerNULL gGlyphDrawerNULL;

namespace {

// Off every screen: the position of the empty glyphs that fill a batch.
constexpr float kOffScreenX = 2048.0f;

} // namespace

void GrGlyphDrawer::setUp(GrFont& font, float top, float bottom, float scale, bool shadowWanted)
{
    // Only the pointer is kept, so the font must outlive the drawing.
    font_ = &font;
    top_ = top;
    bottom_ = bottom;
    scale_ = scale;
    shearOffset_ = scale * float(font.shear);
    // How far a negative shear pushes the top edge left of the start: shear -2 at scale 1.5 gives
    // 3.
    startOffset_ = shearOffset_ < 0.0f ? -shearOffset_ : 0.0f;
    shadowWanted_ = shadowWanted;
}

void GrGlyphDrawer::begin(int count)
{
    batchLeft_ = std::min(count, DX9ImmediateBatch::kMaxQuads);
    remaining_ = count - batchLeft_;
    gDX9Device.immediateBatch().begin(vertexFormat(), uint32_t(batchLeft_), kPrimQuads);
}

void GrGlyphDrawer::emit(const GrGlyph&, float)
{
    glyphDone();
}

// Corners run top left, bottom left, bottom right, top right, the order the emitters' u and v
// arrays rely on. Shear moves the top edge only: x 100, advance 10, scale 2 and shear offset 6
// give 106, 100, 120, 126.
void GrGlyphDrawer::corners(const GrGlyph& glyph, float x, float (&px)[4], float (&py)[4]) const
{
    const float w = glyph.advance * scale_;
    const float h = shearOffset_;
    px[0] = x + h;
    py[0] = top_;
    px[1] = x;
    py[1] = bottom_;
    px[2] = x + w;
    py[2] = bottom_;
    px[3] = x + w + h;
    py[3] = top_;
}

void GrGlyphDrawer::endDrawing()
{
    if (material_)
        material_->endDraw();
    material_ = nullptr;
    open_ = false;
    shadowActive_ = false;
    if (transformPushed_) {
        gDX9Device.popTransform();
        transformPushed_ = false;
    }
}

void GrGlyphDrawer::beginPass(bool shadow)
{
    // A pass already open in the wanted mode is kept, so unshadowed text runs through several
    // batches without reopening its material.
    if (open_ && shadow == shadowActive_)
        return;
    if (open_)
        endDrawing();
    GrFontData* data = font_ ? font_->fontData() : nullptr;
    if (!data)
        return;
    if (shadow) {
        material_ = &data->shadowMaterial();
        gDX9Device.pushTransformAt(
            Point3{float(font_->shadowX) * scale_, float(font_->shadowY) * scale_, 0.0f});
        transformPushed_ = true;
    } else {
        material_ = &data->textMaterial();
    }
    shadowActive_ = shadow;
    if (material_->beginDraw(font_->scaleMode == 0)) {
        material_->beginPass(0);
        open_ = true;
    } else {
        // beginDraw has ended the material itself.
        material_ = nullptr;
        // Undone by hand rather than through endDrawing, which would end the material a second
        // time.
        shadowActive_ = false;
        if (transformPushed_) {
            gDX9Device.popTransform();
            transformPushed_ = false;
        }
    }
}

void GrGlyphDrawer::glyphDone()
{
    if (batchLeft_ <= 0 || --batchLeft_ > 0)
        return;
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    if (open_) {
        batch.flush();
        // The vertices just flushed as shadow are drawn again with the text material, without the
        // shadow's offset, so the text lands on top.
        if (shadowActive_) {
            beginPass(false);
            if (open_)
                batch.redraw();
        }
    }
    if (remaining_ > 0) {
        beginPass(shadowWanted_);
        begin(remaining_);
    } else {
        endDrawing();
    }
}

void GrGlyphDrawer::finish()
{
    // A batch is flushed only when its announced count is reached, so missing glyphs are made up
    // with empty ones. Their advance of 0 gives quads without area. Padding goes on through any
    // further batches still due.
    const GrGlyph empty;
    while (batchLeft_ > 0)
        emit(empty, kOffScreenX);
    // Still open only when no batch ran to its end, such as after a count of 0.
    if (open_)
        endDrawing();
}

void GrGlyphDrawerPT::emit(const GrGlyph& glyph, float x)
{
    if (!batchOpen())
        return;
    float px[4], py[4];
    corners(glyph, x, px, py);
    const float u[4] = {glyph.u0, glyph.u0, glyph.u1, glyph.u1};
    const float v[4] = {glyph.v0, glyph.v1, glyph.v1, glyph.v0};
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    for (int i = 0; i < 4; ++i) {
        batch.addPosition(px[i], py[i], 0.0f);
        batch.addTexCoord(u[i], v[i]);
    }
    glyphDone();
}

void GrGlyphDrawerPTD::emit(const GrGlyph& glyph, float x)
{
    if (!batchOpen())
        return;
    float px[4], py[4];
    corners(glyph, x, px, py);
    const float u[4] = {glyph.u0, glyph.u0, glyph.u1, glyph.u1};
    const float v[4] = {glyph.v0, glyph.v1, glyph.v1, glyph.v0};
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    for (int i = 0; i < 4; ++i) {
        // The lower opacity of the two axes wins. Opacities must stay within 0 to 1, as the mask
        // keeps just the low byte: 0.5 gives 127.
        batch.addPosition(px[i], py[i], 0.0f);
        // White: the material's colour (the pass colour) tints the glyph once.
        const float fade = std::min(fadeX(px[i]), fadeY(py[i]));
        const uint32_t alpha = uint32_t(int64_t(std::trunc(fade * 255.0f))) & 0xFF;
        batch.addColor((alpha << 24) | 0x00FFFFFF);
        batch.addTexCoord(u[i], v[i]);
    }
    glyphDone();
}

namespace {

// The opacity at p along one axis: a inside [textLow, textHigh], c at and beyond the
// clip box's edges, linear between.
float fadeAlong(float p, float textLow, float textHigh, float clipLow, float clipHigh, float a, float c)
{
    if (p >= textLow && p <= textHigh)
        return a;
    // Halfway between a text edge at 100 and a clip edge at 120, opacities 1 and 0 give 0.5.
    // Answering c from clipHigh on also keeps the divisor above zero when the clip box is no wider
    // than the text box.
    if (p > textHigh)
        return p >= clipHigh ? c : a + (c - a) * (p - textHigh) / (clipHigh - textHigh);
    if (p > clipLow && p < clipHigh)
        return c + (a - c) * (p - clipLow) / (textLow - clipLow);
    return c;
}

} // namespace

// Evaluated per corner, with the quad's interior interpolated between them, so a fade edge
// crossing a glyph is only approximated.
float GrGlyphDrawerPTD::fadeX(float x) const
{
    const GrFont::Box& t = font_->textBox;
    const GrFont::Box& c = font_->clipBox;
    return fadeAlong(x, t.left, t.right, c.left, c.right, t.edgeOpacity, c.edgeOpacity);
}

float GrGlyphDrawerPTD::fadeY(float y) const
{
    const GrFont::Box& t = font_->textBox;
    const GrFont::Box& c = font_->clipBox;
    return fadeAlong(y, t.top, t.bottom, c.top, c.bottom, t.edgeOpacity, c.edgeOpacity);
}
