// The fixed-advance fixture font of the text tests, written with the ".fdx" writer:
// the letters a-z, the digits, the backslash and "é", each 10 wide and 10 high on a line
// of 20 (average height 10); "#" 150 wide and 15 high; spaces 10 wide; kerning 0 unless a test adds some.
#pragma once

#include "tests/support/FontFileWriter.h"

#include <string>

namespace fonttest {

inline testsupport::FdxGlyph fixedGlyph(const std::string& character, float advance = 10.0f, float height = 10.0f)
{
    testsupport::FdxGlyph g;
    g.character = testsupport::fdxCharacter(character);
    g.u0 = 0.0f;
    g.u1 = 1.0f;
    g.v0 = 0.0f;
    g.v1 = 1.0f;
    g.advance = advance;
    g.height = height;
    return g;
}

inline testsupport::FdxFont fixedFont()
{
    testsupport::FdxFont f;
    f.lineHeight = 20.0f;
    f.spaceAdvance = 10.0f;
    for (char c = 'a'; c <= 'z'; ++c)
        f.glyphs.push_back(fixedGlyph(std::string(1, c)));
    for (char c = '0'; c <= '9'; ++c)
        f.glyphs.push_back(fixedGlyph(std::string(1, c)));
    f.glyphs.push_back(fixedGlyph("\\"));
    f.glyphs.push_back(fixedGlyph("\xC3\xA9"));
    f.glyphs.push_back(fixedGlyph("#", 150.0f, 15.0f));
    return f;
}

} // namespace fonttest
