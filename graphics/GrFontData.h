// The font resource, read from a ".fdx" file by the "Font" kind and shared by every
// text that names it: one glyph texture, the glyphs with their texture rectangles and
// metrics, kerning pairs, the font's default layout values, and images embedded in text.
//
// Text is UTF-8. A glyph is found by the bytes of its character through a hash of 97
// buckets. The delimiter U+00B9 (bytes 0xC2 0xB9) opens an inline image: the delimiter,
// an optional scale (when a digit follows; C number syntax, '.' in every locale), the
// image's resource name and a closing delimiter.
//
// Built once, then read-only, except for the delimiter glyph (rewritten by each image
// lookup), the name cache and the image queue, which one text draw fills and empties:
// draws of one font must not interleave. Main thread only.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/ResourceBase.h"
#include "graphics/GrQuad.h"
#include "graphics/GrQuadMaterial.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GrFont;
class Texture;

// ---- UTF-8 characters ----------------------------------------------------------------

// Bytes of the character by its first byte: 0x00-0xC1 one, 0xC2-0xDF two, 0xE0-0xEF
// three, 0xF0-0xF4 four, 0xF5-0xFF one (a continuation byte alone counts as one).
inline constexpr std::array<uint8_t, 256> kUtf8CharLength = [] {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
    return table;
}();
inline int utf8CharLength(uint8_t firstByte)
{
    return kUtf8CharLength[firstByte];
}
// The bytes of the character at text that come before a terminating zero: its length,
// or fewer for a character cut short by the zero (0 at the zero itself).
int utf8CharBytes(const char* text);
// The character's bytes packed with the first byte highest (the bytes before a zero).
uint32_t utf8CharKey(const char* text);
// Same length and the same bytes.
bool utf8CharEquals(const char* a, const char* b);
// The position after the character at text: a whole inline-image sequence counts as one
// character; a delimiter without a closing one is stepped over alone. Never past the zero.
const char* utf8NextChar(const char* text);

// ---- Glyphs --------------------------------------------------------------------------

struct GrGlyph;

struct GrKerning {
    const GrGlyph* first = nullptr;
    float adjustment = 0.0f;
};

struct GrGlyph {
    enum Kind : int32_t { Drawn = 0, Space = 1, ImageDelimiter = 2 };

    // For the delimiter glyph: v0 holds the scale of the image last resolved, advance
    // and height its scaled size.
    float u0 = 0.0f, u1 = 0.0f;
    float v0 = 0.0f, v1 = 0.0f;
    float advance = 0.0f;
    float height = 0.0f;
    int32_t kind = Drawn;
    // Entries for the glyphs this one follows, sorted by first-glyph identity once
    // loading ends. Empty: no kerning.
    std::vector<GrKerning> kerning;
    // The delimiter glyph's image last resolved (none for every other glyph).
    ResourceRef texture;

    float scale() const { return v0; }
};

// ---- The font ------------------------------------------------------------------------

class GrFontData : public ResourceBase {
public:
    static constexpr int kBucketCount = 97;
    static constexpr int kNameCacheSize = 16;
    static constexpr int kImageQueueSize = 8;
    static constexpr size_t kMaxImageName = 63;
    static constexpr uint32_t kSpace = 0x20;          // U+0020 as stored: bytes in order
    static constexpr uint32_t kNoBreakSpace = 0xA0C2; // U+00A0
    static constexpr uint32_t kDelimiter = 0xB9C2;    // U+00B9
    static constexpr uint32_t kFallback = 0x01;       // U+0001

    // An empty font: materials empty, no glyphs, the image quad white.
    GrFontData();
    ~GrFontData() override;

    ResourceType* getType() const override;
    void onLoaded() override {}

    // Fills the font from the ".fdx" bytes. Short data leaves the fields it does not
    // reach at their defaults; false only for a size without data.
    bool read(const uint8_t* data, size_t size);

    // The glyph for the character at text (the delimiter glyph resolves the inline image
    // that starts there), or the fallback glyph, which may be none.
    const GrGlyph* findGlyph(const char* text);
    // The adjustment before current when it follows previous; 0 without either.
    float getKerning(const GrGlyph* previous, const GrGlyph& current) const;
    // The id of the image's resource through the name cache (bare-name lookup on a miss).
    ResourceId resolveImageName(const char* name);
    // Queues the delimiter glyph's texture at (x, y) with the glyph's scale times the
    // given one; ignored once 8 are queued or without texture.
    void queueImage(const GrGlyph& delimiter, float x, float y, float scale);
    // Draws the queue in the current transform, in the screen view when asked (as the
    // glyphs of scale mode 0 are) or else the current view, then empties it.
    void drawQueuedImages(float dy, uint32_t argb, bool useScreenView);
    // The font's layout values into a text: tracking, leading, shadow offsets and shear
    // as signed bytes (saturated; NaN gives 0), colours, scales, options 0x40 and alpha
    // reference 0.
    void applyDefaults(GrFont& font) const;

    // Finds or inserts the glyph of the character (stored form: first byte lowest);
    // sets the advance, the height when non-zero, kind 0 and no kerning.
    GrGlyph& addGlyph(uint32_t character, float advance, float height);
    // In second's list: {first, adjustment}, replacing an entry for the same first.
    static void addKerning(GrGlyph& second, const GrGlyph& first, float adjustment);
    // The glyph of the character in stored form, or null (no fallback, no image).
    GrGlyph* glyphOf(uint32_t character);

    GrQuadMaterial& textMaterial() { return textMaterial_; }
    GrQuadMaterial& shadowMaterial() { return shadowMaterial_; }
    GrQuad& imageQuad() { return imageQuad_; }
    const GrGlyph* fallbackGlyph() const { return fallback_; }
    const GrGlyph* delimiterGlyph() const { return delimiter_; }
    int queuedImageCount() const { return queueCount_; }
    int glyphCount() const { return glyphCount_; }

    float lineHeight = 0.0f;
    float averageHeight = 0.0f;
    float tracking = 0.0f;
    float leading = 0.0f;
    float shadowX = 0.0f;
    float shadowY = 0.0f;
    uint32_t textColor = 0;
    uint32_t shadowColor = 0;
    float shear = 0.0f;
    float spaceAdvance = 0.0f;
    float scaleA = 0.0f;
    float scaleB = 0.0f;

private:
    struct Node {
        uint32_t key = 0;
        char bytes[4] = {};
        uint8_t length = 0;
        GrGlyph glyph;
        std::unique_ptr<Node> next;
    };
    struct NameEntry {
        char name[kMaxImageName + 1] = {};
        ResourceId id = 0;
    };
    struct QueuedImage {
        ResourceRef texture;
        float x = 0.0f;
        float y = 0.0f;
        float scale = 0.0f;
    };

    Node* findNode(const char* bytes, int length, uint32_t key) const;
    GrGlyph& insertGlyph(const char* bytes, uint32_t key);
    // findGlyph, for the reader too.
    GrGlyph* lookUp(const char* text);
    GrGlyph* resolveImage(const char* text);
    void clearImage();

    GrQuadMaterial textMaterial_;
    GrQuadMaterial shadowMaterial_;
    GrQuad imageQuad_;
    GrGlyph* fallback_ = nullptr;
    GrGlyph* delimiter_ = nullptr;
    std::unique_ptr<Node> buckets_[kBucketCount];
    int glyphCount_ = 0;
    NameEntry names_[kNameCacheSize];  // most recently used first
    int nameCount_ = 0;
    QueuedImage queue_[kImageQueueSize];
    int queueCount_ = 0;
};

// The font a reference from data holds; null for none or another kind.
GrFontData* asFontData(const ResourceRef& ref);
