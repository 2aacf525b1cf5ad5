/*
 * Places, lights and draws one character for the world renderer. The constructor derives light
 * masks and a bounding sphere and asks the light manager for a light state; later calls keep that
 * state in step with the groups and the moving bounds. Drawing makes the state current and hands
 * the pass to the character. The character is held by reference and must outlive the node.
 */
#include "character/ROCharacter.h"

#include "World/WorldRenderer.h"
#include "character/CharacterBase.h"
#include "graphics/GrCullState.h"
#include "graphics/GrRenderState.h"
#include "graphics/LightState.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9Device.h"

ROCharacter::ROCharacter(CharacterBase& character) : character_(character)
{
    owner = &character;
    flags |= 0x1;
    // With no world renderer at construction the light state stays null for the node's whole life,
    // which is why the lighting methods test it first.
    if (gWorldRenderer) {
        uint32_t include, exclude;
        lightMasks(include, exclude);
        Point3 centre;
        float radius = 0.0f;
        getBoundingSphere(&centre, &radius);
        lightState_ = gWorldRenderer->lightMgr().createLightState(0, include, exclude, &centre, radius);
    }
}

ROCharacter::~ROCharacter()
{
    if (lightState_)
        lightState_->release();
}

void ROCharacter::lightMasks(uint32_t& include, uint32_t& exclude) const
{
    ContentGroupMasks groups;
    // Zeroed for the character without a skin: include is then the overload groups alone. With
    // member groups 0x4 and overload groups 0x1, include is 0x5.
    groups.memberGroups = 0;
    if (RenderContent* skin = character_.getSkin())
        skin->getRenderGroups(groups);
    include = groups.memberGroups | overloadGroups;
    exclude = groups.exclusionTestGroups;
}

void ROCharacter::addGroups(uint32_t groups)
{
    // The base class goes first, because lightMasks reads overloadGroups and must see the groups
    // after the addition.
    RenderObject::addGroups(groups);
    if (!lightState_)
        return;
    uint32_t include, exclude;
    lightMasks(include, exclude);
    lightState_->setLightMasks(include, exclude);
}

void ROCharacter::updateLighting(float)
{
    if (!lightState_)
        return;
    Point3 centre;
    float radius = 0.0f;
    getBoundingSphere(&centre, &radius);
    lightState_->setPosition(centre);
    lightState_->setRadius(radius);
    lightState_->refresh();
}

void ROCharacter::getBoundingSphere(Point3* centre, float* radius)
{
    // Either pointer may be null when the caller wants only one value. The centre goes through the
    // transform, but the radius is returned as the character gives it.
    if (centre)
        character_.getTransform().transformPoint(character_.getBoundsCentre(), *centre);
    if (radius)
        *radius = character_.getBoundsRadius();
}

void ROCharacter::preDraw()
{
    // Several calls under one stamp share one skin update: with lastFrame at 7, the first call
    // updates and the next returns here.
    if (lastSkinFrame_ == lastFrame)
        return;
    lastSkinFrame_ = lastFrame;
    character_.updateMeshInst();
}

void ROCharacter::drawShadowCaster()
{
    character_.drawImmediate();
}

void ROCharacter::draw(const WorldRenderPass& pass)
{
    gDX9Device.setCurrentLightState(lightState_);
    if (!multiplyEnabled) {
        character_.render(pass);
        return;
    }
    // The fade: blended by its colour, without depth writes while see-through.
    GrRenderState fade;
    fade.FinalMultiply = colourMultiply;
    fade.groupMask = GrRenderState::GroupFinalMultiply;
    fade.flagMask = GrRenderState::AlphaBlend | GrRenderState::ZWriteDisable;
    fade.stateFlags = GrRenderState::AlphaBlend;
    // ZWriteDisable is in flagMask either way, but its state bit depends on alpha: 0.5 sets it,
    // 1.0 leaves it clear.
    if (colourMultiply.a < 0.999f)
        fade.stateFlags |= GrRenderState::ZWriteDisable;
    // Push and pop must stay paired around the render, or the fade would remain on the device for
    // whatever is drawn next.
    gDX9Device.pushRenderState(fade);
    character_.render(pass);
    gDX9Device.popRenderState();
}
