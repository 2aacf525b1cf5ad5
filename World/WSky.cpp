/*
 * Keeps a sky shape placed, animated and drawn. setShape rebuilds everything that depends on the
 * shape: the reference, the animation state, the bounds and the render groups. The embedded ROSky
 * reads shape and transform through its owner pointer at draw time, so it holds no copy that could
 * go stale. The node queries and setAnim first test WOF_HAS_NODES, which setShape sets for a shape
 * that wants its own pose.
 */
#include "World/WSky.h"

#include "graphics/GrConfig.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9Device.h"
#include "World/ActorAnimController.h"
#include "World/FollowCamMover.h"
#include "World/TypedObjectPool.h"
#include "World/WCollider.h"
#include "World/WorldBase.h"

TypedObjectClass WSky::sClass(static_cast<int32_t>(sizeof(WSky)), &constructTypedObject<WSky>, "WSky", "WorldObject");

// ---- ROSky -------------------------------------------------------------------

RenderContent* ROSky::shape() const
{
    // The static cast holds because the WSky constructor makes itself the owner. A null owner
    // gives no shape, so both draw methods return before they use the owner.
    return owner ? static_cast<const WSky*>(owner)->getShape() : nullptr;
}

void ROSky::getBoundingSphere(Point3* centre, float* radius)
{
    // Without an owner both outputs keep the caller's values. Either pointer may be null when only
    // the other value is wanted.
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
    // draw and drawShadowCaster share this block, and the group bits below are only or-ed in, so
    // the masks of the call before have to go first.
    block_.clearMasks();
    block_.stateFlags = GrRenderState::ZWriteDisable;
    // The fog flags are in the mask but not in the state, which turns fog off instead of leaving
    // it as it was.
    block_.flagMask = GrRenderState::ZWriteDisable | GrRenderState::kFogFlags;
    if (multiplyEnabled) {
        block_.FinalMultiply = colourMultiply;
        block_.groupMask |= GrRenderState::GroupFinalMultiply;
        // Alpha 0.99 blends; 0.999 and above counts as opaque and leaves the blend flag out of
        // both words.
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
    // The colour multiply and add play no part here: only the depth and fog flags are set.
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
    // Without a world the controller still runs, with a step of 0 seconds.
    if (ActorAnimController* controller = hasFlags(WOF_HAS_NODES) ? getAnimController() : nullptr)
        controller->update(gWorld ? gWorld->getStepTime() : 0.0f);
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
    // Held before the old shape goes: the sky's own instance may be passed back.
    ResourceRef incoming(content);
    shape_.release();
    animation_.reset();
    if (!content) {
        clearFlags(WOF_RENDERABLE);
        return;
    }
    shape_ = incoming;
    incoming.release();
    // Cleared before the tree test, or a plain shape that follows an animated one would keep the
    // flag.
    clearFlags(WOF_HAS_NODES);
    // Only a node tree asks for an instance; any other content is shared.
    NodeTree* tree = (content->getInstanceFlags() & RenderContent::kOwnPose) ? content->getNodeTree() : nullptr;
    if (tree) {
        // shape_ is handed over as well because the instance takes its place there; that is why
        // the shape is read again below instead of using content.
        animation_.build(*tree, *content, RenderContent::kOwnPose, shape_);
        setFlags(WOF_HAS_NODES);
    }
    RenderContent* shape = getShape();
    if (!shape) {
        animation_.reset();
        clearFlags(WOF_RENDERABLE | WOF_HAS_NODES);
        return;
    }
    setFlags(WOF_RENDERABLE);
    if (const auto* cullable = dynamic_cast<const CullableContent*>(shape)) {
        setBounds(cullable->boundSphere.getCentre(), cullable->boundSphere.radius);
        // w holds the sphere's radius2 and is set after setBounds.
        boundsCentre_.w = cullable->boundSphere.radius2;
        onTransformChanged(nullptr);
    }
    ContentGroupMasks groups;
    shape->getRenderGroups(groups);
    renderObject_.contentGroups = groups.memberGroups;
    renderObject_.contentExcludedGroups = groups.exclusionTestGroups;
    // A mover that is already linked stays, so later shapes do not take another pool slot.
    if (!dynamic_cast<WMover*>(getLinkData()))
        if (auto* mover = static_cast<FollowCamMover*>(gTypedObjectPool.allocate(&FollowCamMover::sClass))) {
            mover->bind(this, false, true);
            setLinkData(mover);
        }
    // Without a graphics config the mask is 0 and adds no group.
    setGroupOverloadMask(gGrConfig ? gGrConfig->groupMaskFromNames("rg_Sky") : 0);
}

void WSky::setAnim(ResourceBase* resource)
{
    if (ActorAnimController* controller = hasFlags(WOF_HAS_NODES) ? getAnimController() : nullptr)
        controller->replaceAnim(resource, 0, true);
}

int WSky::getNodeCount() const
{
    return hasFlags(WOF_HAS_NODES) ? animation_.getNodeCount() : 0;
}

int WSky::findNode(const char* name) const
{
    // -1 means not found, and is also the answer without a node tree.
    return hasFlags(WOF_HAS_NODES) ? animation_.findNode(name) : -1;
}

float WSky::getNodeLocalTransform(int node, XForm3& out) const
{
    // The sky's own transform is the fallback for both a missing tree and a node the tree does not
    // know, so out is written either way.
    if (!hasFlags(WOF_HAS_NODES) || !animation_.getNodeLocalTransform(node, out))
        out = transform_;
    return 1.0f;
}

float WSky::getNodeWorldTransform(int node, XForm3& out) const
{
    if (!hasFlags(WOF_HAS_NODES) || !animation_.getNodeWorldTransform(node, transform_, out))
        out = transform_;
    return 1.0f;
}
