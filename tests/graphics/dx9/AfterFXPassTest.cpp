// The after-effects on the device: what the manager and the two passes make, set and
// draw, in which order, across resets, and what the bloom and a shifted pass do to
// pixels on llvmpipe.
#include "Framework/ResourceManager.h"
#include "graphics/AfterFXMgr.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/AfterFXPass.h"
#include "graphics/dx9/BloomPass.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DepthOfFieldPass.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dx9test;

// Runs the global after-effects manager and its two passes on a test device. The manager and the
// passes outlive a test, so TearDown has to put them back; a test usually calls start, then the
// enable helpers, then process.
class AfterFXTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        resources_ = std::make_unique<testsupport::ResourceTestScope>();
    }
    void TearDown() override
    {
        // The manager is shut down while the device is still there, and its values are reset
        // because the next test uses the same global object.
        gAfterFXMgr.shutdown();
        gAfterFXMgr.resetValues();
        // Some tests leave a surface of their own as the colour target, so the device's own
        // targets are put back before the frame is ended.
        if (gDX9Device.isOpen()) {
            gDX9Device.setRenderTarget(gDX9Device.backBufferSurface());
            gDX9Device.setDepthSurface(gDX9Device.depthSurface());
        }
        // Not every test ends the frame it begins, and a failed assertion can also return in the
        // middle of one.
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        shaders_.reset();
        DeviceTest::TearDown();
        // Flushes what the test and the shutdown (the target slots' textures) let go of.
        resources_.reset();
    }

    // Opens the device with both effects mounted and the manager initialised.
    void start()
    {
        open();
        mountEffects();
        // init puts the manager's values back to their defaults, so the enable helpers have to be
        // called after it.
        gAfterFXMgr.init();
    }
    void mountEffects()
    {
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false, true, true));
        ASSERT_TRUE(*shaders_);
    }
    // The bloom stays off at the default threshold of 1; a lower one switches it on.
    static void enableBloom()
    {
        gAfterFXMgr.bloomThreshold = 0.5f;
        gAfterFXMgr.bloomIntensity = 1.0f;
    }
    // A blur amount above its default of 0 is enough to make the depth of field run.
    static void enableDepthOfField() { gAfterFXMgr.blurAmount = 0.5f; }

    // Counts the full-screen draws since the log was last cleared. A bloom run makes 5 and a
    // depth-of-field run 4, so a run of both makes 9.
    size_t draws() const { return log.count("drawPrimitiveUP("); }

    static float floatOf(platform::gpu::Effect* e, const char* name)
    {
        float v = -1.0f;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(e->getFloat(e->getParameterByName(0, name), v), Result::Ok) << name;
        return v;
    }
    static std::vector<float> floatsOf(platform::gpu::Effect* e, const char* name, uint32_t count)
    {
        std::vector<float> v(count, -1.0f);
        EXPECT_EQ(e->getFloatArray(e->getParameterByName(0, name), v.data(), count), Result::Ok) << name;
        return v;
    }
    static void expectFloats(const std::vector<float>& got, const std::vector<float>& want)
    {
        // Must be fatal: the loop below indexes both vectors by the length of the first.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], want[i]) << "element " << i;
    }
    static void expectSize(const DX9Surface* s, int w, int h)
    {
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->surface);
        EXPECT_EQ(s->width, w);
        EXPECT_EQ(s->height, h);
    }
    static void expectSize(const DX9Texture* t, uint32_t w, uint32_t h)
    {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getWidth(), w);
        EXPECT_EQ(t->getHeight(), h);
    }

    std::unique_ptr<testsupport::RomBundle> shaders_;

private:
    std::unique_ptr<testsupport::ResourceTestScope> resources_;
};

// Follows the manager through its whole life. Values alone start nothing before init, init alone
// starts nothing because it restores the defaults, and after shutdown the values that are still
// set start nothing either.
TEST_F(AfterFXTest, NothingRunsWithTheDefaultsBeforeInitOrAfterShutdown)
{
    open();
    mountEffects();
    enableBloom();
    enableDepthOfField();
    gAfterFXMgr.process(); // not initialised
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(log.count("createTexture("), 0u);
    // A pass is initialised by the first run that needs it, not by setting the values.
    EXPECT_FALSE(gBloomPass.isInitialised());

    gAfterFXMgr.init(); // the defaults again: a threshold of 1 and no blur or radial amount
    EXPECT_NE(gAfterFXMgr.sceneTextureRecord(), nullptr);
    gAfterFXMgr.process();
    EXPECT_EQ(draws(), 0u);

    // Set a second time because init has just put the defaults back.
    enableBloom();
    enableDepthOfField();
    gAfterFXMgr.process();
    EXPECT_EQ(draws(), 9u);

    gAfterFXMgr.shutdown();
    EXPECT_FALSE(gBloomPass.isInitialised());
    EXPECT_FALSE(gDepthOfFieldPass.isInitialised());
    EXPECT_EQ(gAfterFXMgr.sceneTextureRecord(), nullptr);
    // Cleared so that the 9 draws of the run above do not count.
    log.clear();
    gAfterFXMgr.process();
    EXPECT_EQ(draws(), 0u);
}

TEST_F(AfterFXTest, TargetSizesAreShiftsOfTheColourTargetsSize)
{
    start();
    std::unique_ptr<DX9Surface> big;
    // 1366 is not a multiple of 4 or 8, so the shifts have to round down: 1366 >> 1 = 683, 1366 >>
    // 2 = 341 and 1366 >> 3 = 170.
    ASSERT_TRUE(gDX9Device.createSurface(1366, 768, Format::A8R8G8B8, 0, big));
    gDX9Device.setRenderTarget(big.get());
    gAfterFXMgr.init(); // the scene texture follows the colour target
    expectSize(gAfterFXMgr.sceneTextureRecord(), 1366, 768);
    // Drops the calls that made the big surface and the scene texture, so the counts below cover
    // what the two passes create.
    log.clear();
    ASSERT_TRUE(gBloomPass.init());
    ASSERT_TRUE(gDepthOfFieldPass.init());
    expectSize(gBloomPass.halfSurface(), 683, 384);
    expectSize(gBloomPass.halfTexture(), 683, 384);
    expectSize(gBloomPass.halfDepthSurface(), 683, 384);
    EXPECT_EQ(gBloomPass.halfDepthSurface()->format, Format::D24S8);
    expectSize(gBloomPass.eighthSurface(), 170, 96);
    expectSize(gBloomPass.eighthTexture(), 170, 96);
    expectSize(gDepthOfFieldPass.quarterSurface(), 341, 192);
    expectSize(gDepthOfFieldPass.quarterTexture(), 341, 192);
    EXPECT_EQ(gBloomPass.halfSurface()->flags, DX9Surface::kFlagDevice);
    EXPECT_EQ(log.count("createTexture(683x384, levels 1, usage 0x1"), 1u);
    EXPECT_EQ(log.count("createDepthStencilSurface(683x384"), 1u);
    // Initialising a pass makes its targets but draws nothing.
    EXPECT_EQ(draws(), 0u);
}

// Checks the order from the device's call log: a pass samples what the one before it drew, so its
// copy has to come first. The last pass of an effect draws the final image and needs no copy after
// it.
TEST_F(AfterFXTest, BloomThenDepthOfFieldEachPassFollowedByItsCopyWithTheDepthSlotUnbound)
{
    start();
    enableBloom();
    enableDepthOfField();
    ASSERT_TRUE(gDX9Device.beginFrame());
    log.clear();
    gAfterFXMgr.process();
    ASSERT_TRUE(gDepthOfFieldPass.isInitialised());

    // The copies, draws and binds of render-target index 1, in order.
    std::string order;
    // The log holds changes of the binding, not its state, so the walk has to start from what is
    // bound now.
    bool slotBound = gDX9Device.extraTarget(0).boundSurface != nullptr;
    int drawsSeen = 0;
    for (const std::string& call : log.calls()) {
        if (call.rfind("stretchRect(", 0) == 0) {
            order += "c";
        } else if (call.rfind("drawPrimitiveUP(", 0) == 0) {
            order += "d";
            ++drawsSeen;
            // Draws 1 to 5 belong to the bloom, so draw 6 is depth-of-field pass 0, which the
            // message works out as 6 - 6. The second target must be unbound during these draws.
            if (drawsSeen > 5) {
                EXPECT_FALSE(slotBound) << "depth-of-field pass " << drawsSeen - 6;
            }
        } else if (call == "setRenderTarget(1, null)") {
            slotBound = false;
        } else if (call == "setRenderTarget(1, surface)") {
            slotBound = true;
        }
    }
    // Bloom: scene copy, passes 0-3 each with its copy, pass 4; then the depth of
    // field: scene copy, passes 0-2 each with its copy, pass 3.
    EXPECT_EQ(order, "cdcdcdcdcd" "cdcdcdcd");
    // The slot is bound again once the run is over, so later drawing in the frame still reaches
    // the second target.
    EXPECT_TRUE(slotBound);
    EXPECT_EQ(gDX9Device.extraTarget(0).requestedSurface, gDX9Device.extraTarget(0).ownSurface.get());
    EXPECT_EQ(gDX9Device.currentColorTarget(), gDX9Device.backBufferSurface());
    EXPECT_EQ(gDX9Device.currentDepthTarget(), gDX9Device.depthSurface());
    // The run's pushes and pops balance, and the targets and the current effect are back as they
    // were.
    EXPECT_EQ(gDX9Device.renderStateDepth(), 1u);
    EXPECT_EQ(gDX9Device.currentEffect(), nullptr);
}

// The shader gets derived values. fNearA is nearA - nearB and fNearB is 1 / nearB, so 10 and 2
// give 8 and 0.5; the far pair works alike, 50 and -4 giving 54 and -0.25. Offsets of 0 and
// -0.000001 give 100000 in place of the reciprocal. fRadialB is 1 / (radialB - radialA): 0.25 and
// 0.75 give 2, 0.6 and 0.5 give -10, and equal values give infinity.
TEST_F(AfterFXTest, TheDepthOfFieldSendsItsValueTable)
{
    start();
    enableDepthOfField();
    struct Case {
        float nearA, nearB, farA, farB, radialA, radialB;
        float fNearA, fNearB, fFarA, fFarB, fRadialB;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 100000.0f, 1.0f, 100000.0f, 1.0f},
        {10.0f, 2.0f, 50.0f, -4.0f, 0.25f, 0.75f, 8.0f, 0.5f, 54.0f, -0.25f, 2.0f},
        {3.0f, 0.00001f, 5.0f, -0.000001f, 0.5f, 0.5f, 3.0f - 0.00001f, 100000.0f, 5.0f, 100000.0f, inf},
        {3.0f, 0.00002f, 5.0f, 0.0f, 0.6f, 0.5f, 3.0f - 0.00002f, 50000.0f, 5.0f, 100000.0f, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nearB);
        gAfterFXMgr.nearA = c.nearA;
        gAfterFXMgr.nearB = c.nearB;
        gAfterFXMgr.farA = c.farA;
        gAfterFXMgr.farB = c.farB;
        gAfterFXMgr.radialA = c.radialA;
        gAfterFXMgr.radialB = c.radialB;
        gAfterFXMgr.process();
        // Read after process, because the first run is what loads the effect.
        platform::gpu::Effect* e = gDepthOfFieldPass.effect;
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(floatOf(e, "fNearA"), c.fNearA);
        EXPECT_FLOAT_EQ(floatOf(e, "fNearB"), c.fNearB);
        EXPECT_FLOAT_EQ(floatOf(e, "fFarA"), c.fFarA);
        EXPECT_FLOAT_EQ(floatOf(e, "fFarB"), c.fFarB);
        EXPECT_FLOAT_EQ(floatOf(e, "fRadialB"), c.fRadialB);
    }

    gAfterFXMgr.radialAmount = 0.75f;
    gAfterFXMgr.radialStretch = 0.5f;
    gAfterFXMgr.radialCenter[0] = 0.5f;
    gAfterFXMgr.radialCenter[1] = -1.0f;
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 4; ++i)
        gAfterFXMgr.radialColor[i] = colour[i];
    gAfterFXMgr.process();
    platform::gpu::Effect* e = gDepthOfFieldPass.effect;
    EXPECT_FLOAT_EQ(floatOf(e, "fBlurAmount"), 0.5f);
    EXPECT_FLOAT_EQ(floatOf(e, "fRadialAmount"), 0.75f);
    // Three values are converted on the way: the stretch is sent as a tenth (0.5 gives 0.05), the
    // centre is halved ((0.5, -1) gives (0.25, -0.5)), and the aspect is height over width, 48 /
    // 64.
    EXPECT_FLOAT_EQ(floatOf(e, "fRadialStretch"), 0.05f);
    EXPECT_FLOAT_EQ(floatOf(e, "fRadialAspect"), 48.0f / 64.0f);
    expectFloats(floatsOf(e, "fRadialCenter", 2), {0.25f, -0.5f});
    float v[4] = {};
    ASSERT_EQ(e->getVector(e->getParameterByName(0, "vRadialColor"), v), Result::Ok);
    expectFloats({v[0], v[1], v[2], v[3]}, {0.1f, 0.2f, 0.3f, 0.4f});
}

TEST_F(AfterFXTest, TheKernelAndTheOffsetsFollowTheTargetSize)
{
    start();
    enableBloom();
    enableDepthOfField();
    gAfterFXMgr.process();
    platform::gpu::Effect* bloom = gBloomPass.effect;
    platform::gpu::Effect* dof = gDepthOfFieldPass.effect;
    ASSERT_NE(bloom, nullptr);
    ASSERT_NE(dof, nullptr);

    const std::vector<float> weights = {0.05399097f, 0.1295176f, 0.2419707f, 0.3520653f, 0.3989423f,
                                        0.3520653f, 0.2419707f, 0.1295176f, 0.05399097f};
    expectFloats(floatsOf(bloom, "HBloomWeights", 9), weights);
    expectFloats(floatsOf(bloom, "VBloomWeights", 9), weights);
    std::vector<float> h, v, hBlur, vBlur;
    // The bloom offsets are centred, with element 4 at 0, and count texels of the 8 x 6 target.
    // The blur offsets run from -4.5 to 3.5 in steps of 1/32 and 1/24, so they are not symmetric
    // and none of them is 0.
    for (int i = 0; i < 9; ++i) {
        h.push_back(static_cast<float>(i - 4) / 8.0f); // 64 >> 3
        v.push_back(static_cast<float>(i - 4) / 6.0f); // 48 >> 3
        hBlur.push_back((static_cast<float>(i) - 4.5f) / 32.0f);
        vBlur.push_back((static_cast<float>(i) - 4.5f) / 24.0f);
    }
    expectFloats(floatsOf(bloom, "HBloomOffsets", 9), h);
    expectFloats(floatsOf(bloom, "VBloomOffsets", 9), v);
    expectFloats(floatsOf(dof, "HBlurOffsets", 9), hBlur);
    expectFloats(floatsOf(dof, "VBlurOffsets", 9), vBlur);
    EXPECT_FLOAT_EQ(hBlur.front(), -4.5f / 32.0f);
    EXPECT_FLOAT_EQ(hBlur.back(), 3.5f / 32.0f);

    // Four vectors of four floats, of which two are used: the corners half a texel away from the
    // centre of a 64 x 48 texel.
    expectFloats(floatsOf(bloom, "tcBrightPassOffsets", 16),
                 {-0.5f / 64, 0.5f / 48, 0, 0, 0.5f / 64, 0.5f / 48, 0, 0, -0.5f / 64, -0.5f / 48, 0, 0, 0.5f / 64,
                  -0.5f / 48, 0, 0});
    // Sixteen vectors of four floats form a 4 x 4 grid from -1.5 to 1.5 texels of the 32 x 24
    // target. Entry (x, y) starts at 4 * (4 * x + y), so down[16] is the x of column 1, row 0.
    const std::vector<float> down = floatsOf(bloom, "tcDownSampleOffsets", 64);
    EXPECT_FLOAT_EQ(down[0], -1.5f / 32);   // x outer, y inner
    EXPECT_FLOAT_EQ(down[1], -1.5f / 24);
    EXPECT_FLOAT_EQ(down[4 * 1 + 1], -0.5f / 24);
    EXPECT_FLOAT_EQ(down[4 * 4], -0.5f / 32);
    EXPECT_FLOAT_EQ(down[4 * 15], 1.5f / 32);
    EXPECT_FLOAT_EQ(down[4 * 15 + 1], 1.5f / 24);
    expectFloats(floatsOf(bloom, "tcBloomTexelSize", 2), {1.0f / 8, 1.0f / 6});

    // Here the grid is packed as pairs and starts at 0 instead of being centred: entry (i, j)
    // starts at 2 * (4 * i + j) and holds i / 64 and j / 48.
    const std::vector<float> pairs = floatsOf(dof, "tcDownSampleOffsets", 32);
    EXPECT_FLOAT_EQ(pairs[2 * 1 + 1], 1.0f / 48);  // i outer, j inner
    EXPECT_FLOAT_EQ(pairs[2 * 4], 1.0f / 64);
    EXPECT_FLOAT_EQ(pairs[2 * 15], 3.0f / 64);
    EXPECT_FLOAT_EQ(pairs[2 * 15 + 1], 3.0f / 48);
    expectFloats(floatsOf(dof, "tcBlurOffset", 2), {0.5f / 64, 0.5f / 48});

    // Another kernel: deviation 1 and scale 2 give the centre 2 / sqrt(2 pi).
    gAfterFXMgr.gaussianDeviation = 1.0f;
    gAfterFXMgr.gaussianScale = 2.0f;
    gAfterFXMgr.process();
    const std::vector<float> wide = floatsOf(bloom, "HBloomWeights", 9);
    EXPECT_FLOAT_EQ(wide[4], 0.7978846f);
    // With deviation 1 the outermost sample lies one deviation from the centre, hence exp(-1/2).
    // In the default kernel the same sample is at 0.05399 / 0.39894 = exp(-2), two deviations out.
    EXPECT_FLOAT_EQ(wide[0], 0.7978846f * std::exp(-0.5f));
}

// A vertex is x, y, z, u, v. Positions cover the whole target, and the texture coordinates move by
// half a texel, which in Direct3D 9 lines texel centres up with pixel centres.
TEST_F(AfterFXTest, SetTargetShiftsTheQuadByHalfATexelOfTheSizesGiven)
{
    open();
    // A bare pass without an effect is enough, since setTarget just binds the surface and fills
    // the quad.
    AfterFXPass pass;
    pass.setTarget(gDX9Device.backBufferSurface(), 64, 48);
    const float du = 0.5f / 64, dv = 0.5f / 48;
    const float want[4][5] = {
        {-1, 1, 0, du, dv}, {1, 1, 0, 1 + du, dv}, {-1, -1, 0, du, 1 + dv}, {1, -1, 0, 1 + du, 1 + dv}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_FLOAT_EQ(pass.quad()[i][j], want[i][j]) << i << " " << j;
    EXPECT_EQ(gDX9Device.currentColorTarget(), gDX9Device.backBufferSurface());
}

// Textures left set in an effect must not hold up the reset, and the sizes and shader constants
// that depend on the target have to be worked out anew. The second toggle goes back to 64 x 48,
// where the eighth target is 8 x 6 again.
TEST_F(AfterFXTest, AResetToAnotherSizeMakesEverythingAgainAtThatSize)
{
    start();
    enableBloom();
    enableDepthOfField();
    gAfterFXMgr.process(); // both initialised, their textures once set into the effects
    ASSERT_TRUE(gDepthOfFieldPass.isInitialised());
    ASSERT_TRUE(gBloomPass.isInitialised());

    ASSERT_TRUE(gDX9Device.toggleFullscreen()); // 640 x 480
    ASSERT_TRUE(gDX9Device.isReady());
    // No process call has come in between, so the reset itself has made these targets.
    expectSize(gAfterFXMgr.sceneTextureRecord(), 640, 480);
    expectSize(gBloomPass.halfSurface(), 320, 240);
    expectSize(gBloomPass.halfTexture(), 320, 240);
    expectSize(gBloomPass.halfDepthSurface(), 320, 240);
    expectSize(gBloomPass.eighthSurface(), 80, 60);
    expectSize(gDepthOfFieldPass.quarterSurface(), 160, 120);
    const DX9TargetSlot& slot = gDX9Device.extraTarget(0);
    ASSERT_NE(slot.ownSurface, nullptr);
    EXPECT_EQ(slot.ownSurface->width, 640);
    EXPECT_EQ(slot.ownSurface->format, Format::R32F);
    EXPECT_EQ(slot.index, 1);

    // The effects are fetched after the reset rather than kept from before it.
    platform::gpu::Effect* bloom = gBloomPass.effect;
    platform::gpu::Effect* dof = gDepthOfFieldPass.effect;
    expectFloats(floatsOf(bloom, "tcBloomTexelSize", 2), {1.0f / 80, 1.0f / 60});
    EXPECT_FLOAT_EQ(floatsOf(bloom, "tcBrightPassOffsets", 1)[0], -0.5f / 640);
    EXPECT_FLOAT_EQ(floatsOf(bloom, "tcDownSampleOffsets", 1)[0], -1.5f / 320);
    EXPECT_FLOAT_EQ(floatsOf(dof, "HBlurOffsets", 1)[0], -4.5f / 320);
    EXPECT_FLOAT_EQ(floatsOf(dof, "VBlurOffsets", 1)[0], -4.5f / 240);
    expectFloats(floatsOf(dof, "tcBlurOffset", 2), {0.5f / 640, 0.5f / 480});
    EXPECT_FLOAT_EQ(floatsOf(dof, "tcDownSampleOffsets", 2)[1], 0.0f);
    EXPECT_FLOAT_EQ(floatsOf(dof, "tcDownSampleOffsets", 32)[2 * 4], 1.0f / 640);

    // And it runs there, and resets again.
    log.clear();
    gAfterFXMgr.process();
    EXPECT_EQ(draws(), 9u);
    ASSERT_TRUE(gDX9Device.toggleFullscreen());
    expectSize(gBloomPass.eighthSurface(), 8, 6);
}

TEST_F(AfterFXTest, WithOneSimultaneousTargetOnlyTheBloomRuns)
{
    // Has to be set before start, since the device takes its caps when it opens.
    testAdapter().caps.numSimultaneousRTs = 1;
    start();
    ASSERT_EQ(gDX9Device.caps().numSimultaneousRTs, 1u);
    enableBloom();
    enableDepthOfField();
    gAfterFXMgr.process();
    gAfterFXMgr.process(); // tried again, refused again
    EXPECT_FALSE(gDepthOfFieldPass.isInitialised());
    EXPECT_EQ(gDepthOfFieldPass.effect, nullptr);
    EXPECT_TRUE(gBloomPass.isInitialised());
    // Two runs of 5 bloom draws; the refused depth of field adds none.
    EXPECT_EQ(draws(), 10u);
}

// At 4 x 4 the half targets would still be 2 x 2, but 4 >> 3 is 0. The pass counts as initialised
// because its effect is loaded, yet a run without the eighth targets has to stop before it touches
// the image or leaves a render state pushed.
TEST_F(AfterFXTest, ARunWithMissingTargetsLeavesTheImageAloneAndTriesAgain)
{
    start();
    std::unique_ptr<DX9Surface> tiny;
    ASSERT_TRUE(gDX9Device.createSurface(4, 4, Format::A8R8G8B8, 0, tiny));
    gDX9Device.setRenderTarget(tiny.get());
    gAfterFXMgr.init();
    enableBloom();
    log.clear();
    gAfterFXMgr.process(); // the eighth targets would be 0 x 0
    gAfterFXMgr.process();
    EXPECT_TRUE(gBloomPass.isInitialised());
    EXPECT_EQ(gBloomPass.eighthTexture(), nullptr);
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(log.count("stretchRect("), 0u); // not even the scene copy
    EXPECT_EQ(gDX9Device.renderStateDepth(), 1u);

    // Back on a target of a usable size the next run makes the targets and draws.
    gDX9Device.setRenderTarget(gDX9Device.backBufferSurface());
    // The scene texture takes the size of the colour target at init, so the call has to be made
    // again after the switch, and the bloom enabled again after that.
    gAfterFXMgr.init();
    enableBloom();
    gAfterFXMgr.process();
    expectSize(gBloomPass.eighthTexture(), 8, 6);
    EXPECT_EQ(draws(), 5u);
}

// A failed load is not remembered: mounting the effects is enough for the next process call to
// initialise both passes, without a second init.
TEST_F(AfterFXTest, AMissingEffectDrawsNothingAndIsLoadedOnALaterRun)
{
    open();
    gAfterFXMgr.init();
    enableBloom();
    enableDepthOfField();
    gAfterFXMgr.process();
    EXPECT_FALSE(gBloomPass.isInitialised());
    EXPECT_FALSE(gDepthOfFieldPass.isInitialised());
    EXPECT_EQ(draws(), 0u);
    mountEffects();
    gAfterFXMgr.process();
    EXPECT_TRUE(gBloomPass.isInitialised());
    EXPECT_TRUE(gDepthOfFieldPass.isInitialised());
    EXPECT_EQ(draws(), 9u);
}

TEST_F(AfterFXTest, ThePicturePassCopiesIntoTheSceneTextureOnlyWhileTheManagerIsInitialised)
{
    open();
    // Mounted here instead of through mountEffects, because this test needs the picture effect as
    // well.
    testsupport::RomBundle shaders(testsupport::sharedShaderBundle(true, true, true));
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    ASSERT_TRUE(gDX9Device.hasPictureEffect());
    gDX9Device.setPictureAdjustment(-0.5f, 0.0f, 1.0f); // half the brightness
    const Rect whole{0, 0, kWidth, kHeight};
    // Clears to grey 0xC0, ends the frame, which is where the picture pass runs, and returns the
    // red byte of one pixel.
    auto frame = [&]() {
        EXPECT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(&whole, clearFlags::Target, 0xFFC0C0C0u, 1.0f, 0);
        EXPECT_TRUE(gDX9Device.endFrame());
        return (backBufferPixel(10, 10) >> 16) & 0xFF;
    };
    EXPECT_EQ(frame(), 0xC0u); // no scene texture: no pass
    gAfterFXMgr.init();
    // Half of 0xC0 is 0x60; the margin of 2 allows for rounding in the shader and the target.
    EXPECT_NEAR(static_cast<int>(frame()), 0x60, 2);
    gAfterFXMgr.shutdown();
    EXPECT_EQ(frame(), 0xC0u);
    gDX9Device.releaseSharedResources();
}

// ---------------------------------------------------------------------------
// Pixels

// Samples gSceneTexture at the quad's coordinates.
const char* const kCopyEffect = R"(
texture gSceneTexture;
sampler sScene { Texture = gSceneTexture; MipFilter = NONE; AddressU = CLAMP; AddressV = CLAMP; }
glsl vs {
    out vec2 uv;
    void main() { uv = d3d_TexCoord0.xy; gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); }
}
glsl fs {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main() { colour = texture(sScene, uv); d3dAlphaTest(colour.a); }
}
technique Copy { pass { vertex = vs; fragment = fs; } }
)";

// Draws a texture onto a target of the same size and compares every pixel, so the half-texel shift
// has to land exactly on texel centres.
TEST_F(AfterFXTest, AFullScreenPassWithTheHalfTexelShiftCopiesTexelsExactly)
{
    open();
    // Red rises by 4 for each column and green by 5 for each row, so a picture moved by one texel
    // cannot match. 63 * 4 = 252 and 47 * 5 = 235 still fit in a byte.
    std::vector<uint32_t> pattern(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pattern[y * kWidth + x] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t((x * y) & 0xFF);
    ResourceRef source;
    DX9Texture* texture = gDX9Device.createTexture(kWidth, kHeight, 1, Format::A8R8G8B8, &source, 0, pattern.data());
    ASSERT_NE(texture, nullptr);
    Ref<Effect> effect;
    ASSERT_EQ(createEffect(gDX9Device.d3dDevice(), kCopyEffect, std::strlen(kCopyEffect), nullptr, effect), Result::Ok);

    AfterFXPass pass;
    pass.effect = effect.get();
    pass.technique = effect->getTechniqueByName("Copy");
    const EffectHandle handle = effect->getParameterByName(0, "gSceneTexture");
    GrRenderState block; // as a run's frame has it
    block.clearMasks();
    block.setStateFlags(GrRenderState::ZWriteDisable | GrRenderState::CullNone, true);
    auto drawWithShift = [&](int w, int h) {
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.pushRenderState(block);
        pass.setTexture(handle, texture); // linear filtering: a texel missed shows as a blend
        pass.setTarget(gDX9Device.backBufferSurface(), w, h);
        pass.drawPass(0);
        gDX9Device.popRenderState();
        ASSERT_TRUE(gDX9Device.endFrame());
    };

    drawWithShift(kWidth, kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            wrong += (backBufferPixel(x, y) & 0xFFFFFFu) != (pattern[y * kWidth + x] & 0xFFFFFFu) ? 1 : 0;
    EXPECT_EQ(wrong, 0);

    // The shift of another size samples between texels.
    drawWithShift(kWidth / 2, kHeight / 2);
    // For a width of 32 the shift is 0.5 / 32, a full texel of the 64-wide texture and half a
    // texel more than it needs, so linear filtering blends neighbours.
    EXPECT_NE(backBufferPixel(10, 10) & 0xFFFFFFu, pattern[10 * kWidth + 10] & 0xFFFFFFu);
    effect->setTexture(handle, nullptr);
}

TEST_F(AfterFXTest, ABrightSquareOverBlackGainsAHaloUnderTheBloom)
{
    start();
    ASSERT_TRUE(gDX9Device.beginFrame());
    const Rect whole{0, 0, kWidth, kHeight};
    // Covers x from 24 to 39 and y from 16 to 31, so (20, 24) lies four pixels to its left and
    // (32, 12) four above it.
    const Rect square{24, 16, 40, 32};
    ASSERT_TRUE(gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0));
    ASSERT_TRUE(gDX9Device.clear(&square, clearFlags::Target, 0xFFFFFFFFu, 1.0f, 0));
    // Shows that the halo's place is black beforehand, so light found there later comes from the
    // bloom.
    EXPECT_EQ(backBufferPixel(20, 24) & 0xFFFFFFu, 0u);
    enableBloom();
    gAfterFXMgr.process();
    ASSERT_TRUE(gDX9Device.endFrame());

    auto red = [this](int x, int y) { return (backBufferPixel(x, y) >> 16) & 0xFF; };
    EXPECT_EQ(red(32, 24), 0xFFu);          // the square stays white
    EXPECT_GT(red(20, 24), 16u);            // a halo four pixels off its left edge
    EXPECT_GT(red(32, 12), 16u);            // and above it
    EXPECT_GT(red(20, 24), red(2, 24));     // fading with the distance
    const uint32_t halo = backBufferPixel(20, 24);
    // Equal channels show that the blur and the final blend treat red, green and blue alike.
    EXPECT_EQ((halo >> 16) & 0xFF, (halo >> 8) & 0xFF); // white light stays grey
    EXPECT_EQ((halo >> 16) & 0xFF, halo & 0xFF);
}

} // namespace
