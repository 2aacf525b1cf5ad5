/*
 * Draws an actor's shape with its transform, tints and light state. setupLighting creates the
 * light state, addGroups keeps its masks in step with the node's groups, and updateLighting places
 * it whenever the dirty flag is set. The draw methods push state on the device and pop it in
 * reverse order before they return.
 */
#include "World/ROActor.h"

#include "World/WActor.h"
#include "World/WorldRenderer.h"
#include "graphics/GrConfig.h"
#include "graphics/GrRenderState.h"
#include "graphics/GridLightMgr.h"
#include "graphics/LightState.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9Device.h"

namespace {

// Below this alpha a multiplied colour draws blended, without depth writes.
constexpr float kOpaqueAlpha = 0.999f;

} // namespace

ROActor::ROActor(WActor& actor) : actor_(actor)
{
    owner = &actor;
}

ROActor::~ROActor()
{
    releaseLightState();
}

// The member is cleared before the release, so the node never holds a pointer to a state it has
// given up. A second call does nothing.
void ROActor::releaseLightState()
{
    LightState* state = lightState_;
    lightState_ = nullptr;
    if (state)
        state->release();
}

void ROActor::setupLighting()
{
    const uint32_t lit = gGrConfig ? gGrConfig->defaultLit() : 0;
    // Without a config the lit mask is 0, so the test fails and no light state is made.
    if (!((contentGroups | overloadGroups) & lit) || !gWorldRenderer)
        return;
    // The dirty flag makes the next updateLighting give the new state its position.
    flags |= kLightingSetUp | kLightingDirty;
    LightState* state = gWorldRenderer->lightMgr().createLightState(0, contentGroups | overloadGroups,
                                                                   contentExcludedGroups | overloadGroups, nullptr, -1.0f);
    releaseLightState();
    lightState_ = state;
    if (lightState_)
        lightState_->setRadius(actor_.getBoundsRadius());
}

void ROActor::addGroups(uint32_t groups)
{
    overloadGroups |= groups;
    if (lightState_)
        lightState_->setLightMasks(contentGroups | overloadGroups, contentExcludedGroups | overloadGroups);
}

void ROActor::updateLighting(float)
{
    if (!lightState_)
        return;
    if (flags & kLightingDirty) {
        Point3 centre;
        actor_.getTransform().transformPoint(actor_.getBoundsCentre(), centre);
        // The w of the bounds centre is carried over as it is, whatever the transform wrote there.
        centre.w = actor_.getBoundsCentre().w;
        lightState_->setPosition(centre);
        flags &= ~kLightingDirty;
    }
    lightState_->refresh();
}

void ROActor::getBoundingSphere(Point3* centre, float* radius)
{
    if (centre)
        actor_.getTransform().transformPoint(actor_.getBoundsCentre(), *centre);
    if (radius)
        *radius = actor_.getBoundsRadius();
}

void ROActor::preDraw()
{
    const int32_t frame = gWorldRenderer ? static_cast<int32_t>(gWorldRenderer->getFrameCounter()) : 0;
    // The stamp starts at -1, so frame 0 still prepares the shape. It is taken even when there is
    // no shape, so one set later in the same frame waits for the next.
    if (stamp_ == frame)
        return;
    stamp_ = frame;
    if (RenderContent* shape = actor_.getShape())
        shape->prepare();
}

void ROActor::drawShadowCaster()
{
    RenderContent* shape = actor_.getShape();
    if (!shape)
        return;
    gDX9Device.setCurrentLightState(lightState_);
    gDX9Device.pushTransform(actor_.getTransform(), 0, 1.0f);
    shape->drawOverride(nullptr);
    gDX9Device.popTransform();
}

void ROActor::draw(const WorldRenderPass&)
{
    RenderContent* shape = actor_.getShape();
    if (!shape)
        return;
    // Set even when null, so the light state of an object drawn earlier does not carry over.
    gDX9Device.setCurrentLightState(lightState_);
    // Kept by pointer while pushed: it lives until the pop below.
    GrRenderState tint;
    const bool tinted = multiplyEnabled || addEnabled;
    if (multiplyEnabled) {
        tint.FinalMultiply = colourMultiply;
        tint.groupMask |= GrRenderState::GroupFinalMultiply;
        // An alpha of 0.5 blends, while 0.9995 still draws opaque. The alpha of the add colour
        // plays no part.
        if (colourMultiply.a < kOpaqueAlpha) {
            constexpr uint32_t blend = GrRenderState::ZWriteDisable | GrRenderState::AlphaBlend;
            tint.stateFlags |= blend;
            tint.flagMask |= blend;
        }
    }
    if (addEnabled) {
        tint.FinalAdd = colourAdd;
        tint.groupMask |= GrRenderState::GroupFinalAdd;
    }
    if (tinted)
        gDX9Device.pushRenderState(tint);
    gDX9Device.pushTransform(actor_.getTransform(), 0, 1.0f);
    shape->draw(nullptr);
    gDX9Device.popTransform();
    if (tinted)
        gDX9Device.popRenderState();
}
