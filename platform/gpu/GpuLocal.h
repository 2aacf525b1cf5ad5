// Private to platform/gpu: the GL implementation of the device and its
// objects, shared by the device's sources and the effect runtime. GL object
// names are plain unsigned values here so that this header needs no GL header.
#pragma once

#include "platform/gpu/Gpu.h"

#include <array>
#include <cstdarg>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::gpu {

class GlDevice;

// ---------------------------------------------------------------------------
// Formats

struct FormatInfo {
    Format format = Format::Unknown;
    uint32_t bytesPerPixel = 0; // 0 for block-compressed formats
    uint32_t blockBytes = 0;    // bytes per 4x4 block of DXT formats
    unsigned internalFormat = 0;
    unsigned uploadFormat = 0;
    unsigned uploadType = 0;
    std::array<int, 4> swizzle{}; // GL swizzle of R, G, B, A
    bool hasAlpha = false;        // colour formats whose alpha is stored
    bool renderTarget = false;    // can be a colour target
    bool depth = false;
    bool stencil = false;
    bool texture = false;         // can be a texture (sampled)
    unsigned targetInternalFormat = 0; // storage when used as a colour target
};

// Null for formats the stand-in does not know.
const FormatInfo* formatInfo(Format format);
bool isDisplayFormat(Format format);
bool isBackBufferFormat(Format format);
// Bytes of one row (of blocks for DXT formats) and the number of rows.
uint32_t levelPitch(const FormatInfo& info, uint32_t width);
uint32_t levelRows(const FormatInfo& info, uint32_t height);
uint32_t levelExtent(uint32_t size, uint32_t level);
uint32_t fullMipCount(uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------
// Objects the device made; they unlink themselves on destruction and are told
// when the device goes first.

class DeviceChild {
public:
    explicit DeviceChild(GlDevice* device, bool blocksReset);
    virtual ~DeviceChild();
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;

    GlDevice* device() const { return device_; }
    bool blocksReset() const { return blocksReset_; }
    // The device is being destroyed: free GL objects (deviceGone) while its context
    // can still be used, and stop using it.
    void orphan(bool freeGl)
    {
        if (freeGl)
            deviceGone();
        device_ = nullptr;
    }

    DeviceChild* prevChild = nullptr;
    DeviceChild* nextChild = nullptr;

protected:
    virtual void deviceGone() = 0;
    GlDevice* device_;

private:
    bool blocksReset_;
};

class GlTextureBase;

// Where a picture lives in GL, for attaching and copying.
struct GlImage {
    bool renderbuffer = false;
    unsigned target = 0; // texture target (a cube face's own target for faces)
    unsigned name = 0;
    int level = 0;
    uint32_t width = 0, height = 0;
    uint32_t samples = 0;
    unsigned internalFormat = 0;
};

// A colour or depth surface: a level (and face) of a texture, a texture of its
// own (single-sampled colour), or a renderbuffer (multisampled colour, depth).
class GlSurface final : public Surface, public DeviceChild {
public:
    enum class Kind { Level, Texture, Renderbuffer };

    GlSurface(GlDevice* device, const SurfaceDesc& desc, bool lockable, bool blocksReset); // standalone
    GlSurface(GlTextureBase& container, const SurfaceDesc& desc, uint32_t level, uint32_t face); // a level

    uint32_t addRef() override;
    uint32_t release() override;
    Result getDesc(SurfaceDesc& desc) const override;
    Result lockRect(LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result unlockRect() override;
    void deviceGone() override;

    // Makes the GL storage of a standalone surface. False when GL refuses.
    bool allocate();

    const SurfaceDesc& desc() const { return desc_; }
    const FormatInfo& format() const { return *format_; }
    uint32_t samples() const;
    bool isDepth() const { return format_->depth; }
    bool isRenderTarget() const;
    uint32_t serial() const { return serial_; }
    GlTextureBase* container() const { return container_; }
    GlImage image() const;
    ~GlSurface() override;
    // The device's back buffer and automatic depth surface answer for
    // references of their own at reset.
    uint32_t referenceCount() const { return references(); }

private:
    void freeGl();

    SurfaceDesc desc_;
    const FormatInfo* format_;
    Kind kind_;
    GlTextureBase* container_ = nullptr;
    uint32_t level_ = 0;
    uint32_t face_ = 0;
    bool lockable_ = false;
    unsigned texture_ = 0;
    unsigned renderbuffer_ = 0;
    uint32_t serial_;
    std::vector<uint8_t> lockMemory_;
    bool locked_ = false;
    uint32_t lockFlags_ = 0;
};

// The storage common to 2D and cube textures: the GL texture, a copy of every
// level in Direct3D's layout for the lockable ones, the level surfaces.
class GlTextureBase : public DeviceChild {
public:
    GlTextureBase(GlDevice* device, Unknown& self, ResourceType type, uint32_t width, uint32_t height,
                  uint32_t levels, uint32_t usage, const FormatInfo& format, Pool pool);
    ~GlTextureBase() override;

    bool allocate();
    void deviceGone() override;

    Unknown& self() { return self_; }
    unsigned name() const { return name_; }
    unsigned target() const; // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
    ResourceType textureType() const { return type_; }
    uint32_t levels() const { return levels_; }
    uint32_t faces() const { return type_ == ResourceType::CubeTexture ? 6 : 1; }
    const FormatInfo& format() const { return format_; }
    bool isRenderTarget() const { return (usage_ & usage::RenderTarget) != 0; }
    bool lockable() const;

    Result levelDesc(uint32_t level, SurfaceDesc& desc) const;
    Result surface(uint32_t face, uint32_t level, Ref<Surface>& out);
    Result lock(uint32_t face, uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags);
    Result unlock(uint32_t face, uint32_t level);

private:
    void upload(uint32_t face, uint32_t level);
    std::vector<uint8_t>& memory(uint32_t face, uint32_t level) { return memory_[face * levels_ + level]; }

    Unknown& self_;
    ResourceType type_;
    uint32_t width_, height_, levels_, usage_;
    const FormatInfo& format_;
    Pool pool_;
    unsigned name_ = 0;
    std::vector<std::vector<uint8_t>> memory_;
    std::vector<uint32_t> lockState_; // lock flags + 1 while locked, else 0
    std::vector<std::unique_ptr<GlSurface>> surfaces_;
};

class GlTexture final : public Texture, public GlTextureBase {
public:
    GlTexture(GlDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
              const FormatInfo& format, Pool pool);
    ResourceType type() const override { return ResourceType::Texture; }
    uint32_t levelCount() const override { return levels(); }
    Result getLevelDesc(uint32_t level, SurfaceDesc& desc) const override { return levelDesc(level, desc); }
    Result getSurfaceLevel(uint32_t level, Ref<Surface>& s) override { return surface(0, level, s); }
    Result lockRect(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) override
    {
        return lock(0, level, locked, rect, flags);
    }
    Result unlockRect(uint32_t level) override { return unlock(0, level); }
};

class GlCubeTexture final : public CubeTexture, public GlTextureBase {
public:
    GlCubeTexture(GlDevice* device, uint32_t edge, uint32_t levels, uint32_t usage, const FormatInfo& format,
                  Pool pool);
    ResourceType type() const override { return ResourceType::CubeTexture; }
    uint32_t levelCount() const override { return levels(); }
    Result getLevelDesc(uint32_t level, SurfaceDesc& desc) const override { return levelDesc(level, desc); }
    Result getCubeMapSurface(CubeFace face, uint32_t level, Ref<Surface>& s) override
    {
        return surface(static_cast<uint32_t>(face), level, s);
    }
    Result lockRect(CubeFace face, uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) override
    {
        return lock(static_cast<uint32_t>(face), level, locked, rect, flags);
    }
    Result unlockRect(CubeFace face, uint32_t level) override { return unlock(static_cast<uint32_t>(face), level); }
};

GlTextureBase* textureBase(BaseTexture* texture);

// Vertex and index buffers keep a copy of their contents (locks write there,
// unlocking uploads the locked range).
class GlBuffer : public DeviceChild {
public:
    GlBuffer(GlDevice* device, uint32_t size, uint32_t usage, Pool pool);
    ~GlBuffer() override;
    bool allocate();
    void deviceGone() override;
    Result lockRange(uint32_t offset, uint32_t size, void*& data, uint32_t flags, const char* what);
    Result unlockRange(const char* what);
    unsigned name() const { return name_; }
    uint32_t size() const { return size_; }
    const uint8_t* contents() const { return memory_.data(); }
    uint32_t changeCount() const { return changes_; }

protected:
    uint32_t size_, usage_;
    Pool pool_;

private:
    unsigned name_ = 0;
    std::vector<uint8_t> memory_;
    bool locked_ = false;
    uint32_t lockOffset_ = 0, lockSize_ = 0, lockFlags_ = 0;
    uint32_t changes_ = 0;
};

class GlVertexBuffer final : public VertexBuffer, public GlBuffer {
public:
    GlVertexBuffer(GlDevice* device, uint32_t size, uint32_t usage, uint32_t fvf, Pool pool)
        : GlBuffer(device, size, usage, pool), fvf_(fvf) {}
    Result lock(uint32_t offset, uint32_t size, void*& data, uint32_t flags) override
    {
        return lockRange(offset, size, data, flags, "vertexBuffer");
    }
    Result unlock() override { return unlockRange("vertexBuffer"); }
    Result getDesc(VertexBufferDesc& desc) const override;

private:
    uint32_t fvf_;
};

class GlIndexBuffer final : public IndexBuffer, public GlBuffer {
public:
    GlIndexBuffer(GlDevice* device, uint32_t size, uint32_t usage, Format format, Pool pool)
        : GlBuffer(device, size, usage, pool), format_(format) {}
    Result lock(uint32_t offset, uint32_t size, void*& data, uint32_t flags) override
    {
        return lockRange(offset, size, data, flags, "indexBuffer");
    }
    Result unlock() override { return unlockRange("indexBuffer"); }
    Result getDesc(IndexBufferDesc& desc) const override;
    uint32_t indexSize() const { return format_ == Format::Index32 ? 4 : 2; }
    struct IndexRange {
        uint32_t start = 0, count = 0, min = 0, max = 0, changes = ~0u;
    };
    // The smallest and largest of `count` indices from `start`; remembered per
    // range until the contents change, so repeated draws of a range scan once.
    const IndexRange& indexRange(uint32_t start, uint32_t count);

private:
    Format format_;
    std::array<IndexRange, 8> ranges_{};
    uint32_t nextRange_ = 0;
};

// One GL vertex attribute of a declaration element.
struct GlAttribute {
    unsigned location = 0;
    int size = 0;
    unsigned type = 0;
    bool normalized = false;
    uint32_t offset = 0;
};

class GlVertexDeclaration final : public VertexDeclaration, public DeviceChild {
public:
    GlVertexDeclaration(GlDevice* device, std::vector<VertexElement> elements);
    const std::vector<VertexElement>& elements() const override { return elements_; }
    void deviceGone() override {}
    // Checks the elements: stream 0, known types, no usage twice, within MaxDeclLength.
    static bool valid(const VertexElement* elements, std::vector<VertexElement>& out);

    const std::vector<GlAttribute>& attributes() const { return attributes_; }
    uint32_t vertexSize() const { return vertexSize_; }
    bool pretransformed() const { return pretransformed_; }
    uint32_t serial() const { return serial_; }

private:
    std::vector<VertexElement> elements_;
    std::vector<GlAttribute> attributes_;
    uint32_t vertexSize_ = 0;
    bool pretransformed_ = false;
    uint32_t serial_;
};

// A linked program. The fixed-function ones are the device's; effect programs
// come from GlDevice::makeProgram.
class GlProgram final : public Program, public DeviceChild {
public:
    GlProgram(GlDevice* device, unsigned name, uint32_t outputMask);
    ~GlProgram() override;
    void deviceGone() override;
    unsigned name() const { return name_; }
    // Bit i set: the fragment stage writes colour output i.
    uint32_t outputMask() const { return outputMask_; }

private:
    unsigned name_;
    uint32_t outputMask_;
};

// Attribute locations every program uses, by declaration usage.
namespace attribute {
inline constexpr unsigned Position = 0;
inline constexpr unsigned BlendWeight = 1;
inline constexpr unsigned BlendIndices = 2;
inline constexpr unsigned Normal = 3;
inline constexpr unsigned PSize = 4;
inline constexpr unsigned Color0 = 5;
inline constexpr unsigned Color1 = 6;
inline constexpr unsigned TexCoord0 = 7;
inline constexpr unsigned Tangent = 15;
inline constexpr unsigned Count = 16;
} // namespace attribute

// The GLSL every program starts with: the version, the device's uniform block
// "D3DState", and for vertex stages the inputs d3d_Position, d3d_BlendWeight,
// d3d_BlendIndices, d3d_Normal, d3d_PSize, d3d_Color0, d3d_Color1,
// d3d_TexCoord0..7 and d3d_Tangent with d3dPosition(clip) (Direct3D's clip
// space and pixel centres: every vertex stage ends with it) and
// d3dPretransformed(xyzrhw); for fragment stages d3dAlphaTest(alpha), which
// every fragment stage calls with its final alpha.
std::string shaderPrelude(bool vertexStage, bool depthEpilogue);
// Compiles and links; 0 with the messages in `errors` on failure.
unsigned compileProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* errors);

// ---------------------------------------------------------------------------
// The device

// The device's uniform block, std140.
struct DeviceUniforms {
    float viewport[4];    // x, y, width, height in pixels
    float pixelOffset[4]; // 1/width, -1/height (clip units per w), min z, 1/(max z - min z)
    float alphaTest[4];   // comparison (Cmp), reference 0..255
    int32_t stageColor[4]; // stage 0: colour op, arg 1, arg 2, texture-coordinate set
    int32_t stageAlpha[4]; // stage 0: alpha op, arg 1, arg 2, specular on
    float textureFactor[4];
};

class GlDevice final : public Device {
public:
    static Result create(const AdapterInfo& adapter, DevType type, platform::Window* window,
                         PresentParameters& params, Ref<Device>& out);

    // Device
    Result testCooperativeLevel() override;
    Result reset(PresentParameters& params) override;
    Result present() override;
    Result beginScene() override;
    Result endScene() override;
    Result clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    Result setViewport(const Viewport& viewport) override;
    Result getViewport(Viewport& viewport) const override;
    Result getDeviceCaps(Caps& caps) const override;
    Result getDisplayMode(uint32_t swapChain, DisplayMode& mode) const override;
    Result setSoftwareVertexProcessing(bool software) override;
    Result getBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Ref<Surface>& surface) override;
    Result getDepthStencilSurface(Ref<Surface>& surface) override;
    Result getRenderTarget(uint32_t index, Ref<Surface>& surface) override;
    Result setRenderTarget(uint32_t index, Surface* surface) override;
    Result setDepthStencilSurface(Surface* surface) override;
    Result createRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                              uint32_t quality, bool lockable, Ref<Surface>& surface) override;
    Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                     uint32_t quality, bool discard, Ref<Surface>& surface) override;
    Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter) override;
    Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         Ref<Texture>& texture) override;
    Result createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             Ref<CubeTexture>& texture) override;
    Result createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              Ref<VertexBuffer>& buffer) override;
    Result createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                             Ref<IndexBuffer>& buffer) override;
    Result createVertexDeclaration(const VertexElement* elements, Ref<VertexDeclaration>& declaration) override;
    Result setVertexDeclaration(VertexDeclaration* declaration) override;
    Result setFVF(uint32_t fvf) override;
    Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result setIndices(IndexBuffer* buffer) override;
    Result drawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount) override;
    Result drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride) override;
    Result drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                  const void* indices, Format indexFormat, const void* vertices,
                                  uint32_t stride) override;
    Result setRenderState(RenderState state, uint32_t value) override;
    Result getRenderState(RenderState state, uint32_t& value) const override;
    Result setSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) override;
    Result getSamplerState(uint32_t sampler, SamplerStateType type, uint32_t& value) const override;
    Result setTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) override;
    Result getTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t& value) const override;
    Result setTexture(uint32_t sampler, BaseTexture* texture) override;
    Result getTexture(uint32_t sampler, Ref<BaseTexture>& texture) const override;
    Result setProgram(Program* program) override;
    Result getProgram(Ref<Program>& program) const override;
    void setCallLog(CallLog* log) override { log_ = log; }
    void setStateCache(bool on) override;
    void loseDevice(uint32_t lostAnswers) override;
    const DeviceStatistics& statistics() const override { return stats_; }

    using Device::setRenderState;
    using Device::setSamplerState;
    using Device::setTextureStageState;

    // For the objects and the effect runtime
    const AdapterInfo& adapter() const { return adapter_; }
    bool logging() const { return log_ != nullptr; }
    void logCall(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CallLog* callLog() const { return log_; }
    bool isLost() const { return lostState_ != LostState::Ok; }
    void addChild(DeviceChild* child);
    void removeChild(DeviceChild* child);
    uint32_t nextSerial() { return ++serial_; }

    // GL object bookkeeping: every creation counts, every deletion forgets the
    // cached bindings of the name (GL may hand the name out again).
    unsigned makeTexture();
    unsigned makeRenderbuffer();
    unsigned makeBuffer();
    void countObject() { ++stats_.objectsMade; }
    void deleteTexture(unsigned name);
    void deleteRenderbuffer(unsigned name);
    void deleteBuffer(unsigned name);
    void deleteProgram(unsigned name);
    // False once the window went before the device (taking the current context with it):
    // GL objects then go with the context and deletions make no GL call.
    bool contextUsable() const;
    void forgetSurface(uint32_t serial);
    // Binds a texture on the unit kept for uploads (never a sampler unit).
    void bindUploadTexture(unsigned target, unsigned name);
    // Binds a buffer for uploads without touching the vertex input.
    void bindUploadBuffer(unsigned name);
    // Reads a colour surface back into memory laid out as Direct3D does.
    bool readSurface(const GlSurface& surface, uint8_t* memory);
    // Writes memory laid out as Direct3D does into a texture-backed surface.
    void writeSurface(const GlSurface& surface, const uint8_t* memory);

    // For the effect runtime: links a program from its two GLSL stages (each
    // gets the prelude first); null with the messages in `errors` on failure.
    Ref<Program> makeProgram(const std::string& vertexCode, const std::string& fragmentCode, uint32_t outputMask,
                             std::string* errors);
    // Makes the program current in GL (for setting its uniforms); the device's
    // own binding follows at the next draw.
    void useProgram(const Program* program);
    bool usesDepthEpilogue() const { return depthEpilogue_; }
    // The stand-in's own failures (a program that does not link, an incomplete
    // framebuffer) go to the debugger output.
    static void debugFailure(const char* what);

private:
    enum class LostState { Ok, Lost, NotReset };

    GlDevice(const AdapterInfo& adapter, DevType type, platform::Window* window, void* context);
    ~GlDevice() override;
    bool initGl();
    Result fillPresentParameters(PresentParameters& params) const;
    Result makeSwapChain(const PresentParameters& params);
    void applyDisplayMode(const PresentParameters& params);
    void setDefaultStates();
    void invalidateGl();
    void dropBindings();
    void blit(GlImage source, Rect sourceRect, const GlImage* dest, const Rect& destRect, unsigned filter);
    void copyImage(const GlImage& source, const Rect& sourceRect, const GlImage* dest, const Rect& destRect,
                   unsigned filter);
    const GlImage& resolveImage(uint32_t width, uint32_t height, unsigned internalFormat);
    void attachImage(unsigned framebufferTarget, unsigned attachment, const GlImage* image);

    // State application (DeviceState.cpp)
    Result prepareDraw();
    void applyTargets(bool forClear);
    void applyViewport();
    void applyBlend();
    void applyDepth();
    void applyStencil();
    void applyRaster();
    void applyColorMask(bool forClear);
    void applyProgram();
    void applyTextures();
    void applySamplers();
    void applyUniforms();
    void applyVertexInput(unsigned buffer, uint32_t offset, uint32_t stride);
    void bindFramebuffer(unsigned target, unsigned framebuffer);
    void setCapability(uint32_t& shadow, unsigned capability, bool on);
    void setScissor(bool on, const Rect& rect);
    uint32_t put(bool indices, const void* data, uint32_t bytes, uint32_t align);
    GlProgram* fixedFunctionProgram(bool pretransformed, unsigned textureKind);
    void markDirty(uint32_t bits) { dirty_ |= bits; }
    void endUserPointerDraw(bool indexed);
    void activeUnit(unsigned unit);
    void bindArrayBuffer(unsigned name);
    void bindElementBuffer(unsigned name);
    bool send(bool same)
    {
        if (cacheOn_ && same)
            return false;
        ++stats_.stateCalls;
        return true;
    }

    template <class T>
    bool changed(T& shadow, const T& value)
    {
        if (cacheOn_ && shadow == value)
            return false;
        shadow = value;
        ++stats_.stateCalls;
        return true;
    }

    AdapterInfo adapter_;
    Caps caps_;
    DevType type_;
    platform::Window* window_;
    void* context_;
    PresentParameters params_{};
    DisplayMode displayMode_{};
    CallLog* log_ = nullptr;
    DeviceStatistics stats_;
    DeviceChild* children_ = nullptr;
    uint32_t serial_ = 0;
    LostState lostState_ = LostState::Ok;
    uint32_t lostAnswers_ = 0;
    bool inScene_ = false;
    bool cacheOn_ = true;
    bool depthEpilogue_ = false;
    uint32_t swapInterval_ = ~0u;

    GlSurface* backBuffer_ = nullptr;  // one reference of the device's own
    GlSurface* autoDepth_ = nullptr;   // likewise, or null

    // Direct3D's state
    std::array<uint32_t, 256> renderStates_{};
    std::array<std::array<uint32_t, 16>, MaxSamplers> samplerStates_{};
    std::array<std::array<uint32_t, 32>, MaxTextureStages> stageStates_{};
    std::array<Ref<BaseTexture>, MaxSamplers> textures_;
    std::array<Ref<Surface>, MaxRenderTargets> targets_;
    Ref<Surface> depthStencil_;
    Viewport viewport_{};
    Ref<VertexDeclaration> declaration_;
    uint32_t fvf_ = 0;
    std::vector<std::pair<uint32_t, Ref<VertexDeclaration>>> fvfDeclarations_; // one per format used
    Ref<VertexBuffer> stream_;
    uint32_t streamOffset_ = 0, streamStride_ = 0;
    Ref<IndexBuffer> indices_;
    Ref<Program> program_;
    uint32_t dirty_ = ~0u;

    // What GL has (all ones: unknown)
    struct GlShadow {
        uint32_t blend, blendSrc, blendDst, blendOp;
        uint32_t depthTest, depthFunc, depthMask;
        uint32_t stencilTest, stencilFunc, stencilRef, stencilMask, stencilFail, stencilZFail, stencilPass,
            stencilWriteMask;
        uint32_t cull, cullFace, frontFace, polygonMode, polygonOffset, offsetFactor, offsetUnits, multisample;
        uint32_t colorMask[MaxRenderTargets];
        uint32_t viewport[4], depthRange[2];
        uint32_t scissorTest, scissor[4];
        uint32_t program;
        uint32_t drawFramebuffer, readFramebuffer;
        uint32_t color[MaxRenderTargets], depth, depthAttachment, drawBuffers;
        uint32_t activeUnit;
        uint32_t unitTarget[MaxSamplers + 1], unitTexture[MaxSamplers + 1];
        uint32_t samplerParams[MaxSamplers][12];
        uint32_t attribEnabled[attribute::Count], attribBuffer[attribute::Count], attribSize[attribute::Count],
            attribType[attribute::Count], attribNormalized[attribute::Count], attribStride[attribute::Count],
            attribOffset[attribute::Count];
        uint32_t arrayBuffer, elementBuffer, copyBuffer;
        DeviceUniforms uniforms;
        uint32_t uniformsValid;
    } gl_;

    // GL objects of the device
    unsigned vertexArray_ = 0;
    unsigned mainFramebuffer_ = 0, readFramebuffer_ = 0, drawFramebuffer_ = 0;
    unsigned uniformBuffer_ = 0;
    std::array<unsigned, MaxSamplers> samplers_{};
    struct Stream {
        unsigned buffer = 0;
        uint32_t size = 0, head = 0;
    } vertexStream_, indexStream_;
    std::array<Ref<Program>, 6> fixedFunction_;
    GlImage resolve_;           // single-sampled copy of a multisampled picture
    uint32_t attachedMask_ = 0; // colour targets attached to the main framebuffer
    bool depthAttached_ = false;
    bool targetsComplete_ = true;
    unsigned frontFace_ = 0;
    const GlProgram* drawProgram_ = nullptr;
};

} // namespace platform::gpu
