/*
 * Drives a scripted, animated world object through its life: init prepares the script side and
 * joins the world, postInit announces the actor, and process then does the work of each step.
 * setContent installs the shape and sets the flags the rest depends on: WOF_HAS_NODES opens the
 * node queries and the controller's update. Whether context_ exists, decided in init, chooses
 * between the processEx coroutine and a plain call of "process". Bounds copied from the shape pass
 * through onTransformChanged, so the lighting is marked dirty along with them.
 */
#include "World/WActor.h"

#include "World/ActorAnimController.h"
#include "World/AnimInst.h"
#include "World/WCollisionInfo.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "World/WorldMessageData.h"
#include "World/WorldRenderer.h"
#include "World/WorldScript.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"
#include "parser/PInvoke.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserStructType.h"
#include "parser/PVMContext.h"

// The size given here decides which slot class of the pool actors use, so fields added to WActor
// can move it to a class of larger and fewer slots.
TypedObjectClass WActor::sClass(static_cast<int32_t>(sizeof(WActor)), &constructTypedObject<WActor>, "WActor",
                                "WorldObject");

namespace {

// Compared by pointer in the binding cache: one table for every actor.
const char* const kMemberNames[WActor::kMemberCount] = {"onInit", "process", "processEx"};
// "processEx" counts only as an override below "Actor".
const uint8_t kMemberKinds[WActor::kMemberCount] = {0, 0, 1};
const char* const kBaseClass = "Actor";

// The content's bounding sphere, or null for content that keeps none.
const BoundSphere* contentSphere(const RenderContent& content)
{
    const auto* cullable = dynamic_cast<const CullableContent*>(&content);
    return cullable ? &cullable->boundSphere : nullptr;
}

Sphere asSphere(const BoundSphere& bound)
{
    Sphere sphere;
    sphere.x = bound.x;
    sphere.y = bound.y;
    sphere.z = bound.z;
    sphere.radius2 = bound.radius2;
    return sphere;
}

} // namespace

WActor::WActor() : renderObject_(*this)
{
}

WActor::~WActor()
{
    // The node is embedded: the world object's part would delete it as heap memory.
    releaseEmbeddedRenderNode();
    context_.reset();
    // The animation state was built on the shape, so it goes first.
    deleteAnimationState();
    shape_.release();
}

// Binds the script class on first use and keeps the map. While there is no world script, or the
// binding gives nothing, the answer is -1 and the next call tries again.
int WActor::memberIndex(Member member)
{
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kMemberNames, kMemberCount, kMemberKinds, kBaseClass);
    return members_ ? members_->index(member) : -1;
}

void WActor::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    // Only a class that overrides processEx gets a context. From then on process takes the
    // coroutine path and no longer calls the script's "process".
    if (gWorldScript && memberIndex(kProcessEx) >= 0) {
        PSymbolTable& table = gWorldScript->table();
        table.linkBuiltIns();
        context_ = std::make_unique<PVMContext>();
        context_->attach(&table, nullptr);
        runningEntry_ = nullptr;
    }
    // Joining the world comes last, when the context is ready.
    if (gWorld)
        gWorld->addObject(this);
}

void WActor::sendSelf(int32_t id, const char* text)
{
    WorldMessageData message;
    message.sender = this;
    message.id = id;
    message.text = text;
    sendMessage(&message, true);
}

void WActor::postInit()
{
    WorldObject::postInit();
    sendSelf(kMessageInit, "");
    PVariable* instance = getScriptInstance();
    const int index = memberIndex(kOnInit);
    // Called without arguments, and its result is not used.
    if (instance && index >= 0 && gWorldScript)
        pvInvokeInt(instance, index, gWorldScript->context(), 0);
}

// Resolves processEx again each step and compares the code found with the code running. A
// difference means a first start, a restart after a return, or a script state with other code; the
// old call is then dropped and a new one pushed with yield_ as its argument, through which the
// script hands back its wait time and return code.
bool WActor::runProcessEx(int& result)
{
    auto* instance = dynamic_cast<PUserStructVariable*>(getScriptInstance());
    const int index = memberIndex(kProcessEx);
    const PVMInstruction* entry = instance && index >= 0 ? instance->resolveMethod(index, false) : nullptr;
    if (entry != runningEntry_) {
        context_->clear();
        if (entry) {
            // Below zero, so a call just pushed runs in this same step instead of waiting.
            yield_.waitTime.value = -1.0f;
            context_->pushCallVarArgs(entry, &yield_, 1, static_cast<PVariable*>(instance));
        }
        runningEntry_ = entry;
    }
    if (!runningEntry_)
        return false;
    // The wait is counted down by the step time. With steps of 0.25, a script that leaves 1.0 here
    // rests for three steps (0.75, 0.5, 0.25) and resumes on the fourth, at 0.
    yield_.waitTime.value -= gWorld ? gWorld->getStepTime() : 0.0f;
    if (yield_.waitTime.value <= 0.0f && context_->run() == PVMContext::kReturned)
        runningEntry_ = nullptr;  // the next step starts it again
    // Also given during a waiting step, when it is still the code from the last time the script
    // ran.
    result = yield_.returnCode.value;
    return true;
}

int WActor::process()
{
    // The mover's and the script's calls may ask to free the actor: that waits for the end.
    const ScriptCall call(*this);
    const float dt = gWorld ? gWorld->getStepTime() : 0.0f;
    int result = 0;
    bool ran = false;
    // Link data of another kind is passed over; only a mover is run from here.
    if (auto* mover = dynamic_cast<WMover*>(getLinkData())) {
        result = mover->process();
        ran = true;
    }
    if (context_) {
        // runProcessEx stands on the left so that it is called even when the mover has already set
        // ran. It writes result only when it returns true, so otherwise the mover's result stays.
        ran = runProcessEx(result) || ran;
    } else if (PVariable* instance = getScriptInstance()) {
        const int index = memberIndex(kProcess);
        if (index >= 0 && gWorldScript) {
            result = pvInvokeInt(instance, index, gWorldScript->context(), 0);
            ran = true;
        }
    }
    if (ActorAnimController* controller = hasFlags(WOF_HAS_NODES) ? getAnimController() : nullptr) {
        controller->update(dt);
        const AnimInst* base = controller->getLayerSequence(0);
        if (base != lastBaseAnim_) {
            // Stored before the message goes out: a handler that replaces the shape resets this
            // pointer, and a later store would put the old animation back.
            lastBaseAnim_ = base;
            sendSelf(kMessageBaseAnim, base ? base->name.c_str() : "");
        }
    }
    const int child = WorldObject::process();
    RenderContent* shape = getShape();
    if (shape && (shape->getFlags() & RenderContent::kSimulates)) {
        shape->simulate(dt, &transform_, nullptr);
        ran = true;
    }
    // After the simulation, so the bounds are those of the pose this step ended with.
    updateBoundsFromShape();
    // The children's wish counts only when neither mover, script nor simulation ran. If the mover
    // ran and returned 0 while the children ask for deactivation, the step returns 0.
    if (!ran && (child & kProcessDeactivate))
        return kProcessDeactivate;
    return result;
}

void WActor::onTransformChanged(void* source)
{
    WorldObject::onTransformChanged(source);
    renderObject_.flags |= ROActor::kLightingDirty;
}

void WActor::setGroupOverloadMask(uint32_t mask)
{
    renderObject_.addGroups(mask);
}

bool WActor::createRenderObject()
{
    setRenderNode(&renderObject_);
    return true;
}

void WActor::releaseRenderObject()
{
    // Embedded: forgotten, never deleted.
    setRenderNode(nullptr);
}

RenderContent* WActor::getShape() const
{
    return asRenderContent(shape_);
}

// The content recomputes its own bounds first; copying before that would take over the sphere of
// the previous pose.
void WActor::updateBoundsFromShape()
{
    RenderContent* shape = getShape();
    if (!shape || !(shape->getFlags() & RenderContent::kBoundsFollowPose))
        return;
    if (auto* cullable = dynamic_cast<CullableContent*>(shape))
        cullable->update();
    copyShapeBounds(*shape);
}

void WActor::copyShapeBounds(const RenderContent& content)
{
    const BoundSphere* sphere = contentSphere(content);
    if (!sphere)
        return;
    boundsCentre_.set(sphere->x, sphere->y, sphere->z);
    // The fourth component carries the squared radius, while boundsRadius_ keeps the plain one:
    // for a radius of 3 they are 9 and 3.
    boundsCentre_.w = sphere->radius2;
    boundsRadius_ = sphere->radius;
    // Called once centre and radius are both new, so no override sees a mix of old and new bounds.
    onTransformChanged(nullptr);
}

void WActor::deleteAnimationState()
{
    animation_.reset();
    // Cleared with the controller, so the next shape's base animation is reported by message even
    // if it is the same one.
    lastBaseAnim_ = nullptr;
}

void WActor::setContent(RenderContent* content)
{
    // Held before the old shape goes: the actor's own instance may be passed back.
    ResourceRef incoming(content);
    shape_.release();
    deleteAnimationState();
    if (!content) {
        clearFlags(WOF_RENDERABLE);
        return;
    }
    shape_ = incoming;
    incoming.release();
    clearFlags(WOF_HAS_NODES);
    const uint32_t instanceFlags = content->getInstanceFlags();
    // Only content with a pose of its own gets a node tree and a controller; content that merely
    // simulates is instantiated below, and other content is shown as it is.
    NodeTree* tree = (instanceFlags & RenderContent::kOwnPose) ? content->getNodeTree() : nullptr;
    if (tree) {
        animation_.build(*tree, *content, RenderContent::kOwnPose | RenderContent::kSimulated, shape_);
        setFlags(WOF_HAS_NODES);
    } else if (instanceFlags & RenderContent::kSimulated) {
        content->instantiate(RenderContent::kSimulated, shape_);
    }
    // Read again from shape_, which both calls above were handed; from here on the instance
    // counts, not the content passed in. When none is left, the actor is put back to showing
    // nothing.
    RenderContent* shape = getShape();
    if (!shape) {
        deleteAnimationState();
        clearFlags(WOF_RENDERABLE | WOF_HAS_NODES);
        return;
    }
    setFlags(WOF_RENDERABLE);
    copyShapeBounds(*shape);
    ContentGroupMasks groups;
    shape->getRenderGroups(groups);
    renderObject_.contentGroups = groups.memberGroups;
    renderObject_.contentExcludedGroups = groups.exclusionTestGroups;
    renderObject_.setupLighting();
    // Collision info that already exists is left alone, so a primitive chosen earlier outlives a
    // change of shape.
    if (!getCollisionInfo()) {
        WCollisionInfo& info = makeCollisionInfo();
        if (const BoundSphere* sphere = contentSphere(*shape))
            info.setSphere(asSphere(*sphere), true);
    }
}

// Content that keeps no bounds still gets collision info and the solid flag by kind, but no box or
// sphere is set from it.
void WActor::setCollisionPrimitive(int32_t kind, RenderContent* content)
{
    if (!content)
        content = getShape();
    if (!content) {
        deleteCollisionInfo();
        return;
    }
    WCollisionInfo& info = makeCollisionInfo();
    const auto* cullable = dynamic_cast<const CullableContent*>(content);
    if (kind == kPrimitiveBox) {
        if (cullable)
            info.setBox(cullable->bounds, true);
    } else if (cullable) {
        info.setSphere(asSphere(cullable->boundSphere), true);
    }
    if (kind != kPrimitiveSphere)
        setFlags(WOF_SOLID);
    else
        clearFlags(WOF_SOLID);
}

int WActor::getNodeCount() const
{
    return hasFlags(WOF_HAS_NODES) ? animation_.getNodeCount() : 0;
}

int WActor::findNode(const char* name) const
{
    return hasFlags(WOF_HAS_NODES) ? animation_.findNode(name) : -1;
}

// Always fills out, and returns 1 in both cases, so the result does not tell whether the node was
// found.
float WActor::getNodeLocalTransform(int node, XForm3& out) const
{
    if (!hasFlags(WOF_HAS_NODES) || !animation_.getNodeLocalTransform(node, out))
        out = transform_;
    return 1.0f;
}

float WActor::getNodeWorldTransform(int node, XForm3& out) const
{
    // The actor's own transform is passed in to place the node in the world, and also serves as
    // the answer when the node has none.
    if (!hasFlags(WOF_HAS_NODES) || !animation_.getNodeWorldTransform(node, transform_, out))
        out = transform_;
    return 1.0f;
}

void WActor::addColliders(const ColliderList& colliders)
{
    if (RenderContent* shape = getShape())
        shape->addColliders(colliders);
}

void WActor::setWind(const Point3& first, const Point3& second)
{
    if (RenderContent* shape = getShape())
        shape->setWind(first, second);
}
