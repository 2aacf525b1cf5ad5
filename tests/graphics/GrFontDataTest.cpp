// Font data: UTF-8 characters, the ".fdx" reader (hand-checked bytes, metrics, special
// glyphs, kerning, data cut short), inline images by name, the name cache, the image
// queue and the "Font" kind. No device: textures keep their description's values.
#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrFontData.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/support/FontFileWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

// U+00B9, the inline-image delimiter.
const std::string kDelim = "\xC2\xB9";

std::unique_ptr<GrFontData> readFont(const std::vector<uint8_t>& bytes)
{
    auto font = std::make_unique<GrFontData>();
    font->unlinkDynamic(); // owned here, not by the manager
    EXPECT_TRUE(font->read(bytes.data(), bytes.size()));
    return font;
}

std::unique_ptr<GrFontData> readFont(const FdxFont& f)
{
    return readFont(writeFdx(f));
}

FdxGlyph glyph(const std::string& character, float height, float advance = 8.0f)
{
    FdxGlyph g;
    g.character = fdxCharacter(character);
    g.u0 = 0.125f;
    g.u1 = 0.25f;
    g.v0 = 0.5f;
    g.v1 = 0.75f;
    g.advance = advance;
    g.height = height;
    return g;
}

std::vector<uint8_t> wordsToBytes(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// ---------------------------------------------------------------------------
// UTF-8 characters

TEST(Utf8Test, TheLengthTableFollowsTheFirstByte)
{
    struct Range {
        int first, last, length;
    };
    const Range ranges[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 1}, {0xC0, 0xC1, 1}, {0xC2, 0xDF, 2},
                            {0xE0, 0xEF, 3}, {0xF0, 0xF4, 4}, {0xF5, 0xFF, 1}};
    for (const Range& r : ranges)
        for (int b = r.first; b <= r.last; ++b)
            EXPECT_EQ(utf8CharLength(uint8_t(b)), r.length) << std::hex << b;
}

TEST(Utf8Test, KeysPackEveryByteFirstHighestAndEqualityComparesThemAll)
{
    EXPECT_EQ(utf8CharKey("A"), 0x41u);
    EXPECT_EQ(utf8CharKey("\xC3\xA9x"), 0xC3A9u);
    // 0xE9 opens a three-byte form: all three bytes are the key.
    EXPECT_EQ(utf8CharKey("\xE9\x80\x81x"), 0xE98081u);
    EXPECT_EQ(utf8CharKey("\xF0\x9F\x98\x80"), 0xF09F9880u);
    // Sharing the first two bytes is not enough.
    EXPECT_FALSE(utf8CharEquals("\xE9\x80\x81", "\xE9\x80\x82"));
    EXPECT_TRUE(utf8CharEquals("\xE9\x80\x81" "a", "\xE9\x80\x81" "b"));
    EXPECT_FALSE(utf8CharEquals("a", "\xC3\xA9"));
    // Nothing past the terminating zero is read: a cut character keeps what comes before it.
    EXPECT_EQ(utf8CharKey("\xE9\x80"), 0xE980u);
    EXPECT_FALSE(utf8CharEquals("\xE9\x80", "\xE9\x80\x81"));
}

TEST(Utf8Test, NextCharStepsOverAWholeImageSequenceOrTheDelimiterAlone)
{
    struct Case {
        std::string text;
        size_t step;
    };
    const Case cases[] = {
        {"Ab", 1},
        {"\xC3\xA9" "b", 2},
        {"\xE2\x82\xAC", 3},
        {kDelim + "2.5icon" + kDelim + "x", 2 + 7 + 2},
        {kDelim + "icon" + kDelim, 2 + 4 + 2},
        {kDelim + "icon", 2},                 // no closing delimiter
        {"\xE2\x82", 2},                       // cut by the zero
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(size_t(utf8NextChar(c.text.c_str()) - c.text.c_str()), c.step);
    }
}

// ---------------------------------------------------------------------------
// Reading

// Two glyphs ('A' and the three-byte euro sign), one kerning pair between them and a
// short tail of two bytes the reader ignores.
const std::vector<uint32_t> kFixtureWords = {
    0x00000000,                                                 // texture id: none
    0x00000002,                                                 // two glyph records
    0x41800000, 0x3F800000, 0x40000000, 0x3F800000, 0xBF800000, // line 16, tracking 1, leading 2, shadow 1, -1
    0xFF102030, 0x80000000,                                     // text and shadow colour
    0x3F000000, 0x40A00000, 0x3F800000, 0x40000000,             // shear 0.5, space 5, scales 1 and 2
    0x00000041, 0x00000000, 0x3F000000, 0x3E800000, 0x3F400000, 0x41100000, 0x41400000, // 'A'
    0x00AC82E2, 0x3F000000, 0x3F800000, 0x00000000, 0x3F000000, 0x41200000, 0xBF800000, // U+20AC
    0x00000001,                                                 // one kerning pair
    0x00000041, 0x00AC82E2, 0xBFC00000,                         // 'A' then U+20AC: -1.5
};

FdxFont fixtureFont()
{
    FdxFont f;
    f.lineHeight = 16.0f;
    f.tracking = 1.0f;
    f.leading = 2.0f;
    f.shadowX = 1.0f;
    f.shadowY = -1.0f;
    f.textColor = 0xFF102030;
    f.shadowColor = 0x80000000;
    f.shear = 0.5f;
    f.spaceAdvance = 5.0f;
    f.scaleA = 1.0f;
    f.scaleB = 2.0f;
    f.glyphs = {{0x41, 0.0f, 0.5f, 0.25f, 0.75f, 9.0f, 12.0f}, {0x00AC82E2, 0.5f, 1.0f, 0.0f, 0.5f, 10.0f, -1.0f}};
    f.kerning = {{0x41, 0x00AC82E2, -1.5f}};
    return f;
}

TEST(FontReadTest, TheHandCheckedFileReadsWholeAndTheWriterWritesIt)
{
    std::vector<uint8_t> expected = wordsToBytes(kFixtureWords);
    ASSERT_EQ(writeFdx(fixtureFont()), expected);
    expected.push_back(0xEE);
    expected.push_back(0xEE);

    auto font = readFont(expected);
    EXPECT_EQ(font->lineHeight, 16.0f);
    EXPECT_EQ(font->tracking, 1.0f);
    EXPECT_EQ(font->leading, 2.0f);
    EXPECT_EQ(font->shadowX, 1.0f);
    EXPECT_EQ(font->shadowY, -1.0f);
    EXPECT_EQ(font->textColor, 0xFF102030u);
    EXPECT_EQ(font->shadowColor, 0x80000000u);
    EXPECT_EQ(font->shear, 0.5f);
    EXPECT_EQ(font->spaceAdvance, 5.0f);
    EXPECT_EQ(font->scaleA, 1.0f);
    EXPECT_EQ(font->scaleB, 2.0f);

    const GrGlyph* a = font->findGlyph("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->u0, 0.0f);
    EXPECT_EQ(a->u1, 0.5f);
    EXPECT_EQ(a->v0, 0.25f);
    EXPECT_EQ(a->v1, 0.75f);
    EXPECT_EQ(a->advance, 9.0f);
    EXPECT_EQ(a->height, 12.0f);
    EXPECT_EQ(a->kind, GrGlyph::Drawn);
    const GrGlyph* euro = font->findGlyph("\xE2\x82\xAC");
    ASSERT_NE(euro, nullptr);
    EXPECT_EQ(euro->advance, 10.0f);
    EXPECT_EQ(euro->height, 16.0f); // the line height, for -1
    EXPECT_EQ(font->averageHeight, 12.0f);
    EXPECT_EQ(font->getKerning(a, *euro), -1.5f);
    EXPECT_EQ(font->getKerning(euro, *a), 0.0f);
    EXPECT_EQ(font->getKerning(nullptr, *euro), 0.0f);
    // No U+0001 record: unknown characters have no glyph.
    EXPECT_EQ(font->fallbackGlyph(), nullptr);
    EXPECT_EQ(font->findGlyph("B"), nullptr);
    // Both materials exist and hold no texture (id 0).
    ASSERT_NE(font->textMaterial().material(), nullptr);
    ASSERT_NE(font->shadowMaterial().material(), nullptr);
    EXPECT_EQ(font->textMaterial().getTexture(), nullptr);
}

TEST(FontReadTest, AverageHeightCountsLettersAndDigitsOnceOneExists)
{
    struct Case {
        const char* what;
        std::vector<FdxGlyph> glyphs;
        float average;
    };
    const Case cases[] = {
        {"punctuation only", {glyph("!", 6), glyph(",", 2), glyph("\xC3\xA9", 10)}, 6.0f},
        {"one letter among punctuation", {glyph("!", 6), glyph("x", 9), glyph(",", 2)}, 9.0f},
        {"letters and digits", {glyph("a", 8), glyph("Z", 12), glyph("7", 10), glyph(".", 1)}, 10.0f},
        {"height -1 is the line height and not counted", {glyph("a", 8), glyph("b", -1), glyph("c", 10)}, 9.0f},
        {"no records", {}, 0.0f},
        {"only lines heights", {glyph("a", -1)}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FdxFont f;
        f.lineHeight = 30.0f;
        f.glyphs = c.glyphs;
        auto font = readFont(f);
        EXPECT_EQ(font->averageHeight, c.average);
        if (c.glyphs.size() == 3 && c.glyphs[1].height < 0) {
            EXPECT_EQ(font->findGlyph("b")->height, 30.0f);
        }
    }
}

TEST(FontReadTest, SpacesDelimiterAndFallbackAreMadeAfterTheRecords)
{
    FdxFont f;
    f.spaceAdvance = 7.0f;
    FdxGlyph space = glyph(" ", 3.0f, 99.0f);
    f.glyphs = {glyph("a", 10), space, glyph("\x01", 10, 6.0f)};
    auto font = readFont(f);

    // A font that defines U+0020 keeps its rectangle; advance and kind are the space's.
    const GrGlyph* s = font->findGlyph(" ");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->u0, 0.125f);
    EXPECT_EQ(s->v1, 0.75f);
    EXPECT_EQ(s->advance, 7.0f);
    EXPECT_EQ(s->height, 10.0f);
    EXPECT_EQ(s->kind, GrGlyph::Space);
    const GrGlyph* nbsp = font->findGlyph("\xC2\xA0");
    ASSERT_NE(nbsp, nullptr);
    EXPECT_EQ(nbsp->kind, GrGlyph::Space);
    EXPECT_EQ(nbsp->advance, 7.0f);
    EXPECT_EQ(nbsp->u1, 0.0f);
    ASSERT_NE(font->delimiterGlyph(), nullptr);
    EXPECT_EQ(font->delimiterGlyph()->kind, GrGlyph::ImageDelimiter);
    // Unknown characters take the U+0001 glyph.
    ASSERT_NE(font->fallbackGlyph(), nullptr);
    EXPECT_EQ(font->fallbackGlyph()->advance, 6.0f);
    EXPECT_EQ(font->findGlyph("q"), font->fallbackGlyph());
    EXPECT_EQ(font->findGlyph("\xE2\x82"), font->fallbackGlyph()); // cut by the zero
}

TEST(FontReadTest, KerningReplacesRepeatsAndIsFoundInShortAndLongLists)
{
    FdxFont f;
    const std::string letters = "abcdefghij";
    for (char c : letters)
        f.glyphs.push_back(glyph(std::string(1, c), 10));
    f.glyphs.push_back(glyph("\x01", 10));
    // 'j' follows every other letter (a long list: binary search); 'b' follows 'a' twice.
    for (size_t i = 0; i + 1 < letters.size(); ++i)
        f.kerning.push_back({fdxCharacter(std::string(1, letters[i])), fdxCharacter("j"), -float(i + 1)});
    f.kerning.push_back({fdxCharacter("a"), fdxCharacter("b"), -1.0f});
    f.kerning.push_back({fdxCharacter("a"), fdxCharacter("b"), -2.5f});
    // An unknown first character kerns as the fallback glyph.
    f.kerning.push_back({fdxCharacter("Z"), fdxCharacter("c"), 0.75f});
    auto font = readFont(f);

    const GrGlyph* b = font->findGlyph("b");
    const GrGlyph* j = font->findGlyph("j");
    ASSERT_EQ(b->kerning.size(), 1u);
    EXPECT_EQ(font->getKerning(font->findGlyph("a"), *b), -2.5f);
    ASSERT_EQ(j->kerning.size(), letters.size() - 1);
    for (size_t i = 0; i + 1 < letters.size(); ++i)
        EXPECT_EQ(font->getKerning(font->findGlyph(std::string(1, letters[i]).c_str()), *j), -float(i + 1)) << i;
    EXPECT_EQ(font->getKerning(j, *j), 0.0f);
    EXPECT_EQ(font->getKerning(font->fallbackGlyph(), *font->findGlyph("c")), 0.75f);
    for (size_t i = 1; i < j->kerning.size(); ++i)
        EXPECT_TRUE(std::less<const GrGlyph*>()(j->kerning[i - 1].first, j->kerning[i].first));
}

TEST(FontReadTest, AGlyphRecordRepeatedKeepsTheFirstAndCollidingKeysStayApart)
{
    FdxFont f;
    // 0x41 and 0x41 + 97 share a bucket.
    f.glyphs = {glyph("A", 10, 1.0f), glyph(std::string(1, char(0x41 + 97)), 10, 2.0f), glyph("A", 10, 3.0f)};
    auto font = readFont(f);
    EXPECT_EQ(font->findGlyph("A")->advance, 1.0f);
    EXPECT_EQ(font->findGlyph("\xA2")->advance, 2.0f);
    EXPECT_EQ(font->glyphCount(), 2 + 3); // and the two spaces and the delimiter
}

TEST(FontReadTest, CountsAreNotTrustedAndCutDataKeepsDefaults)
{
    const FdxFont fixture = fixtureFont();
    {
        SCOPED_TRACE("glyph count 0x7FFFFFFF over 60 bytes");
        FdxFont f = fixture;
        f.glyphCount = 0x7FFFFFFF;
        std::vector<uint8_t> bytes = writeFdx(f);
        bytes.resize(60);
        const auto start = std::chrono::steady_clock::now();
        auto font = readFont(bytes);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // The one record cut after u0 keeps zeros for the rest, and counts as height 0.
        const GrGlyph* a = font->findGlyph("A");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->u0, 0.0f);
        EXPECT_EQ(a->advance, 0.0f);
        EXPECT_EQ(font->averageHeight, 0.0f);
    }
    {
        SCOPED_TRACE("negative counts read nothing");
        FdxFont f = fixture;
        f.glyphCount = -1;
        f.kerningCount = -7;
        auto font = readFont(f);
        EXPECT_EQ(font->findGlyph("A"), nullptr);
        EXPECT_EQ(font->glyphCount(), 3);
    }
    {
        SCOPED_TRACE("the header cut inside the colours");
        std::vector<uint8_t> bytes = writeFdx(fixture);
        bytes.resize(30);
        auto font = readFont(bytes);
        EXPECT_EQ(font->shadowY, -1.0f);
        EXPECT_EQ(font->textColor, 0u);
        EXPECT_EQ(font->scaleB, 0.0f);
    }
    // Every prefix of a file with all kinds of record reads (ASan and UBSan watch).
    FdxFont full = fixture;
    full.glyphs.push_back(glyph("\x01", 10));
    full.glyphs.push_back(glyph("\xC2\xB9", 10));
    full.kerning.push_back({fdxCharacter("\xC2\xB9"), fdxCharacter("\xF0\x9F\x98\x80"), 1.0f});
    const std::vector<uint8_t> bytes = writeFdx(full);
    for (size_t size = 0; size <= bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        auto font = readFont(prefix);
        EXPECT_NE(font->delimiterGlyph(), nullptr);
    }
    GrFontData font;
    font.unlinkDynamic();
    EXPECT_FALSE(font.read(nullptr, 10));
}

// ---------------------------------------------------------------------------
// Inline images, the name cache and the image queue

class FontImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
        bundle.addType("TestTexture", 1);
        bundle.addType("TestBlob", 1);
        bundle.addType("Font", 4102);
        addTexture(0x100, "tall", 20, 24);
        addTexture(0x101, "small", 8, 6);
        addTexture(0x102, "flat", 16, 0);
        bundle.addResource(0x103, "TestBlob", {1, 2, 3, 4}).name = "blob";
        for (int i = 0; i < 20; ++i)
            addTexture(0x200 + uint32_t(i), "n" + std::to_string(i), 4, 4);
    }
    void addTexture(uint32_t id, const std::string& name, uint16_t width, uint16_t height)
    {
        BundleResource& r = bundle.addResource(id, "TestTexture", texturetest::testTextureImage(21, width, height, 0, 1));
        r.name = name;
        r.extension = "tex";
    }
    void mount()
    {
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    // A font of average height 12 with a fallback glyph and the letters of the names.
    std::unique_ptr<GrFontData> font()
    {
        FdxFont f;
        f.glyphs = {glyph("a", 12), glyph("\x01", 12, 3.0f)};
        for (char c : std::string("tlsmi"))
            f.glyphs.push_back(glyph(std::string(1, c), 12));
        return readFont(f);
    }

    ResourceTestScope scope;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
};

TEST_F(FontImageTest, ImagesFitTheAverageHeightAndAScaleMultiplies)
{
    mount();
    auto f = font();
    struct Case {
        std::string sequence;
        float scale, advance, height;
    };
    const Case cases[] = {
        {kDelim + "tall" + kDelim, 0.5f, 10.0f, 12.0f},     // shrunk to the average height
        {kDelim + "small" + kDelim, 1.0f, 8.0f, 6.0f},      // never enlarged
        {kDelim + "2tall" + kDelim, 1.0f, 20.0f, 24.0f},    // twice the fitted size
        {kDelim + "2small" + kDelim, 2.0f, 16.0f, 12.0f},   // a factor enlarges
        {kDelim + "0.5e1small" + kDelim, 5.0f, 40.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        const GrGlyph* g = f->findGlyph((c.sequence + "a").c_str());
        ASSERT_EQ(g, f->delimiterGlyph());
        ASSERT_TRUE(g->texture);
        EXPECT_EQ(g->scale(), c.scale);
        EXPECT_EQ(g->advance, c.advance);
        EXPECT_EQ(g->height, c.height);
    }
}

TEST_F(FontImageTest, UnresolvableImagesAreEmptyAndAnOpenDelimiterIsTheFallback)
{
    mount();
    auto f = font();
    const std::string longName(64, 'n');
    const std::string empties[] = {
        kDelim + "missing" + kDelim, kDelim + "flat" + kDelim, // no resource; height 0
        kDelim + "blob" + kDelim,                              // not a texture
        kDelim + longName + kDelim,                            // longer than 63 bytes
        kDelim + kDelim,
    };
    for (const std::string& text : empties) {
        SCOPED_TRACE(text);
        ASSERT_NE(f->findGlyph((kDelim + "small" + kDelim).c_str())->advance, 0.0f);
        const GrGlyph* g = f->findGlyph(text.c_str());
        ASSERT_EQ(g, f->delimiterGlyph());
        EXPECT_FALSE(g->texture);
        EXPECT_EQ(g->advance, 0.0f);
        EXPECT_EQ(g->height, 0.0f);
    }
    // Without a closing delimiter the delimiter is the fallback glyph and the name's
    // letters follow as text.
    const std::string open = kDelim + "small";
    EXPECT_EQ(f->findGlyph(open.c_str()), f->fallbackGlyph());
    const char* next = utf8NextChar(open.c_str());
    EXPECT_EQ(f->findGlyph(next), f->findGlyph("s"));
    EXPECT_NE(f->findGlyph(next), f->fallbackGlyph());
}

TEST_F(FontImageTest, TheScaleReadsAPointWhateverTheProcessLocale)
{
    mount();
    auto f = font();
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const GrGlyph* g = f->findGlyph((kDelim + "1.5small" + kDelim).c_str());
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(g->scale(), 1.5f);
    EXPECT_EQ(g->advance, 12.0f);
    if (!comma)
        GTEST_LOG_(INFO) << "no locale with a decimal comma here: checked in the C locale only";
}

TEST_F(FontImageTest, TheNameCacheKeepsSixteenMostRecentlyUsedAndIsCaseSensitive)
{
    mount();
    auto f = font();
    EXPECT_EQ(f->resolveImageName("small"), 0x101u);
    EXPECT_EQ(f->resolveImageName("tall"), 0x100u);
    // From here on only the cache can answer for names it holds.
    rom->unmount();
    EXPECT_EQ(f->resolveImageName("small"), 0x101u);
    EXPECT_EQ(f->resolveImageName("Small"), kInvalidResourceId); // a different name: a miss
    // 13 further names fill the cache (the miss above took an entry too); "small" is
    // used again before the next miss and stays, "tall" is the least recent and goes.
    for (int i = 0; i < 13; ++i)
        f->resolveImageName(("x" + std::to_string(i)).c_str());
    EXPECT_EQ(f->resolveImageName("small"), 0x101u);
    f->resolveImageName("y");
    EXPECT_EQ(f->resolveImageName("small"), 0x101u);
    EXPECT_EQ(f->resolveImageName("tall"), kInvalidResourceId);
}

TEST_F(FontImageTest, TheQueueHoldsEightAndDrawingPlacesAndEmptiesIt)
{
    mount();
    auto f = font();
    const GrGlyph* g = f->findGlyph((kDelim + "small" + kDelim).c_str());
    ASSERT_TRUE(g->texture);
    for (int i = 0; i < 9; ++i)
        f->queueImage(*g, 5.0f, 1.0f, 1.0f);
    EXPECT_EQ(f->queuedImageCount(), 8);

    auto second = font();
    const GrGlyph* empty = second->findGlyph((kDelim + "missing" + kDelim).c_str());
    second->queueImage(*empty, 0, 0, 1);
    EXPECT_EQ(second->queuedImageCount(), 0);
    second->queueImage(*second->findGlyph((kDelim + "small" + kDelim).c_str()), 5.0f, 1.0f, 2.0f);
    // No device: nothing is drawn, but the quad is placed: b = (12 - 6) / 2 above the
    // offsets, scaled size 16 x 12.
    second->drawQueuedImages(100.0f, 0x80123456, false);
    EXPECT_EQ(second->queuedImageCount(), 0);
    const GrQuad& q = second->imageQuad();
    EXPECT_EQ(q.getCorner(0).x, 5.0f);
    EXPECT_EQ(q.getCorner(0).y, 104.0f);
    EXPECT_EQ(q.getCorner(2).x, 21.0f);
    EXPECT_EQ(q.getCorner(2).y, 116.0f);
    EXPECT_EQ(q.material().getColor(), 0x80FFFFFFu);
    EXPECT_EQ(q.material().getTexture(), nullptr);
}

TEST_F(FontImageTest, TheFontKindReadsTheFileAndScalesByTheGlyphTexture)
{
    // A texture whose coordinates scale by its height (description flag bit 0).
    bundle.addResource(0x300, "TestTexture", texturetest::testTextureImage(21, 64, 32, 0x01, 1));
    FdxFont f = fixtureFont();
    f.textureId = 0x300;
    bundle.addResource(0x301, "Font", writeFdx(f));
    mount();
    EXPECT_EQ(gResourceTypeRegistry.findType("Font"), &gRTFont);

    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x301, ref));
    GrFontData* font = asFontData(ref);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getType(), &gRTFont);
    ASSERT_NE(font->textMaterial().getTexture(), nullptr);
    EXPECT_EQ(font->textMaterial().getTexture(), font->shadowMaterial().getTexture());
    const GrGlyph* a = font->findGlyph("A");
    EXPECT_EQ(a->u1, 0.5f * 32.0f);
    EXPECT_EQ(a->v0, 0.25f * 32.0f);
    EXPECT_EQ(font->getKerning(a, *font->findGlyph("\xE2\x82\xAC")), -1.5f);
    EXPECT_EQ(asFontData(ResourceRef()), nullptr);
}

// The standard materials waiting on the unreferenced list for the pump to evict them.
int unreferencedMaterials()
{
    int count = 0;
    for (ResourceBase* r = gResourceManager.newestUnreferenced(); r; r = IList<ResourceBase, 1>::links(r).next)
        count += r->getType() == &gRTStdMaterial;
    return count;
}

TEST_F(FontImageTest, TextLaidEveryFrameMakesNoMaterialsAndTheFontsGoWithIt)
{
    bundle.addResource(0x301, "Font", writeFdx(fixtureFont()));
    mount();
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x301, ref));
    GrFontData* font = asFontData(ref);
    ASSERT_NE(font, nullptr);
    const std::string text = "A" + kDelim + "small" + kDelim;
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        const GrGlyph* image = font->findGlyph(text.c_str() + 1);
        ASSERT_TRUE(image->texture);
        font->queueImage(*image, 0.0f, 0.0f, 1.0f);
        font->drawQueuedImages(0.0f, 0xFFFFFFFF, true);
        gResourceManager.pump();
        EXPECT_EQ(unreferencedMaterials(), 0);
    }
    // The cache lets the font go: text, shadow and image materials are released with it
    // and leave with the frames that follow.
    ref.release();
    ASSERT_TRUE(gResourceManager.evictUnreferenced(0x301));
    EXPECT_EQ(unreferencedMaterials(), 3);
    for (int frame = 0; frame < 3; ++frame)
        gResourceManager.pump();
    EXPECT_EQ(unreferencedMaterials(), 0);
}

// The fuzz corpus in fuzz/corpus/FontData is written by this test when
// FONT_DATA_FUZZ_SEED_DIR names a folder; every run checks that each seed reads.
TEST(FontDataFuzzSeeds, ReadAndCanBeWritten)
{
    const char* folder = std::getenv("FONT_DATA_FUZZ_SEED_DIR");
    for (const FontFuzzSeed& seed : fontDataFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        auto font = readFont(seed.bytes);
        EXPECT_NE(font->delimiterGlyph(), nullptr);
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
