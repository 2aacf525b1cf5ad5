/*
 * Turns an EffectImageSpec into one byte image by appending its items in a fixed order. Strings
 * and lists vary in length and no offsets are stored, so an item's place depends on what comes
 * before it. The put functions append to the growing image, while the store functions overwrite
 * bytes inside a block that already has its size. The seeds at the end use both to make readable
 * and broken images.
 */
#include "tests/support/EffectImageWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void putWord(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(Bytes& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putWord(out, v);
}

void putBytes(Bytes& out, const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void putSet(Bytes& out, const EffectSetSpec& set)
{
    putWord(out, uint32_t(set.mode));
    putWord(out, set.threshold1);
    putWord(out, set.threshold2);
    for (int i = 0; i < 6; ++i) {
        // An override replaces only the count. The refs below are still written from the list, so
        // the two can disagree.
        putWord(out, uint32_t(set.countOverride[i].value_or(int32_t(set.lists[i].size()))));
        for (const EffectSubRefSpec& ref : set.lists[i]) {
            for (float f : ref.offset)
                putFloat(out, f);
            putEffectString(out, ref.name);
        }
    }
}

} // namespace

void storeU8(Bytes& block, size_t offset, uint8_t v)
{
    // Like the other stores, this uses at(), which throws std::out_of_range past the end, so a
    // store never enlarges the block.
    block.at(offset) = v;
}

void storeU16(Bytes& block, size_t offset, uint16_t v)
{
    block.at(offset) = uint8_t(v);
    block.at(offset + 1) = uint8_t(v >> 8);
}

void storeU32(Bytes& block, size_t offset, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        block.at(offset + i) = uint8_t(v >> (8 * i));
}

void storeF32(Bytes& block, size_t offset, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    storeU32(block, offset, bits);
}

Bytes EffectImageSpec::defaultEmitterParams()
{
    using namespace emitterParams;
    // Bytes not set below stay zero. Keep the size at 144: effectImage appends the block as it is,
    // so another length would shift every later item.
    Bytes block(144, 0);
    storeU32(block, kStartColour, 0xFFFFFFFF);
    storeF32(block, kRate, 1.0f);
    storeF32(block, kWidth, 0.1f);
    storeF32(block, kHeight, 0.1f);
    storeU16(block, kDuration, 100);
    storeU16(block, kLifetime, 100);
    storeU16(block, kTimeScale, 100);
    storeU16(block, kMaxParticles, 110);
    storeU8(block, kReserved8C, 20);
    storeU8(block, kBurstCount, 1);
    return block;
}

Bytes EffectImageSpec::defaultEffectShape()
{
    Bytes block(36, 0);
    storeF32(block, 0, 1.0f);  // shapeRadius
    for (size_t i = 0; i < 3; ++i)
        storeF32(block, 8 + 4 * i, 1.0f);  // shapeExtent
    return block;
}

void putEffectString(Bytes& out, const std::string& text)
{
    const size_t start = out.size();
    out.insert(out.end(), text.begin(), text.end());
    // Adding 4 before rounding down leaves room for at least one zero byte: 3 characters take 4
    // bytes, 4 characters take 8. The padding counts from the start of this string, not of the
    // image.
    out.resize(start + ((text.size() + 4) & ~size_t(3)), 0);
}

Bytes effectImage(const EffectImageSpec& spec)
{
    Bytes out;
    for (uint32_t word : {spec.emitterFlags, spec.motionFlags, spec.emissionFlags, spec.spaceFlags})
        putWord(out, word);
    putBytes(out, spec.params);
    putWord(out, spec.renderStateFlags);
    putFloat(out, spec.alphaTestValue);
    putFloat(out, spec.zBias);
    putWord(out, spec.stripTextureSpan);
    putEffectString(out, spec.textureName);
    putEffectString(out, spec.secondName);
    putEffectString(out, spec.meshName);
    putBytes(out, spec.motion);
    putEffectString(out, spec.childEffectName);
    putBytes(out, spec.emission);
    putEffectString(out, spec.soundEvent);
    putBytes(out, spec.spin);
    for (float f : spec.emitterMatrix)
        putFloat(out, f);
    // All 6 sets and all 27 curves are written, even those without entries, because the image does
    // not store how many there are.
    for (const EffectSetSpec& set : spec.sets)
        putSet(out, set);
    for (const EffectCurveSpec& curve : spec.curves) {
        putWord(out, uint32_t(curve.countOverride.value_or(int32_t(curve.keys.size()))));
        for (const EffectKeySpec& key : curve.keys) {
            putWord(out, uint32_t(key.time));
            putFloat(out, key.value);
        }
    }
    putBytes(out, spec.shape);
    return out;
}

std::vector<EffectImageSeed> effectImageFuzzSeeds()
{
    std::vector<EffectImageSeed> seeds;
    seeds.push_back({"default", effectImage(EffectImageSpec{}), true});

    EffectImageSpec full;
    full.textureName = "\\textures\\spark.tex.prd";
    full.secondName = "abcd";
    full.meshName = "rock";
    full.childEffectName = "trail";
    full.soundEvent = "fx|fire|Loop";
    storeU8(full.params, emitterParams::kDrawKind, 2);
    full.sets[2].mode = 1;
    full.sets[2].threshold1 = 3;
    for (int list = 0; list < 3; ++list)
        full.sets[2].lists[list] = {{{1, 2, 3}, "sub" + std::to_string(list)}, {{0, 0, 0}, ""}};
    // This set keeps mode 0 yet has a ref in its last list, and curve 26 below is the last curve.
    full.sets[4].lists[5] = {{{0, 0, 1}, "unused"}};
    full.curves[0].keys = {{0, 255}, {50, 0}};
    full.curves[26].keys = {{0, 2}};
    seeds.push_back({"full", effectImage(full), true});

    // The shape block is written last, so dropping one byte leaves 35 of its 36 bytes.
    Bytes cut = effectImage(full);
    cut.resize(cut.size() - 1);
    seeds.push_back({"cut_in_shape", cut, false});

    EffectImageSpec negative;
    negative.curves[3].countOverride = -1;
    seeds.push_back({"negative_curve_count", effectImage(negative), false});

    EffectImageSpec huge;
    // The list itself has no entries, so the count promises far more refs than the image holds.
    huge.sets[2].countOverride[0] = 0x7FFFFFFF;
    seeds.push_back({"huge_list_count", effectImage(huge), false});
    return seeds;
}

} // namespace testsupport
