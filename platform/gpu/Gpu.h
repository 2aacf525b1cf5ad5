// The GPU stand-in: a Direct3D 9-shaped device of our own, drawn with OpenGL
// 3.3 core in the window's context. It offers the subset of factory, adapter,
// device, surface, texture, buffer and declaration calls that the renderer
// makes, with Direct3D 9's numeric codes for states, formats, vertex formats
// and results, and Direct3D 9's conventions (top-down images, clip space with
// y up and depth 0..1, clockwise front faces, integer pixel centres, row-vector
// matrices, emulated alpha test).
//
// Objects are reference counted as in Direct3D: a creator hands out one
// reference (held by Ref<T>), release() drops one, the last one destroys the
// object. Surfaces of a texture level share their texture's count. The device
// keeps its own references to what is bound to it.
//
// Main thread only. One device exists at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {
class Window;
}

namespace platform::gpu {

// ---------------------------------------------------------------------------
// Results (Direct3D 9's HRESULT codes)

enum class Result : uint32_t {
    Ok = 0,
    Fail = 0x80004005,
    OutOfMemory = 0x8007000E,
    NotFound = 0x88760866,
    DeviceLost = 0x88760868,
    DeviceNotReset = 0x88760869,
    NotAvailable = 0x8876086A,
    InvalidCall = 0x8876086C,
    OutOfVideoMemory = 0x8876017C,
};

constexpr bool succeeded(Result r) { return (static_cast<uint32_t>(r) & 0x80000000u) == 0; }
constexpr bool failed(Result r) { return !succeeded(r); }

// ---------------------------------------------------------------------------
// Enumerations, with Direct3D 9's values

enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    A8 = 28,
    L8 = 50,
    A8L8 = 51,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
    D16 = 80,
    VertexData = 100,
    Index16 = 101,
    Index32 = 102,
    R32F = 114,
    Dxt1 = 0x31545844, // the four characters "DXT1"
    Dxt2 = 0x32545844,
    Dxt3 = 0x33545844,
    Dxt4 = 0x34545844,
    Dxt5 = 0x35545844,
};

enum class DevType : uint32_t { Hal = 1, Ref = 2, Sw = 3 };
enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };
enum class ResourceType : uint32_t {
    Surface = 1,
    Volume = 2,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7,
};
enum class MultisampleType : uint32_t { None = 0, NonMaskable = 1, Samples2 = 2, Samples3 = 3, Samples4 = 4 };
enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };
enum class BackBufferType : uint32_t { Mono = 0, Left = 1, Right = 2 };
enum class CubeFace : uint32_t { PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5 };

enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Render states the renderer sets. LIGHTING, COLORVERTEX, NORMALIZENORMALS,
// VERTEXBLEND, CLIPPLANEENABLE (0 only), DITHERENABLE and FOGENABLE (off only)
// are accepted and kept but change nothing: nothing draws with fixed-function
// lighting, vertex blending, clip planes or device fog here.
enum class RenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    TextureFactor = 60,
    Lighting = 137,
    ColorVertex = 141,
    NormalizeNormals = 143,
    VertexBlend = 151,
    ClipPlaneEnable = 152,
    MultisampleAntialias = 161,
    ColorWriteEnable = 168,
    BlendOp = 171,
    SlopeScaleDepthBias = 175,
    DepthBias = 195,
};

enum class Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BothSrcAlpha = 12,
    BothInvSrcAlpha = 13,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
enum class Cmp : uint32_t { Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7, Always = 8 };
enum class Cull : uint32_t { None = 1, CW = 2, CCW = 3 };
enum class FillMode : uint32_t { Point = 1, Wireframe = 2, Solid = 3 };
enum class StencilOp : uint32_t { Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7, Decr = 8 };
enum class ZBuffer : uint32_t { False = 0, True = 1, UseW = 2 };

enum class SamplerStateType : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    MipMapLodBias = 8, // a float's bits
    MaxMipLevel = 9,
    MaxAnisotropy = 10,
};
enum class TextureAddress : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };
enum class TextureFilter : uint32_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3 };

// Texture-stage states of draws without a program (stage 0 is the one drawn;
// later stages keep their values).
enum class TextureStageStateType : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    TexCoordIndex = 11,
    TextureTransformFlags = 24, // 0 (disabled) only
};
enum class TextureOp : uint32_t {
    Disable = 1,
    SelectArg1 = 2,
    SelectArg2 = 3,
    Modulate = 4,
    Modulate2x = 5,
    Modulate4x = 6,
    Add = 7,
};
enum class TextureArg : uint32_t { Diffuse = 0, Current = 1, Texture = 2, TFactor = 3, Specular = 4 };

enum class DeclType : uint8_t {
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    D3DColor = 4,
    UByte4 = 5,
    UByte4N = 8,
    Unused = 17,
};
enum class DeclMethod : uint8_t { Default = 0 };
enum class DeclUsage : uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    PositionT = 9,
    Color = 10,
};

// ---------------------------------------------------------------------------
// Flag words

namespace fvf {
inline constexpr uint32_t Xyz = 0x002;
inline constexpr uint32_t XyzRhw = 0x004;
inline constexpr uint32_t XyzB1 = 0x006;
inline constexpr uint32_t XyzB2 = 0x008;
inline constexpr uint32_t XyzB3 = 0x00A;
inline constexpr uint32_t XyzB4 = 0x00C;
inline constexpr uint32_t XyzB5 = 0x00E;
inline constexpr uint32_t XyzW = 0x4002;
inline constexpr uint32_t PositionMask = 0x400E;
inline constexpr uint32_t Normal = 0x010;
inline constexpr uint32_t PSize = 0x020;
inline constexpr uint32_t Diffuse = 0x040;
inline constexpr uint32_t Specular = 0x080;
inline constexpr uint32_t TexCountMask = 0xF00;
inline constexpr uint32_t TexCountShift = 8;
inline constexpr uint32_t LastBetaUByte4 = 0x1000;
inline constexpr uint32_t LastBetaD3DColor = 0x8000;
constexpr uint32_t tex(uint32_t count) { return count << TexCountShift; }
// Size codes of texture-coordinate set i (bits 16 + 2i): 0 two floats, 1 three, 2 four, 3 one.
constexpr uint32_t texCoordSize1(uint32_t set) { return 3u << (set * 2 + 16); }
constexpr uint32_t texCoordSize2(uint32_t set) { return 0u; }
constexpr uint32_t texCoordSize3(uint32_t set) { return 1u << (set * 2 + 16); }
constexpr uint32_t texCoordSize4(uint32_t set) { return 2u << (set * 2 + 16); }
} // namespace fvf

namespace clearFlags {
inline constexpr uint32_t Target = 0x1;
inline constexpr uint32_t ZBuffer = 0x2;
inline constexpr uint32_t Stencil = 0x4;
} // namespace clearFlags

namespace usage {
inline constexpr uint32_t RenderTarget = 0x1;
inline constexpr uint32_t DepthStencil = 0x2;
inline constexpr uint32_t WriteOnly = 0x8;
inline constexpr uint32_t SoftwareProcessing = 0x10;
inline constexpr uint32_t DoNotClip = 0x20;
inline constexpr uint32_t Points = 0x40;
inline constexpr uint32_t Dynamic = 0x200;
} // namespace usage

namespace lockFlags {
inline constexpr uint32_t ReadOnly = 0x10;
inline constexpr uint32_t NoSysLock = 0x800;
inline constexpr uint32_t NoOverwrite = 0x1000;
inline constexpr uint32_t Discard = 0x2000;
inline constexpr uint32_t DoNotWait = 0x4000;
} // namespace lockFlags

namespace colorWrite {
inline constexpr uint32_t Red = 0x1;
inline constexpr uint32_t Green = 0x2;
inline constexpr uint32_t Blue = 0x4;
inline constexpr uint32_t Alpha = 0x8;
} // namespace colorWrite

namespace presentFlags {
inline constexpr uint32_t LockableBackBuffer = 0x1;
inline constexpr uint32_t DiscardDepthStencil = 0x2;
} // namespace presentFlags

namespace presentInterval {
inline constexpr uint32_t Default = 0;
inline constexpr uint32_t One = 0x1;
inline constexpr uint32_t Two = 0x2;
inline constexpr uint32_t Three = 0x4;
inline constexpr uint32_t Four = 0x8;
inline constexpr uint32_t Immediate = 0x80000000;
} // namespace presentInterval

// Behaviour flags of createDevice; all are accepted, none changes anything.
namespace createFlags {
inline constexpr uint32_t Multithreaded = 0x4;
inline constexpr uint32_t SoftwareVertexProcessing = 0x20;
inline constexpr uint32_t HardwareVertexProcessing = 0x40;
inline constexpr uint32_t MixedVertexProcessing = 0x80;
} // namespace createFlags

namespace filterCaps {
inline constexpr uint32_t MinPoint = 0x00000100;
inline constexpr uint32_t MinLinear = 0x00000200;
inline constexpr uint32_t MinAnisotropic = 0x00000400;
inline constexpr uint32_t MipPoint = 0x00010000;
inline constexpr uint32_t MipLinear = 0x00020000;
inline constexpr uint32_t MagPoint = 0x01000000;
inline constexpr uint32_t MagLinear = 0x02000000;
inline constexpr uint32_t MagAnisotropic = 0x04000000;
} // namespace filterCaps

constexpr uint32_t pixelShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }
constexpr uint32_t vertexShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }

inline constexpr uint32_t SdkVersion = 32;
inline constexpr uint32_t MaxDeclLength = 64; // elements, the end marker not counted
inline constexpr uint32_t MaxTextureStages = 8;
inline constexpr uint32_t MaxSamplers = 16;
inline constexpr uint32_t MaxRenderTargets = 4;

// ---------------------------------------------------------------------------
// Records

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = Format::Unknown;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

struct SurfaceDesc {
    Format format = Format::Unknown;
    ResourceType type = ResourceType::Surface;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    MultisampleType multiSampleType = MultisampleType::None;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0, height = 0;
};

struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct VertexBufferDesc {
    Format format = Format::VertexData;
    ResourceType type = ResourceType::VertexBuffer;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

struct IndexBufferDesc {
    Format format = Format::Index16;
    ResourceType type = ResourceType::IndexBuffer;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t size = 0;
};

struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    DeclType type = DeclType::Float3;
    DeclMethod method = DeclMethod::Default;
    DeclUsage usage = DeclUsage::Position;
    uint8_t usageIndex = 0;
    friend bool operator==(const VertexElement&, const VertexElement&) = default;
};
// The element that ends a declaration.
constexpr VertexElement declEnd() { return {0xFF, 0, DeclType::Unused, DeclMethod::Default, DeclUsage::Position, 0}; }
constexpr bool isDeclEnd(const VertexElement& e) { return e.stream == 0xFF; }

struct PresentParameters {
    uint32_t backBufferWidth = 0;  // 0 in a window: the client width
    uint32_t backBufferHeight = 0; // 0 in a window: the client height
    Format backBufferFormat = Format::Unknown; // unknown in a window: the display mode's
    uint32_t backBufferCount = 1;  // 0 counts as 1
    MultisampleType multiSampleType = MultisampleType::None;
    uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    platform::Window* deviceWindow = nullptr;
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = Format::Unknown;
    uint32_t flags = 0; // presentFlags
    uint32_t fullScreenRefreshRate = 0; // 0 in a window
    uint32_t presentationInterval = presentInterval::Default;
};

// The capabilities the renderer reads.
struct Caps {
    DevType deviceType = DevType::Hal;
    uint32_t adapterOrdinal = 0;
    uint32_t textureFilterCaps = 0;
    uint32_t cubeTextureFilterCaps = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t maxAnisotropy = 1;
    uint32_t maxSimultaneousTextures = 0; // texture stages
    uint32_t numSimultaneousRTs = 0;
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
};

// What the adapter reports. systemAdapter() reads the desktop; tests fill one
// in. The device itself always draws with the real GL context, whose limits
// clamp the capabilities.
struct AdapterInfo {
    DisplayMode desktop;
    std::vector<DisplayMode> modes;
    std::vector<Format> depthFormats{Format::D16, Format::D15S1, Format::D24X8, Format::D24S8, Format::D24X4S4, Format::D32};
    uint32_t maxSamples = 4;
    Caps caps;
    std::string pixelShaderProfile = "ps_3_0"; // empty: no profile
    // Use glClipControl for Direct3D's depth range of 0..1 where the context
    // has it; false maps depth in the shared vertex epilogue instead.
    bool clipControl = true;

    // The adapter description made usable from what a display reports: modes
    // of 0 x 0 are dropped, 0 Hz becomes 60, modes are sorted and duplicates
    // removed, and when no mode is left the desktop size and the common sizes
    // below it are listed at 60 Hz in X8R8G8B8.
    static AdapterInfo fromDisplay(DisplayMode desktop, const std::vector<DisplayMode>& reported);
};

// The calls the device received, recorded while a log is attached: one line
// per call, its name and arguments, for example "setRenderState(ZWriteEnable, 0)".
class CallLog {
public:
    void add(std::string call) { calls_.push_back(std::move(call)); }
    const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // The number of calls whose text starts with the prefix.
    size_t count(std::string_view prefix) const;
    // The index of the first call at or after `from` that starts with the prefix, or npos.
    size_t find(std::string_view prefix, size_t from = 0) const;
    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    std::vector<std::string> calls_;
};

// What reached GL, for checking that only changed state is sent and that
// draws make no GL objects. Counters only grow.
struct DeviceStatistics {
    uint64_t draws = 0;
    uint64_t stateCalls = 0;   // GL state calls sent by the state cache
    uint64_t objectsMade = 0;  // GL objects created
    uint64_t presents = 0;
};

// ---------------------------------------------------------------------------
// Objects

class Unknown {
public:
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;
    virtual uint32_t addRef();
    virtual uint32_t release(); // destroys the object when the count reaches 0

protected:
    Unknown() = default;
    virtual ~Unknown() = default;
    uint32_t references() const { return references_; }

private:
    uint32_t references_ = 1;
};

// A counted reference: takes over one reference on construction from a raw
// pointer (adopt), releases it on destruction.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    static Ref adopt(T* object)
    {
        Ref r;
        r.object_ = object;
        return r;
    }
    static Ref share(T* object)
    {
        if (object)
            object->addRef();
        return adopt(object);
    }
    Ref(const Ref& other) : object_(other.object_)
    {
        if (object_)
            object_->addRef();
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U>&& other) noexcept : object_(other.detach()) {}
    ~Ref() { reset(); }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    void reset()
    {
        if (object_)
            std::exchange(object_, nullptr)->release();
    }
    // Gives the reference up to a caller that releases it itself.
    T* detach() { return std::exchange(object_, nullptr); }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

class Surface : public Unknown {
public:
    virtual Result getDesc(SurfaceDesc& desc) const = 0;
    // Lockable render targets and back buffers read the picture back; levels
    // of lockable textures lock the level. rect null: the whole surface.
    virtual Result lockRect(LockedRect& locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result unlockRect() = 0;
};

class BaseTexture : public Unknown {
public:
    virtual ResourceType type() const = 0;
    virtual uint32_t levelCount() const = 0;
};

class Texture : public BaseTexture {
public:
    virtual Result getLevelDesc(uint32_t level, SurfaceDesc& desc) const = 0;
    virtual Result getSurfaceLevel(uint32_t level, Ref<Surface>& surface) = 0;
    // Managed textures and dynamic default-pool textures lock; render targets do not.
    // The memory holds the level as Direct3D lays it out: rows top-down, the
    // pitch in bytes (of block rows for DXT formats).
    virtual Result lockRect(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result unlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    virtual Result getLevelDesc(uint32_t level, SurfaceDesc& desc) const = 0;
    virtual Result getCubeMapSurface(CubeFace face, uint32_t level, Ref<Surface>& surface) = 0;
    virtual Result lockRect(CubeFace face, uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result unlockRect(CubeFace face, uint32_t level) = 0;
};

class VertexBuffer : public Unknown {
public:
    // size 0 with offset 0: the whole buffer.
    virtual Result lock(uint32_t offset, uint32_t size, void*& data, uint32_t flags) = 0;
    virtual Result unlock() = 0;
    virtual Result getDesc(VertexBufferDesc& desc) const = 0;
};

class IndexBuffer : public Unknown {
public:
    virtual Result lock(uint32_t offset, uint32_t size, void*& data, uint32_t flags) = 0;
    virtual Result unlock() = 0;
    virtual Result getDesc(IndexBufferDesc& desc) const = 0;
};

class VertexDeclaration : public Unknown {
public:
    // The elements, the end marker included.
    virtual const std::vector<VertexElement>& elements() const = 0;
};

// A linked vertex and fragment program, made by the effect runtime. Null on
// the device means the fixed-function path.
class Program : public Unknown {};

// Without a program a draw takes the fixed-function path: identity
// transforms (an XYZ position is already in clip space; no Part sets device
// transforms), XYZRHW positions in pixels of the target, texture stage 0's
// colour and alpha blending of texture, diffuse and texture factor, specular
// added when SPECULARENABLE is on, and no lighting (LIGHTING is kept but
// ignored: vertices without a diffuse colour are white). Alpha test, blending,
// depth, stencil, culling and write masks apply to every draw.
class Device : public Unknown {
public:
    // Frames and device state
    virtual Result testCooperativeLevel() = 0;
    virtual Result reset(PresentParameters& params) = 0;
    virtual Result present() = 0;
    virtual Result beginScene() = 0;
    virtual Result endScene() = 0;
    // At most one rectangle is honoured; the clear is clipped to the viewport
    // and reaches every bound render target.
    virtual Result clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
    virtual Result setViewport(const Viewport& viewport) = 0;
    virtual Result getViewport(Viewport& viewport) const = 0;
    virtual Result getDeviceCaps(Caps& caps) const = 0;
    virtual Result getDisplayMode(uint32_t swapChain, DisplayMode& mode) const = 0;
    virtual Result setSoftwareVertexProcessing(bool software) = 0;

    // Targets and surfaces
    virtual Result getBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Ref<Surface>& surface) = 0;
    virtual Result getDepthStencilSurface(Ref<Surface>& surface) = 0;
    virtual Result getRenderTarget(uint32_t index, Ref<Surface>& surface) = 0;
    // Setting index 0 resets the viewport to the whole target. Null is allowed
    // for indices 1-3.
    virtual Result setRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result setDepthStencilSurface(Surface* surface) = 0;
    virtual Result createRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                      uint32_t quality, bool lockable, Ref<Surface>& surface) = 0;
    virtual Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                             uint32_t quality, bool discard, Ref<Surface>& surface) = 0;
    virtual Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter) = 0;

    // Resources
    virtual Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Ref<Texture>& texture) = 0;
    virtual Result createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     Ref<CubeTexture>& texture) = 0;
    virtual Result createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      Ref<VertexBuffer>& buffer) = 0;
    virtual Result createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     Ref<IndexBuffer>& buffer) = 0;
    virtual Result createVertexDeclaration(const VertexElement* elements, Ref<VertexDeclaration>& declaration) = 0;

    // Vertex input and draws
    virtual Result setVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual Result setFVF(uint32_t fvf) = 0;
    virtual Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual Result setIndices(IndexBuffer* buffer) = 0;
    virtual Result drawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) = 0;
    // The user-pointer draws reset stream 0 (and the indices) to none, as Direct3D does.
    virtual Result drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) = 0;
    virtual Result drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                          uint32_t primitiveCount, const void* indices, Format indexFormat,
                                          const void* vertices, uint32_t stride) = 0;

    // States
    virtual Result setRenderState(RenderState state, uint32_t value) = 0;
    virtual Result getRenderState(RenderState state, uint32_t& value) const = 0;
    virtual Result setSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) = 0;
    virtual Result getSamplerState(uint32_t sampler, SamplerStateType type, uint32_t& value) const = 0;
    virtual Result setTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) = 0;
    virtual Result getTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t& value) const = 0;
    virtual Result setTexture(uint32_t sampler, BaseTexture* texture) = 0;
    virtual Result getTexture(uint32_t sampler, Ref<BaseTexture>& texture) const = 0;
    virtual Result setProgram(Program* program) = 0;
    virtual Result getProgram(Ref<Program>& program) const = 0;

    template <class E>
        requires std::is_enum_v<E>
    Result setRenderState(RenderState state, E value)
    {
        return setRenderState(state, static_cast<uint32_t>(value));
    }
    template <class E>
        requires std::is_enum_v<E>
    Result setSamplerState(uint32_t sampler, SamplerStateType type, E value)
    {
        return setSamplerState(sampler, type, static_cast<uint32_t>(value));
    }
    template <class E>
        requires std::is_enum_v<E>
    Result setTextureStageState(uint32_t stage, TextureStageStateType type, E value)
    {
        return setTextureStageState(stage, type, static_cast<uint32_t>(value));
    }

    // Switches of the stand-in
    // Records every call into the log (null: none).
    virtual void setCallLog(CallLog* log) = 0;
    // Off: every state is sent to GL before every draw, cached or not.
    virtual void setStateCache(bool on) = 0;
    // Makes the device lost: present answers DeviceLost, testCooperativeLevel
    // answers DeviceLost `lostAnswers` times and then DeviceNotReset, until a
    // successful reset.
    virtual void loseDevice(uint32_t lostAnswers = 1) = 0;
    virtual const DeviceStatistics& statistics() const = 0;
};

class Direct3D : public Unknown {
public:
    virtual uint32_t adapterCount() const = 0;
    virtual uint32_t adapterModeCount(uint32_t adapter, Format format) const = 0;
    virtual Result enumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode& mode) const = 0;
    virtual Result getAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) const = 0;
    virtual Result checkDeviceType(uint32_t adapter, DevType type, Format displayFormat, Format backBufferFormat,
                                   bool windowed) const = 0;
    virtual Result checkDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                                     ResourceType resourceType, Format checkFormat) const = 0;
    virtual Result checkDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                          Format renderTargetFormat, Format depthStencilFormat) const = 0;
    // qualityLevels may be null.
    virtual Result checkDeviceMultiSampleType(uint32_t adapter, DevType type, Format surfaceFormat, bool windowed,
                                              MultisampleType multiSample, uint32_t* qualityLevels) const = 0;
    virtual Result getDeviceCaps(uint32_t adapter, DevType type, Caps& caps) const = 0;
    // Fills the present parameters as Direct3D does (sizes and format of a
    // window, a back-buffer count of 0).
    virtual Result createDevice(uint32_t adapter, DevType type, platform::Window* focusWindow, uint32_t behaviourFlags,
                                PresentParameters& params, Ref<Device>& device) = 0;
};

// The factory over the system's display (null when sdkVersion is not
// SdkVersion or the display cannot be read).
Ref<Direct3D> createDirect3D(uint32_t sdkVersion);
// The factory over a given adapter description.
Ref<Direct3D> createDirect3D(AdapterInfo adapter);
// The desktop of the first display, made usable (AdapterInfo::fromDisplay).
bool systemAdapter(AdapterInfo& adapter);

// ---------------------------------------------------------------------------
// Helpers of the D3DX kind

// The declaration of a flexible vertex format: elements in Direct3D's order,
// ended by declEnd(). Fails (InvalidCall) for codes Direct3D rejects.
Result declaratorFromFVF(uint32_t fvf, VertexElement (&elements)[MaxDeclLength + 1]);
// Bytes per vertex of a flexible vertex format (0 when invalid).
uint32_t fvfVertexSize(uint32_t fvf);
// Bytes of one element type.
uint32_t declTypeSize(DeclType type);
// The highest pixel-shader profile of the device's adapter, "ps_3_0" unless
// the adapter says otherwise; null without a device or profile.
const char* pixelShaderProfile(const Device* device);

} // namespace platform::gpu
