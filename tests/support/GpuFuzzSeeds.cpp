/*
 * Builds two lists of fuzz seeds, effect texts and image files, each a byte string paired with a
 * flag for whether it should be accepted. The texts are literals. The images are DDS headers
 * joined to hand-made blocks or pixels, or whole files from the image writers. The refused images
 * come from cutting a good file short or from a header that claims more levels than its size
 * allows.
 */
#include "tests/support/GpuFuzzSeeds.h"

#include "tests/support/ImageFileWriter.h"

namespace testsupport {

std::vector<GpuSeed> effectTextFuzzSeeds()
{
    // The brace in the comment of `common` has no partner, so a reader that counts braces to find
    // a block's end must skip comments. aBone lists 24 numbers, 12 for each of its two 4x3
    // matrices.
    const std::string every = R"(shared float4x4 mWorld : WORLD;
shared float4 vLightPos[4];
float4x3 aBone[2] = {1,0,0, 0,1,0, 0,0,1, 0,0,0, 2,0,0, 0,2,0, 0,0,2, 1,2,3};
bool bFlag = true;
int TexMainMinFilter = 2;
float TexMainMipBias = -0.5f;
int3 iv = {1, -2, 0x10};
texture TexMain;
shared texture ShadowMapSplit0;
textureCUBE envMap;
sampler sMain { Texture = TexMain; MinFilter = TexMainMinFilter; MagFilter = POINT; AddressU = CLAMP;
                MipMapLodBias = TexMainMipBias; };
samplerCUBE sEnv { Texture = envMap; }
glsl common { /* { */ vec4 tint(vec4 c) { return c; } }
glsl vs { void main() { gl_Position = d3dPosition(mWorld * d3d_Position); } }
glsl fs { out vec4 colour; void main() { colour = tint(texture(sMain, vec2(0.5))); d3dAlphaTest(colour.a); } }
technique Plain { pass { vertex = vs; fragment = common, fs; } }
technique Two { pass first { vertex = vs; fragment = common, fs; } pass second { vertex = vs; fragment = common, fs; } }
techniques T (0x1, 0x41, 0x10041) { pass { vertex = vs; fragment = common, fs; } }
)";
    // The trailing_zero seed gains a real NUL character after its last brace and still counts as
    // valid. In bad_initializer three numbers stand for the four components of a float4, and in
    // bad_sampler a filter word is given as an address mode.
    return {
        {"every_kind.fx", every, true},
        {"family.fx", "glsl a { void main() { } }\ntechniques S (0, 1, 2, 0xFFFFFFFF) { pass { vertex = a; fragment = a; } }\n",
         true},
        {"trailing_zero.fx", std::string("glsl a { }\ntechnique t { pass { vertex = a; fragment = a; } }") + '\0', true},
        {"open_block.fx", "glsl a { void main() { ", false},
        {"open_comment.fx", "float x; /* ", false},
        {"bad_initializer.fx", "float4 v = {1, 2, 3};\nglsl a { }\ntechnique t { pass { vertex = a; fragment = a; } }",
         false},
        {"bad_sampler.fx", "texture t; sampler s { Texture = t; AddressU = LINEAR; };", false},
        {"no_technique.fx", "float x;", false},
    };
}

std::vector<GpuSeed> imageDecodeFuzzSeeds()
{
    const std::vector<uint8_t> quad = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    const std::string red = dxt1SolidBlock(0xF800);
    // Four levels of 8x8 are 8, 4, 2 and 1 texels wide and take 4 + 1 + 1 + 1 = 7 blocks, as a
    // level smaller than a block still fills one.
    std::string dxt1 = DdsHeader::dxt(8, 8, "DXT1", 4).bytes();
    for (int i = 0; i < 7; ++i)
        dxt1 += red;
    std::string dxt5 = DdsHeader::dxt(4, 4, "DXT5").bytes() + dxt5SolidBlock(0x07E0, 0x80);
    // Each face stores its 2x2 level and then its 1x1 level before the next face starts. Red rises
    // by 0x20 per face, so mixed-up faces show.
    std::string cube = DdsHeader::masked(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 2).cube().bytes();
    for (int face = 0; face < 6; ++face)
        cube += bgraBytes(solidRgba(2, 2, 0x20000000u * face | 0xFF)) + bgraBytes(solidRgba(1, 1, 0xFF));
    std::string r5g6b5 = DdsHeader::masked(2, 1, 16, 0xF800, 0x7E0, 0x1F, 0).bytes() + std::string("\x1F\xF8\xE0\x07", 4);
    DdsHeader l8 = DdsHeader::masked(1, 1, 8, 0xFF, 0, 0, 0);
    // Replaces the RGB flag that masked() set, which makes the single 8-bit channel luminance.
    l8.formatFlags = 0x20000;
    DdsHeader tooManyMips = DdsHeader::dxt(4, 4, "DXT1");
    // Set by hand because dxt() leaves the level count out for one level. A 4x4 image has at most
    // three levels (4, 2, 1), so nine cannot be right.
    tooManyMips.flags |= 0x20000;
    tooManyMips.mipCount = 9;
    std::string png = writePng(2, 2, quad);
    std::string truncatedPng = png.substr(0, png.size() / 2);
    return {
        {"dxt1_mips.dds", dxt1, true},
        {"dxt5.dds", dxt5, true},
        {"cube.dds", cube, true},
        {"r5g6b5.dds", r5g6b5, true},
        {"l8.dds", l8.bytes() + "\x80", true},
        {"truncated.dds", dxt1.substr(0, dxt1.size() - 3), false},
        {"too_many_mips.dds", tooManyMips.bytes() + red, false},
        {"quad.png", png, true},
        {"odd.png", writePng(3, 5, solidRgba(3, 5, 0x336699FF), false), true},
        {"truncated.png", truncatedPng, false},
        {"quad.tga", writeTga(2, 2, quad), true},
        {"quad24.tga", writeTga(2, 2, quad, 24, true), true},
        {"quad.bmp", writeBmp(2, 2, quad), true},
        {"flat.jpg", writeJpeg(8, 8, solidRgba(8, 8, 0x808080FF)), true},
    };
}

} // namespace testsupport
