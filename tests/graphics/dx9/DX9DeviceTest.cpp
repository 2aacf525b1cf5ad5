// Creation, display-mode search, default states, frames, device loss and the
// full-screen switch of the global device, over fixed adapter data.
#include "graphics/dx9/DX9Device.h"

#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "Framework/ResourceManager.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TestResourceKinds.h"

#include <gtest/gtest.h>

using namespace dx9test;

namespace {

// Creation searches a windowed and a full-screen parameter set together and keeps both, whichever
// one is used. The test reads both, then the first records on the device's stacks, then what is
// left after a shutdown.
TEST_F(DeviceTest, CreatesWindowedWithTheSearchedParameters)
{
    ASSERT_TRUE(createWindowed());
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultOk);
    EXPECT_TRUE(gDX9Device.isOpen());
    EXPECT_TRUE(gDX9Device.isReady());
    EXPECT_TRUE(gDX9Device.isWindowed());
    EXPECT_FALSE(gDX9Device.isInScene());
    EXPECT_FALSE(gDX9Device.isVSyncOn()); // 0x20: present immediately
    EXPECT_EQ(gDX9Device.pixelShaderLevel(), 30);
    EXPECT_EQ(gDX9Device.refreshRate(), 60u);
    EXPECT_EQ(gDX9Device.pixelAspect(), 1.0f);
    EXPECT_EQ(gDX9Device.targetWidth(), kWidth);
    EXPECT_EQ(gDX9Device.targetHeight(), kHeight);
    EXPECT_EQ(gDX9Device.backBufferDesc().width, uint32_t(kWidth));

    const PresentParameters& w = gDX9Device.presentParameters(true);
    EXPECT_TRUE(w.windowed);
    EXPECT_EQ(w.backBufferFormat, Format::X8R8G8B8);
    EXPECT_EQ(w.autoDepthStencilFormat, Format::D24S8);
    EXPECT_TRUE(w.enableAutoDepthStencil);
    EXPECT_EQ(w.presentationInterval, presentInterval::Immediate);
    // Direct3D 9 requires a refresh rate of 0 for a windowed device; the full-screen set below
    // carries a real rate.
    EXPECT_EQ(w.fullScreenRefreshRate, 0u);
    EXPECT_EQ(w.multiSampleType, MultisampleType::None);

    // The full-screen set is searched too: 640 x 480 x 32 until the game sets another.
    const PresentParameters& f = gDX9Device.presentParameters(false);
    EXPECT_FALSE(f.windowed);
    EXPECT_EQ(f.backBufferWidth, 640u);
    EXPECT_EQ(f.backBufferHeight, 480u);
    EXPECT_EQ(f.fullScreenRefreshRate, 60u);

    ASSERT_EQ(gDX9Device.cullStateDepth(), 1u);
    EXPECT_EQ(gDX9Device.topCullState().flags, 3u);
    EXPECT_EQ(gDX9Device.topCullState().includeMask, 0xFFFFFFFFu);
    EXPECT_EQ(gDX9Device.topCullState().excludeMask, 0u);
    ASSERT_NE(gDX9Device.backBufferSurface(), nullptr);
    EXPECT_EQ(gDX9Device.backBufferSurface()->flags, 4u);
    ASSERT_NE(gDX9Device.depthSurface(), nullptr);
    EXPECT_EQ(gDX9Device.depthSurface()->flags, 6u);
    // Before any frame the current targets are already the device's own back buffer and depth
    // surface, not null.
    EXPECT_EQ(gDX9Device.currentColorTarget(), gDX9Device.backBufferSurface());
    EXPECT_EQ(gDX9Device.currentDepthTarget(), gDX9Device.depthSurface());

    // Closed inside the test so that the accessors can be checked without a device. The result
    // code goes back to none instead of keeping the earlier success.
    gDX9Device.shutdown();
    EXPECT_FALSE(gDX9Device.isOpen());
    EXPECT_FALSE(gDX9Device.isReady());
    EXPECT_EQ(gDX9Device.d3dDevice(), nullptr);
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultNone);
    // What runs after the device has gone takes its defaults, not the closed device's mode.
    EXPECT_EQ(gDX9Device.refreshRate(), 0u);
}

TEST_F(DeviceTest, WaitsForTheRetraceUnlessPresentingImmediately)
{
    // 0x0D has the windowed bit 0x01 but not 0x20, so presenting waits for one retrace.
    ASSERT_TRUE(createWindowed(0x0D));
    EXPECT_TRUE(gDX9Device.isVSyncOn());
    EXPECT_EQ(gDX9Device.presentParameters(true).presentationInterval, presentInterval::One);
}

// One row of the display-mode search: the modes the adapter offers, the request, and the outcome.
// The refresh and depth format fields are read only when creation succeeds.
struct ModeCase {
    const char* what;
    std::vector<DisplayMode> modes; // in the order the adapter lists them; empty: the standard list
    bool windowed;
    uint32_t width, height, depth;
    uint32_t flags;                 // besides the windowed bit
    bool created;
    // 1 is success and 3 means that no display mode fits.
    int32_t result;
    uint32_t refresh;               // of the full-screen set when created full screen
    Format depthFormat;
};

class ModeSearchTest : public DeviceTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeSearchTest, ChoosesOrRefuses)
{
    const ModeCase& c = GetParam();
    // Replaced before create, because the search runs inside it. An empty list keeps the adapter's
    // standard modes.
    if (!c.modes.empty())
        testAdapter().modes = c.modes;
    bool created;
    if (c.windowed) {
        // In a window the requested size and depth are the arguments of create itself.
        created = gDX9Device.create(&window, 0x1 | c.flags, static_cast<int>(c.width), static_cast<int>(c.height),
                                    static_cast<int>(c.depth));
    } else {
        // For full screen the size comes from this call, which must precede create; the size given
        // to create is then the window's.
        gDX9Device.setFullScreenMode(c.width, c.height, c.depth);
        created = gDX9Device.create(&window, c.flags, kWidth, kHeight, 32);
    }
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(gDX9Device.resultCode(), c.result);
    EXPECT_EQ(gDX9Device.d3dDevice() != nullptr, c.created);
    // A refused row has no device, and so no chosen parameters to compare.
    if (!c.created)
        return;
    const PresentParameters& p = gDX9Device.presentParameters(c.windowed);
    EXPECT_EQ(p.autoDepthStencilFormat, c.depthFormat);
    if (!c.windowed) {
        EXPECT_EQ(p.fullScreenRefreshRate, c.refresh);
        // The device reports the rate of the full-screen set once it runs in it.
        EXPECT_EQ(gDX9Device.refreshRate(), c.refresh);
        EXPECT_EQ(p.backBufferWidth, c.width);
        EXPECT_FALSE(gDX9Device.isWindowed());
    }
}

// Listed ahead of the 60 Hz mode in the first row, so taking the first match would choose 75 and
// fail.
const DisplayMode k800at75{800, 600, 75, Format::X8R8G8B8};
const DisplayMode k800at60{800, 600, 60, Format::X8R8G8B8};
const DisplayMode k640at60{640, 480, 60, Format::X8R8G8B8};

// Depth 32 gives D24S8 with the 0x8 flag and D32 without it; depth 16 gives D15S1 and D16 in the
// same way. Depths 24 and 8 are refused. A listed rate of 0 counts as 60, and 75 is taken only
// when the size has no 60 Hz entry. A window must also fit: 2000 pixels is wider than every
// standard mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeSearchTest,
    ::testing::Values(
        ModeCase{"sixty hertz first", {k800at75, k800at60, k640at60}, false, 800, 600, 32, 0x8, true, 1, 60,
                 Format::D24S8},
        ModeCase{"another rate when no sixty", {k800at75, k640at60}, false, 800, 600, 32, 0x8, true, 1, 75,
                 Format::D24S8},
        ModeCase{"a refresh rate of zero is sixty", {{800, 600, 0, Format::X8R8G8B8}}, false, 800, 600, 32, 0x8, true,
                 1, 60, Format::D24S8},
        ModeCase{"full-screen size not listed", {}, false, 1280, 1024, 32, 0x8, false, 3, 0, Format::Unknown},
        ModeCase{"depth 24 without stencil", {}, true, 64, 48, 24, 0, false, 3, 0, Format::Unknown},
        ModeCase{"depth 24 with stencil", {}, true, 64, 48, 24, 0x8, false, 3, 0, Format::Unknown},
        ModeCase{"unsupported depth", {}, true, 64, 48, 8, 0x8, false, 3, 0, Format::Unknown},
        ModeCase{"windowed without stencil", {}, true, 64, 48, 32, 0, true, 1, 0, Format::D32},
        ModeCase{"windowed larger than every mode", {}, true, 2000, 48, 32, 0x8, false, 3, 0, Format::Unknown},
        ModeCase{"sixteen bits with stencil", {}, false, 640, 480, 16, 0x8, true, 1, 60, Format::D15S1},
        ModeCase{"sixteen bits without stencil", {}, false, 640, 480, 16, 0, true, 1, 60, Format::D16}),
    [](const ::testing::TestParamInfo<ModeCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // "full-screen size not listed" becomes full_screen_size_not_listed. Two rows must not end
        // up with the same name.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(DeviceTest, AFullScreenSizeNotListedFailsWhileWindowedWorks)
{
    gDX9Device.setFullScreenMode(1280, 1024, 32);
    // 0x0C lacks the windowed bit, so the unlisted full-screen size is the one needed and creation
    // fails.
    EXPECT_FALSE(gDX9Device.create(&window, 0x0C, kWidth, kHeight, 32));
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultNoDisplayMode);
    // The unlisted size is still set here, yet a window opens: the full-screen search may fail
    // without blocking windowed creation.
    EXPECT_TRUE(createWindowed());
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultOk);
}

TEST_F(DeviceTest, NoUsableDepthFormatFindsNoMode)
{
    // D16 belongs to 16-bit modes only; the search does not fall back to it for a 32-bit window.
    testAdapter().depthFormats = {Format::D16};
    EXPECT_FALSE(createWindowed());
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultNoDisplayMode);
}

TEST_F(DeviceTest, MultisamplingTakesTheMostSamplesAndClearsTheLockableBackBuffer)
{
    // 0x200 asks for multisampling and 0x10 for a lockable back buffer. Direct3D 9 does not allow
    // the two together, so the samples win and the lockable flag is dropped.
    ASSERT_TRUE(createWindowed(kWindowedFlags | 0x200 | 0x10));
    const PresentParameters& p = gDX9Device.presentParameters(true);
    EXPECT_EQ(p.multiSampleType, MultisampleType::Samples4);
    EXPECT_EQ(p.multiSampleQuality, 0u);
    EXPECT_EQ(p.flags & presentFlags::LockableBackBuffer, 0u);
}

TEST_F(DeviceTest, ReferenceDeviceSwitchesMultisamplingOff)
{
    // Adding 0x100 selects the reference device. With multisampling off there is no conflict left,
    // so the lockable flag stays this time.
    ASSERT_TRUE(createWindowed(kWindowedFlags | 0x200 | 0x100 | 0x10));
    const PresentParameters& p = gDX9Device.presentParameters(true);
    EXPECT_EQ(p.multiSampleType, MultisampleType::None);
    EXPECT_EQ(p.flags & presentFlags::LockableBackBuffer, presentFlags::LockableBackBuffer);
}

TEST_F(DeviceTest, APixelShaderBelowTheMinimumLeavesNoDevice)
{
    testAdapter().pixelShaderProfile = "ps_2_0";
    // Set before creation, which is where the level is compared. A shader profile 2.0 adapter
    // falls short of 30.
    gDX9Device.setMinimumPixelShaderLevel(30);
    EXPECT_FALSE(createWindowed());
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultPixelShaderTooOld);
    // Refusal must leave nothing half open: no device pointer, and isOpen false.
    EXPECT_EQ(gDX9Device.d3dDevice(), nullptr);
    EXPECT_FALSE(gDX9Device.isOpen());
}

// The level is the profile's two digits, as 14 for ps_1_4. The "b" variant of 2 gives 22, and a
// profile that is not recognised, such as ps_9_9, counts as 20.
TEST_F(DeviceTest, PixelShaderLevels)
{
    const struct {
        const char* profile;
        int32_t level;
    } cases[] = {{"ps_1_4", 14}, {"ps_2_b", 22}, {"ps_9_9", 20}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        testAdapter().pixelShaderProfile = c.profile;
        ASSERT_TRUE(createWindowed());
        EXPECT_EQ(gDX9Device.pixelShaderLevel(), c.level);
        // The level is settled at creation, so each profile needs a device of its own.
        gDX9Device.shutdown();
    }
}

// Only the low count is limited: 5 becomes 3 while the high count stays 2, so low may end up above
// high. Neither call needs an open device.
TEST_F(DeviceTest, FrameIntervalLowCountIsAtMostThree)
{
    gDX9Device.setFrameInterval(5, 2);
    EXPECT_EQ(gDX9Device.frameIntervalLow(), 3u);
    EXPECT_EQ(gDX9Device.frameIntervalHigh(), 2u);
    gDX9Device.setFrameInterval(1, 2);
    EXPECT_EQ(gDX9Device.frameIntervalLow(), 1u);
}

TEST_F(DeviceTest, DefaultStates)
{
    ASSERT_TRUE(createWindowed());
    Device& d = *gDX9Device.d3dDevice();
    // Reads the state back from the Direct3D device and not from a copy kept by the wrapper, so
    // only states that were really sent pass.
    auto rs = [&](RenderState s) {
        uint32_t v = 0;
        EXPECT_EQ(d.getRenderState(s, v), Result::Ok);
        return v;
    };
    EXPECT_EQ(rs(RenderState::StencilRef), 0xFFFFFFFFu);
    EXPECT_EQ(rs(RenderState::StencilMask), 0xFFFFFFFFu);
    EXPECT_EQ(rs(RenderState::StencilWriteMask), 0xFFFFFFFFu);
    // Together with the greater-or-equal function below, an alpha of 0 or 1 out of 255 fails the
    // alpha test and 2 passes.
    EXPECT_EQ(rs(RenderState::AlphaRef), 2u);
    EXPECT_EQ(rs(RenderState::AlphaFunc), uint32_t(Cmp::GreaterEqual));
    EXPECT_EQ(rs(RenderState::StencilEnable), 0u);
    EXPECT_EQ(rs(RenderState::StencilPass), uint32_t(StencilOp::Keep));
    EXPECT_EQ(rs(RenderState::SpecularEnable), 1u);
    EXPECT_EQ(rs(RenderState::DepthBias), 0u);

    const Caps& caps = gDX9Device.caps();
    // With more than one stage, the first and last stages in the loop below are different ones.
    ASSERT_GT(caps.maxSimultaneousTextures, 1u);
    // 3 is anisotropic filtering and 2 is linear, which is used when the adapter cannot minify
    // anisotropically.
    const uint32_t minFilter = (caps.textureFilterCaps & filterCaps::MinAnisotropic) ? 3 : 2;
    // The first and the last stage show that the defaults reach the whole range of stages.
    for (uint32_t stage : {0u, caps.maxSimultaneousTextures - 1}) {
        uint32_t v = 0;
        d.getSamplerState(stage, SamplerStateType::AddressU, v);
        EXPECT_EQ(v, uint32_t(TextureAddress::Clamp));
        d.getSamplerState(stage, SamplerStateType::MinFilter, v);
        EXPECT_EQ(v, minFilter);
        d.getSamplerState(stage, SamplerStateType::MipFilter, v);
        EXPECT_EQ(v, uint32_t(TextureFilter::Linear));
        d.getSamplerState(stage, SamplerStateType::MaxAnisotropy, v);
        EXPECT_EQ(v, 3u);
        d.getTextureStageState(stage, TextureStageStateType::ColorOp, v);
        EXPECT_EQ(v, uint32_t(TextureOp::Modulate));
        d.getTextureStageState(stage, TextureStageStateType::TexCoordIndex, v);
        // Each stage reads the texture coordinate set of its own number; a constant here would
        // pass for stage 0 but fail for the last one.
        EXPECT_EQ(v, stage);
    }

    EXPECT_EQ(gDX9Device.changeCounter(), 1);
    EXPECT_EQ(gDX9Device.transformDepth(), 1u);
    EXPECT_EQ(gDX9Device.topTransform().scale, 1.0f);
    EXPECT_EQ(gDX9Device.renderStateDepth(), 1u);
    EXPECT_EQ(gDX9Device.currentStateFlags(), uint32_t(GrRenderState::InDevice));
    // All bits are set in both dirty words, so no state or group counts as already sent to the new
    // device.
    EXPECT_EQ(gDX9Device.dirtyStateFlags(), ~0u);
    EXPECT_EQ(gDX9Device.dirtyGroups(), ~0u);
    // The viewport cache is read back from the device.
    EXPECT_EQ(gDX9Device.viewportCache().width, uint32_t(kWidth));
    EXPECT_EQ(gDX9Device.viewportCache().height, uint32_t(kHeight));
}

TEST_F(DeviceTest, FramesBeginOnTheBackBufferAndClearIt)
{
    open();
    ASSERT_TRUE(gDX9Device.beginFrame());
    EXPECT_TRUE(gDX9Device.isInScene());
    // The searches below start from this position, so a target set or a clear logged before the
    // scene began does not count.
    const size_t begin = log.find("beginScene()");
    ASSERT_NE(begin, CallLog::npos);
    EXPECT_NE(log.find("setRenderTarget(0, surface)", begin), CallLog::npos);
    EXPECT_NE(log.find("setDepthStencilSurface(surface)", begin), CallLog::npos);
    // 0x7 is target, depth and stencil together; the zero rectangle count clears the whole
    // surface.
    EXPECT_NE(log.find("clear(0, 0x7, 0x00000000, 1, 0)", begin), CallLog::npos);

    EXPECT_FALSE(gDX9Device.beginFrame()); // BeginScene inside a scene fails
    // The refused second begin has not closed the scene, so one end still succeeds, and the one
    // after it finds no scene.
    EXPECT_TRUE(gDX9Device.endFrame());
    EXPECT_FALSE(gDX9Device.isInScene());
    EXPECT_FALSE(gDX9Device.endFrame());
    EXPECT_EQ(log.count("drawPrimitiveUP"), 0u); // picture settings 0, 0, 1: no pass

    gDX9Device.present();
    EXPECT_EQ(log.count("present()"), 1u);
}

TEST_F(DeviceTest, ClearTakesAtMostOneRectangle)
{
    open();
    const Rect r{1, 2, 10, 20};
    EXPECT_TRUE(gDX9Device.clear(&r, clearFlags::Target, 0xFF00FF00u, 1.0f, 0));
    EXPECT_TRUE(gDX9Device.clear(nullptr, clearFlags::Target | clearFlags::ZBuffer, 0, 0.5f, 0));
    // The first number logged is the rectangle count: 1 when a rectangle is given, 0 for a null
    // pointer, which means the whole target.
    EXPECT_EQ(log.count("clear(1, 0x1, 0xff00ff00"), 1u);
    EXPECT_EQ(log.count("clear(0, 0x3, 0x00000000, 0.5"), 1u);
}

TEST_F(DeviceTest, ViewportIsSentOnlyWhenItDiffersFromTheCache)
{
    open();
    Viewport v{4, 4, 16, 16, 0.0f, 1.0f};
    gDX9Device.setViewport(v);
    // Equal to the cached viewport, so nothing is sent and the count stays at 1.
    gDX9Device.setViewport(v);
    EXPECT_EQ(log.count("setViewport("), 1u);
    // One changed field is enough to send the whole viewport again.
    v.maxZ = 0.5f;
    gDX9Device.setViewport(v);
    EXPECT_EQ(log.count("setViewport("), 2u);
    // A new colour target resets the device's viewport; the cache follows, so the same
    // viewport is sent again.
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.setViewport(v);
    EXPECT_EQ(log.count("setViewport("), 3u);
    gDX9Device.endFrame();
}

TEST_F(DeviceTest, LostCallbacksAreRemovedByTheExactPair)
{
    open();
    // Static because the callback must convert to a plain function pointer and so cannot capture
    // anything.
    static std::vector<std::string> calls;
    // A static vector keeps its contents if the test is run again in the same process.
    calls.clear();
    auto record = [](void* context, int phase) {
        calls.push_back(std::string(static_cast<const char*>(context)) + std::to_string(phase));
    };
    char a[] = "a", b[] = "b", c[] = "c";
    gDX9Device.addLostCallback(record, a);
    gDX9Device.addLostCallback(record, b);
    gDX9Device.addLostCallback(record, c);
    gDX9Device.removeLostCallback(record, b);
    // A separate array with its own address. Contexts are compared as pointers, so the text makes
    // no difference.
    char other[] = "b";
    gDX9Device.removeLostCallback(record, other); // same text, another context: not listed
    ASSERT_TRUE(gDX9Device.reset());
    // Every listener hears phase 0 before the first one hears phase 1, and within a phase they run
    // in the order they were added.
    EXPECT_EQ(calls, (std::vector<std::string>{"a0", "c0", "a1", "c1"}));
    gDX9Device.removeLostCallback(record, a);
    gDX9Device.removeLostCallback(record, c);
}

// Logs the lost callbacks and the reset event into the device's call log, and whether
// an unreferenced resource was still cached when each callback ran.
struct ResetRecorder : PEventHandler {
    explicit ResetRecorder(CallLog& log) : log(log) {}
    bool handleEvent(const PEvent& event) override
    {
        if (event.type == kEventDeviceReset)
            log.add("event 15");
        return true;
    }
    // The phase and the state of the cache go into one log entry, so a single search can check
    // both what ran and when.
    static void lost(void* context, int phase)
    {
        auto* self = static_cast<ResetRecorder*>(context);
        const bool cached = gResourceManager.findResource(self->watched) != nullptr;
        self->log.add("callback " + std::to_string(phase) + (cached ? " cached" : " flushed"));
    }
    // Refers to the test's own log, so callback and event entries line up with the device calls
    // recorded there.
    CallLog& log;
    ResourceId watched = 0;
};

// Losing the device and presenting once should run the whole recovery: wait, phase 0, flush,
// reset, default states, phase 1, event. The test reads that order from a single log.
TEST_F(DeviceTest, ResetRunsTheLostDeviceProtocolInOrder)
{
    testsupport::ResourceTestScope resources;
    testsupport::BundleWriter writer;
    writer.addType("TestBlob", 1);
    writer.addResource(0x1234, "TestBlob", testsupport::Bytes{1, 2, 3});
    testsupport::RomBundle bundle(writer.build());
    ASSERT_TRUE(bundle);
    {
        // The inner block drops the only reference and leaves the resource cached but unused,
        // which is the kind the flush removes.
        ResourceRef ref;
        ASSERT_TRUE(gResourceManager.getResource(0x1234, ref)); // then unreferenced
    }

    open();
    ResetRecorder recorder(log);
    recorder.watched = 0x1234;
    gEventManager->addHandler(&recorder, false, 2);
    gDX9Device.addLostCallback(&ResetRecorder::lost, &recorder);

    gDX9Device.d3dDevice()->loseDevice(1);
    // Present notices the loss and does not return until the device has been recovered, so
    // everything below can be checked at once.
    gDX9Device.present();

    // Both registrations are undone before the checks, as the recorder is a local.
    gDX9Device.removeLostCallback(&ResetRecorder::lost, &recorder);
    gEventManager->removeHandler(&recorder);

    // Each search starts where the one before it matched, so finding them all proves the order as
    // well as the calls.
    const size_t lostPresent = log.find("present()");
    const size_t waited = log.find("testCooperativeLevel()", lostPresent);
    // Phase 0 sees the unreferenced resource still cached; the flush comes before the reset.
    const size_t phase0 = log.find("callback 0 cached", waited);
    const size_t reset = log.find("reset(", phase0);
    const size_t defaults = log.find("setRenderState(StencilRef", reset);
    const size_t phase1 = log.find("callback 1 flushed", defaults);
    const size_t event = log.find("event 15", phase1);
    EXPECT_NE(lostPresent, CallLog::npos);
    EXPECT_NE(waited, CallLog::npos);
    EXPECT_NE(phase0, CallLog::npos);
    EXPECT_NE(reset, CallLog::npos);
    EXPECT_NE(defaults, CallLog::npos);
    EXPECT_NE(phase1, CallLog::npos);
    EXPECT_NE(event, CallLog::npos);
    // One "lost" answer, then "not reset".
    EXPECT_EQ(log.count("testCooperativeLevel()"), 2u);
    EXPECT_EQ(log.count("reset("), 1u);
    EXPECT_TRUE(gDX9Device.isReady());
    EXPECT_TRUE(gDX9Device.isOpen());
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultOk);
    EXPECT_EQ(gDX9Device.currentColorTarget(), gDX9Device.backBufferSurface());
    EXPECT_EQ(gDX9Device.renderStateDepth(), 1u);
}

class QuittingApp : public PackageApp {};

TEST_F(DeviceTest, ALostDeviceWhileQuittingIsNotReset)
{
    open();
    QuittingApp app;
    // The wait pumps the application's messages; the quit message ends it.
    platform::postQuitMessage(0);
    gDX9Device.d3dDevice()->loseDevice(1);
    gDX9Device.present();
    EXPECT_TRUE(app.isQuitting());
    EXPECT_EQ(log.count("reset("), 0u);
    // Quitting ends the wait without a reset, and the device is left not ready.
    EXPECT_FALSE(gDX9Device.isReady());
}

TEST_F(DeviceTest, TheWaitForALostDevicePumpsTheApplicationsMessages)
{
    open();
    QuittingApp app;
    // Two "lost" answers and then one "not reset" make the three cooperative-level calls counted
    // below. No quit message is waiting this time, so the wait goes on to the reset.
    gDX9Device.d3dDevice()->loseDevice(2);
    gDX9Device.present();
    EXPECT_FALSE(app.isQuitting());
    EXPECT_EQ(log.count("testCooperativeLevel()"), 3u);
    EXPECT_EQ(log.count("reset("), 1u);
    EXPECT_TRUE(gDX9Device.isReady());
}

TEST_F(DeviceTest, AFailedResetIsRetriedByTheNextPresent)
{
    open();
    // A default-pool surface held through the reset makes it fail.
    Ref<Surface> held;
    // The test holds this surface itself, so the device's own clean-up before a reset cannot
    // release it.
    ASSERT_EQ(gDX9Device.d3dDevice()->createRenderTarget(8, 8, Format::A8R8G8B8, MultisampleType::None, 0, false, held),
              Result::Ok);
    EXPECT_FALSE(gDX9Device.reset());
    EXPECT_FALSE(gDX9Device.isOpen());
    EXPECT_FALSE(gDX9Device.isReady());
    // The code stays at resetting after the failure, and the device counts as neither open nor
    // ready until a later attempt succeeds.
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultResetting);

    gDX9Device.present(); // still held: fails again
    EXPECT_FALSE(gDX9Device.isReady());
    held.reset();
    // With the surface released the same call succeeds, with no explicit reset from the caller.
    gDX9Device.present();
    EXPECT_TRUE(gDX9Device.isReady());
    EXPECT_TRUE(gDX9Device.isOpen());
    EXPECT_EQ(gDX9Device.resultCode(), DX9Device::kResultOk);
    // One from reset() and one from each of the two presents.
    EXPECT_EQ(log.count("reset("), 3u);
}

TEST_F(DeviceTest, ToggleFullscreenWithoutAFullScreenModeStaysWindowed)
{
    open();
    // A width of 0 means there is no full-screen mode to switch to. The toggle is refused before
    // any reset, so the window keeps working.
    gDX9Device.setFullScreenMode(0, 480, 32);
    EXPECT_FALSE(gDX9Device.toggleFullscreen());
    EXPECT_TRUE(gDX9Device.isWindowed());
    EXPECT_EQ(log.count("reset("), 0u);
}

TEST_F(DeviceTest, ToggleFullscreenResetsWithTheOtherParameters)
{
    open();
    ASSERT_TRUE(gDX9Device.toggleFullscreen());
    EXPECT_FALSE(gDX9Device.isWindowed());
    // 640 x 480 is the full-screen size in force when none has been set, and format 22 is
    // Direct3D's number for X8R8G8B8.
    EXPECT_EQ(log.count("reset(640x480, format 22, windowed 0"), 1u);
    EXPECT_EQ(gDX9Device.targetWidth(), 640);
    EXPECT_TRUE(gDX9Device.isVSyncOn() == false);
    ASSERT_TRUE(gDX9Device.toggleFullscreen());
    EXPECT_TRUE(gDX9Device.isWindowed());
    // Switching back uses the windowed set as it was kept from creation, so the original 64 x 48
    // returns without a new search.
    EXPECT_EQ(log.count("reset(64x48, format 22, windowed 1"), 1u);
    EXPECT_EQ(gDX9Device.targetWidth(), kWidth);
    EXPECT_TRUE(gDX9Device.isReady());
}

} // namespace
