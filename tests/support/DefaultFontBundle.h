// The device's default font, "\fonts\genericfont.fdx.prd", as a bundle the project makes
// itself: a block glyph for every printable ASCII character on a generated 128 x 96
// texture (A8R8G8B8 PNG, 16 columns of 8 x 16 cells), fixed advance 8, line height 16,
// written with the ".fdx" writer.
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>

namespace testsupport {

// Ids: the font and its glyph texture.
inline constexpr uint32_t kDefaultFontId = 0x7101;
inline constexpr uint32_t kDefaultFontTextureId = 0x7102;

Bytes defaultFontBundle();
// Its two files: the ".fdx" font naming the texture id, and the texture's PNG file.
Bytes defaultFontFdx(uint32_t textureId);
std::string defaultFontPng();

} // namespace testsupport
