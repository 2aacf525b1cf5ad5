// The device's render-state stack with its dirty masks, the transform stack, view and
// projection, vertex formats with the declaration cache, the draw calls, and the colour
// and depth targets. Views and culling are in DX9DeviceCulling.cpp.
#include "graphics/dx9/DX9Device.h"

#include "Framework/AssertionHandler.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/StdMaterial.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "graphics/dx9/DX9VertexLayout.h"

using namespace platform::gpu;

namespace {

using RS = GrRenderState;

// Index of the one render value that also feeds a matrix. A change to it goes through setZBias, so
// that biasedProjection_ follows.
constexpr int kZBiasValue = 5;

bool primitiveTypeOf(int32_t kind, PrimitiveType& type)
{
    switch (kind) {
    case kPrimPointList:
        type = PrimitiveType::PointList;
        return true;
    case kPrimLineList:
        type = PrimitiveType::LineList;
        return true;
    case kPrimLineStrip:
        type = PrimitiveType::LineStrip;
        return true;
    case kPrimTriangleList:
    // Quads go out as a triangle list and primitiveCount is passed on unchanged, so it counts
    // triangles: ten quads need 20, with indices to match.
    case kPrimQuads:
        type = PrimitiveType::TriangleList;
        return true;
    case kPrimTriangleStrip:
        type = PrimitiveType::TriangleStrip;
        return true;
    case kPrimTriangleFan:
        type = PrimitiveType::TriangleFan;
        return true;
    default:
        return false;
    }
}

// The depth function of the lowest depth-comparison bit; less-or-equal with none.
Cmp depthFunctionOf(uint32_t flags)
{
    // Entry 0 belongs to flag bit 6. With bits 7 and 9 both set, the loop stops at 7 and returns
    // kByBit[1], Less.
    static const Cmp kByBit[] = {Cmp::Never, Cmp::Less, Cmp::Equal, Cmp::Greater, Cmp::NotEqual, Cmp::GreaterEqual,
                                 Cmp::Always};
    for (int bit = 6; bit <= 12; ++bit)
        if (flags & (1u << bit))
            return kByBit[bit - 6];
    return Cmp::LessEqual;
}

bool linearFogChosen(uint32_t flags)
{
    // Either exponential mode overrides the linear one, and with no mode bit set the answer is
    // false.
    return !(flags & (RS::FogModeExp | RS::FogModeExp2)) && (flags & RS::FogModeLinear);
}

bool additiveChosen(uint32_t flags)
{
    // Alpha blending wins when both bits are set, the same precedence as in applyRenderState.
    return !(flags & RS::AlphaBlend) && (flags & RS::AdditiveBlending);
}

void setShared(int index, const Color& c)
{
    const float v[4] = {c.r, c.g, c.b, c.a};
    gDX9EffectManager.setShared(index, v, 1);
}

void setShared(int index, float f)
{
    gDX9EffectManager.setShared(index, &f, 1);
}

void reportStackMisuse(const char* what)
{
    gAssertionHandler.report(__LINE__, __FILE__, what);
}

} // namespace

uint32_t colorToArgb(const Color& c)
{
    auto byte = [](float f) -> uint32_t {
        // The fraction is cut off, not rounded: 0.5 gives 127.5 and then 127. The negated
        // comparison also sends NaN to 0, and the clamp keeps a channel from spilling into its
        // neighbour.
        const float scaled = f * 255.0f;
        if (!(scaled > 0.0f))
            return 0;
        return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
    };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// ---------------------------------------------------------------------------
// Render-state stack

void DX9Device::resetRenderState()
{
    // The base record points at this member block, so the block must stay in place as long as the
    // stack does. Nothing is saved in the record, because it is not popped.
    baseBlock_.setDefaults();
    baseBlock_.stateFlags |= RS::InDevice;
    baseBlock_.flagMask |= RS::InDevice;
    renderStack_.clear();
    renderStack_.reserve(64);
    RenderStateRecord base;
    base.block = &baseBlock_;
    base.effectiveFlags = baseBlock_.stateFlags;
    base.groupMask = baseBlock_.groupMask;
    renderStack_.push_back(base);
    for (int i = 0; i < RS::kColorCount; ++i)
        currentColors_[i] = baseBlock_.color(i);
    for (int i = 0; i < RS::kValueCount; ++i)
        currentValues_[i] = baseBlock_.value(i);
    biasedProjection_ = projection_;
    biasedProjection_.m[3][2] = projection_.m[3][2] + currentValues_[kZBiasValue];
    // All bits set makes the next applyRenderState send every state it handles, whatever the
    // device held before.
    dirtyFlags_ = ~0u;
    dirtyGroups_ = ~0u;
}

void DX9Device::setZBias(float zbias)
{
    const bool changed = zbias != currentValues_[kZBiasValue];
    currentValues_[kZBiasValue] = zbias;
    // Derived from the projection as given, so that a push and a pop leave it bit-identical.
    biasedProjection_ = projection_;
    // The bias is added to the z translation term. Derived matrices are stamped with
    // changeCounter_, so raising the counter is what makes updateDerivedMatrices rebuild them; an
    // equal bias leaves them valid.
    biasedProjection_.m[3][2] = projection_.m[3][2] + zbias;
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedProjection);
    if (changed)
        ++changeCounter_;
}

// Lays a block over the current state, saving what it replaces so that popRenderState can undo it.
// The colours and values are copied, but the record keeps the block's address and the pop returns
// it, so the block should outlive its record.
void DX9Device::pushRenderState(const GrRenderState& block)
{
    const uint32_t previousFlags = renderStack_.back().effectiveFlags;
    RenderStateRecord record;
    record.block = &block;
    // Bits in flagMask come from the block, the others are inherited. With state 0101, mask 0011
    // and previous flags 1110, the result is 0001 | 1100 = 1101.
    record.effectiveFlags = (block.stateFlags & block.flagMask) | (previousFlags & ~block.flagMask);
    record.groupMask = block.groupMask & RS::kAllGroups;
    // Changes accumulate until the next apply: here 1101 ^ 1110 marks 0011. A push and pop with no
    // draw between leave those bits dirty, which costs a repeated device call but no wrong state.
    dirtyFlags_ |= record.effectiveFlags ^ previousFlags;
    for (int i = 0; i < RS::kColorCount; ++i) {
        if (record.groupMask & (1u << i)) {
            record.savedColors[i] = currentColors_[i];
            currentColors_[i] = block.color(i);
        }
    }
    for (int i = 0; i < RS::kValueCount; ++i) {
        // One mask covers both kinds: colour groups start at bit 0 and value groups at
        // kFirstValueGroup. A slot whose bit is clear has nothing saved, and the pop skips it by
        // the same test.
        if (record.groupMask & (1u << (RS::kFirstValueGroup + i))) {
            record.savedValues[i] = currentValues_[i];
            if (i == kZBiasValue)
                setZBias(block.ZBias);
            else
                currentValues_[i] = block.value(i);
        }
    }
    dirtyGroups_ |= record.groupMask;
    if (renderStack_.size() == renderStack_.capacity())
        renderStack_.reserve(renderStack_.size() + 64);
    renderStack_.push_back(record);
}

const GrRenderState* DX9Device::popRenderState()
{
    if (renderStack_.size() <= 1) {
        reportStackMisuse("popRenderState: the base record is never popped");
        return nullptr;
    }
    // Copied, because pop_back destroys the record while its flags and saved values are still
    // needed.
    const RenderStateRecord top = renderStack_.back();
    renderStack_.pop_back();
    // The flags need no saved copy, since the record below still holds its own effective set.
    dirtyFlags_ |= top.effectiveFlags ^ renderStack_.back().effectiveFlags;
    for (int i = 0; i < RS::kColorCount; ++i)
        if (top.groupMask & (1u << i))
            currentColors_[i] = top.savedColors[i];
    for (int i = 0; i < RS::kValueCount; ++i) {
        if (top.groupMask & (1u << (RS::kFirstValueGroup + i))) {
            // Restored through setZBias so that the projection and the change counter follow, just
            // as in the push.
            if (i == kZBiasValue)
                setZBias(top.savedValues[i]);
            else
                currentValues_[i] = top.savedValues[i];
        }
    }
    dirtyGroups_ |= top.groupMask;
    return top.block;
}

void DX9Device::sendFogColor()
{
    const uint32_t flags = renderStack_.back().effectiveFlags;
    Color fog = currentColors_[0];
    // Without linear fog the colour is sent with zero alpha, whatever alpha the current state
    // holds.
    if (!linearFogChosen(flags))
        fog.a = 0.0f;
    setShared(DX9EffectManager::kFogColor, fog);
}

void DX9Device::applyRenderState()
{
    // Leaving here keeps the dirty masks, so the changes are still pending once a device exists.
    if (!device_)
        return;
    const uint32_t flags = renderStack_.back().effectiveFlags;
    const uint32_t dirty = dirtyFlags_;
    if (dirty & RS::kCullFlags) {
        // CullNone overrides CullCCW, and with neither set clockwise faces are culled.
        const Cull cull = (flags & RS::CullNone) ? Cull::None : (flags & RS::CullCCW) ? Cull::CCW : Cull::CW;
        device_->setRenderState(RenderState::CullMode, cull);
    }
    if (dirty & RS::kZCompFlags)
        device_->setRenderState(RenderState::ZFunc, depthFunctionOf(flags));
    if (dirty & RS::ATest)
        device_->setRenderState(RenderState::AlphaTestEnable, (flags & RS::ATest) ? 1u : 0u);
    // Both flags feed one device mask, so a change in either rebuilds the whole of it. Disabling
    // colour writes leaves the alpha bit to AlphaWrite alone.
    if (dirty & (RS::ColorWriteDisable | RS::AlphaWrite)) {
        uint32_t mask = (flags & RS::ColorWriteDisable) ? 0 : colorWrite::Red | colorWrite::Green | colorWrite::Blue;
        if (flags & RS::AlphaWrite)
            mask |= colorWrite::Alpha;
        device_->setRenderState(RenderState::ColorWriteEnable, mask);
    }
    if (dirty & RS::ZWriteDisable)
        device_->setRenderState(RenderState::ZWriteEnable, (flags & RS::ZWriteDisable) ? 0u : 1u);
    if (dirty & RS::kBlendFlags) {
        if (flags & RS::AlphaBlend) {
            device_->setRenderState(RenderState::AlphaBlendEnable, 1u);
            device_->setRenderState(RenderState::BlendOp, BlendOp::Add);
            device_->setRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
            device_->setRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);
            // The additive branch replaces the shared fog colour with black, so leaving that mode
            // has to send the real colour again even if the colour itself has not changed.
            sendFogColor();
        } else if (flags & RS::AdditiveBlending) {
            device_->setRenderState(RenderState::AlphaBlendEnable, 1u);
            device_->setRenderState(RenderState::BlendOp, BlendOp::Add);
            device_->setRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
            device_->setRenderState(RenderState::DestBlend, Blend::One);
            setShared(DX9EffectManager::kFogColor, Color(0.0f, 0.0f, 0.0f, 0.0f));
        } else {
            device_->setRenderState(RenderState::AlphaBlendEnable, 0u);
            sendFogColor();
        }
    }
    if (dirty & RS::WireFrame)
        device_->setRenderState(RenderState::FillMode, (flags & RS::WireFrame) ? FillMode::Wireframe : FillMode::Solid);
    dirtyFlags_ = 0;

    const uint32_t groups = dirtyGroups_;
    // Additive blending sends no fog colour (it adds light, fog would tint it).
    if ((groups & RS::GroupFogColor) && !additiveChosen(flags))
        sendFogColor();
    if (groups & RS::GroupFinalMultiply)
        setShared(DX9EffectManager::kFinalColorMul, currentColors_[1]);
    if (groups & RS::GroupFinalAdd)
        setShared(DX9EffectManager::kFinalColorAdd, currentColors_[2]);
    if (groups & RS::GroupAlphaTestValue) {
        // The reference is a byte, so the value is clamped and cut: 0.5 becomes 127, and 1.0 or
        // more becomes 255.
        const float scaled = currentValues_[3] * 255.0f;
        const uint32_t reference = scaled > 0.0f ? (scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled)) : 0u;
        device_->setRenderState(RenderState::AlphaRef, reference);
    }
    if (groups & RS::GroupFogStart)
        setShared(DX9EffectManager::kFogStart, currentValues_[0]);
    // The factor depends on both ends, so a change in either recomputes it. Start 10 and end 60
    // give 1 / 50 = 0.02; equal ends would divide by zero and take 10000 instead.
    if (groups & (RS::GroupFogStart | RS::GroupFogEnd)) {
        const float range = currentValues_[1] - currentValues_[0];
        setShared(DX9EffectManager::kFogFactor, range == 0.0f ? 10000.0f : 1.0f / range);
    }
    dirtyGroups_ = 0;
}

// ---------------------------------------------------------------------------
// Transforms, view and projection

void DX9Device::pushTransform(const XForm3& x, uint32_t flags, float scale)
{
    const DX9TransformRecord& top = transforms_.back();
    DX9TransformRecord record;
    // Bit 0 makes the transform absolute: the parent's matrix, flags and scale are ignored.
    // Otherwise all three combine, so a scale of 2 under a parent of 3 is stored as 6.
    if (flags & 1) {
        record.world.setFromRotationPosition(x, x.row[3]);
        record.flags = flags;
        record.scale = scale;
    } else {
        mulXForm3Matrix44(x, top.world, record.world);
        record.flags = flags | top.flags;
        record.scale = scale * top.scale;
    }
    // A stamp that differs from the counter marks the derived matrices as not yet computed, so
    // updateDerivedMatrices builds them before the first draw.
    record.stamp = changeCounter_ - 1;
    // top is a reference into this vector and must not be used past this point, as reserve may
    // move the records.
    if (transforms_.size() == transforms_.capacity())
        transforms_.reserve(transforms_.size() + 4);
    transforms_.push_back(record);
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld);
}

void DX9Device::pushTransformAt(const Point3& p)
{
    DX9TransformRecord record = transforms_.back();
    const Matrix44& w = transforms_.back().world;
    // Moves the origin to p, given in the current local space, and keeps rotation, flags and
    // scale. Under an unrotated, unscaled world at (10, 0, 0), p = (1, 2, 3) lands at (11, 2, 3).
    for (int j = 0; j < 4; ++j)
        record.world.m[3][j] = p.x * w.m[0][j] + p.y * w.m[1][j] + p.z * w.m[2][j] + w.m[3][j];
    // The record was copied together with the parent's derived matrices, which are wrong for the
    // new origin, so the stamp has to be invalidated.
    record.stamp = changeCounter_ - 1;
    if (transforms_.size() == transforms_.capacity())
        transforms_.reserve(transforms_.size() + 4);
    transforms_.push_back(record);
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld);
}

void DX9Device::popTransform()
{
    if (transforms_.size() <= 1) {
        reportStackMisuse("popTransform: the root record is never popped");
        return;
    }
    transforms_.pop_back();
    // The uncovered record may still have a current stamp, in which case updateDerivedMatrices
    // returns early and marks nothing. The effect manager must therefore be told here that the
    // world has changed.
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld);
}

void DX9Device::setMatrixFromXForm(const XForm3& view)
{
    view_.setFromRotationPosition(view, view.row[3]);
    ++changeCounter_;
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedView);
}

void DX9Device::setMatrix(int which, const Matrix44& matrix)
{
    if (which == kView) {
        view_ = matrix;
        ++changeCounter_;
        gDX9EffectManager.markChanged(DX9EffectManager::kChangedView);
        return;
    }
    projection_ = matrix;
    biasedProjection_ = matrix;
    // A new projection keeps the depth bias now in force, so setting one between a push and a pop
    // of render state does not lose it.
    biasedProjection_.m[3][2] = matrix.m[3][2] + currentValues_[kZBiasValue];
    ++changeCounter_;
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedProjection);
}

void DX9Device::getMatrix(int which, Matrix44& out) const
{
    // Returns the projection as it was given, without the depth bias. Any selector other than
    // kView means the projection.
    out = which == kView ? view_ : projection_;
}

void DX9Device::updateDerivedMatrices()
{
    DX9TransformRecord& top = transforms_.back();
    // With the counter at 7 a fresh record carries stamp 6, is computed once and stamped 7. Later
    // draws return here until the view, the projection or the bias moves the counter.
    if (top.stamp == changeCounter_)
        return;
    mulMatrix44(top.world, view_, top.worldView);
    mulMatrix44(top.worldView, biasedProjection_, top.worldViewProjection);
    top.stamp = changeCounter_;
    gDX9EffectManager.markChanged(DX9EffectManager::kChangedWorld);
}

void DX9Device::flushState()
{
    // The order matters: the first two calls set shared values and mark changes, update then
    // passes them on to the effects, and commitChanges comes last so that the active effect takes
    // them in before the draw.
    applyRenderState();
    updateDerivedMatrices();
    if (currentEffect_) {
        // A standard material without Lighting needs no lights.
        const bool lighting = !(currentMaterial_ && currentMaterial_->isStdMaterial() &&
                                !(static_cast<const _StdMaterial*>(currentMaterial_)->getFeatureFlags() &
                                  StdMaterialFeatures::Lighting));
        gDX9EffectManager.update(lighting);
        currentEffect_->commitChanges();
    }
}

// ---------------------------------------------------------------------------
// Vertex formats and draws

void DX9Device::setVertexFormat(int32_t format)
{
    // Forgets the last selection, so the next format with an effect set goes through the search.
    // The cached declarations themselves stay.
    if (format == -1) {
        lastFormat_ = -1;
        lastDeclaration_ = -1;
        return;
    }
    if (!device_)
        return;
    const auto v = static_cast<uint32_t>(format);
    if (!currentEffect_) {
        // Normal and tangent stay inside the stride; the fixed path does not read them.
        uint32_t code = v & ~DX9VertexLayout::kNormalTangent;
        // The position bits are compared as a whole. Five blend values are re-coded as four with
        // the last holding packed byte indices.
        if ((code & 0xE) == fvf::XyzB5)
            code = (code & ~0xEu) | fvf::XyzB4 | fvf::LastBetaUByte4;
        device_->setProgram(nullptr);
        device_->setFVF(code);
        return;
    }
    if (format == lastFormat_ && lastDeclaration_ >= 0) {
        // The device still has to be told on a cache hit, since the fixed path above changes its
        // vertex format without touching lastFormat_.
        device_->setVertexDeclaration(declarations_[static_cast<size_t>(lastDeclaration_)].declaration.get());
        return;
    }
    int32_t found = -1;
    // Entries are matched on the full format, including the normal and tangent bits, because two
    // formats that differ there need different declarations.
    for (size_t i = 0; i < declarations_.size(); ++i) {
        if (declarations_[i].format == format) {
            found = static_cast<int32_t>(i);
            break;
        }
    }
    if (found < 0) {
        uint32_t code = v & ~DX9VertexLayout::kNormalTangent;
        switch (code & 0xE) {
        case fvf::XyzB1:
        case fvf::XyzB2:
        case fvf::XyzB3:
        case fvf::XyzB4:
        case fvf::XyzB5:
            // Any number of blend weights ends up as one layout: a 12-byte position, three float
            // weights and four packed byte indices, 28 bytes before the other elements.
            code = (code & ~(0xEu | fvf::LastBetaUByte4 | fvf::LastBetaD3DColor)) | fvf::XyzB4 | fvf::LastBetaUByte4;
            break;
        default:
            break;
        }
        // The extra slot is for the end marker.
        VertexElement elements[MaxDeclLength + 1];
        if (failed(declaratorFromFVF(code, elements)))
            return;
        if (v & DX9VertexLayout::kNormalTangent) {
            uint32_t end = 0;
            while (end < MaxDeclLength && !isDeclEnd(elements[end]))
                ++end;
            // Two elements and the marker must still fit. With end at MaxDeclLength - 2 the marker
            // falls on the last slot of the array; one further would write past it.
            if (end + 2 > MaxDeclLength)
                return;
            // Normal and tangent follow everything the code describes, 12 bytes each. If the code
            // takes 20 bytes, the normal sits at 20 and the tangent at 32.
            const auto size = static_cast<uint16_t>(fvfVertexSize(code));
            elements[end] = VertexElement{0, size, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0};
            elements[end + 1] =
                VertexElement{0, static_cast<uint16_t>(size + 12), DeclType::Float3, DeclMethod::Default,
                              DeclUsage::Tangent, 0};
            elements[end + 2] = declEnd();
        }
        Declaration entry;
        entry.format = format;
        if (failed(device_->createVertexDeclaration(elements, entry.declaration)))
            return;
        if (declarations_.size() == declarations_.capacity())
            declarations_.reserve(declarations_.size() + 4);
        declarations_.push_back(std::move(entry));
        // An index is kept rather than a pointer, so the selection survives when the vector grows
        // and moves its entries.
        found = static_cast<int32_t>(declarations_.size() - 1);
    }
    // Reached after success only; the failure returns above leave the previous selection and the
    // device's declaration as they were.
    lastFormat_ = format;
    lastDeclaration_ = found;
    device_->setVertexDeclaration(declarations_[static_cast<size_t>(found)].declaration.get());
}

void DX9Device::setVertexArray(DX9VertexArray* array)
{
    // Held as a plain pointer and read again by drawIndexed, so the array must stay alive while it
    // is set. Null unbinds the stream.
    vertexArray_ = array;
    if (device_)
        device_->setStreamSource(0, array ? array->buffer.get() : nullptr, 0, array ? array->stride : 0);
}

void DX9Device::setIndexArray(DX9IndexArray* array)
{
    indexArray_ = array;
    if (device_)
        device_->setIndices(array ? array->buffer.get() : nullptr);
}

Result DX9Device::drawIndexed(int32_t kind, uint32_t firstVertex, uint32_t vertexCount, uint32_t startIndex,
                              uint32_t primitiveCount, int32_t baseVertex)
{
    PrimitiveType type;
    if (!device_ || !vertexArray_ || !primitiveTypeOf(kind, type))
        return Result::InvalidCall;
    // The format comes from the bound array, so setVertexArray has to precede the draw.
    // Declaration and state are both settled before the primitive is issued.
    setVertexFormat(static_cast<int32_t>(vertexArray_->vertexFormat));
    flushState();
    return device_->drawIndexedPrimitive(type, baseVertex, firstVertex,
                                         vertexCount - static_cast<uint32_t>(baseVertex), startIndex, primitiveCount);
}

Result DX9Device::drawIndexedUP(int32_t kind, uint32_t firstVertex, uint32_t vertexCount, uint32_t primitiveCount,
                                uint32_t format, const uint16_t* indices, const void* vertices, uint32_t stride)
{
    PrimitiveType type;
    if (!device_ || !primitiveTypeOf(kind, type))
        return Result::InvalidCall;
    setVertexFormat(static_cast<int32_t>(format));
    flushState();
    // Indices and vertices are read straight from the caller's memory, and the indices are taken
    // as 16 bits wide.
    return device_->drawIndexedPrimitiveUP(type, firstVertex, vertexCount, primitiveCount, indices, Format::Index16,
                                           vertices, stride);
}

Result DX9Device::drawUP(int32_t kind, uint32_t primitiveCount, uint32_t format, const void* vertices, uint32_t stride)
{
    PrimitiveType type;
    if (!device_ || !primitiveTypeOf(kind, type))
        return Result::InvalidCall;
    setVertexFormat(static_cast<int32_t>(format));
    flushState();
    return device_->drawPrimitiveUP(type, primitiveCount, vertices, stride);
}

// ---------------------------------------------------------------------------
// Targets

DX9Surface* DX9Device::setRenderTarget(DX9Surface* surface)
{
    DX9Surface* previous = colorTarget_;
    // A null surface changes nothing, so setRenderTarget(nullptr) can be used to ask for the
    // current target.
    if (!surface || !device_)
        return previous;
    if (surface->isDepth()) {
        device_->setDepthStencilSurface(surface->surface.get());
    } else {
        device_->setRenderTarget(0, surface->surface.get());
        // Setting target 0 resets the viewport to the whole target; the cache follows.
        device_->getViewport(viewport_);
    }
    colorTarget_ = surface;
    targetWidth_ = surface->width;
    targetHeight_ = surface->height;
    targetRect_ = Rect{0, 0, targetWidth_, targetHeight_};
    // The extra slots are bound again once the size and rectangle describe the new target.
    for (DX9TargetSlot& slot : extraTargets_)
        slot.bind();
    return previous;
}

DX9Surface* DX9Device::setDepthSurface(DX9Surface* surface)
{
    DX9Surface* previous = depthTarget_;
    if (!device_)
        return previous;
    if (!surface || surface->isDepth()) {
        // Unlike in setRenderTarget, null is a real request here: it detaches the depth surface.
        device_->setDepthStencilSurface(surface ? surface->surface.get() : nullptr);
    } else {
        device_->setRenderTarget(0, surface->surface.get());
        device_->getViewport(viewport_);
    }
    depthTarget_ = surface;
    return previous;
}
