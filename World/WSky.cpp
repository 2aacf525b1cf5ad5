#include "World/WSky.h"

#include "graphics/GrConfig.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9Device.h"
#include "World/FollowCamMover.h"
#include "World/TypedObjectPool.h"
#include "World/WCollider.h"
#include "World/WorldBase.h"

TypedObjectClass WSky::sClass(static_cast<int32_t>(sizeof(WSky)), &constructTypedObject<WSky>, "WSky", "WorldObject");

// ---- ROSky -------------------------------------------------------------------

RenderContent* ROSky::shape() const
{
    return owner ? static_cast<const WSky*>(owner)->getShape() : nullptr;
}

void ROSky::getBoundingSphere(Point3* centre, float* radius)
{
    if (!owner)
        return;
    if (centre)
        owner->getTransform().transformPoint(owner->getBoundsCentre(), *centre);
    if (radius)
        *radius = owner->getBoundsRadius();
}

void ROSky::draw(const WorldRenderPass&)
{
    RenderContent* content = shape();
    if (!content)
        return;
    block_.clearMasks();
    block_.stateFlags = GrRenderState::ZWriteDisable;
    block_.flagMask = GrRenderState::ZWriteDisable | GrRenderState::kFogFlags;
    if (multiplyEnabled) {
        block_.FinalMultiply = colourMultiply;
        block_.groupMask |= GrRenderState::GroupFinalMultiply;
        if (colourMultiply.a < 0.999f) {
            block_.stateFlags |= GrRenderState::AlphaBlend;
            block_.flagMask |= GrRenderState::AlphaBlend;
        }
    }
    if (addEnabled) {
        block_.FinalAdd = colourAdd;
        block_.groupMask |= GrRenderState::GroupFinalAdd;
    }
    gDX9Device.pushRenderState(block_);
    gDX9Device.pushTransform(owner->getTransform(), 0, 1.0f);
    content->draw(nullptr);
    gDX9Device.popTransform();
    gDX9Device.popRenderState();
}

void ROSky::drawShadowCaster()
{
    RenderContent* content = shape();
    if (!content)
        return;
    block_.clearMasks();
    block_.stateFlags = GrRenderState::ZWriteDisable | GrRenderState::ZCompAlways;
    block_.flagMask = GrRenderState::ZWriteDisable | GrRenderState::ZCompAlways | GrRenderState::kFogFlags;
    gDX9Device.pushRenderState(block_);
    gDX9Device.pushTransform(owner->getTransform(), 0, 1.0f);
    content->drawOverride(nullptr);
    gDX9Device.popTransform();
    gDX9Device.popRenderState();
}

// ---- WSky --------------------------------------------------------------------

WSky::WSky()
{
    flags_ |= WOF_NO_SECTORS;
    transform_.setIdentity();
    renderObject_.owner = this;
}

WSky::~WSky()
{
    releaseEmbeddedRenderNode();
}

void WSky::init(const PropertySet* templateSet)
{
    initAndAddToWorld(*this, templateSet);
}

int WSky::process()
{
    if (auto* mover = dynamic_cast<WMover*>(getLinkData()))
        mover->process();
    return kProcessStay;
}

bool WSky::createRenderObject()
{
    setRenderNode(&renderObject_);
    return true;
}

RenderContent* WSky::getShape() const
{
    return asRenderContent(shape_);
}

void WSky::setShape(RenderContent* content)
{
    if (!content) {
        shape_.set(nullptr);
        clearFlags(WOF_RENDERABLE);
        return;
    }
    // A node-tree content gets a pose of its own; any other is shared.
    if (content->getFlags() & RenderContent::kUsesNodeTree)
        content->instantiate(RenderContent::kOwnPose, shape_);
    else
        shape_.set(content);
    if (const auto* cullable = dynamic_cast<const CullableContent*>(getShape())) {
        setBounds(cullable->boundSphere.getCentre(), cullable->boundSphere.radius);
        boundsCentre_.w = cullable->boundSphere.radius2;
    }
    setFlags(WOF_RENDERABLE);
    ContentGroupMasks groups;
    content->getRenderGroups(groups);
    renderObject_.contentGroups = groups.memberGroups;
    renderObject_.contentExcludedGroups = groups.exclusionTestGroups;
    if (!dynamic_cast<WMover*>(getLinkData()))
        if (auto* mover = static_cast<FollowCamMover*>(gTypedObjectPool.allocate(&FollowCamMover::sClass))) {
            mover->bind(this, false, true);
            setLinkData(mover);
        }
    setGroupOverloadMask(gGrConfig ? gGrConfig->groupMaskFromNames("rg_Sky") : 0);
}

void WSky::setAnim(ResourceBase*)
{
    // Node trees and their animation controller come with the actors.
}
