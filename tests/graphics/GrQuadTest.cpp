// Screen quads without a device: corner geometry, texture coordinates, the material
// handle's set-up, colours, options and feature bits, and cloning.
#include "Framework/AssertionHandler.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrQuad.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Texture.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>

namespace {

using F = StdMaterialFeatures;
using RS = GrRenderState;

// A texture of the description's values, owned by the test.
std::unique_ptr<DX9Texture> texture(uint16_t width, uint16_t height, uint8_t flags = 0)
{
    // The description is filled field by field and handed to init with an empty second argument,
    // so the tests depend on width, height and flags and not on pixels.
    auto t = std::make_unique<DX9Texture>();
    t->unlinkDynamic();
    TextureDescription d;
    d.format = 21;
    d.width = width;
    d.height = height;
    d.flags = flags;
    d.mipLevels = 1;
    t->init(d, {});
    return t;
}

void expectCorners(const GrQuad& q, const float (&xy)[4][2])
{
    // Positions are compared exactly, so the numbers in these tests are ones a float holds without
    // rounding. z must be 0 too, which makes this unsuitable while a corner has a depth of its
    // own.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Point3 p = q.getCorner(i);
        EXPECT_EQ(p.x, xy[i][0]);
        EXPECT_EQ(p.y, xy[i][1]);
        EXPECT_EQ(p.z, 0.0f);
    }
}

void expectUVs(const GrQuad& q, const float (&uv)[4][2])
{
    // Coordinates are read from the stored corner, after any scaling by the texture, and compared
    // with a float tolerance because they come from divisions.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(q.corner(i).u, uv[i][0]);
        EXPECT_FLOAT_EQ(q.corner(i).v, uv[i][1]);
    }
}

TEST(GrQuadTest, RectanglesFollowTheCornerConventionAndCentresKeepTheSize)
{
    // A new quad has white corners. Corners run from left/top down to left/bottom, then
    // right/bottom and right/top, with y growing downwards.
    GrQuad q;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.getCornerColor(i), 0xFFFFFFFFu);
    // The depth of 9 is planted so that the next check also proves that setRect puts z back to 0.
    q.setCorner(1, 0, 0, 9.0f);
    q.setRect(10, 20, 110, 70);
    expectCorners(q, {{10, 20}, {10, 70}, {110, 70}, {110, 20}});
    // The size is 100 x 50, so centring on the origin puts the edges at -50 and 50, and at -25 and
    // 25. The one-axis forms below must leave the other axis as it was.
    q.setCenter(0, 0);
    expectCorners(q, {{-50, -25}, {-50, 25}, {50, 25}, {50, -25}});
    q.setCenterX(100);
    expectCorners(q, {{50, -25}, {50, 25}, {150, 25}, {150, -25}});
    q.setCenterY(0.5f);
    expectCorners(q, {{50, -24.5f}, {50, 25.5f}, {150, 25.5f}, {150, -24.5f}});

    // Same x and y as before, but with a depth, to show that move shifts x and y alone: 50 - 50
    // and -24.5 + 24.5 bring corner 0 to the origin.
    q.setCorner(2, 150, 25.5f, 3.0f);
    q.move(-50, 24.5f);
    EXPECT_EQ(q.getCorner(0).x, 0.0f);
    EXPECT_EQ(q.getCorner(0).y, 0.0f);
    EXPECT_EQ(q.getCorner(2).z, 3.0f); // z kept
    // No texture: the natural size is the current one, at the origin.
    q.move(7, 7);
    // Corner 2 still has z = 3 here; the check after this call expects 0, so going to the natural
    // size flattens the quad as setRect does.
    q.setNaturalSize();
    expectCorners(q, {{0, 0}, {0, 50}, {100, 50}, {100, 0}});
    // None of this made a material.
    EXPECT_EQ(q.material().material(), nullptr);
}

TEST(GrQuadTest, SourceRectanglesAndImagesMapTheTexture)
{
    // Declared before the quad, so it is destroyed after it and the material's texture pointer
    // stays valid for the quad's whole life.
    auto t = texture(128, 64);
    GrQuad q;
    q.setRect(5, 6, 7, 8);
    // The left/top corner stays at (5, 6) and the quad takes the source's 64 x 64 size, ending at
    // (69, 70). The false result says that no coordinates could be mapped.
    EXPECT_FALSE(q.setSourceRect(32, 0, 96, 64)); // no texture: sized only
    expectCorners(q, {{5, 6}, {5, 70}, {69, 70}, {69, 6}});

    ASSERT_TRUE(q.material().setTexture(t.get()));
    q.setRect(0, 0, 1, 1);
    // Texels divided by the texture's size: u runs from 32/128 = 0.25 to 96/128 = 0.75, v from 0
    // to 64/64 = 1.
    ASSERT_TRUE(q.setSourceRect(32, 0, 96, 64));
    expectCorners(q, {{0, 0}, {0, 64}, {64, 64}, {64, 0}});
    expectUVs(q, {{0.25f, 0}, {0.25f, 1}, {0.75f, 1}, {0.75f, 0}});
    // The array form takes left, top, right, bottom. The upper half of the rows is left out, so v
    // starts at 32/64 = 0.5.
    const float rect[4] = {0, 32, 64, 64};
    ASSERT_TRUE(q.setSourceRectV(rect));
    expectUVs(q, {{0, 0.5f}, {0, 1}, {0.5f, 1}, {0.5f, 0.5f}});

    // A position away from the origin shows that setImage and setScaledImageSize resize from the
    // left/top corner: 3 + 128 = 131, and at half scale 3 + 64 = 67. setNaturalSize, in contrast,
    // moves the quad to the origin.
    q.setRect(3, 4, 5, 6);
    ASSERT_TRUE(q.setImage(t.get(), true));
    expectCorners(q, {{3, 4}, {3, 68}, {131, 68}, {131, 4}});
    expectUVs(q, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    q.setScaledImageSize(0.5f);
    expectCorners(q, {{3, 4}, {3, 36}, {67, 36}, {67, 4}});
    q.setNaturalSize();
    expectCorners(q, {{0, 0}, {0, 64}, {128, 64}, {128, 0}});
    // Taking the image away leaves no size to scale, so after the next call all four corners meet
    // at the left/top one. This differs from setNaturalSize, which keeps the current size when
    // there is no texture.
    EXPECT_FALSE(q.setImage(nullptr, true));
    q.setScaledImageSize(2.0f);
    expectCorners(q, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});

    // A texture whose coordinates scale by its height: image coordinates are scaled,
    // plain ones are not.
    auto scaled = texture(16, 32, TextureDescription::kScaleByHeight);
    ASSERT_TRUE(q.material().setTexture(scaled.get()));
    // The factor is the height, 32, for both axes: u = 1 becomes 32, and v = 0.25 and 0.5 become 8
    // and 16. The width of 16 plays no part.
    q.setImageUVRect(0, 0.25f, 1, 0.5f);
    expectUVs(q, {{0, 8}, {0, 16}, {32, 16}, {32, 8}});
    q.setCornerUV(3, 0.5f, 0.5f);
    EXPECT_EQ(q.corner(3).u, 0.5f);
}

TEST(GrQuadTest, ACornerOutsideZeroToThreeIsReportedAndChangesNothing)
{
    // Static so that the lambda can count without capturing anything. It is zeroed on the next
    // line because a static keeps its value when the test is run again in the same process.
    static int reports = 0;
    reports = 0;
    // Answering "continue" lets each call go on after its report, so the test also sees what the
    // call does with the bad index.
    const AssertionHandler::Hook previous = gAssertionHandler.setHook([](const char*) {
        ++reports;
        return int(AssertionHandler::ContinueAnswer);
    });
    GrQuad q;
    q.setRect(1, 2, 3, 4);
    const float xy[2] = {9, 9};
    // The values just below and just above the range, and one far outside it.
    for (int i : {-1, 4, 1000}) {
        q.setCorner(i, 9, 9, 9);
        q.setCornerXY(i, 9, 9);
        q.setCornerXYv(i, xy);
        q.setCornerPosition(i, Point3(9, 9, 9));
        q.setCornerUV(i, 9, 9);
        q.setCornerImageUV(i, 9, 9);
        q.setCornerColor(i, 9);
        // Getters have to return something after the report: a zero point and colour 0, which
        // differs from the white a real corner starts with.
        const Point3 p = q.getCorner(i);
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(q.getCornerColor(i), 0u);
    }
    // The handler is global, so the earlier hook goes back before the checks; later tests must not
    // report into this counter.
    gAssertionHandler.setHook(previous);
    // Seven setters and two getters for each of three indices: exactly one report per call, 27 in
    // all.
    EXPECT_EQ(reports, 3 * 9);
    expectCorners(q, {{1, 2}, {1, 4}, {3, 4}, {3, 2}});
    expectUVs(q, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
}

TEST(GrQuadMaterialTest, TheFirstUseMakesTheMaterialOfAScreenQuad)
{
    GrQuadMaterial m;
    // Getters make no material.
    EXPECT_EQ(m.getTexture(), nullptr);
    EXPECT_EQ(m.getMaskTexture(), nullptr);
    EXPECT_EQ(m.getTextureWidth(), 0u);
    EXPECT_EQ(m.getTextureHeight(), 0u);
    EXPECT_EQ(m.getFeatureFlags(), 0u);
    EXPECT_EQ(m.getAlphaRef(), 0);
    EXPECT_EQ(m.material(), nullptr);
    EXPECT_EQ(m.passCount(), 0);
    EXPECT_EQ(m.currentPass(), -1);

    // The first call that has to store something, and so the one that makes the material. The
    // colour is ARGB: 0x80 is alpha 128, then red 64, green 32 and blue 16.
    m.setColor(0x80402010);
    const DX9StdMaterial* material = m.material();
    ASSERT_NE(material, nullptr);
    const RS& s = material->renderState;
    const uint32_t flags = RS::AlphaBlend | RS::ZWriteDisable | RS::ATest | RS::CullNone;
    // State and mask hold the same bits, so each state the new material names is switched on and
    // no other state is claimed.
    EXPECT_EQ(s.stateFlags, flags);
    EXPECT_EQ(s.flagMask, flags);
    EXPECT_EQ(s.groupMask, uint32_t(RS::GroupAlphaTestValue));
    // Compared by bits to pin the exact float, which is 1/255; getAlphaRef turns it back into the
    // byte 1.
    EXPECT_EQ(std::bit_cast<uint32_t>(s.AlphaTestValue), 0x3B808081u);
    EXPECT_EQ(m.getAlphaRef(), 1);
    // The defaults stand behind the cleared masks.
    EXPECT_EQ(s.FinalMultiply.r, 1.0f);
    // Main and mask textures are clamped in both directions, while the remaining slots get the
    // filter flags alone.
    for (int slot = 0; slot < _StdMaterial::kSlotCount; ++slot) {
        const bool clamped = slot == _StdMaterial::TexMain || slot == _StdMaterial::TexMask;
        EXPECT_EQ(material->getSamplerFlags(slot),
                  _StdMaterial::kFilter | (clamped ? _StdMaterial::kUClamp | _StdMaterial::kVClamp : 0u))
            << slot;
    }
    const Color c = material->getDiffuse();
    EXPECT_FLOAT_EQ(c.r, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    // Asking again must keep the existing material; a new one would lose the colour and leave the
    // pointer held here stale.
    m.ensureMaterial();
    EXPECT_EQ(m.material(), material);

    m.setAlphaRef(128);
    EXPECT_EQ(m.getAlphaRef(), 128);
    EXPECT_FLOAT_EQ(material->renderState.AlphaTestValue, 128.0f / 255.0f);
}

TEST(GrQuadMaterialTest, AlphaTakesTheTruncatedLowByte)
{
    struct Case {
        float a;
        uint32_t argb;
    };
    // The alpha is multiplied by 255, truncated towards zero and cut to 8 bits, with no clamping:
    // 0.5 gives 127.5, so 0x7F, and 0.999 gives 254.7, so 0xFE. -127 has the low byte 0x81.
    const Case cases[] = {
        {0.5f, 0x7FFFFFFF}, {1.0f, 0xFFFFFFFF}, {0.0f, 0x00FFFFFF}, {0.999f, 0xFEFFFFFF},
        {2.0f, 0xFEFFFFFF},  // 510, low 8 bits
        {-0.5f, 0x81FFFFFF}, // -127
        {std::numeric_limits<float>::quiet_NaN(), 0x00FFFFFF},
        {1e12f, 0x00FFFFFF}, // out of range converts as the x86 does: 0x80000000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        GrQuadMaterial m;
        m.setAlpha(c.a);
        EXPECT_EQ(m.getColor(), c.argb);
        // The material's alpha comes from the stored byte and not from the argument, so 0.5 reads
        // back as 127/255. Red stays 1 because only the top byte changes.
        EXPECT_FLOAT_EQ(m.material()->getDiffuse().a, float(c.argb >> 24) / 255.0f);
        EXPECT_FLOAT_EQ(m.material()->getDiffuse().r, 1.0f);
    }
}

TEST(GrQuadMaterialTest, OptionsSetOrClearTheirStatesAndAlwaysEnterTheMask)
{
    struct Case {
        uint32_t option;
        // Bits that are on while the option is on, and bits that are on while it is off. Additive
        // has both, since it swaps one blend state for the other.
        uint32_t setWhenOn, clearWhenOn;
    };
    const Case cases[] = {
        {0x01, 0, RS::ZWriteDisable},
        {0x02, RS::ColorWriteDisable, 0},
        {0x04, RS::ZCompAlways, 0},
        {0x08, 0, RS::CullNone},
        {0x10, RS::AdditiveBlending, RS::AlphaBlend},
        {0x40, RS::ATest, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // A fresh material for each option, so that no state is left over from the case before.
        GrQuadMaterial m;
        m.enableOptions(c.option);
        const RS& s = m.material()->renderState;
        const uint32_t bits = c.setWhenOn | c.clearWhenOn;
        EXPECT_EQ(s.stateFlags & bits, c.setWhenOn);
        // The mask must hold the bits in both directions: a cleared state is stated as "off", not
        // left open.
        EXPECT_EQ(s.flagMask & bits, bits);
        m.disableOptions(c.option);
        EXPECT_EQ(s.stateFlags & bits, c.clearWhenOn);
        EXPECT_EQ(s.flagMask & bits, bits);
        m.setOptions(c.option);
        EXPECT_EQ(s.stateFlags & bits, c.setWhenOn);
        // setOptions replaces the whole set, so passing all options except this one has to switch
        // it off, just as disableOptions does.
        m.setOptions(GrQuadMaterial::kAllOptions & ~c.option);
        EXPECT_EQ(s.stateFlags & bits, c.clearWhenOn);
    }
    GrQuadMaterial m;
    const uint32_t clamp = _StdMaterial::kUClamp | _StdMaterial::kVClamp;
    // Texture wrap is tested apart from the table because it changes sampler flags instead of
    // render states. Turning it on removes the clamping from the main and mask slots; turning it
    // off restores it.
    m.enableOptions(GrQuadMaterial::TextureWrap);
    EXPECT_EQ(m.material()->getSamplerFlags(_StdMaterial::TexMain), _StdMaterial::kFilter);
    EXPECT_EQ(m.material()->getSamplerFlags(_StdMaterial::TexMask), _StdMaterial::kFilter);
    m.disableOptions(GrQuadMaterial::TextureWrap);
    EXPECT_EQ(m.material()->getSamplerFlags(_StdMaterial::TexMain), _StdMaterial::kFilter | clamp);
    // Clearing sampler flags reaches the main and mask slots together, while the secondary slot
    // keeps its filter.
    m.clearSamplerFlags(_StdMaterial::kFilter);
    EXPECT_EQ(m.material()->getSamplerFlags(_StdMaterial::TexMask), clamp);
    EXPECT_EQ(m.material()->getSamplerFlags(_StdMaterial::TexSecondary), _StdMaterial::kFilter);
}

TEST(GrQuadMaterialTest, TexturesSetTheirFeatureBitsAndTheMaskNeedsTexAlphaCleared)
{
    auto t = texture(32, 16);
    auto mask = texture(8, 8);
    GrQuadMaterial m;
    EXPECT_TRUE(m.setTexture(t.get()));
    EXPECT_EQ(m.getFeatureFlags(), uint32_t(F::Tex | F::TexAlpha));
    EXPECT_EQ(m.getTextureWidth(), 32u);
    EXPECT_EQ(m.getTextureHeight(), 16u);
    // The mask texture is stored even while TexAlpha is set, but its feature bit is held back.
    m.setMaskTexture(mask.get());
    EXPECT_EQ(m.getMaskTexture(), mask.get());
    EXPECT_EQ(m.getFeatureFlags(), uint32_t(F::Tex | F::TexAlpha)); // TexAlpha wins
    m.clearFeatureFlags(F::TexAlpha);
    // Set again after TexAlpha is cleared, since this call is where the mask's feature bit is
    // decided.
    m.setMaskTexture(mask.get());
    EXPECT_EQ(m.getFeatureFlags(), uint32_t(F::Tex | F::MaskTex));
    EXPECT_EQ(m.getVertexFormat(), 0x102u);
    m.setMaskTexture(nullptr);
    EXPECT_EQ(m.getFeatureFlags(), uint32_t(F::Tex));
    // Removing the main texture returns false and takes its feature bit along, leaving no
    // features.
    EXPECT_FALSE(m.setTexture(nullptr));
    EXPECT_EQ(m.getFeatureFlags(), 0u);
    EXPECT_EQ(m.getTexture(), nullptr);
    m.setFeatureFlags(F::VertexColor);
    EXPECT_EQ(m.getVertexFormat(), 0x42u);
}

TEST(GrQuadMaterialTest, TexturesById)
{
    testsupport::ResourceTestScope scope;
    provideGraphicsResourceTypes();
    gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
    testsupport::BundleWriter writer;
    writer.addType("TestTexture", 1);
    writer.addType("TestBlob", 1);
    writer.addResource(0x40, "TestTexture", texturetest::testTextureImage(21, 64, 32, 0, 1));
    writer.addResource(0x41, "TestBlob", {1, 2, 3});
    testsupport::RomBundle rom(writer.build());
    ASSERT_TRUE(rom);
    // The counter belongs to a shared global object, so it starts from 0 here whatever ran before.
    texturetest::gTestTextureKind.creates = 0;

    // Declared after the bundle and the scope, so the quad is destroyed before them.
    GrQuad q;
    ASSERT_TRUE(q.setImageById(0x40, true));
    EXPECT_EQ(q.getCorner(2).x, 64.0f);
    EXPECT_EQ(q.material().getTextureHeight(), 32u);
    EXPECT_EQ(texturetest::gTestTextureKind.creates, 1);
    // The invalid ids clear the texture without asking for anything.
    for (ResourceId id : {0u, 0xFFFFFFFFu}) {
        // Put back in each round so that there is a texture to clear. The count of creations stays
        // at 1 afterwards, so these repeated requests made no second texture.
        ASSERT_TRUE(q.material().setTextureById(0x40));
        EXPECT_FALSE(q.material().setTextureById(id));
        EXPECT_EQ(q.material().getTexture(), nullptr);
        EXPECT_EQ(q.material().getFeatureFlags(), 0u);
    }
    EXPECT_EQ(texturetest::gTestTextureKind.creates, 1);
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
    // Another kind, or an id no bundle holds, gives no texture.
    EXPECT_FALSE(q.material().setTextureById(0x41));
    EXPECT_EQ(q.material().getTexture(), nullptr);
    EXPECT_FALSE(q.setImageById(0x99, false));
}

TEST(GrQuadTest, ClonesTakeAPrivateMaterialColourAndCorners)
{
    auto t = texture(16, 16);
    OrthoQuad source;
    // A transform other than the identity, so that copying it into the OrthoQuad below would show.
    source.transform.row[3].set(5, 6, 7);
    source.setRect(1, 2, 3, 4);
    source.setCornerColor(2, 0x11223344);
    source.material().setColor(0x80FF0000);
    source.material().setTexture(t.get());
    source.material().enableOptions(GrQuadMaterial::Additive);

    std::unique_ptr<GrQuad> copy = source.clone();
    EXPECT_EQ(typeid(*copy), typeid(GrQuad)); // an OrthoQuad clones into a plain quad
    ASSERT_NE(copy->material().material(), nullptr);
    // The clone has a material of its own but points to the same texture, so changing options on
    // one quad leaves the other alone.
    EXPECT_NE(copy->material().material(), source.material().material());
    EXPECT_EQ(copy->material().getColor(), 0x80FF0000u);
    EXPECT_EQ(copy->material().getTexture(), t.get());
    EXPECT_EQ(copy->material().material()->renderState.stateFlags, source.material().material()->renderState.stateFlags);
    expectCorners(*copy, {{1, 2}, {1, 4}, {3, 4}, {3, 2}});
    EXPECT_EQ(copy->getCornerColor(2), 0x11223344u);
    // The copy's material is its own.
    copy->material().disableOptions(GrQuadMaterial::Additive);
    EXPECT_NE(source.material().material()->renderState.stateFlags & RS::AdditiveBlending, 0u);

    // Into an existing OrthoQuad: its transform stays its own.
    OrthoQuad target;
    source.cloneInto(target);
    EXPECT_EQ(target.transform.row[3].x, 0.0f);
    EXPECT_TRUE(target.transform.isIdentity());
    EXPECT_EQ(target.material().getTexture(), t.get());
}

TEST(GrQuadTest, CloningAQuadWithoutMaterialMakesNone)
{
    GrQuad target;
    // Green differs from the default white, so the colour check below proves that the old material
    // is gone and not merely hidden.
    target.material().setColor(0xFF00FF00); // a material of its own, to be dropped
    GrQuad plain;
    plain.setRect(0, 0, 8, 8);
    plain.cloneInto(target);
    // The source is checked too: cloning must not make a material in it as a side effect.
    EXPECT_EQ(plain.material().material(), nullptr);
    EXPECT_EQ(target.material().material(), nullptr);
    EXPECT_EQ(target.material().getColor(), 0xFFFFFFFFu);
    expectCorners(target, {{0, 0}, {0, 8}, {8, 8}, {8, 0}});
    // Its first use makes the same defaults the source's first use makes.
    target.material().ensureMaterial();
    plain.material().ensureMaterial();
    const RS& a = target.material().material()->renderState;
    const RS& b = plain.material().material()->renderState;
    EXPECT_EQ(a.stateFlags, b.stateFlags);
    EXPECT_EQ(a.flagMask, b.flagMask);
    EXPECT_EQ(a.AlphaTestValue, b.AlphaTestValue);
    EXPECT_EQ(target.material().material()->getDiffuse().g, 1.0f);
}

} // namespace
