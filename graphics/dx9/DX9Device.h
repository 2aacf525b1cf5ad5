// The one Direct3D 9 device of the system, `gDX9Device`. It chooses the display mode
// and present parameters, creates the device, opens and closes frames, runs the
// picture-adjustment pass at the end of each frame, paces presents to whole refresh
// intervals, survives lost devices through a reset protocol with registered callbacks,
// and switches between windowed and full-screen mode.
//
// All drawing goes through its state machinery: drawing code pushes a GrRenderState
// block and a transform record, draws through the draw calls and pops both again; the
// device records what changed in two dirty masks and sends only that, just before each
// draw (flushState).
//
// The application drives it through AppDevice (Framework/AppDevice.h). Main thread only.
#pragma once

#include "Framework/AppDevice.h"
#include "Framework/Color.h"
#include "Framework/Matrix44.h"
#include "Framework/ResourceBase.h"
#include "Framework/XForm3.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrRenderState.h"
#include "graphics/GrView.h"
#include "graphics/dx9/DX9FrameLimiter.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9SceneTextureSource.h"
#include "graphics/dx9/DX9Surface.h"
#include "platform/gpu/Effect.h"
#include "platform/gpu/Gpu.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class Window;
}

class DX9DisplayModeList;
class DX9IndexArray;
class DX9ShaderMaterial;
class DX9ShaderParmBlock;
class DX9StdMaterial;
class DX9Texture;
class DX9VertexArray;
class GrConfig;
class GrFont;
class LightPointers;
class LightState;
class Material;

// A function told about device loss: phase 0 before a reset (release everything held in
// the default pool), phase 1 after a successful one (make it again).
struct DX9LostCallback {
    void (*function)(void* context, int phase) = nullptr;
    void* context = nullptr;
};

// A transform stack record.
struct DX9TransformRecord {
    Matrix44 world;
    Matrix44 worldView;
    Matrix44 worldViewProjection;
    int32_t stamp = 0;      // the change counter for which the products hold
    uint32_t flags = 0;     // bit 0: the world matrix replaced; the others are the callers'
    float scale = 1.0f;     // a uniform scale carried down the stack (culling scales by it)
};

class DX9Device final : public AppDevice {
public:
    // Creation flags the device reads (the application also sets 0x2 and 0x4).
    static constexpr uint32_t kFlagWindowed = 0x1;
    static constexpr uint32_t kFlagStencil = 0x8;
    static constexpr uint32_t kFlagLockableBackBuffer = 0x10;
    static constexpr uint32_t kFlagPresentImmediately = 0x20;
    static constexpr uint32_t kFlagReferenceDevice = 0x100;
    static constexpr uint32_t kFlagMultisample = 0x200;

    // Outcome of create or reset.
    enum ResultCode : int32_t {
        kResultNone = 0,
        kResultOk = 1,
        kResultFailed = 2,           // Direct3D, the adapter or CreateDevice failed
        kResultNoDisplayMode = 3,    // also an unsupported colour depth
        kResultPixelShaderTooOld = 4,
        kResultResetting = 5,        // a reset is under way or failed
    };

    // Matrix indices of setMatrix and getMatrix.
    static constexpr int kView = 0;
    static constexpr int kProjection = 1;

    // The factory create uses; the default is the system's display.
    using Direct3DFactory = platform::gpu::Ref<platform::gpu::Direct3D> (*)();

    DX9Device();
    ~DX9Device();
    DX9Device(const DX9Device&) = delete;
    DX9Device& operator=(const DX9Device&) = delete;

    // ---- Creation and frames ----------------------------------------------------

    // Creates the device in the window (a platform::Window) with the creation flags and
    // the requested size; false with resultCode() telling why not.
    bool create(WindowHandle window, uint32_t flags, int width, int height, int depth) override;
    // Releases everything; only when open.
    void shutdown() override;
    // The resource of the picture-adjustment pass.
    static constexpr const char* kTextToScreenEffect = "[Shared]\\Shaders\\textoscreen.fx.prd";
    // The device's default font.
    static constexpr const char* kDefaultFont = "\\FONTS\\GENERICFONT.FDX.PRD";

    // Makes the render-group configuration (gGrConfig): from "\GrConfig.prx.prd" when
    // the device is open and the book reads, else the built-in groups. Loads the
    // text-to-screen effect (the picture pass) when the device is open; a missing effect
    // is reported on the debugger output and switches the pass off. Release deletes the
    // configuration and the default font.
    bool loadSharedResources() override;
    void releaseSharedResources() override;

    bool isOpen() const override { return open_; }
    bool isReady() const override { return ready_; }
    bool isInScene() const override { return inScene_; }
    // False when BeginScene fails.
    bool beginFrame() override;
    // Runs the picture pass when brightness, contrast or gamma differ from 0, 0, 1; the
    // EndScene result.
    bool endFrame() override;
    // Presents; a lost device (or one whose last reset failed) is waited for and reset;
    // then the frame limiter paces the frame.
    void present() override;
    // False when no full-screen mode is known.
    bool toggleFullscreen() override;
    // True unless the active present parameters present immediately.
    bool isVSyncOn() const override;
    // Whether the default font exists; drawScreenText still draws nothing.
    bool hasDebugFont() const override { return defaultFont_ != nullptr; }
    // The font "\FONTS\GENERICFONT.FDX.PRD" made by loadDefaultFont, or null.
    GrFont* defaultFont() const { return defaultFont_.get(); }
    // Makes the default font: none when the name has no id or its resource is no font.
    void loadDefaultFont();
    void drawScreenText(float x, float y, uint32_t argb, const char* text) override;
    void drawScreenRect(float left, float top, float right, float bottom, uint32_t argb) override;

    // Clears the targets; at most one rectangle (null: the whole viewport).
    bool clear(const platform::gpu::Rect* rect, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
    // Sends the viewport only when it differs byte for byte from the last one sent.
    void setViewport(const platform::gpu::Viewport& viewport);
    // Stores min(low, 3) and high.
    void setFrameInterval(unsigned low, unsigned high);
    // The full-screen mode (640 x 480 x 32 until set) and the lowest pixel-shader level
    // creation accepts (profile level times ten).
    void setFullScreenMode(uint32_t width, uint32_t height, uint32_t depth);
    void setMinimumPixelShaderLevel(int32_t level) { minimumPixelShaderLevel_ = level; }
    // The picture adjustment: brightness offset, contrast and gamma (0, 0 and 1: no pass).
    // A gamma of 0 counts as 1.
    void setPictureAdjustment(float brightnessOffset, float contrast, float gamma);

    // Registered in order; removal looks for the exact pair and closes the gap.
    void addLostCallback(void (*function)(void*, int), void* context);
    void removeLostCallback(void (*function)(void*, int), void* context);
    // Lost device: waits (pumping the application's messages, 100 ms sleeps) until the
    // device can be reset and resets it; a quitting application returns without reset.
    void waitForDevice();
    // The reset protocol; false when Reset fails (the device is then neither ready nor open).
    bool reset();

    // Whether the picture pass can run: the text-to-screen effect and its handles are there.
    bool hasPictureEffect() const { return textToScreenEffect_ != nullptr; }
    // The after-effects manager's scene texture (null: none).
    void setSceneTextureSource(DX9SceneTextureSource* source) { sceneTextureSource_ = source; }
    static Direct3DFactory setDirect3DFactory(Direct3DFactory factory);
    // The device's Direct3D, or a new one from the factory for a query made before the
    // device exists (released with the returned reference); null when none can be made.
    platform::gpu::Ref<platform::gpu::Direct3D> queryDirect3D() const;

    // ---- Display modes ----------------------------------------------------------

    // Empties the list and fills it with adapter 0's modes of the format, in the adapter's
    // order, at the refresh rate (0: any); empty unless a 24-bit depth format is usable.
    // True when the list is not empty.
    bool listDisplayModes(DX9DisplayModeList& list, platform::gpu::Format format, uint32_t refreshRate);
    // Whether the hardware device takes X8R8G8B8 as display and back-buffer format in the
    // windowing mode (the mode's size plays no part). The flag, when given, tells whether
    // 2, 3 or 4 samples can be had.
    bool checkDisplaySupport(const platform::gpu::DisplayMode& mode, bool windowed, bool* canMultisample);
    // Replaces the measured desktop size where non-zero (0, 0: none); only the display-mode
    // report sets it.
    void setDesktopSizeOverride(uint32_t width, uint32_t height)
    {
        desktopOverrideWidth_ = width;
        desktopOverrideHeight_ = height;
    }
    uint32_t desktopOverrideWidth() const { return desktopOverrideWidth_; }
    uint32_t desktopOverrideHeight() const { return desktopOverrideHeight_; }

    int32_t resultCode() const { return resultCode_; }
    int32_t pixelShaderLevel() const { return pixelShaderLevel_; }
    uint32_t refreshRate() const { return refreshRate_; }
    float pixelAspect() const { return pixelAspect_; }
    bool isWindowed() const override { return windowed_; }
    unsigned frameIntervalLow() const { return frameIntervalLow_; }
    unsigned frameIntervalHigh() const { return frameIntervalHigh_; }
    int fullScreenWidth() const override { return static_cast<int>(fullScreenWidth_); }
    int fullScreenHeight() const override { return static_cast<int>(fullScreenHeight_); }
    const platform::gpu::PresentParameters& presentParameters(bool windowed) const
    {
        return windowed ? windowedParams_ : fullScreenParams_;
    }
    const platform::gpu::Caps& caps() const { return caps_; }
    const platform::gpu::SurfaceDesc& backBufferDesc() const { return backBufferDesc_; }
    const platform::gpu::Viewport& viewportCache() const { return viewport_; }
    platform::gpu::Device* d3dDevice() const { return device_.get(); }
    platform::gpu::Direct3D* direct3D() const { return d3d_.get(); }
    DX9FrameLimiter& frameLimiter() { return limiter_; }

    // ---- Render state -----------------------------------------------------------

    // Pushes the block (kept by pointer until popped): its masked flags and groups
    // become current.
    void pushRenderState(const GrRenderState& block);
    // Restores what the top block changed; returns it (null for the base record, which
    // drawing code never pops).
    const GrRenderState* popRenderState();
    // Sends what is dirty.
    void applyRenderState();
    // The effective state flags of the top record.
    uint32_t currentStateFlags() const { return renderStack_.back().effectiveFlags; }
    const Color& currentColor(int index) const { return currentColors_[index]; }
    float currentValue(int index) const { return currentValues_[index]; }
    uint32_t dirtyStateFlags() const { return dirtyFlags_; }
    uint32_t dirtyGroups() const { return dirtyGroups_; }
    size_t renderStateDepth() const { return renderStack_.size(); }
    const GrRenderState& baseRenderState() const { return baseBlock_; }

    // ---- Transforms, view and projection ------------------------------------------

    // Flags bit 0: X replaces the world matrix; otherwise it is combined with the top,
    // the flags ORed and the scale factor multiplied.
    void pushTransform(const XForm3& transform, uint32_t flags, float scale);
    // A copy of the top with its position moved to the point (in the top's space).
    void pushTransformAt(const Point3& point);
    void popTransform();
    const DX9TransformRecord& topTransform() const { return transforms_.back(); }
    size_t transformDepth() const { return transforms_.size(); }
    // The view from a transform.
    void setMatrixFromXForm(const XForm3& view);
    // kView or kProjection; a projection gets the current ZBias added to its depth
    // translation.
    void setMatrix(int which, const Matrix44& matrix);
    // The projection as given, without ZBias.
    void getMatrix(int which, Matrix44& out) const;
    // The projection with the current ZBias, as drawing uses it.
    const Matrix44& biasedProjection() const { return biasedProjection_; }
    int32_t changeCounter() const { return changeCounter_; }
    void updateDerivedMatrices();
    // Applies the render state, updates the derived matrices and, with an effect
    // current, the standard effect parameters, and commits the effect.
    void flushState();

    // ---- Vertex formats and draws -------------------------------------------------

    // The engine vertex format (an FVF code plus bit 0x10000), or -1 to forget the last.
    void setVertexFormat(int32_t format);
    void setVertexArray(DX9VertexArray* array);
    void setIndexArray(DX9IndexArray* array);
    platform::gpu::Result drawIndexed(int32_t kind, uint32_t firstVertex, uint32_t vertexCount, uint32_t startIndex,
                                      uint32_t primitiveCount, int32_t baseVertex);
    platform::gpu::Result drawIndexedUP(int32_t kind, uint32_t firstVertex, uint32_t vertexCount,
                                        uint32_t primitiveCount, uint32_t format, const uint16_t* indices,
                                        const void* vertices, uint32_t stride);
    platform::gpu::Result drawUP(int32_t kind, uint32_t primitiveCount, uint32_t format, const void* vertices,
                                 uint32_t stride);
    DX9ImmediateBatch& immediateBatch() { return batch_; }
    // The declaration cache: one declaration per vertex format drawn under an effect.
    size_t declarationCount() const { return declarations_.size(); }
    platform::gpu::VertexDeclaration* declaration(size_t index) const
    {
        return declarations_[index].declaration.get();
    }

    // The effect of the material pass being drawn, or null.
    void setCurrentEffect(platform::gpu::Effect* effect) { currentEffect_ = effect; }
    platform::gpu::Effect* currentEffect() const { return currentEffect_; }
    Material* currentMaterial() const { return currentMaterial_; }
    void setCurrentMaterial(Material* material) { currentMaterial_ = material; }
    // Leaves no material bound.
    void unbindCurrentMaterial() { currentMaterial_ = nullptr; }

    // ---- Targets --------------------------------------------------------------

    // Makes the surface the colour target (a depth surface goes to the depth-stencil
    // slot but still becomes the current colour target) and takes its size; the extra
    // slots bind again. Returns the previous colour target.
    DX9Surface* setRenderTarget(DX9Surface* surface);
    // Returns the previous depth target.
    DX9Surface* setDepthSurface(DX9Surface* surface);
    DX9Surface* currentColorTarget() const { return colorTarget_; }
    DX9Surface* currentDepthTarget() const { return depthTarget_; }
    DX9Surface* backBufferSurface() const { return backBufferSurface_.get(); }
    DX9Surface* depthSurface() const { return depthSurface_.get(); }
    DX9TargetSlot& extraTarget(int i) { return extraTargets_[i]; }
    int32_t targetWidth() const override { return targetWidth_; }
    int32_t targetHeight() const override { return targetHeight_; }
    const platform::gpu::Rect& targetRect() const { return targetRect_; }

    // ---- Factories --------------------------------------------------------------
    //
    // Each needs only the device, not a ready or open one: lost callbacks make their
    // default-pool objects again (phase 1) before the reset sets the device ready. What
    // they make belongs to the caller, or to the reference given.

    // 16-byte aligned, as all the materials.
    DX9StdMaterial* createStdMaterial(ResourceRef* ref = nullptr);
    DX9ShaderMaterial* createShaderMaterial(ResourceRef* ref = nullptr);
    std::unique_ptr<DX9ShaderParmBlock> createShaderParmBlock();
    // A private copy. A standard material: a new one filled by copyFrom. A shader
    // material: a new one given a copy of the source's block, so its technique is the
    // first and its render state sets nothing. Null for another kind.
    Material* cloneMaterial(const Material& material, ResourceRef* ref = nullptr);
    // Flag 0x40: a render target in the default pool; otherwise a managed texture with no
    // usage. The flags' low byte is the description's flag byte; level 0 is filled from
    // the pixels when given. Null when Direct3D refuses.
    static constexpr uint32_t kTextureRenderTarget = 0x40;
    DX9Texture* createTexture(uint32_t width, uint32_t height, uint32_t mipLevels, platform::gpu::Format format,
                              ResourceRef* ref, uint32_t flags, const void* pixels);
    // count x the format's stride (FVF: the low 16 bits). Usage 0x200 (dynamic): default
    // pool and the array's dynamic flag, else managed; below pixel-shader level 20 the
    // usage gains software processing. False for a size past 32 bits or when Direct3D
    // refuses.
    bool createVertexArray(uint32_t count, uint32_t format, std::unique_ptr<DX9VertexArray>& out, uint32_t usage);
    // Write-only and managed; 16-bit indices up to 65535, 32-bit above; a count of 0
    // allocates one index. Software processing below level 20 as above.
    bool createIndexArray(uint32_t count, std::unique_ptr<DX9IndexArray>& out, uint32_t usage);
    // A new record (DX9Surface::create); true once the record is made, whether or not
    // its surface could be (the caller checks `surface`).
    bool createSurface(uint32_t width, uint32_t height, platform::gpu::Format format, uint32_t flags,
                       std::unique_ptr<DX9Surface>& out);

    // ---- Views and culling ----------------------------------------------------

    // The view's apply result; true for null (nothing is sent).
    bool setView(GrView* view);
    GrView* currentView() const { return currentView_; }
    // The frustum of the current view with the view's own clip range, built when the
    // cache is invalid. Meaningful only with a current view.
    const GrFrustum& getViewFrustum();
    // Every change of the current view calls it.
    void invalidateFrustum() { frustumValid_ = false; }
    bool isFrustumValid() const { return frustumValid_; }
    void pushCullState(const GrCullState& state);
    void popCullState();
    const GrCullState& topCullState() const { return cullStack_.back(); }
    size_t cullStateDepth() const { return cullStack_.size(); }
    // Culling under the top cull state of a sphere in the top transform's object space:
    // 0 not drawn (its groups are not wanted, or a frustum test without a current view),
    // 1 wholly inside (or no test asked for), 2 crossing (classify only), 3 drawn
    // untested (the top transform's flags have bit 3) or not wholly inside.
    int cullSphere(const Point3& centre, float radius, const ContentGroupMasks& groups);
    // 0 not drawn; 1 wholly inside under a testing cull state, with {0, include, exclude}
    // pushed for the children (the caller pops it); -1 drawn, nothing pushed.
    int pushCullForSphere(const Point3& centre, float radius, const ContentGroupMasks& groups);
    // The same for a caller that knows the sphere's result (the hint).
    int pushCullForHint(int hint, const ContentGroupMasks& groups);
    // Sets the open flag and resets the cull-state stack to {3, all, 0}.
    void initGraphics();

    // ---- Lights -----------------------------------------------------------------

    // The light state of the object about to be drawn (null: none).
    void setCurrentLightState(const LightState* state) { currentLightState_ = state; }
    const LightState* currentLightState() const { return currentLightState_; }
    // The selection whose colours the effect manager sent last (null: none yet).
    const LightPointers* lastUploadedLights() const { return lastUploadedLights_; }
    void setLastUploadedLights(const LightPointers* lights) { lastUploadedLights_ = lights; }
    // What the light managers do when their selections change: no current light state,
    // and the next upload sends every light again.
    void resetLightUpload();

private:
    struct RenderStateRecord {
        const GrRenderState* block = nullptr;
        uint32_t effectiveFlags = 0;
        uint32_t groupMask = 0;   // the block's group mask when pushed
        float savedValues[GrRenderState::kValueCount] = {};
        Color savedColors[GrRenderState::kColorCount];
    };
    struct Declaration {
        platform::gpu::Ref<platform::gpu::VertexDeclaration> declaration;
        int32_t format = 0;
    };

    bool searchDisplayMode(platform::gpu::PresentParameters& params, bool windowed);
    bool createDevice();
    void setDefaultStates();
    void resetRenderState();
    void releaseTargets();
    void callLostCallbacks(int phase);
    void runPictureAdjustment();
    void setZBias(float zbias);
    void sendFogColor();
    platform::gpu::PresentParameters& activeParams() { return windowed_ ? windowedParams_ : fullScreenParams_; }
    const platform::gpu::PresentParameters& activeParams() const
    {
        return windowed_ ? windowedParams_ : fullScreenParams_;
    }

    // Creation settings and window
    platform::Window* window_ = nullptr;
    uint32_t windowedStyle_ = 0;
    platform::gpu::Rect windowedRect_;
    bool windowed_ = true;
    bool wantStencil_ = false;
    bool wantMultisampling_ = false;
    bool lockableBackBuffer_ = false;
    bool presentImmediately_ = false;
    uint32_t adapter_ = 0;
    platform::gpu::DevType deviceType_ = platform::gpu::DevType::Hal;
    uint32_t behaviourFlags_ = 0;
    uint32_t requestedWidth_ = 0, requestedHeight_ = 0, requestedDepth_ = 0;
    uint32_t fullScreenWidth_ = 640, fullScreenHeight_ = 480, fullScreenDepth_ = 32;
    platform::gpu::PresentParameters windowedParams_;
    platform::gpu::PresentParameters fullScreenParams_;

    // Direct3D objects and capabilities
    platform::gpu::Ref<platform::gpu::Direct3D> d3d_;
    platform::gpu::Ref<platform::gpu::Device> device_;
    platform::gpu::Caps caps_;
    platform::gpu::SurfaceDesc backBufferDesc_;
    int32_t pixelShaderLevel_ = -1;
    int32_t minimumPixelShaderLevel_ = 0;
    uint32_t refreshRate_ = 0;
    float pixelAspect_ = 0.0f;
    uint32_t desktopOverrideWidth_ = 0, desktopOverrideHeight_ = 0;

    // State
    bool open_ = false;
    bool inScene_ = false;
    bool ready_ = false;
    int32_t resultCode_ = kResultNone;
    unsigned frameIntervalLow_ = 1, frameIntervalHigh_ = 1;
    float brightnessOffset_ = 0.0f, contrast_ = 0.0f, gamma_ = 1.0f;

    // Other members
    std::vector<DX9LostCallback> lostCallbacks_;
    bool sharedLoaded_ = false;
    platform::gpu::Viewport viewport_{0, 0, 0, 0, 0.0f, 1.0f};
    DX9FrameLimiter limiter_;
    DX9SceneTextureSource* sceneTextureSource_ = nullptr;
    ResourceRef textToScreen_;
    platform::gpu::Effect* textToScreenEffect_ = nullptr;
    platform::gpu::EffectHandle texMainHandle_ = 0;
    platform::gpu::EffectHandle pictureTechnique_ = 0;
    platform::gpu::EffectHandle contrastHandle_ = 0;
    platform::gpu::EffectHandle brightnessHandle_ = 0;
    platform::gpu::EffectHandle gammaHandle_ = 0;
    GrRenderState pictureBlock_;

    // Render state, transforms, formats
    GrRenderState baseBlock_;
    Color currentColors_[GrRenderState::kColorCount];
    float currentValues_[GrRenderState::kValueCount] = {};
    std::vector<RenderStateRecord> renderStack_;
    uint32_t dirtyFlags_ = ~0u;
    uint32_t dirtyGroups_ = ~0u;
    Matrix44 view_;
    Matrix44 projection_;        // as given, without ZBias
    Matrix44 biasedProjection_;  // with the current ZBias in its depth translation
    int32_t changeCounter_ = 0;
    std::vector<DX9TransformRecord> transforms_;
    DX9VertexArray* vertexArray_ = nullptr;
    DX9IndexArray* indexArray_ = nullptr;
    platform::gpu::Effect* currentEffect_ = nullptr;
    Material* currentMaterial_ = nullptr;
    std::vector<Declaration> declarations_;
    int32_t lastFormat_ = -1;
    int32_t lastDeclaration_ = -1;
    DX9ImmediateBatch batch_;

    // Lights
    const LightState* currentLightState_ = nullptr;
    const LightPointers* lastUploadedLights_ = nullptr;

    // Targets
    std::unique_ptr<DX9Surface> backBufferSurface_;
    std::unique_ptr<DX9Surface> depthSurface_;
    DX9Surface* colorTarget_ = nullptr;
    DX9Surface* depthTarget_ = nullptr;
    int32_t targetWidth_ = 0, targetHeight_ = 0;
    platform::gpu::Rect targetRect_;
    DX9TargetSlot extraTargets_[3];

    // Views, culling and render groups
    GrView* currentView_ = nullptr;
    GrFrustum frustum_;
    bool frustumValid_ = false;
    std::vector<GrCullState> cullStack_;
    std::unique_ptr<GrConfig> config_;  // what gGrConfig points at
    std::unique_ptr<GrFont> defaultFont_;
};

extern DX9Device gDX9Device;

// ARGB of a colour: each component x 255, truncated (clamped to 0..255).
uint32_t colorToArgb(const Color& color);
