// The after-effects manager's values and which effects a frame runs.
#include "graphics/AfterFXMgr.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Counts the runs instead of drawing.
class CountingMgr final : public _AfterFXMgr {
public:
    // process() does the deciding and these overrides only record that it got this far, so a case
    // can tell no run from one run.
    void runBloom() override { ++blooms; }
    void runDepthOfField() override { ++depthOfFields; }
    int blooms = 0;
    int depthOfFields = 0;
};

// Exact comparisons hold because the defaults are assigned, not computed. The flags stay out of
// this check: init() and resetValues() treat them differently but must leave the same values.
void expectDefaults(const _AfterFXMgr& m)
{
    EXPECT_EQ(m.bloomThreshold, 1.0f);
    EXPECT_EQ(m.bloomIntensity, 0.5f);
    EXPECT_EQ(m.gaussianDeviation, 0.5f);
    EXPECT_EQ(m.gaussianScale, 0.5f);
    EXPECT_EQ(m.luminanceMix, 1.0f);
    EXPECT_EQ(m.blurAmount, 0.0f);
    EXPECT_EQ(m.nearA, 1.0f);
    EXPECT_EQ(m.nearB, 0.0f);
    EXPECT_EQ(m.farA, 1.0f);
    EXPECT_EQ(m.farB, 0.0f);
    EXPECT_EQ(m.radialAmount, 0.0f);
    EXPECT_EQ(m.radialA, 0.0f);
    EXPECT_EQ(m.radialB, 1.0f);
    EXPECT_EQ(m.radialStretch, 0.2f);
    for (float c : m.radialCenter)
        EXPECT_EQ(c, 0.0f);
    for (float c : m.radialColor)
        EXPECT_EQ(c, 0.0f);
}

TEST(AfterFXMgrTest, TheStaticManagerHoldsItsDefaultsWithEveryBitButReady)
{
    const AfterFXMgr fresh;
    // With the ready bit clear, process() runs nothing on a fresh manager, whatever its values
    // are.
    EXPECT_EQ(fresh.enableFlags, ~_AfterFXMgr::kReady);
    expectDefaults(fresh);
    EXPECT_EQ(fresh.sceneTextureRecord(), nullptr);
}

TEST(AfterFXMgrTest, InitSetsEveryFlagAndResetValuesLeavesTheFlags)
{
    CountingMgr m;
    // Values are moved off their defaults first, otherwise an init() that did nothing to them
    // would pass.
    m.enableFlags = 0;
    m.bloomThreshold = 0.25f;
    m.radialColor[2] = 3.0f;
    m.init();
    EXPECT_EQ(m.enableFlags, ~0u);
    expectDefaults(m);

    // A mix of set and clear bits, so that a reset which either filled or cleared the flags would
    // show.
    m.enableFlags = _AfterFXMgr::kReady | _AfterFXMgr::kBloom;
    m.nearB = 7.0f;
    m.radialCenter[1] = 0.5f;
    m.radialStretch = 9.0f;
    m.resetValues();
    EXPECT_EQ(m.enableFlags, _AfterFXMgr::kReady | _AfterFXMgr::kBloom);
    expectDefaults(m);

    // Only the ready bit goes: kReady | kBloom becomes kBloom.
    m.shutdown();
    EXPECT_EQ(m.enableFlags, _AfterFXMgr::kBloom);
}

TEST(AfterFXMgrTest, ProcessRunsWhatTheFlagsAndValuesAllow)
{
    constexpr uint32_t kAll = ~0u;
    constexpr uint32_t kReady = _AfterFXMgr::kReady;
    struct Case {
        const char* what;
        uint32_t flags;
        float threshold, intensity, blur, radial;
        int blooms, depthOfFields;
    };
    // Bloom needs its bit, a threshold below 1 and an intensity above 0: 0.9 runs it, the default
    // 1.0 does not. Depth of field needs its bit and a positive blur or radial amount. Both also
    // need the ready and on bits.
    const Case cases[] = {
        {"defaults", kAll, 1.0f, 0.5f, 0.0f, 0.0f, 0, 0},
        {"both", kAll, 0.9f, 0.5f, 0.1f, 0.0f, 1, 1},
        {"radial alone starts the depth of field", kAll, 1.0f, 0.5f, 0.0f, 0.3f, 0, 1},
        {"threshold above 1", kAll, 1.5f, 0.5f, 0.0f, 0.0f, 0, 0},
        {"no intensity", kAll, 0.5f, 0.0f, 0.0f, 0.0f, 0, 0},
        {"negative amounts", kAll, 0.5f, -1.0f, -0.5f, -0.5f, 0, 0},
        {"not ready", kAll & ~kReady, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0},
        {"not on", kAll & ~_AfterFXMgr::kOn, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0},
        {"no bloom bit", kAll & ~_AfterFXMgr::kBloom, 0.5f, 0.5f, 0.5f, 0.0f, 0, 1},
        {"no depth-of-field bit", kAll & ~_AfterFXMgr::kDepthOfField, 0.5f, 0.5f, 0.5f, 0.5f, 1, 0},
        {"ready and on alone", kReady | _AfterFXMgr::kOn, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each row starts both counters at zero.
        CountingMgr m;
        m.enableFlags = c.flags;
        m.bloomThreshold = c.threshold;
        m.bloomIntensity = c.intensity;
        m.blurAmount = c.blur;
        m.radialAmount = c.radial;
        m.process();
        EXPECT_EQ(m.blooms, c.blooms);
        EXPECT_EQ(m.depthOfFields, c.depthOfFields);
    }
}

} // namespace
