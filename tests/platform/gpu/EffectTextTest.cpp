/*
 * Feeds effect source text to parseEffectText and checks the resulting FxEffect or the exact error
 * message. One constant text with many declaration forms serves two tests, the first checking the
 * parsed structures and the second the expansion of a technique family into single techniques. The
 * remaining tests build short texts of their own, mostly to provoke one failure each. Parsed items
 * refer to each other by index, so the checks compare findParameter results and positions in the
 * code list instead of names. Each parse gets a fresh FxEffect and error string, so the tests
 * don't depend on their order.
 */
#include "platform/gpu/EffectText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace platform::gpu;

namespace {

// Initial values and literal sampler state values are kept as raw 32-bit words whatever their
// type, so float checks must reinterpret the bits. memcpy does this without the aliasing trouble
// of a pointer cast; 0x3F800000 gives 1.0f.
float asFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

const char* const everyKind = R"(// every declaration kind
shared float4x4 mWorld : WORLD;
shared float4 vLightPos[4];
float4x3 aBone[2] = {1, 0, 0,  0, 1, 0,  0, 0, 1,  0, 0, 0,
                     2, 0, 0,  0, 2, 0,  0, 0, 2,  1, 2, 3};
bool bShadowMapping = true;
int TexMainMinFilter = 2;
float TexMainMipBias = -0.5f;
int3 iv = {1, -2, 0x10};
float2 vTC0Offset = {.25, 1e1};
texture TexMain;
shared texture ShadowMapSplit0;
textureCUBE envMap;
sampler sMain {
    Texture = TexMain;
    MinFilter = TexMainMinFilter;
    magfilter = POINT;
    AddressU = CLAMP;
    MipMapLodBias = TexMainMipBias;
    MaxAnisotropy = 4;
};
samplerCUBE sEnv { Texture = envMap; MipMapLodBias = 1; }

glsl common {
    // a brace in a comment: {
    vec4 tint(vec4 c) { return c; }
}
glsl vs { void main() { gl_Position = d3dPosition(d3d_Position); } }
glsl fs {
    /* } */
    out vec4 colour;
    void main() { if (true) { colour = tint(vec4(1.0)); } d3dAlphaTest(1.0); }
}

technique Plain { pass { vertex = vs; fragment = common, fs; } }
technique Two {
    pass first { vertex = vs; fragment = fs; }
    pass second { fragment = fs; vertex = common, vs; }
}
techniques T (0x1, 0x41, 0x10041) { pass { vertex = vs; fragment = common, fs; } }
)";

} // namespace

TEST(EffectText, ReadsEveryDeclarationKind)
{
    FxEffect fx;
    std::string error;
    ASSERT_TRUE(parseEffectText(everyKind, fx, error)) << error;

    // Checked first and fatally, because the lookups below use the result of findParameter
    // directly as an index.
    ASSERT_EQ(fx.parameters.size(), 13u);
    const FxParameter& world = fx.parameters[fx.findParameter("mWorld")];
    EXPECT_TRUE(world.shared);
    EXPECT_EQ(world.type, FxType::Float);
    EXPECT_EQ(world.rows, 4);
    EXPECT_EQ(world.columns, 4);
    // Zero elements marks a parameter that is no array. It can't be confused with a written size,
    // since [0] is refused as an error.
    EXPECT_EQ(world.elements, 0u);
    EXPECT_EQ(world.semantic, "WORLD");
    // A declaration without an initialiser leaves the list empty and is not filled with zeros.
    EXPECT_TRUE(world.initial.empty());
    EXPECT_EQ(world.line, 2u);

    const FxParameter& lights = fx.parameters[fx.findParameter("vLightPos")];
    EXPECT_EQ(lights.columns, 4);
    EXPECT_EQ(lights.elements, 4u);
    // Components count the whole array: 4 per vector times 4 elements.
    EXPECT_EQ(lights.components(), 16u);

    const FxParameter& bones = fx.parameters[fx.findParameter("aBone")];
    EXPECT_EQ(bones.rows, 4);
    EXPECT_EQ(bones.columns, 3);
    // Each float4x3 has 4 rows of 3, so 12 values, and two elements make 24. The values follow the
    // order of the text: index 12 opens the second matrix with its 2, and index 23 is the closing
    // 3.
    ASSERT_EQ(bones.initial.size(), 24u);
    EXPECT_EQ(asFloat(bones.initial[12]), 2.0f);
    EXPECT_EQ(asFloat(bones.initial[23]), 3.0f);

    EXPECT_EQ(fx.parameters[fx.findParameter("bShadowMapping")].initial, std::vector<uint32_t>{1});
    EXPECT_EQ(fx.parameters[fx.findParameter("TexMainMinFilter")].initial, std::vector<uint32_t>{2});
    EXPECT_EQ(asFloat(fx.parameters[fx.findParameter("TexMainMipBias")].initial[0]), -0.5f);
    // Negative integers are stored as their two's complement word, so -2 becomes 0xFFFFFFFE, and
    // the hexadecimal 0x10 becomes 16.
    EXPECT_EQ(fx.parameters[fx.findParameter("iv")].initial, (std::vector<uint32_t>{1, uint32_t(-2), 16}));
    const FxParameter& offset = fx.parameters[fx.findParameter("vTC0Offset")];
    // The text leaves out the leading digit in .25 and uses an exponent in 1e1. Both values are
    // exact in binary, so comparing for equality is fine.
    EXPECT_EQ(asFloat(offset.initial[0]), 0.25f);
    EXPECT_EQ(asFloat(offset.initial[1]), 10.0f);

    EXPECT_EQ(fx.parameters[fx.findParameter("TexMain")].type, FxType::Texture);
    EXPECT_TRUE(fx.parameters[fx.findParameter("ShadowMapSplit0")].shared);
    EXPECT_EQ(fx.parameters[fx.findParameter("envMap")].type, FxType::TextureCube);

    const FxParameter& sampler = fx.parameters[fx.findParameter("sMain")];
    EXPECT_EQ(sampler.type, FxType::Sampler);
    EXPECT_EQ(sampler.texture, fx.findParameter("TexMain"));
    // The text assigns six entries, but Texture goes into its own field, which leaves five states
    // in the order written.
    ASSERT_EQ(sampler.states.size(), 5u);
    EXPECT_EQ(sampler.states[0].state, 6u); // MinFilter from a parameter
    // A state set from a parameter records that parameter's index, so it stays tied to
    // TexMainMinFilter and not just to its initial 2.
    EXPECT_EQ(sampler.states[0].parameter, fx.findParameter("TexMainMinFilter"));
    EXPECT_EQ(sampler.states[1].state, 5u); // state names ignore case
    EXPECT_EQ(sampler.states[1].value, 1u);
    EXPECT_EQ(sampler.states[2].state, 1u);
    EXPECT_EQ(sampler.states[2].value, 3u);
    EXPECT_EQ(sampler.states[3].parameter, fx.findParameter("TexMainMipBias"));
    EXPECT_EQ(sampler.states[4].state, 10u);
    EXPECT_EQ(sampler.states[4].value, 4u);
    const FxParameter& env = fx.parameters[fx.findParameter("sEnv")];
    EXPECT_EQ(env.type, FxType::SamplerCube);
    ASSERT_EQ(env.states.size(), 1u);
    // The text says 1 without a decimal point, yet the stored word is 0x3F800000. The state
    // decides the encoding, not the spelling: MaxAnisotropy = 4 above stays the integer 4.
    EXPECT_EQ(asFloat(env.states[0].value), 1.0f); // a lod bias is a float

    ASSERT_EQ(fx.code.size(), 3u);
    // The comment before this function holds an unmatched opening brace. Were it counted, the
    // block would not end at its own closing brace.
    EXPECT_NE(fx.code[0].text.find("vec4 tint(vec4 c) { return c; }"), std::string::npos);
    EXPECT_EQ(fx.code[0].line, 24u); // the line of its opening brace
    // The block fs tests the other direction, with a closing brace inside a comment and nested
    // braces in main. Finding its last statement shows the block didn't end early, and the missing
    // word technique below shows it didn't run on.
    EXPECT_NE(fx.code[2].text.find("d3dAlphaTest(1.0); }"), std::string::npos);
    EXPECT_EQ(fx.code[2].text.find("technique"), std::string::npos);

    // Two single techniques plus one for each of the three keys of the family.
    ASSERT_EQ(fx.techniques.size(), 5u);
    EXPECT_EQ(fx.techniques[0].name, "Plain");
    // Stages list code blocks by index in the order named. With common, vs and fs at 0, 1 and 2,
    // "common, fs" gives {0, 2}.
    EXPECT_EQ(fx.techniques[0].passes[0].fragment, (std::vector<uint32_t>{0, 2}));
    EXPECT_FALSE(fx.techniques[0].hasFeatureKey);
    const FxTechnique& two = fx.techniques[1];
    ASSERT_EQ(two.passes.size(), 2u);
    EXPECT_EQ(two.passes[0].name, "first");
    EXPECT_EQ(two.passes[1].name, "second");
    // This pass names its fragment stage before its vertex stage, so the order of the two in the
    // text must not matter.
    EXPECT_EQ(two.passes[1].vertex, (std::vector<uint32_t>{0, 1}));
}

TEST(EffectText, TechniqueFamilyNamesOneCharacterThenHexKey)
{
    FxEffect fx;
    std::string error;
    ASSERT_TRUE(parseEffectText(everyKind, fx, error)) << error;
    const char* names[] = {"T1", "T41", "T10041"};
    const uint32_t keys[] = {0x1, 0x41, 0x10041};
    for (int i = 0; i < 3; ++i) {
        // The family's members follow Plain and Two, hence the offset of 2, and keep the order of
        // their keys.
        const FxTechnique& t = fx.techniques[2 + i];
        EXPECT_EQ(t.name, names[i]);
        EXPECT_TRUE(t.hasFeatureKey);
        EXPECT_EQ(t.featureKey, keys[i]);
        EXPECT_EQ(t.passes.size(), 1u);
        // The rule the standard material reads them back with.
        EXPECT_EQ(std::strtoul(t.name.c_str() + 1, nullptr, 16), keys[i]);
    }
    // Key digits are upper-case hexadecimal without padding. Zero still gives one digit, and a
    // full 32-bit key gives eight.
    EXPECT_EQ(featureTechniqueName('T', 0), "T0");
    EXPECT_EQ(featureTechniqueName('S', 0xABCDEF12u), "SABCDEF12");
}

TEST(EffectText, AcceptsTrailingZeroAndDecimalKeys)
{
    // The zero is appended as a separate character because building a string from a literal stops
    // at the first zero. The parser therefore receives it as part of the text's length and must
    // take it as the end.
    const std::string text = std::string("glsl a { } techniques X (65, 10) { pass { vertex = a; fragment = a; } }") +
                             '\0';
    FxEffect fx;
    std::string error;
    ASSERT_TRUE(parseEffectText(text, fx, error)) << error;
    // Decimal keys are named in hexadecimal as well: 65 is 0x41 and 10 is 0xA.
    EXPECT_EQ(fx.techniques[0].name, "X41");
    EXPECT_EQ(fx.techniques[1].name, "XA");
}

TEST(EffectText, MalformedTextsFailWithLineAndReason)
{
    const std::string ok = "glsl a { }\ntechnique t { pass { vertex = a; fragment = a; } }\n";
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 1: the effect has no technique"},
        {"float x;\n", "line 2: the effect has no technique"},
        {"flaot x;\n" + ok, "line 1: unknown type 'flaot'"},
        {"float3x5 m;\n" + ok, "line 1: unknown type 'float3x5'"},
        {"int2x2 m;\n" + ok, "line 1: unknown type 'int2x2'"},
        {"float\n x\n" + ok, "line 3: ';' expected, found 'glsl'"},
        {"float x; float x;\n" + ok, "line 1: parameter 'x' declared twice"},
        {"float gl_x;\n" + ok, "line 1: 'gl_x' is a reserved name"},
        {"float D3D_thing;\n" + ok, "line 1: 'D3D_thing' is a reserved name"},
        {"float a__b;\n" + ok, "line 1: 'a__b' holds '__', which GLSL reserves"},
        {"float pass;\n" + ok, "line 1: a parameter name expected, found 'pass'"},
        {"float4 v = {1, 2, 3};\n" + ok, "line 1: 4 initial values expected, 3 given"},
        {"float2 v = {1, 2, 3};\n" + ok, "line 1: 2 initial values expected, more given"},
        {"int i = 1.5;\n" + ok, "line 1: an integer expected, found '1.5'"},
        {"int i = 99999999999;\n" + ok, "line 1: a number expected, found '99999999999'"},
        {"float f = 1e99;\n" + ok, "line 1: a number expected, found '1e99'"},
        {"float f = 1.5x;\n" + ok, "line 1: a number expected, found '1.5x'"},
        {"float a[0];\n" + ok, "line 1: an array size of at least 1 expected, found '0'"},
        {"float4x4 a[5000];\n" + ok, "line 1: array 'a' is too large"},
        {"texture t[2];\n" + ok, "line 1: arrays of textures are not supported"},
        {"texture t = 1;\n" + ok, "line 1: a texture takes no initial value"},
        {"sampler s { MinFilter = LINEAR; };\n" + ok, "line 1: sampler 's' names no texture"},
        {"shared texture t; shared sampler s { Texture = t; };\n" + ok, "line 1: a sampler cannot be shared"},
        {"texture t; sampler s { Texture = u; };\n" + ok, "line 1: a texture parameter expected, found 'u'"},
        {"texture t; sampler s { Texture = t; Texture = t; };\n" + ok, "line 1: the texture of 's' is given twice"},
        {"textureCUBE t; sampler2D s { Texture = t; };\n" + ok,
         "line 1: texture 't' does not fit the type of sampler 's'"},
        {"texture t; sampler s { Texture = t; Colour = 1; };\n" + ok, "line 1: unknown sampler state 'Colour'"},
        {"texture t; sampler s { Texture = t; AddressU = LINEAR; };\n" + ok,
         "line 1: 'LINEAR' does not fit this sampler state"},
        {"texture t; sampler s { Texture = t; MinFilter = 1; MINFILTER = 2; };\n" + ok,
         "line 1: sampler state MINFILTER given twice"},
        {"texture t; float4 v; sampler s { Texture = t; MinFilter = v; };\n" + ok,
         "line 1: sampler state value 'v' is not a bool, int or float scalar"},
        {"texture t; sampler s { Texture = t; MinFilter = 1.5; };\n" + ok, "line 1: an integer expected, found '1.5'"},
        {"texture t; sampler s { Texture = t; MinFilter = q; };\n" + ok, "line 1: unknown sampler state value 'q'"},
        {"glsl a {\n void main() {\n", "line 3: code block without its closing '}'"},
        {"glsl a { }\nglsl a { }\n", "line 2: code block 'a' declared twice"},
        {"/* open\n\n", "line 3: comment without its closing '*/'"},
        {"float x; @\n", "line 1: unexpected character '@'"},
        {std::string("float x;\n\x01") + ok, "line 2: unexpected character 0x01"},
        {"glsl a { }\ntechnique t { }\n", "line 2: a technique needs at least one pass"},
        {"glsl a { }\ntechnique t { pass { vertex = a; } }\n", "line 2: a pass needs a vertex and a fragment stage"},
        {"glsl a { }\ntechnique t { pass { vertex = b; fragment = a; } }\n", "line 2: unknown code block 'b'"},
        {"glsl a { }\ntechnique t { pass { vertex = a; vertex = a; } }\n", "line 2: the vertex stage is given twice"},
        {"glsl a { }\ntechnique t { pass { colour = a; } }\n",
         "line 2: 'vertex' or 'fragment' expected, found 'colour'"},
        {"glsl a { }\ntechnique t { pass p { vertex = a; fragment = a; }\n pass p { vertex = a; fragment = a; } }",
         "line 3: pass 'p' declared twice"},
        {ok + "technique t { pass { vertex = a; fragment = a; } }\n", "line 3: technique 't' declared twice"},
        {"glsl a { }\ntechniques TT (1) { pass { vertex = a; fragment = a; } }\n",
         "line 2: a technique family's prefix is one character, not 'TT'"},
        {"glsl a { }\ntechniques T (1, 1) { pass { vertex = a; fragment = a; } }\n",
         "line 2: technique 'T1' declared twice"},
        {"glsl a { }\ntechniques T (0x100000000) { pass { vertex = a; fragment = a; } }\n",
         "line 2: a feature key expected, found '0x100000000'"},
        {"glsl a { }\ntechniques T () { pass { vertex = a; fragment = a; } }\n",
         "line 2: a feature key expected, found ')'"},
        {"glsl a { }\ntechnique t { pass { vertex = a; fragment = a; } \n", "line 3: 'pass' expected, found the end of the text"},
    };
    for (const Case& c : cases) {
        FxEffect fx;
        std::string error;
        EXPECT_FALSE(parseEffectText(c.text, fx, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A failed parse must hand back no partial result. Several cases fail after a good
        // declaration, such as "float x; @", and x must not remain in the list.
        EXPECT_TRUE(fx.techniques.empty() && fx.parameters.empty());
    }
}

TEST(EffectText, SamplerLimitIsTheTextureUnits)
{
    std::string text = "texture t;\n";
    for (int i = 0; i < 17; ++i)
        text += "sampler s" + std::to_string(i) + " { Texture = t; }\n";
    // Completes the text with a usable technique, leaving the number of samplers as the only
    // reason to fail.
    text += "glsl a { }\ntechnique t1 { pass { vertex = a; fragment = a; } }\n";
    FxEffect fx;
    std::string error;
    EXPECT_FALSE(parseEffectText(text, fx, error));
    EXPECT_EQ(error, "line 18: more than 16 samplers");
}
