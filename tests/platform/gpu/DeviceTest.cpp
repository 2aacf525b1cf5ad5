// Device creation, present, loss and reset, capabilities, and the stand-in's
// switches (call log, state cache, statistics).
#include "GpuTestSupport.h"

namespace gputest {
namespace {

// There is no SetUp here: the tests open the device themselves, since some need other parameters
// or must see creation fail.
class DeviceTest : public GpuTest {
protected:
    // A frame of a few quads in different states, drawn the same way each time.
    void drawFrame()
    {
        // The helper opens and closes its own scene, so it must be called outside one; a second
        // beginScene would be refused.
        ASSERT_EQ(device->beginScene(), Result::Ok);
        device->clear(0, nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF102030, 1.0f, 0);
        device->setFVF(ScreenFvf);
        for (int i = 0; i < 8; ++i) {
            // The quads are 20 pixels wide but step by 7, so neighbours overlap and a wrong blend
            // or depth state shows in the pixels. The last one runs from 49 to 69, past the
            // target's edge.
            const float x = static_cast<float>(i * 7);
            // The product stays within 24 bits, at most 0x1F3F5F * 8 = 0xF9FAF8, so the alpha is
            // 0x80 for all eight quads.
            const uint32_t color = 0x80000000u | (0x1F3F5Fu * static_cast<uint32_t>(i + 1));
            // The states change at different rates, every second, third or fourth quad, so that
            // successive draws differ in changing sets of states.
            device->setRenderState(RenderState::AlphaBlendEnable, i % 2);
            device->setRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
            device->setRenderState(RenderState::DestBlend, i % 3 ? Blend::InvSrcAlpha : Blend::One);
            device->setRenderState(RenderState::ZFunc, i % 2 ? Cmp::Always : Cmp::LessEqual);
            device->setRenderState(RenderState::CullMode, i % 4 ? Cull::None : Cull::CCW);
            // Quad 5 alone leaves blue and alpha unwritten; quad 6 restores the full mask, so a
            // frame ends with it in force.
            device->setRenderState(RenderState::ColorWriteEnable, i == 5 ? 0x3u : 0xFu);
            const ScreenVertex quad[] = {{x, x, 0.5f, 1, color, 0, 0},
                                         {x + 20, x, 0.5f, 1, color, 1, 0},
                                         {x, x + 20, 0.5f, 1, color, 0, 1},
                                         {x + 20, x + 20, 0.5f, 1, color, 1, 1}};
            ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)),
                      Result::Ok);
        }
        ASSERT_EQ(device->endScene(), Result::Ok);
    }
};

TEST_F(DeviceTest, CreationFillsThePresentParametersOfAWindow)
{
    open();
    // These are read after creation, and the back buffer and depth surface fetched below must
    // agree with what the parameters now say.
    EXPECT_EQ(params.backBufferWidth, 64u);
    EXPECT_EQ(params.backBufferHeight, 64u);
    EXPECT_EQ(params.backBufferFormat, Format::X8R8G8B8);
    EXPECT_EQ(params.backBufferCount, 1u);
    EXPECT_EQ(params.deviceWindow, &window);
    Ref<Surface> back;
    ASSERT_EQ(device->getBackBuffer(0, 0, BackBufferType::Mono, back), Result::Ok);
    SurfaceDesc desc;
    back->getDesc(desc);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.format, Format::X8R8G8B8);
    EXPECT_EQ(desc.usage, usage::RenderTarget);
    Ref<Surface> depth;
    ASSERT_EQ(device->getDepthStencilSurface(depth), Result::Ok);
    depth->getDesc(desc);
    EXPECT_EQ(desc.format, Format::D24S8);
    Viewport v;
    device->getViewport(v);
    EXPECT_EQ(v.width, 64u);
    EXPECT_EQ(v.height, 64u);
    EXPECT_STREQ(pixelShaderProfile(device.get()), "ps_3_0");
    // Without a device there is no profile name, and asking for one is not an error.
    EXPECT_EQ(pixelShaderProfile(nullptr), nullptr);
}

TEST_F(DeviceTest, RefusesParametersDirect3DRefuses)
{
    // createDevice is called directly because it is expected to fail.
    d3d = createDirect3D(SdkVersion);
    // A case alters otherwise good parameters through a plain function pointer, which lambdas
    // without captures convert to.
    struct Case {
        const char* what;
        void (*change)(PresentParameters&);
    } cases[] = {
        {"refresh rate in a window", [](PresentParameters& p) { p.fullScreenRefreshRate = 60; }},
        {"no size in full screen", [](PresentParameters& p) { p.windowed = false; p.backBufferFormat = Format::X8R8G8B8; }},
        {"unknown format", [](PresentParameters& p) { p.backBufferFormat = Format::Dxt1; }},
        {"lockable multisampling",
         [](PresentParameters& p) {
             // Four samples are accepted without the flag, as PresentsAMultisampledBackBuffer
             // shows, so it is the pair that is refused.
             p.multiSampleType = MultisampleType::Samples4;
             p.flags = presentFlags::LockableBackBuffer;
         }},
        {"eight samples", [](PresentParameters& p) { p.multiSampleType = static_cast<MultisampleType>(8); }},
        {"colour depth format", [](PresentParameters& p) { p.autoDepthStencilFormat = Format::A8R8G8B8; }},
        {"odd interval", [](PresentParameters& p) { p.presentationInterval = 3; }},
    };
    for (const Case& c : cases) {
        // Fresh parameters for each case keep one case's change from causing the next one's
        // refusal.
        PresentParameters p = windowedParameters();
        c.change(p);
        EXPECT_EQ(d3d->createDevice(0, DevType::Hal, &window, 0, p, device), Result::InvalidCall) << c.what;
        // The reference must stay empty. A device left behind would also make later cases answer
        // NotAvailable, since a second one is not allowed.
        EXPECT_FALSE(device) << c.what;
    }
}

TEST_F(DeviceTest, OnlyOneDeviceAtATime)
{
    open();
    PresentParameters p = windowedParameters();
    Ref<Device> second;
    // The parameters are in order, so the answer is NotAvailable and not InvalidCall.
    EXPECT_EQ(d3d->createDevice(0, DevType::Hal, &window, 0, p, second), Result::NotAvailable);
    // Dropping the last reference destroys the device and frees the place for another; the same
    // call then succeeds.
    device.reset();
    EXPECT_EQ(d3d->createDevice(0, DevType::Hal, &window, 0, p, second), Result::Ok);
}

TEST_F(DeviceTest, CapabilitiesOfTheContext)
{
    open();
    Caps caps;
    ASSERT_EQ(device->getDeviceCaps(caps), Result::Ok);
    EXPECT_EQ(caps.maxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.numSimultaneousRTs, 4u);
    EXPECT_EQ(caps.pixelShaderVersion, pixelShaderVersion(3, 0));
    // Texture size and anisotropy are checked as lower bounds because they vary with the driver,
    // while the counts and the shader version above must match exactly.
    EXPECT_GE(caps.maxTextureWidth, 4096u);
    EXPECT_GT(caps.maxAnisotropy, 1u); // llvmpipe filters anisotropically
    DisplayMode mode;
    ASSERT_EQ(device->getDisplayMode(0, mode), Result::Ok);
    EXPECT_EQ(mode.refreshRate, 60u);
}

TEST_F(DeviceTest, ScenesPairUpAndDrawsNeedOne)
{
    open();
    // The vertices are zeros because the results of the calls matter here, not the pixels.
    const ScreenVertex v[3] = {};
    device->setFVF(ScreenFvf);
    // The vertex format is set already, so the missing scene is what refuses this draw; the same
    // call succeeds once a scene is open.
    EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof v[0]), Result::InvalidCall);
    EXPECT_EQ(device->endScene(), Result::InvalidCall);
    EXPECT_EQ(device->beginScene(), Result::Ok);
    // The refused second begin leaves the first scene open: the draw and the endScene that follow
    // still succeed.
    EXPECT_EQ(device->beginScene(), Result::InvalidCall);
    EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof v[0]), Result::Ok);
    EXPECT_EQ(device->endScene(), Result::Ok);
    EXPECT_EQ(device->present(), Result::Ok);
    EXPECT_EQ(device->statistics().presents, 1u);
}

TEST_F(DeviceTest, PresentsAMultisampledBackBuffer)
{
    open(MultisampleType::Samples4);
    device->clear(0, nullptr, clearFlags::Target, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(device->present(), Result::Ok);
    // Read after present, so the multisampled contents must have survived it and still be readable
    // as single pixels.
    EXPECT_TRUE(near(readBackBuffer().at(3, 3), 0xFF00FF00));
}

// Walks through loss, waiting, refused resets and recovery. The order matters, because the answers
// depend on how often testCooperativeLevel has been asked and on which objects are still alive.
TEST_F(DeviceTest, LostDeviceProtocol)
{
    open();
    // Kept alive on purpose: this default-pool texture is what blocks the first reset that could
    // otherwise succeed.
    Ref<Texture> target;
    ASSERT_EQ(device->createTexture(16, 16, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, target),
              Result::Ok);
    Ref<Texture> managed;
    ASSERT_EQ(device->createTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, managed), Result::Ok);

    // The 2 is how many times testCooperativeLevel answers DeviceLost before it turns to
    // DeviceNotReset. The present and the reset in between do not use up the count.
    device->loseDevice(2);
    EXPECT_EQ(device->present(), Result::DeviceLost);
    EXPECT_EQ(device->testCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(device->reset(params), Result::DeviceLost); // not yet resettable
    EXPECT_EQ(device->testCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(device->testCooperativeLevel(), Result::DeviceNotReset);
    // Present keeps saying DeviceLost even when a reset is possible; testCooperativeLevel is what
    // tells the two phases apart.
    EXPECT_EQ(device->present(), Result::DeviceLost);
    // Drawing goes on silently while lost.
    EXPECT_EQ(device->clear(0, nullptr, clearFlags::Target, 0, 1.0f, 0), Result::Ok);

    // A default-pool object still alive refuses the reset.
    EXPECT_EQ(device->reset(params), Result::InvalidCall);
    // A refused reset changes nothing, so the caller can release what is in the way and try again.
    EXPECT_EQ(device->testCooperativeLevel(), Result::DeviceNotReset);
    target.reset();
    // So does a reference to the back buffer.
    Ref<Surface> back;
    device->getBackBuffer(0, 0, BackBufferType::Mono, back);
    EXPECT_EQ(device->reset(params), Result::InvalidCall);
    back.reset();

    // The same parameters are accepted now that both references are gone, although the managed
    // texture is still held.
    EXPECT_EQ(device->reset(params), Result::Ok);
    EXPECT_EQ(device->testCooperativeLevel(), Result::Ok);
    EXPECT_EQ(device->present(), Result::Ok);
    // Managed objects live on.
    LockedRect locked;
    EXPECT_EQ(managed->lockRect(0, locked, nullptr, 0), Result::Ok);
    EXPECT_EQ(managed->unlockRect(0), Result::Ok);
}

TEST_F(DeviceTest, ResetRestoresDefaultsAndTheClientSize)
{
    open();
    // Each state is moved away from its default first, so that a reset which forgot one would
    // show.
    device->setRenderState(RenderState::ZFunc, Cmp::Always);
    device->setRenderState(RenderState::AlphaBlendEnable, 1u);
    device->setSamplerState(2, SamplerStateType::MinFilter, TextureFilter::Linear);
    device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::SelectArg2);
    device->setViewport({4, 4, 8, 8, 0.0f, 1.0f});
    Ref<Texture> texture;
    device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture);
    // A managed texture bound to a stage does not stand in the way of the reset.
    device->setTexture(0, texture.get());

    // Fresh parameters are used so that the 64 by 64 read from them afterwards was put there by
    // the reset.
    PresentParameters p = windowedParameters();
    ASSERT_EQ(device->reset(p), Result::Ok);
    EXPECT_EQ(p.backBufferWidth, 64u);
    EXPECT_EQ(p.backBufferHeight, 64u);
    uint32_t value = 0;
    device->getRenderState(RenderState::ZFunc, value);
    EXPECT_EQ(value, static_cast<uint32_t>(Cmp::LessEqual));
    device->getRenderState(RenderState::AlphaBlendEnable, value);
    EXPECT_EQ(value, 0u);
    device->getRenderState(RenderState::ZEnable, value);
    // The default of ZEnable depends on the parameters: 1 here, and 0 after the second reset,
    // which asks for no depth buffer.
    EXPECT_EQ(value, 1u); // with an automatic depth buffer
    device->getSamplerState(2, SamplerStateType::MinFilter, value);
    EXPECT_EQ(value, static_cast<uint32_t>(TextureFilter::Point));
    device->getTextureStageState(0, TextureStageStateType::ColorOp, value);
    EXPECT_EQ(value, static_cast<uint32_t>(TextureOp::Modulate));
    // This default differs by stage, each stage starting with its own number, so stage 3 is asked
    // and not stage 0.
    device->getTextureStageState(3, TextureStageStateType::TexCoordIndex, value);
    EXPECT_EQ(value, 3u);
    Viewport v;
    device->getViewport(v);
    EXPECT_EQ(v.width, 64u);

    // A reset to another size and without depth.
    p = windowedParameters();
    // A size that is given wins over the window's 64 by 64.
    p.backBufferWidth = 32;
    p.backBufferHeight = 16;
    p.enableAutoDepthStencil = false;
    ASSERT_EQ(device->reset(p), Result::Ok);
    Ref<Surface> depth;
    EXPECT_EQ(device->getDepthStencilSurface(depth), Result::NotFound);
    device->getRenderState(RenderState::ZEnable, value);
    EXPECT_EQ(value, 0u);
    Image image;
    // Just the target is cleared, as there is no depth buffer any more.
    device->clear(0, nullptr, clearFlags::Target, 0xFFFF0000, 1.0f, 0);
    image = readBackBuffer();
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.height, 16u);
    // The last pixel of 32 by 16, which shows that the viewport has followed the new size too.
    EXPECT_TRUE(near(image.at(31, 15), 0xFFFF0000));
    EXPECT_EQ(device->present(), Result::Ok);
}

TEST_F(DeviceTest, StateCacheOnAndOffDrawTheSameFrames)
{
    open();
    // Its one-time work must stay outside the counts taken below.
    drawFrame(); // warms the programs up
    const DeviceStatistics before = device->statistics();
    drawFrame();
    const Image cached = readBackBuffer();
    // Each interval holds one frame and one read-back, so the state calls of the read-back weigh
    // equally on both sides.
    const DeviceStatistics middle = device->statistics();
    device->setStateCache(false);
    drawFrame();
    const Image uncached = readBackBuffer();
    const DeviceStatistics after = device->statistics();
    device->setStateCache(true);
    drawFrame();
    // Exact equality is asked for, without tolerance, because both frames are the same sequence of
    // draws.
    EXPECT_EQ(cached.pixels, uncached.pixels);
    EXPECT_EQ(readBackBuffer().pixels, cached.pixels);
    // The cached frame must need less than half the calls. If the uncached one sent 100, the
    // cached one may send at most 49.
    EXPECT_LT(middle.stateCalls - before.stateCalls, (after.stateCalls - middle.stateCalls) / 2);
    // The frames made no GL objects: read-back targets aside, draws create nothing.
    EXPECT_EQ(after.draws - middle.draws, 8u);
}

TEST_F(DeviceTest, DrawsMakeNoGlObjects)
{
    open();
    drawFrame();
    // Taken after one frame, because the first use of these states may still create objects.
    const uint64_t made = device->statistics().objectsMade;
    for (int i = 0; i < 20; ++i)
        drawFrame();
    EXPECT_EQ(device->statistics().objectsMade, made);
    // One frame before the loop and 20 in it, at 8 quads each, make 168.
    EXPECT_GE(device->statistics().draws, 21u * 8);
}

TEST_F(DeviceTest, OnlyChangedStateReachesGl)
{
    open();
    drawFrame();
    device->beginScene();
    device->setFVF(ScreenFvf);
    const ScreenVertex quad[] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                 {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 1, quad, sizeof quad[0]);
    // Each reading follows a draw, so state held back until drawing is counted as well.
    const uint64_t settled = device->statistics().stateCalls;
    // The same state again sends nothing; one change sends about one call.
    device->setRenderState(RenderState::ZFunc, Cmp::Always);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 1, quad, sizeof quad[0]);
    const uint64_t once = device->statistics().stateCalls;
    device->setRenderState(RenderState::ZFunc, Cmp::Always);
    device->drawPrimitiveUP(PrimitiveType::TriangleList, 1, quad, sizeof quad[0]);
    // Setting a value that is already in force and drawing again must leave the counter exactly
    // where it was.
    EXPECT_EQ(device->statistics().stateCalls, once);
    EXPECT_LE(once - settled, 2u);
    device->endScene();
}

TEST_F(DeviceTest, CallLogRecordsCallsInOrder)
{
    open();
    CallLog log;
    // The device gets a pointer to a local log while the device itself belongs to the fixture, so
    // the log has to be detached before the test ends.
    device->setCallLog(&log);
    device->beginScene();
    device->setRenderState(RenderState::ZWriteEnable, 0u);
    device->setSamplerState(0, SamplerStateType::MagFilter, TextureFilter::Linear);
    device->clear(0, nullptr, clearFlags::Target, 0xFF000000, 1.0f, 0);
    device->endScene();
    // Detaching here also keeps the present below out of the log, which the last check relies on.
    device->setCallLog(nullptr);
    device->present();
    // Two scene calls, two states and the clear; setCallLog does not record itself.
    ASSERT_EQ(log.calls().size(), 5u);
    EXPECT_EQ(log.calls()[0], "beginScene()");
    EXPECT_EQ(log.calls()[1], "setRenderState(ZWriteEnable, 0)");
    // States are logged by name but their values as numbers, so Linear appears as 2.
    EXPECT_EQ(log.calls()[2], "setSamplerState(0, MagFilter, 2)");
    EXPECT_EQ(log.count("clear("), 1u);
    // find gives a position in the log, so this compares the order of the calls.
    EXPECT_LT(log.find("clear("), log.find("endScene"));
    EXPECT_EQ(log.find("present"), CallLog::npos);
}

TEST_F(DeviceTest, StatesOutsideTheirRangeAreRefused)
{
    open();
    // Comparison functions run from 1 to 8 in Direct3D 9, so 9 is the first value beyond them;
    // cull modes start at 1, so 0 is too low.
    EXPECT_EQ(device->setRenderState(RenderState::ZFunc, 9u), Result::InvalidCall);
    EXPECT_EQ(device->setRenderState(RenderState::CullMode, 0u), Result::InvalidCall);
    EXPECT_EQ(device->setRenderState(static_cast<RenderState>(100), 0u), Result::InvalidCall);
    // Samplers are numbered 0 to 15, which makes 16 the first one refused.
    EXPECT_EQ(device->setSamplerState(16, SamplerStateType::MinFilter, 1u), Result::InvalidCall);
    EXPECT_EQ(device->setTextureStageState(0, TextureStageStateType::ColorArg1, 0x12u), Result::InvalidCall);
    EXPECT_EQ(device->setTextureStageState(0, TextureStageStateType::TexCoordIndex, 0x10000u), Result::InvalidCall);
    uint32_t value = 0;
    device->getRenderState(RenderState::ZFunc, value);
    // The refused 9 has left the default in place.
    EXPECT_EQ(value, static_cast<uint32_t>(Cmp::LessEqual));
    // Accepted and kept, though nothing here lights or fogs.
    EXPECT_EQ(device->setRenderState(RenderState::Lighting, 0u), Result::Ok);
    EXPECT_EQ(device->setRenderState(RenderState::FogEnable, 0u), Result::Ok);
    EXPECT_EQ(device->setSoftwareVertexProcessing(true), Result::Ok);
}

TEST_F(DeviceTest, ObjectsOutliveTheirDevice)
{
    open();
    Ref<Texture> texture;
    // Zero levels asks for the full chain, here 8, 4, 2 and 1, so that level 1 exists.
    ASSERT_EQ(device->createTexture(8, 8, 0, 0, Format::A8R8G8B8, Pool::Managed, texture), Result::Ok);
    Ref<Surface> level;
    texture->getSurfaceLevel(1, level);
    // The texture and its level are still referenced here and must not keep the device working.
    device.reset();
    LockedRect locked;
    // Locking is refused without a device, but the description can still be read: level 1 of an
    // 8-pixel texture is 4 wide.
    EXPECT_EQ(texture->lockRect(0, locked, nullptr, 0), Result::InvalidCall);
    SurfaceDesc desc;
    EXPECT_EQ(level->getDesc(desc), Result::Ok);
    EXPECT_EQ(desc.width, 4u);
}

} // namespace
} // namespace gputest
