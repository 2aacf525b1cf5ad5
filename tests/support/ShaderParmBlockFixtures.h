// Fixtures of the parameter-block tests and fuzz target: a bundle of two effects that
// declare every kind a block holds (and some it cannot) and two "TestTexture" entries,
// the hand-checked image of one record of each kind, and the fuzz seeds.
#pragma once

#include "tests/support/BundleWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

constexpr uint32_t kParmShaderA = 0x7100;
constexpr uint32_t kParmShaderB = 0x7101;
constexpr uint32_t kParmTexture1 = 0x7200;
constexpr uint32_t kParmTexture2 = 0x7201;

// A parameter name of 127 bytes, the longest a record holds.
std::string longParmName();
// Floats fScale, vTint (float4), vThree (float3), mXf (float4x4) and the long name; int
// iMode, bool bOn, int2 iPair; textures TexMain, TexOther, texture2D TexTyped; sampler
// sMain; techniques First (one pass) and Second (two).
std::string parmBlockEffectText();
// Shaders A and B (the same text), textures 1 and 2 ("TestTexture": a 12-byte texture
// description of 4 x 4 A8R8G8B8, one level, then a PNG file).
Bytes parmBlockBundle();

// On shader A: TexMain = texture 1, fScale = 2.5, iMode = -7, vTint = (1, 2, 3, 4), mXf =
// identity, and the long name plus 'Q' (128 bytes, no zero) = 0.5; typed out by hand.
Bytes parmBlockFixture();

// Named seeds of the fuzz corpus, the fixture among them.
std::vector<std::pair<std::string, Bytes>> parmBlockSeeds();

} // namespace testsupport
