// Creation, display modes, frames, present pacing, device loss and the full-screen
// switch. Render state, transforms, draws, targets and views are in DX9DeviceState.cpp.
#include "graphics/dx9/DX9Device.h"

#include "Framework/PEvent.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrConfig.h"
#include "graphics/GrFont.h"
#include "graphics/GrScreenView.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9Shader.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"

#include <cstring>

using namespace platform::gpu;

// Builds two sets of present parameters, windowed and full-screen, then creates one device from
// the set that windowed_ selects. Both sets are searched during create, so a later mode switch
// only flips windowed_ and goes through reset. Creation and reset share setDefaultStates, which
// refills device state, the transform stack and the target pointers. A frame runs beginFrame,
// draws, endFrame, present; a loss seen in present leads to waitForDevice and from there to reset.
// ready_ is false from the moment a loss is noticed until a reset succeeds, and a present that
// finds it false retries the reset.
DX9Device gDX9Device;

namespace {

Ref<Direct3D> systemDirect3D()
{
    return createDirect3D(SdkVersion);
}

// Not null at any time: setDirect3DFactory replaces a null argument with the default, so callers
// use it unchecked.
DX9Device::Direct3DFactory gDirect3DFactory = &systemDirect3D;

// The windowed style without an application: visible, overlapped window.
constexpr uint32_t kDefaultWindowedStyle = 0x10CF0000;

// Each count gives the used entries of its array. The mode list only tests membership, but stencil
// and plain candidates are tried from the front, so their order is a preference.
struct DepthTable {
    Format modes[4];
    int modeCount;
    Format stencil[3];
    int stencilCount;
    Format plain[1];
    int plainCount;
};

// Mode formats and depth-stencil candidates by colour depth; null for a depth with none.
const DepthTable* depthTableFor(uint32_t depth)
{
    static const DepthTable k16 = {{Format::R5G6B5, Format::X1R5G5B5, Format::A1R5G5B5, Format::A4R4G4B4},
                                   4,
                                   {Format::D15S1},
                                   1,
                                   {Format::D16},
                                   1};
    // No plain candidate is listed for 24 bits, so a search at this depth finds a depth format
    // only when stencil is wanted.
    static const DepthTable k24 = {{Format::R8G8B8}, 1, {Format::D24S8}, 1, {}, 0};
    static const DepthTable k32 = {{Format::A8R8G8B8, Format::X8R8G8B8},
                                   2,
                                   {Format::D24S8, Format::D24X8, Format::D24X4S4},
                                   3,
                                   {Format::D32},
                                   1};
    switch (depth) {
    case 16:
        return &k16;
    case 24:
        return &k24;
    case 32:
        return &k32;
    default:
        return nullptr;
    }
}

bool listed(const Format* formats, int count, Format f)
{
    for (int i = 0; i < count; ++i)
        if (formats[i] == f)
            return true;
    return false;
}

// Profile level times ten of a pixel-shader profile name.
int32_t pixelShaderLevelOf(const char* profile)
{
    if (!profile)
        return 0;
    // The levels are compared by size only, so the 2.x variants take 21 and 22 to sort between 20
    // and 30.
    static const struct {
        const char* name;
        int32_t level;
    } kLevels[] = {{"ps_1_1", 10}, {"ps_1_2", 12}, {"ps_1_3", 13}, {"ps_1_4", 14},
                   {"ps_2_0", 20}, {"ps_2_a", 21}, {"ps_2_b", 22}, {"ps_3_0", 30}};
    for (const auto& entry : kLevels)
        if (std::strcmp(profile, entry.name) == 0)
            return entry.level;
    // An unlisted profile counts as 20: it keeps hardware vertex processing and passes a minimum
    // of up to 20. A null name gives 0 instead, which passes only a minimum of 0 or less.
    return 20;
}

// Pumps the application's window messages; false once the application is quitting.
bool pumpApplicationMessages()
{
    if (!gApp)
        return true;
    // The messages are pumped before the quit test, so a quit handled in this very call already
    // ends the wait.
    return gApp->pumpMessages() && !gApp->isQuitting();
}

} // namespace

DX9Device::Direct3DFactory DX9Device::setDirect3DFactory(Direct3DFactory factory)
{
    // The old factory is returned so that a caller can put it back afterwards; passing null
    // selects the system's Direct3D again.
    const Direct3DFactory previous = gDirect3DFactory;
    gDirect3DFactory = factory ? factory : &systemDirect3D;
    return previous;
}

Ref<Direct3D> DX9Device::queryDirect3D() const
{
    return d3d_ ? d3d_ : gDirect3DFactory();
}

DX9Device::DX9Device() : batch_(*this)
{
    // Placeholders only: setDefaultStates writes identity into all three matrices once a device
    // exists.
    view_ = Matrix44{};
    projection_ = Matrix44{};
    biasedProjection_ = Matrix44{};
}

DX9Device::~DX9Device()
{
    // The global is cleared only if it points at this device's own configuration, which is about
    // to be destroyed with the members.
    if (gGrConfig == config_.get())
        gGrConfig = nullptr;
    if (currentView_)
        currentView_->current_ = false;
    currentView_ = nullptr;
    for (DX9TargetSlot& slot : extraTargets_)
        slot.ownSurface.reset();
}

// ---------------------------------------------------------------------------
// Creation

void DX9Device::setFullScreenMode(uint32_t width, uint32_t height, uint32_t depth)
{
    fullScreenWidth_ = width;
    fullScreenHeight_ = height;
    fullScreenDepth_ = depth;
}

void DX9Device::setFrameInterval(unsigned low, unsigned high)
{
    frameIntervalLow_ = low < 3 ? low : 3;
    frameIntervalHigh_ = high;
}

void DX9Device::setPictureAdjustment(float brightnessOffset, float contrast, float gamma)
{
    brightnessOffset_ = brightnessOffset;
    contrast_ = contrast;
    // runPictureAdjustment sends 1 / gamma to the effect, so a stored 0 would divide by zero. With
    // 1 instead, gamma alone does not trigger the pass.
    gamma_ = gamma == 0.0f ? 1.0f : gamma;
}

bool DX9Device::create(WindowHandle window, uint32_t flags, int width, int height, int depth)
{
    // The result tells about this creation only.
    resultCode_ = kResultNone;
    d3d_ = gDirect3DFactory();
    if (!d3d_) {
        resultCode_ = kResultFailed;
        return false;
    }

    const bool reference = (flags & kFlagReferenceDevice) != 0;
    wantStencil_ = (flags & kFlagStencil) != 0;
    // The reference device goes without multisampling even when the flag asks for it.
    wantMultisampling_ = (flags & kFlagMultisample) != 0 && !reference;
    lockableBackBuffer_ = (flags & kFlagLockableBackBuffer) != 0;
    presentImmediately_ = (flags & kFlagPresentImmediately) != 0;
    deviceType_ = reference ? DevType::Ref : DevType::Hal;
    // Mixed processing lets createDevice switch a hardware device to software vertex processing
    // once its shader level is known; Direct3D 9 allows that switch only on a device created as
    // mixed.
    behaviourFlags_ = reference ? createFlags::SoftwareVertexProcessing | createFlags::Multithreaded
                                : createFlags::MixedVertexProcessing | createFlags::Multithreaded;

    // What leaving full-screen mode restores: the application's windowed style and a
    // window of the requested client size at the application's windowed position (the
    // window itself is not changed here; its frame adds nothing to the client size).
    window_ = static_cast<platform::Window*>(window);
    windowedStyle_ = gApp ? gApp->windowStyle : kDefaultWindowedStyle;
    const int x = gApp ? gApp->windowX : 0;
    const int y = gApp ? gApp->windowY : 0;
    windowedRect_ = Rect{x, y, x + width, y + height};

    // Negative sizes become 0 before the cast, as they would otherwise turn into huge unsigned
    // values. A width or height of 0 fits any mode in the windowed search, but a depth of 0 has no
    // format table and finds no mode.
    requestedWidth_ = static_cast<uint32_t>(width > 0 ? width : 0);
    requestedHeight_ = static_cast<uint32_t>(height > 0 ? height : 0);
    requestedDepth_ = static_cast<uint32_t>(depth > 0 ? depth : 0);
    // The results of both searches are ignored here. A failed search leaves its back-buffer format
    // Unknown, and only the set about to be used is tested below. A missing full-screen mode
    // therefore does not stop a windowed start, and the code it left is overwritten by kResultOk
    // at the end.
    searchDisplayMode(windowedParams_, true);

    requestedWidth_ = fullScreenWidth_;
    requestedHeight_ = fullScreenHeight_;
    requestedDepth_ = fullScreenDepth_;
    searchDisplayMode(fullScreenParams_, false);

    windowed_ = (flags & kFlagWindowed) != 0;
    // The full-screen search has replaced the requested size. createDevice takes the target size
    // from these fields, so a windowed start has to put its own values back.
    if (windowed_) {
        requestedWidth_ = static_cast<uint32_t>(width > 0 ? width : 0);
        requestedHeight_ = static_cast<uint32_t>(height > 0 ? height : 0);
        requestedDepth_ = static_cast<uint32_t>(depth > 0 ? depth : 0);
    }
    if (activeParams().backBufferFormat == Format::Unknown) {
        if (resultCode_ == kResultNone)
            resultCode_ = kResultNoDisplayMode;
        return false;
    }
    if (!createDevice())
        return false;

    // Two rounds, matching the front buffer and the single back buffer, so that the window starts
    // out black. The device is called directly, which leaves out the loss handling and the frame
    // limiter of DX9Device::present.
    for (int i = 0; i < 2; ++i) {
        clear(nullptr, clearFlags::Target, 0xFF000000u, 0.0f, 0);
        device_->present();
    }
    resultCode_ = kResultOk;
    return true;
}

// Takes the first mode that passes the rate, format, size, device, sample and depth-stencil tests,
// in that order, and fills params from it. Going on to the next mode is the answer to a failed
// test; only an unsupported colour depth or an adapter count of 0 ends the search early.
bool DX9Device::searchDisplayMode(PresentParameters& params, bool windowed)
{
    // Unknown is the mark of failure that create tests, so it is set before any return.
    params.backBufferFormat = Format::Unknown;
    if (d3d_->adapterCount() == 0) {
        resultCode_ = kResultFailed;
        return false;
    }
    const DepthTable* table = depthTableFor(requestedDepth_);
    static const Format kAdapterFormats[] = {Format::X8R8G8B8, Format::X1R5G5B5, Format::R5G6B5};
    for (Format adapterFormat : kAdapterFormats) {
        // The first pass accepts 60 Hz modes only, the second any rate. With 1024 x 768 listed at
        // 75 Hz and then at 60 Hz, the 60 Hz mode wins although it comes later. Both passes finish
        // before the next adapter format is tried, so X8R8G8B8 at 75 Hz still beats X1R5G5B5 at 60
        // Hz.
        for (int pass = 0; pass < 2; ++pass) {
            const uint32_t count = d3d_->adapterModeCount(adapter_, adapterFormat);
            for (uint32_t i = 0; i < count; ++i) {
                DisplayMode mode;
                if (failed(d3d_->enumAdapterModes(adapter_, adapterFormat, i, mode)))
                    continue;
                // Direct3D reports 0 for the adapter's default rate; it is treated as 60 here and
                // also stored as 60 in the full-screen parameters.
                const uint32_t rate = mode.refreshRate ? mode.refreshRate : 60;
                if (pass == 0 && rate != 60)
                    continue;
                // No other mode can help a colour depth without a table, so the whole search stops
                // here.
                if (!table) {
                    resultCode_ = kResultNoDisplayMode;
                    return false;
                }
                if (!listed(table->modes, table->modeCount, mode.format))
                    continue;
                // A window only has to fit on the desktop, while full-screen needs the exact size.
                // A request for 800 x 600 accepts a 1280 x 1024 mode when windowed, but only an
                // 800 x 600 mode otherwise.
                const bool sizeFits = windowed ? mode.width >= requestedWidth_ && mode.height >= requestedHeight_
                                               : mode.width == requestedWidth_ && mode.height == requestedHeight_;
                if (!sizeFits)
                    continue;
                if (failed(d3d_->checkDeviceType(adapter_, deviceType_, mode.format, mode.format, windowed)))
                    continue;

                MultisampleType samples = MultisampleType::None;
                uint32_t quality = 0;
                if (wantMultisampling_) {
                    // Tried from most to fewest samples. None closes the list, so hardware without
                    // multisampling can still get this mode instead of losing it.
                    static const MultisampleType kTried[] = {MultisampleType::Samples4, MultisampleType::Samples3,
                                                             MultisampleType::Samples2, MultisampleType::None};
                    bool found = false;
                    for (MultisampleType tried : kTried) {
                        uint32_t levels = 0;
                        if (succeeded(d3d_->checkDeviceMultiSampleType(adapter_, deviceType_, mode.format, windowed,
                                                                       tried, &levels))) {
                            samples = tried;
                            // Direct3D returns the number of quality levels, and valid values run
                            // from 0 to that number less one: 4 levels give quality 3.
                            quality = levels ? levels - 1 : 0;
                            found = true;
                            break;
                        }
                    }
                    if (!found)
                        continue;
                    // A multisampled back buffer cannot be locked.
                    if (samples != MultisampleType::None)
                        lockableBackBuffer_ = false;
                }

                const Format* candidates = wantStencil_ ? table->stencil : table->plain;
                const int candidateCount = wantStencil_ ? table->stencilCount : table->plainCount;
                Format depthFormat = Format::Unknown;
                for (int c = 0; c < candidateCount; ++c) {
                    if (succeeded(d3d_->checkDeviceFormat(adapter_, deviceType_, mode.format, usage::DepthStencil,
                                                          platform::gpu::ResourceType::Surface, candidates[c]))) {
                        depthFormat = candidates[c];
                        break;
                    }
                }
                // Support for the depth format alone is not enough: it must also work together
                // with this colour format, which is a separate question in Direct3D. Only the
                // first supported candidate gets this test; if it does not match, the mode is
                // dropped.
                if (depthFormat == Format::Unknown ||
                    failed(d3d_->checkDepthStencilMatch(adapter_, deviceType_, mode.format, mode.format, depthFormat)))
                    continue;

                params = PresentParameters();
                // No back-buffer size is set for a window, because Direct3D 9 takes a size of 0
                // from the client area of the device window. The refresh rate must be 0 in
                // windowed mode.
                if (windowed) {
                    const platform::WindowSize client = window_ ? window_->clientSize() : platform::WindowSize{};
                    targetWidth_ = client.width;
                    targetHeight_ = client.height;
                    params.windowed = true;
                    params.fullScreenRefreshRate = 0;
                } else {
                    targetWidth_ = static_cast<int32_t>(requestedWidth_);
                    targetHeight_ = static_cast<int32_t>(requestedHeight_);
                    params.backBufferWidth = mode.width;
                    params.backBufferHeight = mode.height;
                    params.windowed = false;
                    params.fullScreenRefreshRate = rate;
                }
                targetRect_ = Rect{0, 0, targetWidth_, targetHeight_};
                // Discard is the only swap effect that Direct3D 9 allows together with
                // multisampling.
                params.swapEffect = SwapEffect::Discard;
                params.deviceWindow = window_;
                params.backBufferCount = 1;
                params.backBufferFormat = mode.format;
                params.presentationInterval = presentImmediately_ ? presentInterval::Immediate : presentInterval::One;
                params.multiSampleType = samples;
                params.multiSampleQuality = quality;
                params.enableAutoDepthStencil = true;
                params.autoDepthStencilFormat = depthFormat;
                params.flags = lockableBackBuffer_ ? presentFlags::LockableBackBuffer : 0;
                return true;
            }
        }
    }
    resultCode_ = kResultNoDisplayMode;
    return false;
}

bool DX9Device::createDevice()
{
    if (failed(d3d_->createDevice(adapter_, deviceType_, window_, behaviourFlags_, activeParams(), device_))) {
        device_.reset();
        resultCode_ = kResultFailed;
        return false;
    }
    pixelShaderLevel_ = pixelShaderLevelOf(pixelShaderProfile(device_.get()));
    // A device below the minimum is released at once, so device_ is non-null only for a device
    // that was accepted.
    if (pixelShaderLevel_ < minimumPixelShaderLevel_) {
        device_.reset();
        resultCode_ = kResultPixelShaderTooOld;
        return false;
    }
    if (pixelShaderLevel_ < 20)
        device_->setSoftwareVertexProcessing(true);

    // The capabilities must be read before setDefaultStates, which uses the number of texture
    // stages and the filter bits from them.
    device_->getDeviceCaps(caps_);
    // Both searches wrote the target size as well, the full-screen one last. Setting it again
    // gives the device the size requested for the mode it starts in.
    targetWidth_ = static_cast<int32_t>(requestedWidth_);
    targetHeight_ = static_cast<int32_t>(requestedHeight_);
    targetRect_ = Rect{0, 0, targetWidth_, targetHeight_};
    setDefaultStates();

    DisplayMode mode;
    // The rate is kept above 0 while a device exists, since present hands it to the frame limiter;
    // 60 stands in for an unknown one.
    if (succeeded(device_->getDisplayMode(0, mode)))
        refreshRate_ = mode.refreshRate ? mode.refreshRate : 60;
    else
        refreshRate_ = 60;
    pixelAspect_ = 1.0f;

    gDX9EffectManager.createPool();
    initGraphics();

    for (int i = 0; i < 2; ++i) {
        clear(nullptr, clearFlags::Target | clearFlags::ZBuffer | clearFlags::Stencil, 0, 1.0f, 128);
        device_->present();
    }
    ready_ = true;
    return true;
}

void DX9Device::initGraphics()
{
    open_ = true;
    cullStack_.clear();
    cullStack_.reserve(64);
    // This base record keeps topCullState valid, as it reads the back of the stack without testing
    // for empty.
    cullStack_.push_back(GrCullState{3, 0xFFFFFFFFu, 0});
}

// Runs at creation and after each successful reset, because a Direct3D reset puts device states
// back to their own defaults. It needs device_ and caps_ and leaves the transform stack with just
// its root.
void DX9Device::setDefaultStates()
{
    const bool minAnisotropic = (caps_.textureFilterCaps & filterCaps::MinAnisotropic) != 0;
    const bool magAnisotropic = (caps_.textureFilterCaps & filterCaps::MagAnisotropic) != 0;
    for (uint32_t stage = 0; stage < caps_.maxSimultaneousTextures; ++stage) {
        device_->setTextureStageState(stage, TextureStageStateType::ColorOp, TextureOp::Modulate);
        device_->setTextureStageState(stage, TextureStageStateType::ColorArg1, TextureArg::Texture);
        device_->setTextureStageState(stage, TextureStageStateType::ColorArg2, TextureArg::Diffuse);
        device_->setTextureStageState(stage, TextureStageStateType::TexCoordIndex, stage);
        device_->setSamplerState(stage, SamplerStateType::AddressU, TextureAddress::Clamp);
        device_->setSamplerState(stage, SamplerStateType::AddressV, TextureAddress::Clamp);
        // Minification and magnification have separate capability bits, so one may be anisotropic
        // while the other falls back to linear.
        device_->setSamplerState(stage, SamplerStateType::MinFilter,
                                 minAnisotropic ? TextureFilter::Anisotropic : TextureFilter::Linear);
        device_->setSamplerState(stage, SamplerStateType::MagFilter,
                                 magAnisotropic ? TextureFilter::Anisotropic : TextureFilter::Linear);
        device_->setSamplerState(stage, SamplerStateType::MipFilter, TextureFilter::Linear);
        device_->setSamplerState(stage, SamplerStateType::MaxAnisotropy, 3u);
    }

    Matrix44 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    view_ = identity;
    projection_ = identity;
    biasedProjection_ = identity;
    // The counter starts at 1 and a new record's stamp at 0, so the root's products count as out
    // of date until they are derived.
    changeCounter_ = 1;
    transforms_.clear();
    transforms_.reserve(64);
    DX9TransformRecord root;
    root.world = root.worldView = root.worldViewProjection = identity;
    transforms_.push_back(root);
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld | DX9EffectManager::kChangedView |
                                  DX9EffectManager::kChangedProjection);

    currentLightState_ = nullptr;
    lastUploadedLights_ = nullptr;
    // setViewport skips a viewport equal to the cached one. Reading the device's real viewport
    // here stops a stale cache from swallowing a call that is needed after a reset.
    device_->getViewport(viewport_);

    device_->setRenderState(RenderState::StencilRef, 0xFFFFFFFFu);
    device_->setRenderState(RenderState::StencilMask, 0xFFFFFFFFu);
    device_->setRenderState(RenderState::StencilWriteMask, 0xFFFFFFFFu);
    device_->setRenderState(RenderState::SlopeScaleDepthBias, 0u);
    device_->setRenderState(RenderState::DepthBias, 0u);
    // With alpha testing on, a pixel passes from alpha 2 of 255 upwards, so 0 and 1 are dropped.
    device_->setRenderState(RenderState::AlphaRef, 2u);
    device_->setRenderState(RenderState::AlphaFunc, Cmp::GreaterEqual);
    device_->setRenderState(RenderState::NormalizeNormals, 0u);
    device_->setRenderState(RenderState::StencilEnable, 0u);
    device_->setRenderState(RenderState::ColorVertex, 0u);
    device_->setRenderState(RenderState::StencilFail, StencilOp::Keep);
    device_->setRenderState(RenderState::StencilZFail, StencilOp::Keep);
    device_->setRenderState(RenderState::StencilPass, StencilOp::Keep);
    device_->setRenderState(RenderState::VertexBlend, 0u);
    device_->setRenderState(RenderState::ClipPlaneEnable, 0u);
    device_->setRenderState(RenderState::SpecularEnable, 1u);

    resetRenderState();

    // The surface is fetched only when absent. releaseTargets drops it before a reset, so the new
    // back buffer is picked up here afterwards; the depth surface below works the same way.
    if (!backBufferSurface_) {
        Ref<Surface> back;
        if (succeeded(device_->getBackBuffer(0, 0, BackBufferType::Mono, back))) {
            backBufferSurface_ = std::make_unique<DX9Surface>();
            backBufferSurface_->initFromSurface(std::move(back), DX9Surface::kFlagDevice);
        }
    }
    if (!depthSurface_) {
        Ref<Surface> depth;
        if (succeeded(device_->getDepthStencilSurface(depth))) {
            depthSurface_ = std::make_unique<DX9Surface>();
            depthSurface_->initFromSurface(std::move(depth), DX9Surface::kFlagDevice | DX9Surface::kFlagDepth);
        }
    }
    backBufferDesc_ = SurfaceDesc();
    if (backBufferSurface_ && backBufferSurface_->surface)
        backBufferSurface_->surface->getDesc(backBufferDesc_);
    // Only the pointers are set, with no call to the device: after creation or a reset Direct3D
    // has already bound its back buffer and automatic depth surface.
    colorTarget_ = backBufferSurface_.get();
    depthTarget_ = depthSurface_.get();
    inScene_ = false;
}

// ---------------------------------------------------------------------------
// Shutdown

void DX9Device::releaseTargets()
{
    // The current targets may point into the surfaces freed below, so they are cleared first.
    // Direct3D 9 refuses a reset while references to the back buffer or to default-pool surfaces
    // remain, which is why reset calls this before the device's own Reset.
    colorTarget_ = nullptr;
    depthTarget_ = nullptr;
    backBufferSurface_.reset();
    depthSurface_.reset();
    for (DX9TargetSlot& slot : extraTargets_)
        slot.release();
}

void DX9Device::shutdown()
{
    if (!open_)
        return;
    // Drops whatever blocks are still pushed but keeps the base record, if there is one.
    renderStack_.resize(renderStack_.empty() ? 0 : 1);
    if (sharedLoaded_)
        releaseSharedResources();
    gDX9EffectManager.release();
    releaseTargets();
    declarations_.clear();
    // Forgets the last vertex format along with the cleared declarations, as its cached index
    // would otherwise point into an empty list.
    lastFormat_ = -1;
    lastDeclaration_ = -1;
    currentEffect_ = nullptr;
    vertexArray_ = nullptr;
    indexArray_ = nullptr;
    // The device goes after the objects made from it, and Direct3D after the device.
    device_.reset();
    d3d_.reset();
    open_ = false;
    ready_ = false;
    inScene_ = false;
    resultCode_ = kResultNone;
    // A closed device shows no display mode: what runs without one (a world's step rate, an
    // effect's frame rate) takes its default rather than the last device's rate.
    refreshRate_ = 0;
}

// ---------------------------------------------------------------------------
// Shared resources

bool DX9Device::loadSharedResources()
{
    config_ = std::make_unique<GrConfig>();
    gGrConfig = config_.get();
    // A closed device still gets a configuration, so gGrConfig is not null after this call;
    // nothing that needs the device is loaded.
    if (!open_)
        return true;
    config_->load();
    // Set before the loads that can fail, so that shutdown also releases what a failed load left
    // behind.
    sharedLoaded_ = true;
    // Every standard material draws with this effect: without it nothing can be drawn.
    if (!gStdMaterialLib.load()) {
        platform::debugOutput("DX9Device: the standard-material effect \"[SHARED]\\SHADERS\\STDMATERIAL.FX.PRD\" "
                              "cannot be loaded\n");
        return false;
    }
    loadDefaultFont();
    textToScreenEffect_ = loadShaderEffect(kTextToScreenEffect, textToScreen_);
    if (textToScreenEffect_) {
        texMainHandle_ = textToScreenEffect_->getParameterByName(0, "TexMain");
        pictureTechnique_ = textToScreenEffect_->getTechniqueByName("ContrastBrightnessGamma");
        contrastHandle_ = textToScreenEffect_->getParameterByName(0, "contrast");
        brightnessHandle_ = textToScreenEffect_->getParameterByName(0, "brightness");
        gammaHandle_ = textToScreenEffect_->getParameterByName(0, "gamma");
    }
    if (!textToScreenEffect_ || !texMainHandle_ || !pictureTechnique_ || !contrastHandle_ || !brightnessHandle_ ||
        !gammaHandle_) {
        // The picture pass needs every handle; without them it stays off.
        platform::debugOutput("DX9Device: the text-to-screen effect \"[Shared]\\Shaders\\textoscreen.fx.prd\" "
                              "is missing or incomplete; brightness, contrast and gamma stay unadjusted\n");
        // One missing handle switches the pass off as a whole, because hasPictureEffect and
        // runPictureAdjustment look only at this pointer.
        textToScreenEffect_ = nullptr;
        textToScreen_.release();
    }
    return true;
}

void DX9Device::loadDefaultFont()
{
    defaultFont_.reset();
    const ResourceId id = gBundleManager.nameToId(kDefaultFont);
    if (!isValidResourceId(id))
        return;
    auto font = std::make_unique<GrFont>();
    font->constructFromId(id);
    // A font without data is thrown away, so a non-null defaultFont_ means that its resource could
    // be read.
    if (font->fontData())
        defaultFont_ = std::move(font);
}

void DX9Device::releaseSharedResources()
{
    defaultFont_.reset();
    // The global is cleared before the configuration it points at is deleted. In the same way, the
    // raw effect pointer below goes before the reference that holds its resource.
    gGrConfig = nullptr;
    config_.reset();
    gStdMaterialLib.release();
    textToScreenEffect_ = nullptr;
    texMainHandle_ = pictureTechnique_ = contrastHandle_ = brightnessHandle_ = gammaHandle_ = 0;
    textToScreen_.release();
    sharedLoaded_ = false;
}

// ---------------------------------------------------------------------------
// Frames

bool DX9Device::clear(const Rect* rect, uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    if (!device_)
        return false;
    return succeeded(device_->clear(rect ? 1 : 0, rect, flags, argb, z, stencil));
}

void DX9Device::setViewport(const Viewport& viewport)
{
    if (std::memcmp(&viewport, &viewport_, sizeof viewport) == 0)
        return;
    viewport_ = viewport;
    if (device_)
        device_->setViewport(viewport);
}

bool DX9Device::beginFrame()
{
    if (!device_ || failed(device_->beginScene()))
        return false;
    inScene_ = true;
    // The device's own surfaces are bound before the clear, which works on whatever targets are
    // bound at the time.
    setRenderTarget(backBufferSurface_.get());
    setDepthSurface(depthSurface_.get());
    clear(nullptr, clearFlags::Target | clearFlags::ZBuffer | clearFlags::Stencil, 0, 1.0f, 0);
    // Marks every flag and group dirty, so the first draw of the frame sends the full render state
    // whatever was sent before.
    dirtyFlags_ = ~0u;
    dirtyGroups_ = ~0u;
    return true;
}

bool DX9Device::endFrame()
{
    if (!device_)
        return false;
    // The pass draws, so it has to come before EndScene. If EndScene fails, inScene_ stays true.
    if (brightnessOffset_ != 0.0f || contrast_ != 0.0f || gamma_ != 1.0f)
        runPictureAdjustment();
    if (failed(device_->endScene()))
        return false;
    inScene_ = false;
    return true;
}

// Copies the frame into the scene texture and draws it back through the effect's
// "ContrastBrightnessGamma" technique. Nothing happens without the effect or a scene texture.
void DX9Device::runPictureAdjustment()
{
    platform::gpu::Texture* scene = sceneTextureSource_ ? sceneTextureSource_->sceneTexture() : nullptr;
    Effect* effect = textToScreenEffect_;
    if (!effect || !scene || !colorTarget_ || !colorTarget_->surface)
        return;
    // The neutral offset 0 is sent as 1.0, and gamma as its reciprocal: a gamma of 2 is sent as
    // 0.5.
    effect->setFloat(brightnessHandle_, brightnessOffset_ + 1.0f);
    effect->setFloat(contrastHandle_, contrast_);
    effect->setFloat(gammaHandle_, 1.0f / gamma_);
    Ref<Surface> level0;
    // The frame is copied because Direct3D cannot sample a surface while drawing into it. If the
    // copy fails, the pass ends before anything is pushed, so there is nothing to undo.
    if (failed(scene->getSurfaceLevel(0, level0)) ||
        failed(device_->stretchRect(colorTarget_->surface.get(), nullptr, level0.get(), nullptr,
                                    TextureFilter::Point)))
        return;
    effect->setTexture(texMainHandle_, scene);

    unbindCurrentMaterial();
    pushScreenView();
    pictureBlock_.clearMasks();
    // The quad is drawn whatever its winding and leaves the depth buffer as it was. The block is a
    // member because pushRenderState keeps a pointer to it until the pop.
    pictureBlock_.setStateFlags(GrRenderState::CullNone | GrRenderState::ZWriteDisable, true);
    pushRenderState(pictureBlock_);
    setCurrentEffect(effect);
    uint32_t passes = 0;
    if (succeeded(effect->setTechnique(pictureTechnique_)) && succeeded(effect->begin(&passes, 0))) {
        if (passes > 0 && succeeded(effect->beginPass(0))) {
            // Each vertex is x, y, z, u, v, in strip order: top left, top right, bottom left,
            // bottom right. v grows downwards, so the copy comes back upright.
            static const float kQuad[4][5] = {
                {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
                {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
                {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
                {1.0f, -1.0f, 0.0f, 1.0f, 1.0f},
            };
            setVertexFormat(fvf::Xyz | fvf::tex(1));
            // Must come after beginPass and before the draw: it sends the pushed state and commits
            // the effect, without which parameters changed inside the pass would not reach the
            // device.
            flushState();
            device_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, kQuad, sizeof kQuad[0]);
            effect->endPass();
        }
        effect->end();
    }
    // The scene texture is the after-effects manager's; the effect holds it only while drawing.
    effect->setTexture(texMainHandle_, nullptr);
    // From here the effect, the render state and the view are undone in the reverse order of their
    // setup, also when the technique or the pass failed to start.
    setCurrentEffect(nullptr);
    popRenderState();
    popScreenView();
}

void DX9Device::present()
{
    if (!device_)
        return;
    if (!ready_) {
        // A reset that failed before: try again.
        waitForDevice();
    } else if (device_->present() == Result::DeviceLost) {
        waitForDevice();
    }
    limiter_.run(frameIntervalHigh_, frameIntervalLow_, refreshRate_);
}

bool DX9Device::isVSyncOn() const
{
    return activeParams().presentationInterval != presentInterval::Immediate;
}

void DX9Device::drawScreenText(float, float, uint32_t, const char*) {}

void DX9Device::drawScreenRect(float, float, float, float, uint32_t) {}

// ---------------------------------------------------------------------------
// Device loss

void DX9Device::addLostCallback(void (*function)(void*, int), void* context)
{
    if (lostCallbacks_.size() == lostCallbacks_.capacity())
        lostCallbacks_.reserve(lostCallbacks_.size() + 4);
    lostCallbacks_.push_back(DX9LostCallback{function, context});
}

void DX9Device::removeLostCallback(void (*function)(void*, int), void* context)
{
    for (size_t i = 0; i < lostCallbacks_.size(); ++i) {
        // Removes only the first match, so a pair registered twice has to be removed twice.
        if (lostCallbacks_[i].function == function && lostCallbacks_[i].context == context) {
            lostCallbacks_.erase(lostCallbacks_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void DX9Device::callLostCallbacks(int phase)
{
    // By index: a callback may remove itself.
    for (size_t i = 0; i < lostCallbacks_.size(); ++i) {
        // Works on a copy, since the callback may add or remove entries and so move or overwrite
        // the one being called.
        const DX9LostCallback callback = lostCallbacks_[i];
        if (callback.function)
            callback.function(callback.context, phase);
    }
}

void DX9Device::waitForDevice()
{
    if (!device_)
        return;
    ready_ = false;
    // Only a device that still reports loss is waited for; any other answer is reset at once.
    while (device_->testCooperativeLevel() == Result::DeviceLost) {
        // On quitting, ready_ stays false and the device is not reset, so a later present would
        // enter the wait again.
        if (!pumpApplicationMessages())
            return;
        platform::sleepMs(100);
    }
    reset();
}

// The order matters: the device's own surfaces and the callbacks' default-pool objects must be
// gone before Reset, and the default states and targets are back before phase 1 lets the callbacks
// rebuild. ready_ turns true only after that.
bool DX9Device::reset()
{
    if (!device_)
        return false;
    ready_ = false;
    resultCode_ = kResultResetting;
    releaseTargets();
    callLostCallbacks(0);
    gResourceManager.flush();
    if (failed(device_->reset(activeParams()))) {
        // device_ is kept and the result stays kResultResetting. Since ready_ is false as well,
        // the next present tries again.
        open_ = false;
        return false;
    }
    setDefaultStates();
    // Read after the reset because Direct3D 9 fills in a back-buffer size that was given as 0.
    targetWidth_ = static_cast<int32_t>(activeParams().backBufferWidth);
    targetHeight_ = static_cast<int32_t>(activeParams().backBufferHeight);
    targetRect_ = Rect{0, 0, targetWidth_, targetHeight_};
    callLostCallbacks(1);
    gEventManager->post(PEvent::deviceReset());
    open_ = true;
    ready_ = true;
    resultCode_ = kResultOk;
    return true;
}

bool DX9Device::toggleFullscreen()
{
    if (!device_)
        return false;
    if (windowed_) {
        if (fullScreenWidth_ == 0 || fullScreenHeight_ == 0)
            return false;
        // A minimised window has no useful client size, so the rectangle from before is kept.
        // Otherwise only right and bottom move: a left of 100 and a client width of 800 give a
        // right of 900.
        if (window_ && !window_->isMinimised()) {
            const platform::WindowSize client = window_->clientSize();
            windowedRect_.right = windowedRect_.left + client.width;
            windowedRect_.bottom = windowedRect_.top + client.height;
        }
        // Flipping the flag is enough to select the other parameter set, which create has already
        // searched; reset then applies it.
        windowed_ = false;
    } else {
        windowed_ = true;
        if (window_) {
            window_->setFullscreen(false, windowedRect_.right - windowedRect_.left,
                                   windowedRect_.bottom - windowedRect_.top, 0);
            window_->show(true);
        }
    }
    // The result of the reset is not passed on: true means that the mode was switched, and
    // resultCode() or isReady() tells whether the device came back.
    reset();
    return true;
}
