// The glyph drawers of text: each puts a line's glyphs as quads into the device's
// immediate batch, at most 64 to a batch, and draws every full batch under the font's
// material. With a drop shadow a batch is drawn twice from the same vertices: first under
// the shadow material with the shadow's offset pushed onto the transform stack, then
// under the text material.
//
// One static drawer of each kind; a text draw uses one at a time (main thread only).
#pragma once

#include <cstdint>

class GrFont;
class GrQuadMaterial;
struct GrGlyph;

class GrGlyphDrawer {
public:
    virtual ~GrGlyphDrawer() = default;

    // Starts a batch of min(count, 64) glyphs; the rest wait for the next batches.
    virtual void begin(int count);
    // Puts the glyph's quad with its left edge at x, then completes it (glyphDone).
    virtual void emit(const GrGlyph& glyph, float x);

    // Sets the drawer up for one line: the quads span top to bottom; the shear offset is
    // scale x the font's shear.
    void setUp(GrFont& font, float top, float bottom, float scale, bool shadowWanted);
    // Opens the shadow pass or the text pass, ending the other first.
    void beginPass(bool shadow);
    // After each glyph: a full batch is drawn (twice with a shadow), then the next batch
    // starts or the drawing ends.
    void glyphDone();
    // Fills an open batch with empty glyphs far off screen so that it is drawn.
    void finish();

    // Where the pen starts so that a negative shear stays right of x.
    float startOffset() const { return startOffset_; }
    bool isOpen() const { return open_; }
    bool shadowPassActive() const { return shadowActive_; }

protected:
    // The vertex format of the drawer's batches.
    virtual uint32_t vertexFormat() const = 0;
    // The four corners of the glyph's quad, starting at the top left, clockwise on screen.
    void corners(const GrGlyph& glyph, float x, float (&px)[4], float (&py)[4]) const;
    // Whether the current batch still waits for glyphs.
    bool batchOpen() const { return batchLeft_ > 0; }

    GrFont* font_ = nullptr;
    float top_ = 0.0f;
    float bottom_ = 0.0f;
    float scale_ = 1.0f;
    float shearOffset_ = 0.0f;

private:
    void endDrawing();

    float startOffset_ = 0.0f;
    int remaining_ = 0;
    int batchLeft_ = 0;
    bool open_ = false;
    bool shadowWanted_ = false;
    bool shadowActive_ = false;
    bool transformPushed_ = false;
    GrQuadMaterial* material_ = nullptr;
};

// Position and texture coordinates.
class GrGlyphDrawerPT final : public GrGlyphDrawer {
public:
    static constexpr uint32_t kVertexFormat = 0x102;
    void emit(const GrGlyph& glyph, float x) override;

protected:
    uint32_t vertexFormat() const override { return kVertexFormat; }
};

// Position, colour and texture coordinates: the colour's alpha fades the glyphs between
// the text box and the clip box. The colour is white, so the material's colour (the
// pass colour) tints the glyphs once.
class GrGlyphDrawerPTD final : public GrGlyphDrawer {
public:
    static constexpr uint32_t kVertexFormat = 0x142;
    void emit(const GrGlyph& glyph, float x) override;

    // The opacity at x (fadeY: at y) between the text box's and the clip box's.
    float fadeX(float x) const;
    float fadeY(float y) const;

protected:
    uint32_t vertexFormat() const override { return kVertexFormat; }
};

// For runs with nothing to draw.
class GrGlyphDrawerNULL final : public GrGlyphDrawer {
public:
    void begin(int) override {}
    void emit(const GrGlyph&, float) override {}

protected:
    uint32_t vertexFormat() const override { return 0; }
};

extern GrGlyphDrawerPT gGlyphDrawerPT;
extern GrGlyphDrawerPTD gGlyphDrawerPTD;
extern GrGlyphDrawerNULL gGlyphDrawerNULL;
