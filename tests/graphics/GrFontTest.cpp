// Text layout without a device: lines, wrapping and its three cut cases, line feeds and
// the newline escape, measuring, wrapping into a string, the layout values a font gives,
// and lines longer than the line buffer. The fixture font is fixed-advance (10 wide).
#include "Framework/ResourceManager.h"
#include "Framework/String.h"
#include "graphics/GrFont.h"
#include "graphics/GrFontData.h"
#include "graphics/GrResourceTypes.h"
#include "tests/graphics/FixedFontFixture.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/support/FontFileWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testsupport;

constexpr uint32_t kFontId = 0x501;
constexpr uint32_t kTextureId = 0x502;
const std::string kDelim = "\xC2\xB9";

struct Line {
    std::string text;
    int count;
    float width;
    float height;
};

class FontLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
        bundle.addType("Font", 4102);
        bundle.addType("TestTexture", 1);
        bundle.addResource(kTextureId, "TestTexture", texturetest::testTextureImage(21, 4, 4, 0, 1)).name = "tex";
    }
    GrFont& load(const FdxFont& f = fonttest::fixedFont())
    {
        bundle.addResource(kFontId, "Font", writeFdx(f)).name = "fixed";
        rom = std::make_unique<RomBundle>(bundle.build());
        EXPECT_TRUE(*rom);
        font = std::make_unique<GrFont>();
        font->constructFromId(kFontId);
        EXPECT_NE(font->fontData(), nullptr);
        return *font;
    }
    // Every line layoutLine gives, until it gives 0.
    std::vector<Line> lines(const std::string& text)
    {
        std::vector<Line> out;
        const char* cursor = text.c_str();
        char buffer[GrFont::kLineBufferSize];
        float w = 0.0f, h = 0.0f;
        for (int r; (r = font->layoutLine(cursor, buffer, sizeof buffer, w, h)) != 0 && out.size() < 100;)
            out.push_back({buffer, r, w, h});
        return out;
    }

    ResourceTestScope scope;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
    std::unique_ptr<GrFont> font;
};

void expectLines(const std::vector<Line>& got, const std::vector<Line>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].count, want[i].count);
        EXPECT_FLOAT_EQ(got[i].width, want[i].width);
        EXPECT_FLOAT_EQ(got[i].height, want[i].height);
    }
}

TEST_F(FontLayoutTest, LinesBreakAtSpacesAndCutWordsAtTheWrapWidth)
{
    load().wrapWidth = 100.0f;
    struct Case {
        std::string text;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        // Two 60-wide words: the space is dropped, the second line starts with the word.
        {"abcdef ghijkl", {{"abcdef", 6, 60, 10}, {"ghijkl", 6, 60, 10}}},
        // Exactly the wrap width breaks.
        {"abcdefghij", {{"abcdefghi", 9, 90, 10}, {"j", 1, 10, 10}}},
        // A word wider than the wrap width is cut between characters.
        {"abcdefghijklmno", {{"abcdefghi", 9, 90, 10}, {"jklmno", 6, 60, 10}}},
        // A character wider than the wrap width stands alone; the line it ends includes
        // its height but not its width.
        {"a#b", {{"a", 1, 10, 15}, {"#", 1, 150, 15}, {"b", 1, 10, 10}}},
        // Leading spaces are skipped; spaces inside a line are copied and advance.
        {"   ab  c", {{"ab  c", 3, 50, 10}}},
        // Characters without a glyph are neither copied nor measured.
        {"a\x02" "b", {{"ab", 2, 20, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectLines(lines(c.text), c.lines);
    }
    // No wrap width: one line however wide.
    font->wrapWidth = 0.0f;
    expectLines(lines("abcdef ghijkl"), {{"abcdef ghijkl", 12, 130, 10}});
}

TEST_F(FontLayoutTest, LineFeedsAndTheNewlineEscapeEndLines)
{
    GrFont& f = load();
    const float average = f.fontData()->averageHeight;
    f.userScale = 2.0f;
    // A lone line feed: one line without glyphs, as high as the average height x S.
    expectLines(lines("\n"), {{"", -1, 0, 2 * average}});
    // A trailing line feed adds no line; an empty text has none.
    expectLines(lines("ab\n"), {{"ab", 2, 40, 20}});
    EXPECT_TRUE(lines("").empty());
    EXPECT_TRUE(lines("   ").empty());
    expectLines(lines("a\n\nb"), {{"a", 1, 20, 20}, {"", -1, 0, 2 * average}, {"b", 1, 20, 20}});
    f.userScale = 1.0f;
    // The escape: backslash and n break the line; cleared, both are drawn.
    expectLines(lines("ab\\ncd"), {{"ab", 2, 20, 10}, {"cd", 2, 20, 10}});
    f.newlineEscape = 0;
    expectLines(lines("ab\\ncd"), {{"ab\\ncd", 6, 60, 10}});
}

TEST_F(FontLayoutTest, ScaleShearTrackingAndKerningEnterTheWidth)
{
    FdxFont f = fonttest::fixedFont();
    f.shear = 3.0f;
    f.tracking = 1.0f;
    f.scaleA = 2.0f;
    f.kerning = {{fdxCharacter("a"), fdxCharacter("b"), -4.0f}};
    GrFont& font = load(f);
    EXPECT_EQ(font.shear, 3);
    EXPECT_EQ(font.tracking, 1);
    EXPECT_FLOAT_EQ(font.getScale(), 2.0f);
    // base = S x (shear - tracking) = 4; glyphs (10 + 1) x 2 each, the pair ab 8 less.
    expectLines(lines("ab"), {{"ab", 2, 4 + 22 + 14, 20}});
    expectLines(lines("ba"), {{"ba", 2, 4 + 44, 20}});
}

TEST_F(FontLayoutTest, InlineImagesAreCopiedWholeAndAreNoGlyphs)
{
    load();
    // Only an image and spaces: no drawable glyph.
    const std::string image = kDelim + "2tex" + kDelim;
    const auto only = lines("  " + image + "  ");
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].text, image + "  ");
    EXPECT_EQ(only[0].count, -1);
    const auto mixed = lines("a" + image + "b");
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].text, "a" + image + "b");
    EXPECT_EQ(mixed[0].count, 2);
}

TEST_F(FontLayoutTest, TextEndingInsideASequenceIsNotReadPastItsZero)
{
    load();
    // Exactly sized heap copies, so that ASan sees any read past the zero.
    // An unclosed delimiter is stepped over alone; a cut character matches no glyph.
    const std::pair<std::string, int> cases[] = {
        {"ab" + kDelim + "tex", 5}, {"ab\xE2\x82", 2}, {"ab\xC3", 2}};
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text);
        const auto copy = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        const auto got = lines(copy.get());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text.substr(0, 2), "ab");
        EXPECT_EQ(got[0].count, count);
        float w = 0.0f, h = 0.0f;
        font->measureText(copy.get(), &w, &h);
        font->textHeight(copy.get());
    }
}

TEST_F(FontLayoutTest, ALineLongerThanTheBufferEndsAtTheLastWholeCharacterThatFits)
{
    load();
    // 2500 two-byte characters: 2047 of them (4094 bytes) fit with the zero.
    std::string text;
    for (int i = 0; i < 2500; ++i)
        text += "\xC3\xA9";
    const auto got = lines(text);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text.size(), 4094u);
    EXPECT_EQ(got[0].count, 2047);
    EXPECT_FLOAT_EQ(got[0].width, 20470.0f);
    EXPECT_EQ(got[1].count, 453);
    // One-byte characters fill the buffer to the byte.
    const auto plain = lines(std::string(5000, 'a'));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].text.size(), 4095u);
    EXPECT_EQ(plain[1].text.size(), 905u);
    // A small buffer: the line ends where it is full.
    const char* cursor = "abc";
    char tiny[2];
    float w = 0.0f, h = 0.0f;
    EXPECT_EQ(font->layoutLine(cursor, tiny, sizeof tiny, w, h), 1);
    EXPECT_STREQ(tiny, "a");
}

TEST_F(FontLayoutTest, MeasuringShrinksToTheMaximumWidth)
{
    GrFont& f = load();
    f.leading = 4;
    const std::string text = std::string(40, 'a') + "\n" + std::string(20, 'b');
    float w = 0.0f, h = 0.0f, s = 0.0f;
    f.measureText(text.c_str(), &w, &h, &s);
    EXPECT_FLOAT_EQ(w, 400.0f);
    EXPECT_FLOAT_EQ(h, 10 + 10 + 4);
    EXPECT_FLOAT_EQ(s, 1.0f);
    // Half the width: half the scale and half the lines' height; the gap stays.
    f.maximumWidth = 200;
    f.measureText(text.c_str(), &w, &h, &s);
    EXPECT_FLOAT_EQ(w, 200.0f);
    EXPECT_FLOAT_EQ(h, 4 + 20 * 0.5f);
    EXPECT_FLOAT_EQ(s, 0.5f);
    // A narrower block is not widened; a missing text measures 0.
    f.maximumWidth = 1000;
    f.measureText(text.c_str(), &w, &h, nullptr);
    EXPECT_FLOAT_EQ(w, 400.0f);
    f.measureText(nullptr, &w, &h, &s);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    // A leading empty line is as high as the average height, so the next line adds a gap.
    f.maximumWidth = 0;
    f.measureText("\nab", &w, &h, &s);
    EXPECT_FLOAT_EQ(h, f.fontData()->averageHeight + 10 + 4);
}

TEST_F(FontLayoutTest, MeasureLineAndTextHeight)
{
    GrFont& f = load();
    float w = -1.0f, h = -1.0f;
    EXPECT_EQ(f.measureLine("ab\nc#d", 1, &w, &h), 3);
    EXPECT_FLOAT_EQ(w, 170.0f);
    EXPECT_FLOAT_EQ(h, 15.0f);
    EXPECT_EQ(f.measureLine("ab\nc#d", 2, &w, &h), 0);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    f.userScale = 2.0f;
    EXPECT_FLOAT_EQ(f.textHeight("a#"), 30.0f);
    EXPECT_FLOAT_EQ(f.textHeight(""), 40.0f);
    EXPECT_FLOAT_EQ(f.textHeight(nullptr), 40.0f);
    GrFont none;
    EXPECT_EQ(none.textHeight("a"), 0.0f);
    EXPECT_EQ(none.measureLine("a", 0, &w, &h), 0);
}

TEST_F(FontLayoutTest, WrapTextGivesLinesEachEndingInALineFeed)
{
    GrFont& f = load();
    f.wrapWidth = 7.0f;
    String text("abcdef ghijkl mn\n\nop");
    f.wrapText(text, 100.0f);
    EXPECT_STREQ(text.c_str(), "abcdef\nghijkl mn\n\nop\n");
    EXPECT_EQ(f.wrapWidth, 7.0f);
    String empty("");
    f.wrapText(empty, 100.0f);
    EXPECT_STREQ(empty.c_str(), "");
}

TEST_F(FontLayoutTest, DefaultsAndWhatAFontGives)
{
    GrFont none;
    EXPECT_EQ(none.fontData(), nullptr);
    EXPECT_EQ(none.lineAlignment, 3);
    EXPECT_EQ(none.drawingOptions, 0x40u);
    EXPECT_EQ(none.maximumCharacters, -1);
    EXPECT_EQ(none.newlineEscape, 1);
    EXPECT_EQ(none.textColor, 0xFFFFFFFFu);
    EXPECT_EQ(none.shadowColor, 0xFF000000u);
    EXPECT_EQ(none.scaleA, 1.0f);
    EXPECT_EQ(none.textBox.edgeOpacity, 1.0f);
    EXPECT_EQ(none.clipBox.edgeOpacity, 1.0f);

    FdxFont f = fonttest::fixedFont();
    f.tracking = 300.0f;
    f.leading = -500.0f;
    f.shadowX = std::numeric_limits<float>::quiet_NaN();
    f.shadowY = -2.7f;
    f.shear = 2.7f;
    f.textColor = 0x80112233;
    f.shadowColor = 0x40445566;
    f.scaleA = 3.0f;
    f.scaleB = 0.5f;
    GrFont& font = load(f);
    EXPECT_EQ(font.tracking, 127);
    EXPECT_EQ(font.leading, -128);
    EXPECT_EQ(font.shadowX, 0);
    EXPECT_EQ(font.shadowY, -2);
    EXPECT_EQ(font.shear, 2);
    EXPECT_EQ(font.textColor, 0x80112233u);
    EXPECT_EQ(font.shadowColor, 0x40445566u);
    font.userScale = 2.0f;
    // Mode 0: A x user scale; 1: B x user scale; any other: 1.
    const float scales[] = {6.0f, 1.0f, 1.0f, 1.0f};
    for (uint8_t mode : {0, 1, 2, 7}) {
        font.scaleMode = mode;
        EXPECT_FLOAT_EQ(font.getScale(), scales[mode < 3 ? mode : 3]) << int(mode);
    }
    font.userScale = 4.0f;
    font.scaleMode = 1;
    EXPECT_FLOAT_EQ(font.getScale(), 2.0f);
    // A resource that is no font leaves the font without data and its layout reset.
    font.constructFromId(kTextureId);
    EXPECT_EQ(font.fontData(), nullptr);
    EXPECT_EQ(font.tracking, 0);
    font.constructFromId(0xFFFFFFFF);
    EXPECT_EQ(font.fontData(), nullptr);
    font.construct("\\fixed.prd");
    EXPECT_NE(font.fontData(), nullptr);
}

TEST_F(FontLayoutTest, BoundsClampNegativeSizesButTheTextAreaDoesNot)
{
    GrFont f;
    f.setBounds(10, 20, -5, 30, 0.5f);
    EXPECT_EQ(f.textBox.right, 10.0f);
    EXPECT_EQ(f.textBox.bottom, 50.0f);
    EXPECT_EQ(f.textBox.edgeOpacity, 0.5f);
    f.setClipBounds(1, 2, 3, -4, 0.0f);
    EXPECT_EQ(f.clipBox.right, 4.0f);
    EXPECT_EQ(f.clipBox.bottom, 2.0f);
    f.setTextArea({10, 20, -5, 30, 0.25f, 1, 2, 3, -4, 0.75f});
    EXPECT_EQ(f.textBox.right, 5.0f);
    EXPECT_EQ(f.clipBox.bottom, -2.0f);
    EXPECT_EQ(f.clipBox.edgeOpacity, 0.75f);
    f.setShadow(-3, 4, 0xFF0000FF);
    EXPECT_EQ(f.shadowX, -3);
    EXPECT_EQ(f.shadowY, 4);
    EXPECT_EQ(f.shadowColor, 0xFF0000FFu);
    // Without data nothing is laid out or measured.
    float w = 1.0f, h = 1.0f;
    f.measureText("abc", &w, &h);
    EXPECT_EQ(w, 0.0f);
    f.drawText("abc");
}

} // namespace
