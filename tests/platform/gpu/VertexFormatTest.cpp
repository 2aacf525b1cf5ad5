// Flexible vertex formats and their declarations, with Direct3D's meaning of
// every bit.
#include "platform/gpu/Gpu.h"

#include <gtest/gtest.h>

namespace platform::gpu {
namespace {

// One expected or actual vertex element, without the stream number. The tests pass a vertex format
// code to declare(), which expands it with declaratorFromFVF and copies the elements into this
// form, so that a whole declaration can be compared with a literal list and printed on a mismatch.
// The size from fvfVertexSize is checked beside it, since it has to agree with the declaration.
// Refused codes have to fail in both functions.
struct Element {
    uint16_t offset;
    DeclType type;
    DeclUsage usage;
    uint8_t index;
};

std::vector<Element> declare(uint32_t code, Result& result)
{
    // One place more than the longest declaration, for the end marker that stops the loop below.
    VertexElement elements[MaxDeclLength + 1];
    result = declaratorFromFVF(code, elements);
    std::vector<Element> out;
    // After a failure the array is not read, as it may hold no end marker; the caller gets an
    // empty list and the error in result.
    if (failed(result))
        return out;
    for (const VertexElement* e = elements; !isDeclEnd(*e); ++e) {
        // A vertex format code describes a single stream, so every element has to be in stream 0.
        // This is checked here because Element does not carry the number.
        EXPECT_EQ(e->stream, 0);
        out.push_back({e->offset, e->type, e->usage, e->usageIndex});
    }
    return out;
}

// Needed by the vector comparison inside EXPECT_EQ, which compares element by element.
bool operator==(const Element& a, const Element& b)
{
    return a.offset == b.offset && a.type == b.type && a.usage == b.usage && a.index == b.index;
}

// GoogleTest finds this by its name and argument type when a comparison fails. The index is cast
// to int because a uint8_t would be streamed as a character.
void PrintTo(const Element& e, std::ostream* os)
{
    *os << "{" << e.offset << ", type " << int(e.type) << ", usage " << int(e.usage) << ", " << int(e.index) << "}";
}

using T = DeclType;
using U = DeclUsage;

TEST(VertexFormat, EveryBitMeansWhatDirect3DSays)
{
    // Elements follow each other without gaps, so each offset is the sum of the sizes before it.
    // XyzRhw with a diffuse colour and one texture set is 16 + 4 + 8 = 28 bytes. A last beta
    // holding indices takes one weight away: XyzB4 leaves three float weights at 12 and puts the
    // indices at 24.
    struct Case {
        uint32_t code;
        std::vector<Element> elements;
        uint32_t size;
    } cases[] = {
        {fvf::Xyz, {{0, T::Float3, U::Position, 0}}, 12},
        {fvf::XyzRhw | fvf::Diffuse | fvf::tex(1),
         {{0, T::Float4, U::PositionT, 0}, {16, T::D3DColor, U::Color, 0}, {20, T::Float2, U::TexCoord, 0}},
         28},
        {fvf::XyzW, {{0, T::Float4, U::Position, 0}}, 16},
        {fvf::Xyz | fvf::Normal | fvf::PSize | fvf::Diffuse | fvf::Specular,
         {{0, T::Float3, U::Position, 0},
          {12, T::Float3, U::Normal, 0},
          {24, T::Float1, U::PSize, 0},
          {28, T::D3DColor, U::Color, 0},
          {32, T::D3DColor, U::Color, 1}},
         36},
        {fvf::XyzB1, {{0, T::Float3, U::Position, 0}, {12, T::Float1, U::BlendWeight, 0}}, 16},
        {fvf::XyzB3, {{0, T::Float3, U::Position, 0}, {12, T::Float3, U::BlendWeight, 0}}, 24},
        {fvf::XyzB1 | fvf::LastBetaUByte4, {{0, T::Float3, U::Position, 0}, {12, T::UByte4, U::BlendIndices, 0}}, 16},
        // Four betas, the last as byte indices: what the engine draws skins with.
        {fvf::XyzB4 | fvf::LastBetaUByte4 | fvf::Normal,
         {{0, T::Float3, U::Position, 0},
          {12, T::Float3, U::BlendWeight, 0},
          {24, T::UByte4, U::BlendIndices, 0},
          {28, T::Float3, U::Normal, 0}},
         40},
        {fvf::XyzB5 | fvf::LastBetaD3DColor,
         {{0, T::Float3, U::Position, 0}, {12, T::Float4, U::BlendWeight, 0}, {28, T::D3DColor, U::BlendIndices, 0}},
         32},
        {fvf::Xyz | fvf::tex(4) | fvf::texCoordSize3(1) | fvf::texCoordSize1(2) | fvf::texCoordSize4(3),
         {{0, T::Float3, U::Position, 0},
          {12, T::Float2, U::TexCoord, 0},
          {20, T::Float3, U::TexCoord, 1},
          {32, T::Float1, U::TexCoord, 2},
          {36, T::Float4, U::TexCoord, 3}},
         52},
        // Size codes of sets beyond the count are ignored.
        {fvf::Xyz | fvf::tex(1) | fvf::texCoordSize4(1),
         {{0, T::Float3, U::Position, 0}, {12, T::Float2, U::TexCoord, 0}},
         20},
    };
    for (const Case& c : cases) {
        Result result;
        // declare() sets result, so this line has to run before the check of result below.
        EXPECT_EQ(declare(c.code, result), c.elements) << std::hex << c.code;
        EXPECT_EQ(result, Result::Ok);
        EXPECT_EQ(fvfVertexSize(c.code), c.size) << std::hex << c.code;
    }
}

TEST(VertexFormat, CodesDirect3DRejects)
{
    // Beyond the notes on the rows: five weights do not fit, because the widest float type of an
    // element is Float4; the two kinds of last beta exclude each other; and a code can have at
    // most eight texture sets, so nine is refused.
    const uint32_t invalid[] = {
        0,                                                     // no position
        fvf::Normal,                                           // no position
        fvf::XyzB5,                                            // five float weights
        fvf::Xyz | fvf::LastBetaUByte4,                        // indices without betas
        fvf::XyzB2 | fvf::LastBetaUByte4 | fvf::LastBetaD3DColor,
        fvf::Xyz | 0x1,                                        // reserved bit
        fvf::Xyz | 0x2000,                                     // reserved bit
        fvf::Xyz | fvf::tex(9),
        0x4004,                                                // w with a transformed position
    };
    for (uint32_t code : invalid) {
        Result result;
        declare(code, result);
        EXPECT_EQ(result, Result::InvalidCall) << std::hex << code;
        // fvfVertexSize has no result code, so a size of 0 is its sign for a code that is not
        // valid.
        EXPECT_EQ(fvfVertexSize(code), 0u) << std::hex << code;
    }
}

} // namespace
} // namespace platform::gpu
