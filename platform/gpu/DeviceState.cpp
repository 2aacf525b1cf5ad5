// Direct3D's states, their translation to GL, vertex input and the draws.
//
// Setters store Direct3D's values and mark groups dirty; each draw sends the
// dirty groups, and within a group only what differs from what GL already
// has. With the state cache off every group is sent in full at every draw.
#include "platform/gpu/GpuLocal.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace platform::gpu {

namespace {

namespace dirty {
// One bit per group of GL state that is sent together. Setters OR the bits into dirty_ through
// markDirty(), and prepareDraw() tests them. Some groups are resent on another group's bit as
// well, because their values are derived from it.
constexpr uint32_t Blend = 1u << 0;
constexpr uint32_t Depth = 1u << 1;
constexpr uint32_t Stencil = 1u << 2;
constexpr uint32_t Raster = 1u << 3;
constexpr uint32_t ColorMask = 1u << 4;
constexpr uint32_t Viewport = 1u << 5;
constexpr uint32_t Uniforms = 1u << 6;
constexpr uint32_t Targets = 1u << 7;
constexpr uint32_t Textures = 1u << 8;
constexpr uint32_t Samplers = 1u << 9;
constexpr uint32_t Program = 1u << 10;
constexpr uint32_t Scissor = 1u << 11;
} // namespace dirty

// As an upper bound in the tables below, this lets a state take any 32-bit value from its lowest
// bound upwards, which suits booleans, masks, colours and floats passed as bits.
constexpr uint32_t Any = ~0u;
// The most bytes one user-pointer draw may hand over.
constexpr uint64_t MaxUserBytes = 64ull << 20;

// One row describes one state that the setters accept. The id doubles as the index into the
// device's value arrays, and both bounds are inclusive. The groups are the dirty bits raised when
// the value changes; with 0 the value is stored and can be read back, but nothing is sent to GL
// for it.
struct StateInfo {
    uint32_t id;
    const char* name;
    uint32_t initial;
    uint32_t lowest, highest;
    uint32_t groups;
};

constexpr uint32_t rs(RenderState s) { return static_cast<uint32_t>(s); }

// A state without a row is refused by setRenderState() and getRenderState(). The bounds matter to
// later code: applyRaster() indexes an array with FillMode - 1 and relies on the 1 to 3 given
// here. The blend factors run to 13 although blendOf() maps only 11, since applyBlend() handles
// the two "both" codes itself.
const StateInfo renderStateTable[] = {
    {rs(RenderState::ZEnable), "ZEnable", 1, 0, 2, dirty::Depth},
    {rs(RenderState::FillMode), "FillMode", 3, 1, 3, dirty::Raster},
    {rs(RenderState::ZWriteEnable), "ZWriteEnable", 1, 0, Any, dirty::Depth},
    {rs(RenderState::AlphaTestEnable), "AlphaTestEnable", 0, 0, Any, dirty::Uniforms},
    {rs(RenderState::SrcBlend), "SrcBlend", 2, 1, 13, dirty::Blend},
    {rs(RenderState::DestBlend), "DestBlend", 1, 1, 13, dirty::Blend},
    {rs(RenderState::CullMode), "CullMode", 3, 1, 3, dirty::Raster},
    {rs(RenderState::ZFunc), "ZFunc", 4, 1, 8, dirty::Depth},
    {rs(RenderState::AlphaRef), "AlphaRef", 0, 0, Any, dirty::Uniforms},
    {rs(RenderState::AlphaFunc), "AlphaFunc", 8, 1, 8, dirty::Uniforms},
    {rs(RenderState::DitherEnable), "DitherEnable", 0, 0, Any, 0},
    {rs(RenderState::AlphaBlendEnable), "AlphaBlendEnable", 0, 0, Any, dirty::Blend},
    {rs(RenderState::FogEnable), "FogEnable", 0, 0, Any, 0},
    {rs(RenderState::SpecularEnable), "SpecularEnable", 0, 0, Any, dirty::Uniforms},
    {rs(RenderState::StencilEnable), "StencilEnable", 0, 0, Any, dirty::Stencil},
    {rs(RenderState::StencilFail), "StencilFail", 1, 1, 8, dirty::Stencil},
    {rs(RenderState::StencilZFail), "StencilZFail", 1, 1, 8, dirty::Stencil},
    {rs(RenderState::StencilPass), "StencilPass", 1, 1, 8, dirty::Stencil},
    {rs(RenderState::StencilFunc), "StencilFunc", 8, 1, 8, dirty::Stencil},
    {rs(RenderState::StencilRef), "StencilRef", 0, 0, Any, dirty::Stencil},
    {rs(RenderState::StencilMask), "StencilMask", ~0u, 0, Any, dirty::Stencil},
    {rs(RenderState::StencilWriteMask), "StencilWriteMask", ~0u, 0, Any, dirty::Stencil},
    {rs(RenderState::TextureFactor), "TextureFactor", ~0u, 0, Any, dirty::Uniforms},
    {rs(RenderState::Lighting), "Lighting", 1, 0, Any, 0},
    {rs(RenderState::ColorVertex), "ColorVertex", 1, 0, Any, 0},
    {rs(RenderState::NormalizeNormals), "NormalizeNormals", 0, 0, Any, 0},
    {rs(RenderState::VertexBlend), "VertexBlend", 0, 0, Any, 0},
    {rs(RenderState::ClipPlaneEnable), "ClipPlaneEnable", 0, 0, Any, 0},
    {rs(RenderState::MultisampleAntialias), "MultisampleAntialias", 1, 0, Any, dirty::Raster},
    {rs(RenderState::ColorWriteEnable), "ColorWriteEnable", 0xF, 0, 0xF, dirty::ColorMask},
    {rs(RenderState::BlendOp), "BlendOp", 1, 1, 5, dirty::Blend},
    {rs(RenderState::SlopeScaleDepthBias), "SlopeScaleDepthBias", 0, 0, Any, dirty::Raster},
    {rs(RenderState::DepthBias), "DepthBias", 0, 0, Any, dirty::Raster},
};

constexpr uint32_t ss(SamplerStateType s) { return static_cast<uint32_t>(s); }

// MipFilter may be 0, meaning no mipmapping, while the minification and magnification filters
// start at 1. All rows raise the same bit, so a change to one sampler makes applySamplers()
// compare the parameters of every unit that has a texture.
const StateInfo samplerStateTable[] = {
    {ss(SamplerStateType::AddressU), "AddressU", 1, 1, 5, dirty::Samplers},
    {ss(SamplerStateType::AddressV), "AddressV", 1, 1, 5, dirty::Samplers},
    {ss(SamplerStateType::AddressW), "AddressW", 1, 1, 5, dirty::Samplers},
    {ss(SamplerStateType::BorderColor), "BorderColor", 0, 0, Any, dirty::Samplers},
    {ss(SamplerStateType::MagFilter), "MagFilter", 1, 1, 3, dirty::Samplers},
    {ss(SamplerStateType::MinFilter), "MinFilter", 1, 1, 3, dirty::Samplers},
    {ss(SamplerStateType::MipFilter), "MipFilter", 0, 0, 2, dirty::Samplers},
    {ss(SamplerStateType::MipMapLodBias), "MipMapLodBias", 0, 0, Any, dirty::Samplers},
    {ss(SamplerStateType::MaxMipLevel), "MaxMipLevel", 0, 0, Any, dirty::Samplers},
    {ss(SamplerStateType::MaxAnisotropy), "MaxAnisotropy", 1, 1, Any, dirty::Samplers},
};

constexpr uint32_t ts(TextureStageStateType s) { return static_cast<uint32_t>(s); }

// The initial colour and alpha operations differ for stage 0 (see stageInitial).
const StateInfo stageStateTable[] = {
    {ts(TextureStageStateType::ColorOp), "ColorOp", 1, 1, 7, dirty::Uniforms},
    {ts(TextureStageStateType::ColorArg1), "ColorArg1", 2, 0, 4, dirty::Uniforms},
    {ts(TextureStageStateType::ColorArg2), "ColorArg2", 1, 0, 4, dirty::Uniforms},
    {ts(TextureStageStateType::AlphaOp), "AlphaOp", 1, 1, 7, dirty::Uniforms},
    {ts(TextureStageStateType::AlphaArg1), "AlphaArg1", 2, 0, 4, dirty::Uniforms},
    {ts(TextureStageStateType::AlphaArg2), "AlphaArg2", 1, 0, 4, dirty::Uniforms},
    {ts(TextureStageStateType::TexCoordIndex), "TexCoordIndex", 0, 0, 7, dirty::Uniforms},
    {ts(TextureStageStateType::TextureTransformFlags), "TextureTransformFlags", 0, 0, 0, 0},
};

// Taking the array by reference lets the compiler supply its length, so one function serves tables
// of different sizes. The scan is linear. An id without a row gives null, which the setters and
// getters turn into InvalidCall.
template <size_t N>
const StateInfo* find(const StateInfo (&table)[N], uint32_t id)
{
    for (const StateInfo& info : table)
        if (info.id == id)
            return &info;
    return nullptr;
}

// Stage 0 starts by modulating its two colour arguments and passing the first alpha argument
// through, while later stages start disabled. TexCoordIndex starts at the stage's own number, so
// stage 3 reads coordinate set 3. Other states take the table's value.
uint32_t stageInitial(const StateInfo& info, uint32_t stage)
{
    if (info.id == ts(TextureStageStateType::ColorOp))
        return stage == 0 ? static_cast<uint32_t>(TextureOp::Modulate) : static_cast<uint32_t>(TextureOp::Disable);
    if (info.id == ts(TextureStageStateType::AlphaOp))
        return stage == 0 ? static_cast<uint32_t>(TextureOp::SelectArg1) : static_cast<uint32_t>(TextureOp::Disable);
    if (info.id == ts(TextureStageStateType::TexCoordIndex))
        return stage;
    return info.initial;
}

// Both ends are inclusive and the comparison is unsigned. BlendOp, with bounds 1 and 5, accepts 5
// but refuses 0 and 6.
bool inRange(const StateInfo& info, uint32_t value)
{
    return value >= info.lowest && value <= info.highest;
}

// Direct3D passes float states as the float's bits in a 32-bit integer. Copying the bytes
// reinterprets them without breaking the aliasing rules, where a cast would convert the number:
// 0x3F800000 becomes 1.0, not 1065353216.0.
float asFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The shadow copies hold floats as bits so that they can be compared exactly. A NaN then equals
// itself and is not resent for ever, while 0.0 and -0.0 count as different.
uint32_t bitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Direct3D numbers its comparisons from 1, in the order of the map. Code 4 reads map[3],
// GL_LEQUAL. A code outside 1 to 8 passes everything rather than reading beyond the array.
unsigned compareOf(uint32_t cmp)
{
    static constexpr unsigned map[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                       GL_ALWAYS};
    return cmp >= 1 && cmp <= 8 ? map[cmp - 1] : GL_ALWAYS;
}

// Covers codes 1 to 11; code 5, for example, reads map[4], GL_SRC_ALPHA. The "both" codes fall
// through to GL_ONE here, and applyBlend() then replaces that result.
unsigned blendOf(uint32_t blend)
{
    static constexpr unsigned map[] = {GL_ZERO,          GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                       GL_SRC_ALPHA,     GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                       GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                       GL_SRC_ALPHA_SATURATE};
    return blend >= 1 && blend <= 11 ? map[blend - 1] : GL_ONE;
}

unsigned blendOpOf(uint32_t op)
{
    static constexpr unsigned map[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op >= 1 && op <= 5 ? map[op - 1] : GL_FUNC_ADD;
}

// Codes 4 and 5 stop at the ends of the stencil range, while 7 and 8 wrap around. The order of the
// map has to keep these pairs apart.
unsigned stencilOpOf(uint32_t op)
{
    static constexpr unsigned map[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                       GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? map[op - 1] : GL_KEEP;
}

// MirrorOnce shares GL's repeating mirror. The two agree for coordinates from -1 to 1; beyond that
// GL goes on mirroring. Values without a case of their own repeat.
unsigned wrapOf(uint32_t address)
{
    switch (static_cast<TextureAddress>(address)) {
    case TextureAddress::Mirror:
    case TextureAddress::MirrorOnce:
        return GL_MIRRORED_REPEAT;
    case TextureAddress::Clamp:
        return GL_CLAMP_TO_EDGE;
    case TextureAddress::Border:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// GL folds the filter within a level and the filter between levels into one value. Anything but
// Point counts as linear within a level, so Anisotropic gives a linear filter and applySamplers()
// sets its degree separately. A linear minification with mip filter 0 gives GL_LINEAR, which reads
// the base level only.
unsigned minFilterOf(uint32_t min, uint32_t mip)
{
    const bool linear = static_cast<TextureFilter>(min) != TextureFilter::Point;
    switch (static_cast<TextureFilter>(mip)) {
    case TextureFilter::Point:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilter::Linear:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    default:
        return linear ? GL_LINEAR : GL_NEAREST;
    }
}

// Converts a primitive count into GL's mode and the number of vertices or indices to read: 4
// triangles need 12 as a list but 6 as a strip or fan. On failure the vertex count is left as it
// was, though the mode may already have been written.
bool primitive(PrimitiveType type, uint32_t primitives, unsigned& mode, uint32_t& vertices)
{
    // The arithmetic is done in 64 bits because three times a 32-bit count can overflow.
    // 0x60000000 triangles would wrap to 0x20000000 vertices and slip past the limit below.
    const uint64_t n = primitives;
    uint64_t count = 0;
    switch (type) {
    case PrimitiveType::PointList:
        mode = GL_POINTS;
        count = n;
        break;
    case PrimitiveType::LineList:
        mode = GL_LINES;
        count = 2 * n;
        break;
    case PrimitiveType::LineStrip:
        mode = GL_LINE_STRIP;
        count = n + 1;
        break;
    case PrimitiveType::TriangleList:
        mode = GL_TRIANGLES;
        count = 3 * n;
        break;
    case PrimitiveType::TriangleStrip:
        mode = GL_TRIANGLE_STRIP;
        count = n + 2;
        break;
    case PrimitiveType::TriangleFan:
        mode = GL_TRIANGLE_FAN;
        count = n + 2;
        break;
    default:
        return false;
    }
    // GL takes its counts as signed 32-bit integers, hence the limit. Zero primitives are refused
    // here, since a strip would otherwise still ask for 1 or 2 vertices.
    if (n == 0 || count > 0x7FFFFFFF)
        return false;
    vertices = static_cast<uint32_t>(count);
    return true;
}

// Unpacks Direct3D's ARGB order into red, green, blue, alpha floats from 0 to 1. 0x80FF0000 gives
// 1, 0, 0 and about 0.502. The caller provides room for four floats.
void colorOf(uint32_t argb, float* out)
{
    out[0] = ((argb >> 16) & 0xFF) / 255.0f;
    out[1] = ((argb >> 8) & 0xFF) / 255.0f;
    out[2] = (argb & 0xFF) / 255.0f;
    out[3] = ((argb >> 24) & 0xFF) / 255.0f;
}

// The cast is unchecked, so only surfaces that really are GlSurface objects may be stored in the
// device's target and depth slots. An empty reference gives null.
GlSurface* glSurface(const Ref<Surface>& s)
{
    return static_cast<GlSurface*>(s.get());
}

} // namespace

// ---------------------------------------------------------------------------
// Defaults and setters

void GlDevice::setDefaultStates()
{
    // The table covers only some of the array's slots, so the array is zeroed first to give the
    // rest a defined value.
    renderStates_.fill(0);
    for (const StateInfo& info : renderStateTable)
        renderStates_[info.id] = info.initial;
    // Depth testing starts on only when the device has an automatic depth buffer, which overrides
    // the table's initial value of 1.
    renderStates_[rs(RenderState::ZEnable)] = autoDepth_ ? 1 : 0;
    for (auto& sampler : samplerStates_) {
        sampler.fill(0);
        for (const StateInfo& info : samplerStateTable)
            sampler[info.id] = info.initial;
    }
    for (uint32_t stage = 0; stage < MaxTextureStages; ++stage) {
        stageStates_[stage].fill(0);
        for (const StateInfo& info : stageStateTable)
            stageStates_[stage][info.id] = stageInitial(info, stage);
    }
    // Only render target 0 and the depth surface are set here; the other target slots keep what
    // they hold. The viewport covers the whole back buffer with a depth range of 0 to 1.
    targets_[0] = Ref<Surface>::share(backBuffer_);
    depthStencil_ = Ref<Surface>::share(autoDepth_);
    viewport_ = {0, 0, backBuffer_->desc().width, backBuffer_->desc().height, 0.0f, 1.0f};
    // The values above were written without going through the setters, so no dirty bits were
    // raised for them. Marking everything makes the next draw look at every group again.
    dirty_ = ~0u;
}

// The call is logged before it is checked, so refused calls show up in the log too, with "?" for
// an unknown state. A refused call leaves the stored value alone, and setting the value already
// held raises no dirty bit.
Result GlDevice::setRenderState(RenderState state, uint32_t value)
{
    const StateInfo* info = find(renderStateTable, rs(state));
    logCall("setRenderState(%s, %u)", info ? info->name : "?", value);
    if (!info || !inRange(*info, value))
        return Result::InvalidCall;
    uint32_t& current = renderStates_[info->id];
    if (current != value) {
        current = value;
        markDirty(info->groups);
    }
    return Result::Ok;
}

Result GlDevice::getRenderState(RenderState state, uint32_t& value) const
{
    const StateInfo* info = find(renderStateTable, rs(state));
    if (!info)
        return Result::InvalidCall;
    value = renderStates_[info->id];
    return Result::Ok;
}

// The sampler index is checked before it is used on the array. Values are kept even while the unit
// has no texture; applySamplers() skips such a unit, and setTexture() raises the bit again once
// one is bound.
Result GlDevice::setSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value)
{
    const StateInfo* info = find(samplerStateTable, ss(type));
    logCall("setSamplerState(%u, %s, %u)", sampler, info ? info->name : "?", value);
    if (!info || sampler >= MaxSamplers || !inRange(*info, value))
        return Result::InvalidCall;
    uint32_t& current = samplerStates_[sampler][info->id];
    if (current != value) {
        current = value;
        markDirty(info->groups);
    }
    return Result::Ok;
}

Result GlDevice::getSamplerState(uint32_t sampler, SamplerStateType type, uint32_t& value) const
{
    const StateInfo* info = find(samplerStateTable, ss(type));
    if (!info || sampler >= MaxSamplers)
        return Result::InvalidCall;
    value = samplerStates_[sampler][info->id];
    return Result::Ok;
}

Result GlDevice::setTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value)
{
    const StateInfo* info = find(stageStateTable, ts(type));
    logCall("setTextureStageState(%u, %s, %u)", stage, info ? info->name : "?", value);
    if (!info || stage >= MaxTextureStages || !inRange(*info, value))
        return Result::InvalidCall;
    uint32_t& current = stageStates_[stage][info->id];
    if (current != value) {
        current = value;
        // Only stage 0 reaches the uniforms, so a change to a later stage is stored for
        // getTextureStageState() and needs nothing sent.
        if (stage == 0)
            markDirty(info->groups);
    }
    return Result::Ok;
}

Result GlDevice::getTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t& value) const
{
    const StateInfo* info = find(stageStateTable, ts(type));
    if (!info || stage >= MaxTextureStages)
        return Result::InvalidCall;
    value = stageStates_[stage][info->id];
    return Result::Ok;
}

// Null unbinds the unit. A texture that is not one of this backend's, or that belongs to another
// device, is refused and the old binding stays.
Result GlDevice::setTexture(uint32_t sampler, BaseTexture* texture)
{
    logCall("setTexture(%u, %s)", sampler,
            !texture ? "null" : texture->type() == ResourceType::CubeTexture ? "cube" : "texture");
    GlTextureBase* base = textureBase(texture);
    if (sampler >= MaxSamplers || (texture && (!base || base->device() != this)))
        return Result::InvalidCall;
    if (textures_[sampler].get() != texture) {
        textures_[sampler] = Ref<BaseTexture>::share(texture);
        // Samplers are marked as well because applySamplers() skips units without a texture, so
        // values set in the meantime may not have been sent. Sampler 0 also marks the program: the
        // fixed-function program is chosen by whether that texture is absent, 2D or a cube.
        markDirty(dirty::Textures | dirty::Samplers | (sampler == 0 ? dirty::Program : 0));
    }
    return Result::Ok;
}

Result GlDevice::getTexture(uint32_t sampler, Ref<BaseTexture>& texture) const
{
    if (sampler >= MaxSamplers)
        return Result::InvalidCall;
    texture = textures_[sampler];
    return Result::Ok;
}

Result GlDevice::getProgram(Ref<Program>& program) const
{
    program = program_;
    return Result::Ok;
}

// Null selects the fixed-function path, for which applyProgram() picks a program at the next draw.
// The dynamic cast and the device comparison turn away objects this device cannot use.
Result GlDevice::setProgram(Program* program)
{
    logCall("setProgram(%s)", program ? "program" : "null");
    auto* gl = dynamic_cast<GlProgram*>(program);
    if (program && (!gl || gl->device() != this))
        return Result::InvalidCall;
    if (program_.get() != program) {
        program_ = Ref<Program>::share(program);
        // The targets are marked along with the program because the list of draw buffers depends
        // on which outputs the program writes.
        markDirty(dirty::Program | dirty::Targets);
    }
    return Result::Ok;
}

// Null is accepted here, but the draw calls refuse to run without a declaration. The program is
// marked because the fixed-function choice depends on whether the positions are already
// transformed.
Result GlDevice::setVertexDeclaration(VertexDeclaration* declaration)
{
    logCall("setVertexDeclaration(%s)", declaration ? "declaration" : "null");
    auto* gl = dynamic_cast<GlVertexDeclaration*>(declaration);
    if (declaration && (!gl || gl->device() != this))
        return Result::InvalidCall;
    declaration_ = Ref<VertexDeclaration>::share(declaration);
    // Forgetting the FVF code keeps setFVF() from taking its shortcut later. Otherwise setting the
    // same code again would leave this declaration in place.
    fvf_ = 0;
    markDirty(dirty::Program);
    return Result::Ok;
}

// Turns an FVF code into a vertex declaration and makes it current. Declarations are kept per code
// in fvfDeclarations_, so switching between a few codes builds each one once. A code that cannot
// be converted or validated leaves the current declaration and code unchanged.
Result GlDevice::setFVF(uint32_t code)
{
    logCall("setFVF(0x%x)", code);
    if (code == 0)
        return Result::InvalidCall;
    if (code == fvf_ && declaration_)
        return Result::Ok;
    Ref<VertexDeclaration> declaration;
    for (const auto& [known, made] : fvfDeclarations_)
        if (known == code)
            declaration = made;
    if (!declaration) {
        VertexElement elements[MaxDeclLength + 1];
        std::vector<VertexElement> checked;
        if (failed(declaratorFromFVF(code, elements)) || !GlVertexDeclaration::valid(elements, checked))
            return Result::InvalidCall;
        declaration = Ref<VertexDeclaration>::adopt(new GlVertexDeclaration(this, std::move(checked)));
        fvfDeclarations_.emplace_back(code, declaration);
    }
    declaration_ = std::move(declaration);
    fvf_ = code;
    markDirty(dirty::Program);
    return Result::Ok;
}

// Stream 0 is the only one supported, and the offset must fall inside the buffer. The stride is
// not checked against the declaration until the draw, since either may still change. No dirty bit
// is needed, because the draws pass the buffer, offset and stride to applyVertexInput(), which
// does its own comparison.
Result GlDevice::setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    logCall("setStreamSource(%u, %s, %u, %u)", stream, buffer ? "buffer" : "null", offset, stride);
    auto* gl = dynamic_cast<GlVertexBuffer*>(buffer);
    if (stream != 0 || (buffer && (!gl || gl->device() != this || offset >= gl->size())))
        return Result::InvalidCall;
    stream_ = Ref<VertexBuffer>::share(buffer);
    streamOffset_ = buffer ? offset : 0;
    streamStride_ = buffer ? stride : 0;
    return Result::Ok;
}

// No dirty bit is raised, because drawIndexedPrimitive() binds its index buffer itself at each
// draw.
Result GlDevice::setIndices(IndexBuffer* buffer)
{
    logCall("setIndices(%s)", buffer ? "buffer" : "null");
    auto* gl = dynamic_cast<GlIndexBuffer*>(buffer);
    if (buffer && (!gl || gl->device() != this))
        return Result::InvalidCall;
    indices_ = Ref<IndexBuffer>::share(buffer);
    return Result::Ok;
}

// Everything is marked in both directions. While the cache is off, prepareDraw() marks everything
// again before each draw.
void GlDevice::setStateCache(bool on)
{
    logCall("setStateCache(%d)", on ? 1 : 0);
    cacheOn_ = on;
    dirty_ = ~0u;
}

// ---------------------------------------------------------------------------
// Sending state to GL

void GlDevice::setCapability(uint32_t& shadow, unsigned capability, bool on)
{
    // changed() stores the new value in the shadow besides reporting whether GL must be told.
    // Callers further down rely on this when they pass the shadow field itself to GL afterwards.
    if (changed(shadow, on ? 1u : 0u)) {
        if (on)
            glEnable(capability);
        else
            glDisable(capability);
    }
}

// The rectangle matters only while the test is on, so with it off the function returns before
// reading it, and callers may pass an empty one. GL wants a width and height: left 10 and right
// 110 give a width of 100.
void GlDevice::setScissor(bool on, const Rect& r)
{
    setCapability(gl_.scissorTest, GL_SCISSOR_TEST, on);
    if (!on)
        return;
    const uint32_t box[4] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                             static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top)};
    // send() is given whether the values already match and answers whether to issue the call. It
    // does not update the shadow, unlike changed(), so the copy has to be made here.
    if (send(std::memcmp(gl_.scissor, box, sizeof box) == 0)) {
        std::memcpy(gl_.scissor, box, sizeof box);
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
}

// Compares with the shadow directly instead of through changed(), so a redundant switch is skipped
// whether or not the state cache is on. Code that switches units in another way must update
// gl_.activeUnit, or later textures are bound to the wrong unit.
void GlDevice::activeUnit(unsigned unit)
{
    if (gl_.activeUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        gl_.activeUnit = unit;
    }
}

// The binding affects drawing only through glVertexAttribPointer, which records the buffer bound
// at that moment. It must therefore be made before the pointer call.
void GlDevice::bindArrayBuffer(unsigned name)
{
    if (gl_.arrayBuffer != name) {
        glBindBuffer(GL_ARRAY_BUFFER, name);
        gl_.arrayBuffer = name;
    }
}

// GL keeps this binding in the vertex array object, so the shadow describes GL only while the same
// object stays bound.
void GlDevice::bindElementBuffer(unsigned name)
{
    if (changed(gl_.elementBuffer, name))
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
}

// Brings the main framebuffer's attachments and draw buffers in line with the current targets. For
// a draw, applyProgram() must have run first, because drawProgram_ decides which outputs are
// enabled. Target 0 must be set: its sample count is read without a check and decides which other
// surfaces may join it.
void GlDevice::applyTargets(bool forClear)
{
    bindFramebuffer(GL_DRAW_FRAMEBUFFER, mainFramebuffer_);
    const uint32_t samples = glSurface(targets_[0])->samples();
    bool attachmentsChanged = false;
    uint32_t attached = 0;
    for (uint32_t i = 0; i < MaxRenderTargets; ++i) {
        const GlSurface* target = glSurface(targets_[i]);
        // Direct3D draws into targets of one multisample type only.
        const bool use = target && target->samples() == samples;
        // The shadow holds the surface's serial, with 0 for an empty attachment. A target whose
        // sample count differs from target 0's is treated as empty and detached.
        if (changed(gl_.color[i], use ? target->serial() : 0u)) {
            const GlImage image = use ? target->image() : GlImage{};
            attachImage(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, use ? &image : nullptr);
            attachmentsChanged = true;
        }
        // Bit i stands for target i, so targets 0 and 2 give binary 101. applyColorMask() goes by
        // this mask later.
        attached |= use ? 1u << i : 0u;
    }
    const GlSurface* depth = glSurface(depthStencil_);
    const bool useDepth = depth && depth->samples() == samples;
    if (changed(gl_.depth, useDepth ? depth->serial() : 0u)) {
        // Clearing the combined attachment empties both the depth and the stencil point. Without
        // it, going from a surface with stencil to one with depth only would leave the old stencil
        // image attached.
        attachImage(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
        if (useDepth) {
            const GlImage image = depth->image();
            attachImage(GL_DRAW_FRAMEBUFFER, depth->format().stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                        &image);
        }
        attachmentsChanged = true;
    }
    attachedMask_ = attached;
    depthAttached_ = useDepth;

    const uint32_t outputs = forClear ? 0xFu : drawProgram_ ? drawProgram_->outputMask() : 1u;
    // Only outputs that have a target and are written stay enabled. With targets 0 and 1 attached
    // and a program that writes output 0 only, the masks 11 and 01 leave just target 0, so target
    // 1 keeps its contents.
    const uint32_t buffers = attached & outputs;
    if (changed(gl_.drawBuffers, buffers)) {
        // Position i in the list is fragment output i, so the gaps must be filled with GL_NONE to
        // keep later outputs on their own targets.
        GLenum list[MaxRenderTargets];
        for (uint32_t i = 0; i < MaxRenderTargets; ++i)
            list[i] = (buffers & (1u << i)) ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        glDrawBuffers(MaxRenderTargets, list);
    }
    // The completeness check is made only after an attachment changed, and its answer is kept.
    // prepareDraw() reads it on later draws too, so an incomplete set goes on failing until the
    // attachments change.
    if (attachmentsChanged) {
        targetsComplete_ = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!targetsComplete_)
            debugFailure("the render targets do not form a complete framebuffer; nothing is drawn");
    }
    // Draws go through the program's outputs; a clear reaches every target.
    if (forClear)
        markDirty(dirty::Targets);
}

// Relies on attachedMask_, so applyTargets() has to run first. Slots without a target are skipped,
// and prepareDraw() runs this again whenever the targets are marked. A clear opens all channels
// whatever ColorWriteEnable says, then marks the group so that the next draw puts the stored mask
// back.
void GlDevice::applyColorMask(bool forClear)
{
    const uint32_t write = renderStates_[rs(RenderState::ColorWriteEnable)];
    for (uint32_t i = 0; i < MaxRenderTargets; ++i) {
        if (!(attachedMask_ & (1u << i)))
            continue;
        // X formats keep their alpha of 1.
        const uint32_t mask = forClear ? 0xFu : glSurface(targets_[i])->format().hasAlpha ? write : write & 0x7u;
        if (changed(gl_.colorMask[i], mask))
            glColorMaski(i, (mask & colorWrite::Red) != 0, (mask & colorWrite::Green) != 0,
                         (mask & colorWrite::Blue) != 0, (mask & colorWrite::Alpha) != 0);
    }
    if (forClear)
        markDirty(dirty::ColorMask);
}

// The y coordinate goes to GL unflipped, just as setScissor() passes the rectangle's top. Both
// have to follow the same row order, or the scissor would cut a different part of the picture.
void GlDevice::applyViewport()
{
    const Viewport& v = viewport_;
    const uint32_t box[4] = {v.x, v.y, v.width, v.height};
    if (send(std::memcmp(gl_.viewport, box, sizeof box) == 0)) {
        std::memcpy(gl_.viewport, box, sizeof box);
        glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
                   static_cast<GLsizei>(v.height));
    }
    // The depth range is compared as bits, separately from the box, so moving the viewport does
    // not resend an unchanged range.
    const uint32_t range[2] = {bitsOf(v.minZ), bitsOf(v.maxZ)};
    if (send(std::memcmp(gl_.depthRange, range, sizeof range) == 0)) {
        std::memcpy(gl_.depthRange, range, sizeof range);
        glDepthRange(v.minZ, v.maxZ);
    }
}

// The factors and the equation are left alone while blending is off. Turning it on marks the
// group, so changes made in the meantime are sent then.
void GlDevice::applyBlend()
{
    const bool on = renderStates_[rs(RenderState::AlphaBlendEnable)] != 0;
    setCapability(gl_.blend, GL_BLEND, on);
    if (!on)
        return;
    uint32_t source = renderStates_[rs(RenderState::SrcBlend)];
    uint32_t dest = renderStates_[rs(RenderState::DestBlend)];
    // The two "both" codes set the destination factor too.
    unsigned glSource = blendOf(source), glDest = blendOf(dest);
    if (source == static_cast<uint32_t>(Blend::BothSrcAlpha)) {
        glSource = GL_SRC_ALPHA;
        glDest = GL_ONE_MINUS_SRC_ALPHA;
    } else if (source == static_cast<uint32_t>(Blend::BothInvSrcAlpha)) {
        glSource = GL_ONE_MINUS_SRC_ALPHA;
        glDest = GL_SRC_ALPHA;
    }
    // One GL call sets both factors, so a change to either sends the pair.
    if (send(gl_.blendSrc == glSource && gl_.blendDst == glDest)) {
        gl_.blendSrc = glSource;
        gl_.blendDst = glDest;
        glBlendFunc(glSource, glDest);
    }
    // By the time glBlendEquation runs, changed() has put the new equation into gl_.blendOp. With
    // GL_MIN and GL_MAX, GL ignores the factors set above.
    if (changed(gl_.blendOp, blendOpOf(renderStates_[rs(RenderState::BlendOp)])))
        glBlendEquation(gl_.blendOp);
}

// ZEnable may also be 2, which acts like 1 here. The comparison is sent only while the test is on.
// GL writes no depth while the test is off, whatever the depth mask says.
void GlDevice::applyDepth()
{
    const bool test = renderStates_[rs(RenderState::ZEnable)] != 0;
    setCapability(gl_.depthTest, GL_DEPTH_TEST, test);
    if (test && changed(gl_.depthFunc, compareOf(renderStates_[rs(RenderState::ZFunc)])))
        glDepthFunc(gl_.depthFunc);
    // Any non-zero value is reduced to 1, so a change from 1 to 5 does not count as a difference
    // from the shadow.
    const uint32_t write = renderStates_[rs(RenderState::ZWriteEnable)] != 0 ? 1 : 0;
    if (changed(gl_.depthMask, write))
        glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void GlDevice::applyStencil()
{
    const bool on = renderStates_[rs(RenderState::StencilEnable)] != 0;
    setCapability(gl_.stencilTest, GL_STENCIL_TEST, on);
    // The write mask is sent even with the stencil test off, because GL also applies it to stencil
    // clears. Masks and the reference are cut to 8 bits, so the default of all ones becomes 0xFF.
    const uint32_t writeMask = renderStates_[rs(RenderState::StencilWriteMask)] & 0xFF;
    if (changed(gl_.stencilWriteMask, writeMask))
        glStencilMask(writeMask);
    if (!on)
        return;
    const uint32_t func = compareOf(renderStates_[rs(RenderState::StencilFunc)]);
    const uint32_t ref = renderStates_[rs(RenderState::StencilRef)] & 0xFF;
    const uint32_t mask = renderStates_[rs(RenderState::StencilMask)] & 0xFF;
    if (send(gl_.stencilFunc == func && gl_.stencilRef == ref && gl_.stencilMask == mask)) {
        gl_.stencilFunc = func;
        gl_.stencilRef = ref;
        gl_.stencilMask = mask;
        glStencilFunc(func, static_cast<GLint>(ref), mask);
    }
    const uint32_t fail = stencilOpOf(renderStates_[rs(RenderState::StencilFail)]);
    const uint32_t zfail = stencilOpOf(renderStates_[rs(RenderState::StencilZFail)]);
    const uint32_t pass = stencilOpOf(renderStates_[rs(RenderState::StencilPass)]);
    // The three operations travel in one call, in GL's order: stencil test failed, depth test
    // failed, both passed.
    if (send(gl_.stencilFail == fail && gl_.stencilZFail == zfail && gl_.stencilPass == pass)) {
        gl_.stencilFail = fail;
        gl_.stencilZFail = zfail;
        gl_.stencilPass = pass;
        glStencilOp(fail, zfail, pass);
    }
}

// Sends culling, fill mode, depth bias and multisampling. It reads depthAttached_ and the depth
// surface's format for the bias, so it has to follow applyTargets() and run again when the targets
// change.
void GlDevice::applyRaster()
{
    const auto cull = static_cast<Cull>(renderStates_[rs(RenderState::CullMode)]);
    setCapability(gl_.cull, GL_CULL_FACE, cull != Cull::None);
    if (changed(gl_.frontFace, frontFace_))
        glFrontFace(frontFace_);
    // GL's front faces are Direct3D's clockwise ones.
    if (cull != Cull::None && changed(gl_.cullFace, cull == Cull::CW ? uint32_t(GL_FRONT) : uint32_t(GL_BACK)))
        glCullFace(gl_.cullFace);

    static constexpr unsigned fills[] = {GL_POINT, GL_LINE, GL_FILL};
    // FillMode runs from 1 to 3, guarded by its row in renderStateTable, so the index stays within
    // 0 to 2. The default of 3 gives GL_FILL.
    const uint32_t fill = fills[renderStates_[rs(RenderState::FillMode)] - 1];
    if (changed(gl_.polygonMode, fill))
        glPolygonMode(GL_FRONT_AND_BACK, fill);

    const float slope = asFloat(renderStates_[rs(RenderState::SlopeScaleDepthBias)]);
    const float bias = asFloat(renderStates_[rs(RenderState::DepthBias)]);
    const bool offset = slope != 0.0f || bias != 0.0f;
    if (changed(gl_.polygonOffset, offset ? 1u : 0u)) {
        // GL has a separate switch for each polygon mode. Setting the three together keeps the
        // bias in force when the fill mode changes to lines or points.
        for (unsigned mode : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}) {
            if (offset)
                glEnable(mode);
            else
                glDisable(mode);
        }
    }
    if (offset) {
        // Direct3D's bias is in depth units; GL's in steps of the depth buffer.
        const bool sixteen = depthAttached_ && glSurface(depthStencil_)->desc().format == Format::D16;
        // The scale is the number of steps in a 16-bit or 24-bit depth buffer. A bias of 0.001
        // becomes about 65.5 units on D16 and about 16777 on other formats.
        const float units = bias * (sixteen ? 65536.0f : 16777216.0f);
        if (send(gl_.offsetFactor == bitsOf(slope) && gl_.offsetUnits == bitsOf(units))) {
            gl_.offsetFactor = bitsOf(slope);
            gl_.offsetUnits = bitsOf(units);
            glPolygonOffset(slope, units);
        }
    }
    setCapability(gl_.multisample, GL_MULTISAMPLE, renderStates_[rs(RenderState::MultisampleAntialias)] != 0);
}

// Chooses the program for the draw: the one set by the caller or, failing that, a fixed-function
// one picked by two questions, whether the positions are pretransformed and whether texture 0 is
// absent (0), 2D (1) or a cube (2). The result goes into drawProgram_, and if that is null
// prepareDraw() gives up.
void GlDevice::applyProgram()
{
    const GlProgram* program = static_cast<GlProgram*>(program_.get());
    if (!program) {
        const auto* declaration = static_cast<GlVertexDeclaration*>(declaration_.get());
        const GlTextureBase* texture = textureBase(textures_[0].get());
        const unsigned kind = !texture ? 0 : texture->textureType() == ResourceType::CubeTexture ? 2 : 1;
        program = fixedFunctionProgram(declaration && declaration->pretransformed(), kind);
    }
    drawProgram_ = program;
    if (program && changed(gl_.program, program->name()))
        glUseProgram(program->name());
}

// An empty unit is recorded as a 2D target with name 0, so unbinding takes the same path as
// binding. The unit has to be made active first, because glBindTexture acts on the active unit.
void GlDevice::applyTextures()
{
    for (unsigned unit = 0; unit < MaxSamplers; ++unit) {
        const GlTextureBase* texture = textureBase(textures_[unit].get());
        const uint32_t target = texture ? texture->target() : GL_TEXTURE_2D;
        const uint32_t name = texture ? texture->name() : 0;
        if (!send(gl_.unitTarget[unit] == target && gl_.unitTexture[unit] == name))
            continue;
        activeUnit(unit);
        // A unit holds one texture at a time: whatever another target has
        // bound goes.
        const uint32_t other = target == GL_TEXTURE_2D ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        // When a unit goes from 2D texture 7 to cube 9, name 0 is bound to the 2D target first and
        // then 9 to the cube target. If the target stays the same, the other one is already empty
        // and the extra call is skipped, unless the cache is off.
        if (gl_.unitTarget[unit] != target || !cacheOn_)
            glBindTexture(other, 0);
        glBindTexture(target, name);
        gl_.unitTarget[unit] = target;
        gl_.unitTexture[unit] = name;
    }
}

// Translates each textured unit's states into parameters of its sampler object. The shadow slots
// are fixed by position: 0 to 2 wrap modes, 3 minification, 4 magnification, 5 anisotropy, 6 level
// bias, 7 lowest level, 8 border colour. A new parameter needs a slot of its own.
void GlDevice::applySamplers()
{
    const bool anisotropic = caps_.maxAnisotropy > 1;
    for (unsigned unit = 0; unit < MaxSamplers; ++unit) {
        if (!textures_[unit])
            continue;
        const auto& state = samplerStates_[unit];
        uint32_t* shadow = gl_.samplerParams[unit];
        const GLuint sampler = samplers_[unit];
        const uint32_t minFilter = state[ss(SamplerStateType::MinFilter)];
        const uint32_t magFilter = state[ss(SamplerStateType::MagFilter)];
        const uint32_t wrap[3] = {wrapOf(state[ss(SamplerStateType::AddressU)]),
                                  wrapOf(state[ss(SamplerStateType::AddressV)]),
                                  wrapOf(state[ss(SamplerStateType::AddressW)])};
        static constexpr GLenum wrapNames[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        for (int i = 0; i < 3; ++i)
            if (changed(shadow[i], wrap[i]))
                glSamplerParameteri(sampler, wrapNames[i], static_cast<GLint>(wrap[i]));
        if (changed(shadow[3], minFilterOf(minFilter, state[ss(SamplerStateType::MipFilter)])))
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(shadow[3]));
        const uint32_t mag = static_cast<TextureFilter>(magFilter) == TextureFilter::Point ? GL_NEAREST : GL_LINEAR;
        if (changed(shadow[4], mag))
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag));
        if (anisotropic) {
            const bool wanted = minFilter == static_cast<uint32_t>(TextureFilter::Anisotropic) ||
                                magFilter == static_cast<uint32_t>(TextureFilter::Anisotropic);
            // The degree is held between 1 and the device's limit: a request for 16 on a device
            // that allows 8 gives 8. If neither filter asks for anisotropy, 1 is sent, which turns
            // off what an earlier filter had set.
            const uint32_t degree =
                wanted ? std::min(std::max(state[ss(SamplerStateType::MaxAnisotropy)], 1u), caps_.maxAnisotropy) : 1;
            if (changed(shadow[5], degree))
                glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(degree));
        }
        if (changed(shadow[6], state[ss(SamplerStateType::MipMapLodBias)]))
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, asFloat(shadow[6]));
        // Despite its name, MaxMipLevel gives the most detailed level that may be used, which is
        // GL's minimum level of detail. A value of 2 keeps levels 0 and 1 from being sampled.
        if (changed(shadow[7], state[ss(SamplerStateType::MaxMipLevel)]))
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(shadow[7]));
        if (changed(shadow[8], state[ss(SamplerStateType::BorderColor)])) {
            float border[4];
            colorOf(shadow[8], border);
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        }
    }
}

// Builds the whole uniform block from the stored states, then uploads it only if it differs from
// the last upload. The bytes go to GL as they lie in memory, so the layout of DeviceUniforms must
// match the block the shaders declare.
void GlDevice::applyUniforms()
{
    DeviceUniforms u{};
    const Viewport& v = viewport_;
    u.viewport[0] = static_cast<float>(v.x);
    u.viewport[1] = static_cast<float>(v.y);
    u.viewport[2] = static_cast<float>(v.width);
    u.viewport[3] = static_cast<float>(v.height);
    // Clip space spans 2 units across the viewport, so 1 / width is half a pixel: 0.00125 for a
    // width of 800. The vertical value has the opposite sign.
    u.pixelOffset[0] = 1.0f / static_cast<float>(v.width);
    u.pixelOffset[1] = -1.0f / static_cast<float>(v.height);
    u.pixelOffset[2] = v.minZ;
    // The reciprocal of the depth range, so 0.25 to 0.75 gives 2. An empty or reversed range gives
    // 0 instead of a division by zero or a negative scale.
    u.pixelOffset[3] = v.maxZ > v.minZ ? 1.0f / (v.maxZ - v.minZ) : 0.0f;
    const bool alphaTest = renderStates_[rs(RenderState::AlphaTestEnable)] != 0;
    // A disabled alpha test is sent as function 8, which always passes, so no separate flag is
    // needed. The reference is cut to its low 8 bits.
    u.alphaTest[0] = static_cast<float>(alphaTest ? renderStates_[rs(RenderState::AlphaFunc)] : 8u);
    u.alphaTest[1] = static_cast<float>(renderStates_[rs(RenderState::AlphaRef)] & 0xFF);
    const auto& stage = stageStates_[0];
    u.stageColor[0] = static_cast<int32_t>(stage[ts(TextureStageStateType::ColorOp)]);
    u.stageColor[1] = static_cast<int32_t>(stage[ts(TextureStageStateType::ColorArg1)]);
    u.stageColor[2] = static_cast<int32_t>(stage[ts(TextureStageStateType::ColorArg2)]);
    // The fourth components carry values unrelated to the stage's operations: the coordinate set
    // here and the specular switch in stageAlpha.
    u.stageColor[3] = static_cast<int32_t>(stage[ts(TextureStageStateType::TexCoordIndex)]);
    u.stageAlpha[0] = static_cast<int32_t>(stage[ts(TextureStageStateType::AlphaOp)]);
    u.stageAlpha[1] = static_cast<int32_t>(stage[ts(TextureStageStateType::AlphaArg1)]);
    u.stageAlpha[2] = static_cast<int32_t>(stage[ts(TextureStageStateType::AlphaArg2)]);
    u.stageAlpha[3] = renderStates_[rs(RenderState::SpecularEnable)] != 0 ? 1 : 0;
    colorOf(renderStates_[rs(RenderState::TextureFactor)], u.textureFactor);
    // uniformsValid covers the first upload, when the shadow does not yet describe what the buffer
    // holds.
    if (send(gl_.uniformsValid == 1 && std::memcmp(&gl_.uniforms, &u, sizeof u) == 0)) {
        gl_.uniforms = u;
        gl_.uniformsValid = 1;
        glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, &u);
    }
}

// Points the attributes of the current declaration at a buffer. The draws call it each time after
// their own checks, so the declaration must not be null here. It keeps its own shadow per
// attribute, independent of the dirty bits.
void GlDevice::applyVertexInput(unsigned buffer, uint32_t offset, uint32_t stride)
{
    const auto* declaration = static_cast<GlVertexDeclaration*>(declaration_.get());
    uint32_t used = 0;
    for (const GlAttribute& a : declaration->attributes()) {
        const unsigned l = a.location;
        used |= 1u << l;
        if (changed(gl_.attribEnabled[l], 1u))
            glEnableVertexAttribArray(l);
        const uint32_t at = offset + a.offset;
        // The comparison covers everything glVertexAttribPointer records, the buffer included.
        // Leaving a field out would let a draw read with a stale layout.
        const bool same = gl_.attribBuffer[l] == buffer && gl_.attribSize[l] == static_cast<uint32_t>(a.size) &&
                          gl_.attribType[l] == a.type && gl_.attribNormalized[l] == (a.normalized ? 1u : 0u) &&
                          gl_.attribStride[l] == stride && gl_.attribOffset[l] == at;
        if (send(same)) {
            bindArrayBuffer(buffer);
            glVertexAttribPointer(l, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(stride),
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(at)));
            gl_.attribBuffer[l] = buffer;
            gl_.attribSize[l] = static_cast<uint32_t>(a.size);
            gl_.attribType[l] = a.type;
            gl_.attribNormalized[l] = a.normalized ? 1u : 0u;
            gl_.attribStride[l] = stride;
            gl_.attribOffset[l] = at;
        }
    }
    // Attributes left enabled by an earlier declaration are switched off, or GL would go on
    // fetching them from buffers that may be too short for this draw.
    for (unsigned l = 0; l < attribute::Count; ++l)
        if (!(used & (1u << l)) && changed(gl_.attribEnabled[l], 0u))
            glDisableVertexAttribArray(l);
}

// Sends the dirty groups in an order that matters: the program comes before the targets, whose
// draw buffers depend on it, and the targets come before the raster state and colour mask, which
// read what was attached. An early failure leaves dirty_ untouched, so the next draw tries the
// same groups again.
Result GlDevice::prepareDraw()
{
    if (!cacheOn_)
        dirty_ = ~0u;
    const uint32_t d = dirty_;
    if (d & (dirty::Program | dirty::Targets))
        applyProgram();
    if (!drawProgram_)
        return Result::Fail;
    if (d & (dirty::Program | dirty::Targets))
        applyTargets(false);
    if (!targetsComplete_)
        return Result::Fail;
    if (d & dirty::Viewport)
        applyViewport();
    if (d & dirty::Blend)
        applyBlend();
    if (d & dirty::Depth)
        applyDepth();
    if (d & dirty::Stencil)
        applyStencil();
    // A new depth surface can change the scale of the depth bias, so changed targets bring the
    // raster state along.
    if (d & (dirty::Raster | dirty::Targets))
        applyRaster();
    if (d & (dirty::ColorMask | dirty::Targets))
        applyColorMask(false);
    if (d & dirty::Textures)
        applyTextures();
    // A texture change can give a unit its first texture, and its sampler values may have been
    // passed over until then.
    if (d & (dirty::Samplers | dirty::Textures))
        applySamplers();
    if (d & (dirty::Uniforms | dirty::Viewport))
        applyUniforms();
    // Draws run without a scissor. Code that turns it on has to mark this group, or the next draw
    // stays clipped.
    if (d & dirty::Scissor)
        setScissor(false, {});
    dirty_ = 0;
    return Result::Ok;
}

// Binds a program directly, past the device's current one, and marks the group so that the next
// draw puts its own program back. Null binds GL's name 0.
void GlDevice::useProgram(const Program* program)
{
    const auto* gl = static_cast<const GlProgram*>(program);
    const unsigned name = gl ? gl->name() : 0;
    if (gl_.program != name) {
        glUseProgram(name);
        gl_.program = name;
    }
    markDirty(dirty::Program);
}

// ---------------------------------------------------------------------------
// Streaming and draws

uint32_t GlDevice::put(bool indices, const void* data, uint32_t bytes, uint32_t align)
{
    // Vertices and indices have a buffer each, filled from the front with data appended at head.
    // The result is the byte offset at which the data was placed.
    Stream& s = indices ? indexStream_ : vertexStream_;
    // Rounds head up to a multiple of align by division, which also works for strides that are not
    // powers of two. With head at 100 and a stride of 24, 123 / 24 is 5, so the data starts at
    // 120. align must not be 0; the draws refuse a zero stride beforehand.
    uint64_t start = (static_cast<uint64_t>(s.head) + align - 1) / align * align;
    bindUploadBuffer(s.buffer);
    if (start + bytes > s.size) {
        // Orphan the storage so that draws still reading the old contents keep them.
        while (s.size < bytes)
            s.size *= 2;
        // The size is doubled only if the data would not fit even in an empty buffer. The new
        // storage has no contents, so writing restarts at 0, which suits any alignment.
        glBufferData(GL_COPY_WRITE_BUFFER, s.size, nullptr, GL_STREAM_DRAW);
        start = 0;
    }
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(start), bytes, data);
    s.head = static_cast<uint32_t>(start + bytes);
    return static_cast<uint32_t>(start);
}

// Direct3D leaves stream 0, and for indexed draws the index buffer, unset after a user-pointer
// draw. This happens even when the device is lost or the state could not be sent, but not when the
// arguments were refused.
void GlDevice::endUserPointerDraw(bool indexed)
{
    stream_.reset();
    streamOffset_ = streamStride_ = 0;
    if (indexed)
        indices_.reset();
}

Result GlDevice::drawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    logCall("drawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", static_cast<uint32_t>(type), baseVertex, minIndex,
            numVertices, startIndex, primitiveCount);
    unsigned mode = 0;
    uint32_t count = 0;
    auto* vertices = static_cast<GlVertexBuffer*>(stream_.get());
    auto* indices = static_cast<GlIndexBuffer*>(indices_.get());
    const auto* declaration = static_cast<GlVertexDeclaration*>(declaration_.get());
    // The order of the tests matters: primitive() fills in count before the index range is
    // checked, and the declaration is tested for null before its size is read. The sum is made in
    // 64 bits so that a large startIndex cannot wrap.
    if (!inScene_ || !primitive(type, primitiveCount, mode, count) || !vertices || !indices || !declaration ||
        streamStride_ < declaration->vertexSize() ||
        static_cast<uint64_t>(startIndex) + count > indices->size() / indices->indexSize())
        return Result::InvalidCall;
    if (isLost())
        return Result::Ok;
    // Every vertex the indices reach must lie inside the stream.
    const GlIndexBuffer::IndexRange& range = indices->indexRange(startIndex, count);
    // A negative base vertex is allowed as long as no index lands below 0: base -10 with a
    // smallest index of 12 starts at vertex 2. The last vertex needs only its own size, not a full
    // stride. With offset 64, last vertex 99, stride 32 and size 24, the buffer must hold 64 +
    // 3168 + 24 = 3256 bytes.
    const int64_t first = static_cast<int64_t>(baseVertex) + range.min;
    const int64_t last = static_cast<int64_t>(baseVertex) + range.max;
    if (first < 0 || static_cast<uint64_t>(streamOffset_) + static_cast<uint64_t>(last) * streamStride_ +
                             declaration->vertexSize() >
                         vertices->size())
        return Result::InvalidCall;
    if (failed(prepareDraw()))
        return Result::Fail;
    applyVertexInput(vertices->name(), streamOffset_, streamStride_);
    bindElementBuffer(indices->name());
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count),
                             indices->indexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indices->indexSize()),
                             baseVertex);
    ++stats_.draws;
    return Result::Ok;
}

// Copies the caller's vertices into the streaming buffer and draws from there, so the memory is
// free again when the call returns. A lost device skips the copy and the draw but still reports
// Ok.
Result GlDevice::drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride)
{
    logCall("drawPrimitiveUP(%u, %u, %u)", static_cast<uint32_t>(type), primitiveCount, stride);
    unsigned mode = 0;
    uint32_t count = 0;
    const auto* declaration = static_cast<GlVertexDeclaration*>(declaration_.get());
    if (!inScene_ || !data || !declaration || stride == 0 || stride < declaration->vertexSize() ||
        !primitive(type, primitiveCount, mode, count) || static_cast<uint64_t>(count) * stride > MaxUserBytes)
        return Result::InvalidCall;
    Result result = Result::Ok;
    if (!isLost()) {
        const uint32_t offset = put(false, data, count * stride, stride);
        result = prepareDraw();
        if (succeeded(result)) {
            // The attributes always point at the start of the streaming buffer, and the draw's
            // first vertex selects the data: offset 120 with stride 24 is vertex 5. put() aligned
            // the offset to the stride, so the division is exact, and successive draws with the
            // same layout need no new pointers.
            applyVertexInput(vertexStream_.buffer, 0, stride);
            glDrawArrays(mode, static_cast<GLint>(offset / stride), static_cast<GLsizei>(count));
            ++stats_.draws;
        }
    }
    endUserPointerDraw(false);
    return result;
}

Result GlDevice::drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                        const void* vertexData, uint32_t stride)
{
    logCall("drawIndexedPrimitiveUP(%u, %u, %u, %u, %u, %u)", static_cast<uint32_t>(type), minIndex, numVertices,
            primitiveCount, static_cast<uint32_t>(indexFormat), stride);
    unsigned mode = 0;
    uint32_t count = 0;
    const auto* declaration = static_cast<GlVertexDeclaration*>(declaration_.get());
    // Any format other than Index32 gives 2 for now; the check below refuses everything but the
    // two index formats before the size is used to read.
    const uint32_t indexSize = indexFormat == Format::Index32 ? 4 : 2;
    if (!inScene_ || !indexData || !vertexData || !declaration || stride == 0 ||
        stride < declaration->vertexSize() || numVertices == 0 ||
        (indexFormat != Format::Index16 && indexFormat != Format::Index32) ||
        !primitive(type, primitiveCount, mode, count) ||
        static_cast<uint64_t>(numVertices) * stride > MaxUserBytes ||
        static_cast<uint64_t>(count) * indexSize > MaxUserBytes)
        return Result::InvalidCall;
    // Indices outside the vertices handed over would read past the caller's memory.
    const uint64_t end = static_cast<uint64_t>(minIndex) + numVertices;
    // Every index is checked before anything is copied, so a refused call leaves the streams and
    // bindings as they were. The bytes are copied out one index at a time because the caller's
    // pointer need not be aligned.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (indexSize == 4) {
            std::memcpy(&index, static_cast<const uint8_t*>(indexData) + 4 * static_cast<size_t>(i), 4);
        } else {
            uint16_t small = 0;
            std::memcpy(&small, static_cast<const uint8_t*>(indexData) + 2 * static_cast<size_t>(i), 2);
            index = small;
        }
        if (index < minIndex || index >= end)
            return Result::InvalidCall;
    }
    Result result = Result::Ok;
    if (!isLost()) {
        // vertexData points at vertex 0, so the copy starts minIndex vertices further on and takes
        // only the range that the indices may use.
        const uint32_t vertexOffset =
            put(false, static_cast<const uint8_t*>(vertexData) + static_cast<size_t>(minIndex) * stride,
                numVertices * stride, stride);
        // An alignment of 4 suits both 16-bit and 32-bit indices, which can follow each other in
        // the same buffer.
        const uint32_t indexOffset = put(true, indexData, count * indexSize, 4);
        result = prepareDraw();
        if (succeeded(result)) {
            applyVertexInput(vertexStream_.buffer, 0, stride);
            bindElementBuffer(indexStream_.buffer);
            // The base moves the caller's numbering to where the copy lies. With offset 240,
            // stride 24 and minIndex 4 it is 10 - 4 = 6, so index 4 reads vertex 10, the first one
            // copied. It may be negative: at offset 0 it is -4, and index 4 reads vertex 0.
            const auto base = static_cast<GLint>(static_cast<int64_t>(vertexOffset / stride) - minIndex);
            glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count),
                                     indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(static_cast<uintptr_t>(indexOffset)), base);
            ++stats_.draws;
        }
    }
    endUserPointerDraw(true);
    return result;
}

} // namespace platform::gpu
