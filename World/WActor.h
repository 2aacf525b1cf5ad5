// The world's general animated object: it shows one render content (its shape), animated
// through a node tree by a layered animation controller when the shape has one, and runs
// its script class "Actor": "onInit" once, then every step either "process" or the
// coroutine "processEx", which yields a wait time and starts again after it returns or
// when the script instance's state resolves it to other code.
//
// The render node is an ROActor embedded in the actor; the actor hands it back to the
// renderer itself, before the world object's part would delete it.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "World/ROActor.h"
#include "World/ShapeAnimation.h"
#include "World/WorldObject.h"
#include "parser/PYieldResult.h"

#include <cstdint>
#include <memory>

class AnimInst;
class PMethodIndexMap;
class PVMContext;
class RenderContent;
struct PVMInstruction;

class WActor : public WorldObject {
public:
    // The script members, by index.
    enum Member { kOnInit, kProcess, kProcessEx, kMemberCount };
    // Message ids sent to the actor itself.
    static constexpr int32_t kMessageInit = 1, kMessageBaseAnim = 2;
    // Collision primitive kinds of setCollisionPrimitive.
    static constexpr int32_t kPrimitiveSphere = 0, kPrimitiveBox = 1;

    WActor();
    // 0. The render node goes back to the renderer first; then the context, the animation
    // state and the shape.
    ~WActor() override;

    // 3. The scripted object's initialisation; a fresh processEx context when the class
    // has "processEx"; the actor joins the world.
    void init(const PropertySet* templateSet) override;
    // 4. The world object's postInit, message 1, then "onInit".
    void postInit() override;
    // 11. The mover, the script's process, the animation with message 2 on a change of
    // the base animation, the children, the shape's simulation and bounds. 4 only when
    // nothing ran and the children ask for it.
    int process() override;
    // 12.
    void onAddedToWorld() override {}
    // 18. Also marks the lighting dirty.
    void onTransformChanged(void* source) override;
    // 19.
    void setGroupOverloadMask(uint32_t mask) override;
    // 20, 21. The embedded ROActor.
    bool createRenderObject() override;
    void releaseRenderObject() override;
    // 29-32. Without a node tree: 0 nodes, none found, the object's transform. A node
    // outside the tree also gives the object's transform.
    int getNodeCount() const override;
    int findNode(const char* name) const override;
    float getNodeWorldTransform(int node, XForm3& out) const override;
    float getNodeLocalTransform(int node, XForm3& out) const override;
    // 34, 35. Forwarded to the shape.
    void addColliders(const ColliderList& colliders) override;
    void setWind(const Point3& first, const Point3& second) override;
    // 37. Bounds from a shape whose bounds follow its pose.
    virtual void updateBoundsFromShape();

    // Replaces the shape (none removes it), rebuilding the animation state for a shape
    // with a node tree.
    void setContent(RenderContent* content);
    // A box (kind 1) or a sphere (any other kind) from the content's bounds (none: the
    // shape's); solid unless kind is 0. With neither content, the collision info goes.
    void setCollisionPrimitive(int32_t kind, RenderContent* content);

    RenderContent* getShape() const;
    ROActor& getRenderObject() { return renderObject_; }
    CharXFormTreeInst* getTreeInst() const { return animation_.getTreeInst(); }
    NodePose* getPose() const { return animation_.getPose(); }
    ActorAnimController* getAnimController() const { return animation_.getController(); }
    PVMContext* getProcessContext() const { return context_.get(); }
    const PYieldResult& getYieldResult() const { return yield_; }
    // The member's method index in the script class; -1 when it lacks it.
    int memberIndex(Member member);

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    void deleteAnimationState();
    void copyShapeBounds(const RenderContent& content);
    void sendSelf(int32_t id, const char* text);
    // Step 2 of process: the processEx coroutine; false when it has nothing to run.
    bool runProcessEx(int& result);

    ROActor renderObject_;
    ResourceRef shape_;
    ShapeAnimation animation_;  // the transform-tree instance, the pose and the controller
    const AnimInst* lastBaseAnim_ = nullptr;  // compared only
    std::unique_ptr<PVMContext> context_;
    PYieldResult yield_;
    const PVMInstruction* runningEntry_ = nullptr;
    const PMethodIndexMap* members_ = nullptr;
};
