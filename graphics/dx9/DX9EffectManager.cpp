/*
 * Binds a fixed table of parameter names to effects in one pool, then feeds those parameters
 * before draws. createPool() has to succeed before createEffect() can return an effect; a new
 * effect goes through resolve(), which fills the still empty slots of entries_ that setShared()
 * later writes through. update() turns the changed bits into matrices first, because sendEye() and
 * sendLightPositions() use inverseWorld_ to bring world positions and directions into object
 * space. Light colours follow a separate path, checked against the selection the device recorded
 * as last uploaded.
 */
#include "graphics/dx9/DX9EffectManager.h"

#include "graphics/LightState.h"
#include "graphics/ManagedLight.h"
#include "graphics/dx9/DX9Device.h"

#include <algorithm>

using namespace platform::gpu;

DX9EffectManager gDX9EffectManager;

// Row order must match the StandardParameter enum, since resolve() and setShared() use one index
// for both this table and entries_. The kind picks the setter, so a wrong kind would make
// setShared() read the caller's data as another type.
const DX9EffectManager::Standard DX9EffectManager::kStandard[kStandardCount] = {
    {kMatrix, "mWorld"},
    {kMatrix, "mOTP"},
    {kVector, "vEyePos"},
    {kVector, "vEyeDir"},
    {kVector, "vMaterialDiffuse"},
    {kVector, "vMaterialEmmissive"},
    {kVector, "vMaterialSpecular"},
    {kVector, "vFinalColorMul"},
    {kVector, "vFinalColorAdd"},
    {kTwoFloats, "vTC0Offset"},
    {kVectorArray, "vLightPos"},
    {kVectorArray, "vLightDir"},
    {kVectorArray, "vLightAtten"},
    {kVectorArray, "vLightCol"},
    {kVector, "vAmbientCol"},
    {kMatrixArray, "aBone"},
    {kInteger, "bShadowMapping"},
    {kMatrixArray, "ShadowMatrixArray"},
    {kTexture, "ShadowMapSplit0"},
    {kTexture, "ShadowMapSplit1"},
    {kVector, "vShadowConst"},
    {kVector, "vFogColor"},
    {kFloat, "fFogStart"},
    {kFloat, "fFogFactor"},
};

DX9EffectManager::DX9EffectManager()
{
    viewProjection_ = Matrix44{};
    inverseWorld_.setIdentity();
}

DX9EffectManager::~DX9EffectManager() = default;

void DX9EffectManager::createPool()
{
    if (poolCreated_)
        return;
    // A failed creation leaves the flag false, so a later call tries again.
    poolCreated_ = succeeded(createEffectPool(pool_));
}

void DX9EffectManager::release()
{
    // Clearing the handles matters as much as dropping the references: resolve() skips entries
    // that have a handle, so old ones would keep effects of a later pool from being bound.
    for (Entry& entry : entries_)
        entry = Entry();
    referenceEffect_.reset();
    pool_.reset();
    poolCreated_ = false;
}

Ref<Effect> DX9EffectManager::createEffect(const void* data, size_t size)
{
    Device* device = gDX9Device.d3dDevice();
    if (!device || !pool_ || !data)
        return nullptr;
    Ref<Effect> effect;
    if (failed(platform::gpu::createEffect(device, data, size, pool_.get(), effect)))
        return nullptr;
    if (!referenceEffect_)
        referenceEffect_ = effect;
    resolve(effect.get());
    return effect;
}

void DX9EffectManager::resolve(Effect* effect)
{
    for (int i = 0; i < kStandardCount; ++i) {
        Entry& entry = entries_[i];
        if (entry.handle)
            continue;
        const EffectHandle handle = effect->getParameterByName(0, kStandard[i].name);
        if (handle) {
            // A handle is used only with the effect it was looked up in, so the two are stored
            // together.
            entry.effect = Ref<Effect>::share(effect);
            entry.handle = handle;
        }
    }
}

void DX9EffectManager::setShared(int index, const void* data, uint32_t count)
{
    if (index < 0 || index >= kStandardCount)
        return;
    const Entry& entry = entries_[index];
    if (!entry.effect)
        return;
    Effect& e = *entry.effect;
    const auto* floats = static_cast<const float*>(data);
    // count matters only for the array kinds; kTwoFloats sends two floats whatever the caller
    // passes. The integer and float cases dereference data, so only kTexture, where the pointer is
    // itself the value, can take null here.
    switch (kStandard[index].kind) {
    case kInteger:
        e.setInt(entry.handle, *static_cast<const int32_t*>(data));
        break;
    case kFloat:
        e.setFloat(entry.handle, *floats);
        break;
    case kFloatArray:
        e.setFloatArray(entry.handle, floats, count);
        break;
    case kVector:
        e.setVector(entry.handle, floats);
        break;
    case kTwoFloats:
        e.setFloatArray(entry.handle, floats, 2);
        break;
    case kVectorArray:
        e.setVectorArray(entry.handle, floats, count);
        break;
    case kMatrix:
        e.setMatrix(entry.handle, floats);
        break;
    case kMatrixArray:
        e.setMatrixArray(entry.handle, floats, count);
        break;
    case kTexture:
        e.setTexture(entry.handle, static_cast<BaseTexture*>(const_cast<void*>(data)));
        break;
    }
}

void DX9EffectManager::update(bool lighting)
{
    // Returning here keeps the changed bits, so changes marked before the first effect exists are
    // still sent by a later update.
    if (!pool_ || !referenceEffect_)
        return;
    if (changedBits_ & (kChangedView | kChangedProjection)) {
        Matrix44 view, projection;
        gDX9Device.getMatrix(DX9Device::kView, view);
        gDX9Device.getMatrix(DX9Device::kProjection, projection);
        mulMatrix44(view, projection, viewProjection_);
        // The object-to-projection matrix depends on view and projection too, so a camera change
        // has to run the world step even when the world matrix stayed the same.
        changedBits_ |= kChangedWorld;
    }
    if (changedBits_ & kChangedWorld) {
        const Matrix44& world = gDX9Device.topTransform().world;
        setShared(kWorld, &world.m[0][0], 1);
        Matrix44 objectToProjection;
        mulMatrix44(world, viewProjection_, objectToProjection);
        setShared(kObjectToProjection, &objectToProjection.m[0][0], 1);
        changedBits_ |= kInverseWorldStale;
    }
    if (changedBits_ & kInverseWorldStale) {
        updateInverseWorld();
        changedBits_ &= ~kInverseWorldStale;
    }
    sendEye(lighting);
    if (lighting)
        sendLightPositions();
    changedBits_ &= ~(kChangedWorld | kChangedView | kChangedProjection);
    if (lighting)
        sendLightColors();
}

void DX9EffectManager::updateInverseWorld()
{
    const Matrix44& world = gDX9Device.topTransform().world;
    XForm3 w;
    // Copies three columns of each row, which treats the world matrix as affine with its
    // translation in row 3.
    for (int i = 0; i < 4; ++i)
        w.row[i].set(world.m[i][0], world.m[i][1], world.m[i][2]);
    inverseWorld_.setIdentity();
    const Point3& a = w.row[0];
    const Point3& b = w.row[1];
    const Point3& c = w.row[2];
    const float det = a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    // A world matrix that flattens an axis has determinant 0 and no inverse; the identity set
    // above then stays in place.
    if (det != 0.0f) {
        inverseWorld_.setInverseFromDeterminant(w, det);
        // The inverse translation is the world translation taken through the inverted axes and
        // negated. With a scale of 2 on x and a translation of (10, 0, 0), row 3 becomes (-5, 0,
        // 0), so world x = 10 maps to 10 / 2 - 5 = 0.
        Point3 p;
        inverseWorld_.mulVec(w.row[3], p);
        p.negate();
        inverseWorld_.row[3] = p;
    }
}

void DX9EffectManager::sendEye(bool lighting)
{
    const GrView* view = gDX9Device.currentView();
    if (!view)
        return;
    const XForm3& camera = view->cameraMatrix();
    Point3 eye;
    inverseWorld_.transformPoint(camera.row[3], eye);
    const float eyePos[4] = {eye.x, eye.y, eye.z, 1.0f};
    setShared(kEyePos, eyePos, 1);
    if (!lighting)
        return;
    Point3 forward;
    inverseWorld_.mulVec(camera.row[2], forward);
    // Scale in the world matrix changes the length of the transformed vector, so it is brought
    // back to unit length.
    forward.normalize();
    const float eyeDir[4] = {forward.x, forward.y, forward.z, 0.0f};
    setShared(kEyeDir, eyeDir, 1);
}

void DX9EffectManager::sendLightPositions()
{
    const LightState* state = gDX9Device.currentLightState();
    if (!state)
        return;
    // Slots without a light stay zero and are still sent, which overwrites what an earlier light
    // left there.
    float positions[LightPointers::kSlotCount][4] = {};
    float directions[LightPointers::kSlotCount][4] = {};
    for (int i = 0; i < LightPointers::kSlotCount; ++i) {
        const ManagedLight* light = state->lights[i];
        if (!light)
            continue;
        const LightDesc& desc = light->desc;
        Point3 d;
        Point3 p;
        switch (desc.type) {
        case LightDesc::kDirectional:
            // A point far away against the light.
            inverseWorld_.mulVec(desc.direction, d);
            d.normalize();
            // Row 3 of the inverse is the world origin in object space, so the far point is
            // measured from there. With an identity world and direction (0, 0, -1) the position is
            // (0, 0, 1000000).
            p = d * -1000000.0f + inverseWorld_.row[3];
            break;
        case LightDesc::kPoint:
            inverseWorld_.transformPoint(desc.position, p);
            break;
        case LightDesc::kSpot:
            // No spot form among the standard parameters: a point light that also sends
            // its axis.
            inverseWorld_.transformPoint(desc.position, p);
            inverseWorld_.mulVec(desc.direction, d);
            d.normalize();
            break;
        default:
            continue;
        }
        const float pos[4] = {p.x, p.y, p.z, 1.0f};
        const float dir[4] = {d.x, d.y, d.z, 0.0f};
        std::copy(pos, pos + 4, positions[i]);
        std::copy(dir, dir + 4, directions[i]);
    }
    setShared(kLightPos, &positions[0][0], LightPointers::kSlotCount);
    setShared(kLightDir, &directions[0][0], LightPointers::kSlotCount);
}

void DX9EffectManager::sendLightColors()
{
    const LightState* state = gDX9Device.currentLightState();
    const LightPointers* uploaded = gDX9Device.lastUploadedLights();
    if (state == uploaded)
        return;
    float attenuations[LightPointers::kSlotCount][4] = {};
    float colors[LightPointers::kSlotCount][4] = {};
    // With no light state, zeros go out once and the shared empty state is recorded as uploaded;
    // further calls without a state then stop at the comparison with it.
    if (!state) {
        const LightState& empty = LightState::empty();
        if (!uploaded || uploaded == &empty)
            return;
        const float zero[4] = {};
        setShared(kLightAtten, &attenuations[0][0], LightPointers::kSlotCount);
        setShared(kLightCol, &colors[0][0], LightPointers::kSlotCount);
        setShared(kAmbientCol, zero, 1);
        gDX9Device.setLastUploadedLights(&empty);
        return;
    }
    // Before any upload the comparison runs against the empty state, so a first state that equals
    // it sends neither ambient nor light colours.
    const LightPointers& last = uploaded ? *uploaded : LightState::empty();
    const Color& ambient = state->ambient;
    const Color& lastAmbient = last.ambient;
    if (ambient.r != lastAmbient.r || ambient.g != lastAmbient.g || ambient.b != lastAmbient.b ||
        ambient.a != lastAmbient.a) {
        const float a[4] = {ambient.r, ambient.g, ambient.b, ambient.a};
        setShared(kAmbientCol, a, 1);
    }
    if (state->sameLights(last)) {
        // The ambient colour just sent is this state's: drawing the other again must
        // send its own.
        gDX9Device.setLastUploadedLights(state);
        return;
    }
    for (int i = 0; i < LightPointers::kSlotCount; ++i) {
        const ManagedLight* light = state->lights[i];
        const int type = light ? light->desc.type : LightDesc::kNone;
        float* atten = attenuations[i];
        float* color = colors[i];
        // Directional lights get attenuation (1, 0, 0, 0), while point and spot lights get their
        // three coefficients and a 1 in the last component, which therefore tells the two groups
        // apart.
        if (type == LightDesc::kDirectional) {
            atten[0] = 1.0f;
        } else if (type == LightDesc::kPoint || type == LightDesc::kSpot) {
            atten[0] = light->desc.A0;
            atten[1] = light->desc.A1;
            atten[2] = light->desc.A2;
            atten[3] = 1.0f;
        } else {
            // An empty slot, or a light of another type, sends zero attenuation and the colour (0,
            // 0, 0, 1).
            color[3] = 1.0f;
            continue;
        }
        const Color& diffuse = light->desc.diffuse;
        color[0] = diffuse.r;
        color[1] = diffuse.g;
        color[2] = diffuse.b;
        color[3] = diffuse.a;
    }
    setShared(kLightAtten, &attenuations[0][0], LightPointers::kSlotCount);
    setShared(kLightCol, &colors[0][0], LightPointers::kSlotCount);
    gDX9Device.setLastUploadedLights(state);
}
