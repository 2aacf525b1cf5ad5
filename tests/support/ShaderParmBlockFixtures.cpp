/*
 * Supplies matching test data for parameter blocks: an effect text, a bundle that holds it under
 * two shader ids next to two textures, and block images that refer to those ids and parameter
 * names. One block is spelled out in hex, so it does not depend on the block writer; most of the
 * other seeds come from that writer, some with bytes added by hand. Names and ids must stay in
 * step between the effect text, the bundle and the blocks.
 */
#include "tests/support/ShaderParmBlockFixtures.h"

#include "tests/support/ImageFileWriter.h"
#include "tests/support/ShaderParmBlockWriter.h"
#include "tests/support/TextureImageWriter.h"

#include <cstdlib>

namespace testsupport {

namespace {

// Blanks and line breaks are dropped before the digits are paired, so the text can be spaced
// freely. An odd last digit is ignored.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != '\n')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

} // namespace

std::string longParmName()
{
    // 5 + 122 = 127 bytes.
    return "fLong" + std::string(122, 'x');
}

std::string parmBlockEffectText()
{
    // The long float is declared under its 127-byte name. The fixture's last record adds a 'Q' to
    // that name, so it matches no parameter here.
    return "float fScale = 1.0;\n"
           "int iMode;\n"
           "bool bOn;\n"
           "float4 vTint = {1, 1, 1, 1};\n"
           "float3 vThree;\n"
           "float4x4 mXf;\n"
           "int2 iPair;\n"
           "float " + longParmName() + ";\n"
           "texture TexMain;\n"
           "texture TexOther;\n"
           "texture2D TexTyped;\n"
           "sampler sMain { Texture = TexMain; }\n"
           "glsl vs { void main() { gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); } }\n"
           "glsl fs { layout(location = 0) out vec4 colour;\n"
           "  void main() { colour = vTint * fScale; d3dAlphaTest(colour.a); } }\n"
           "technique First { pass { vertex = vs; fragment = fs; } }\n"
           "technique Second { pass { vertex = vs; fragment = fs; } pass { vertex = vs; fragment = fs; } }\n";
}

Bytes parmBlockBundle()
{
    BundleWriter writer;
    writer.addType("Shader", 1);
    writer.addType("TestTexture", 1);
    const std::string text = parmBlockEffectText();
    const Bytes effect(text.begin(), text.end());
    // Both ids carry the same effect, so a block can move from one shader to the other and find
    // the same parameters.
    writer.addResource(kParmShaderA, "Shader", effect);
    writer.addResource(kParmShaderB, "Shader", effect);
    const std::string png = writePng(4, 4, solidRgba(4, 4, 0xFF8040FF));
    Bytes texture = textureDescription(21, 4, 4, 0, 1); // A8R8G8B8
    // The PNG bytes follow the description directly, in the same resource.
    texture.insert(texture.end(), png.begin(), png.end());
    writer.addResource(kParmTexture1, "TestTexture", texture);
    writer.addResource(kParmTexture2, "TestTexture", texture);
    return writer.build();
}

Bytes parmBlockFixture()
{
    std::string longName;
    // Spells the name as hex digits, since fromHex() takes nothing else: 'Q' is 0x51 and becomes
    // "51". The cast to unsigned comes before the shift so that a negative char could not give a
    // negative index.
    for (char c : longParmName() + "Q") {
        static const char* digits = "0123456789ABCDEF";
        longName += digits[static_cast<uint8_t>(c) >> 4];
        longName += digits[c & 0xF];
    }
    // Numbers are little-endian: 00710000 reads as 0x7100, and 00002040 is 0x40200000, the float
    // 2.5. The count 0600 must follow the number of records typed below it.
    return fromHex("00710000 0600"                                    // shader 0x7100, 6 records
                   "00 00720000 5465784D61696E00"                     // texture 0x7200 "TexMain"
                   "01 00002040 665363616C6500"                       // float 2.5 "fScale"
                   "02 F9FFFFFF 694D6F646500"                         // int -7 "iMode"
                   "03 0000803F 00000040 00004040 00008040 7654696E7400"  // (1, 2, 3, 4) "vTint"
                   "04 0000803F 00000000 00000000 00000000"           // identity, row by row
                   "   00000000 0000803F 00000000 00000000"
                   "   00000000 00000000 0000803F 00000000"
                   "   00000000 00000000 00000000 0000803F 6D586600"  // "mXf"
                   "01 0000003F" + longName);                         // 0.5, 128 bytes, no zero
}

std::vector<std::pair<std::string, Bytes>> parmBlockSeeds()
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("each_kind", parmBlockFixture());
    // Six bytes: the shader id and a count of zero.
    seeds.emplace_back("empty", writeParmBlock({kParmShaderA, {}, {}}));

    ParmBlockImage both;
    both.shaderId = kParmShaderB;
    // fScale comes twice with different values, bOn is a bool given as an int record, and vThree
    // is a float3 given as a four-float record.
    both.records = {ParmRecord::texture("TexMain", kParmTexture1), ParmRecord::texture("TexOther", kParmTexture2),
                    ParmRecord::floatValue("fScale", 1.5f), ParmRecord::floatValue("fScale", 4.0f),
                    ParmRecord::intValue("bOn", 1), ParmRecord::vector("vThree", 1, 2, 3, 0)};
    seeds.emplace_back("two_textures_twice_a_name", writeParmBlock(both));

    // The count says 2 while the list is empty; the two records are appended by hand below. The
    // first has kind 9 and goes straight from the kind byte to its name, with no value.
    Bytes unknownKind = writeParmBlock({kParmShaderA, {}, 2});
    unknownKind.push_back(9);
    for (char c : std::string("fScale"))
        unknownKind.push_back(static_cast<uint8_t>(c));
    unknownKind.push_back(0);
    const Bytes mode = writeParmBlock({0, {ParmRecord::intValue("iMode", 3)}, {}});
    // Skips the 4-byte id and 2-byte count of the helper block, leaving just its iMode record to
    // serve as the second one.
    unknownKind.insert(unknownKind.end(), mode.begin() + 6, mode.end());
    seeds.emplace_back("unknown_kind", unknownKind);

    ParmBlockImage missing;
    missing.shaderId = kParmShaderA;
    missing.records = {ParmRecord::floatValue("fMissing", 1.0f)};
    seeds.emplace_back("missing_name", writeParmBlock(missing));

    Bytes cut = parmBlockFixture();
    cut.resize(40);
    seeds.emplace_back("cut_in_a_value", cut);
    // The shader id alone; the data ends before the count.
    seeds.emplace_back("four_bytes", Bytes{0x00, 0x71, 0x00, 0x00});
    return seeds;
}

} // namespace testsupport
