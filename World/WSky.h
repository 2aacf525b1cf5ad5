// The sky: a shape drawn around the camera, without depth writes or fog, in the render
// group "rg_Sky". A camera-following mover made with its first shape keeps it at the
// camera's position with its own orientation. It never leaves the active list.
//
// A shape with a node tree gets the sky's own instance, pose and animation controller, as
// an actor's does, and plays the animation setAnim gives it on layer 0. The render object
// is embedded. Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrRenderState.h"
#include "World/RenderObject.h"
#include "World/ShapeAnimation.h"
#include "World/WorldObject.h"

class RenderContent;

class ROSky : public RenderObject {
public:
    // 5. The owner's bounds in the world.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 8. Depth write off, depth test always, no fog, under the owner's transform.
    void drawShadowCaster() override;
    // 9. Depth write off and no fog, with the colour multiply (blending when it is not
    // opaque) and add.
    void draw(const WorldRenderPass& pass) override;

private:
    RenderContent* shape() const;

    GrRenderState block_;
};

class WSky : public WorldObject {
public:
    // Never in sectors; the identity transform.
    WSky();
    // The render object goes back to the renderer first: the base must not delete it.
    ~WSky() override;

    // 3. The template, then into the world.
    void init(const PropertySet* templateSet) override;
    // 11. The mover's step, then the animation; 1: the sky stays active.
    int process() override;
    // 19.
    void setGroupOverloadMask(uint32_t groups) override { renderObject_.addGroups(groups); }
    // 20, 21. The embedded render object.
    bool createRenderObject() override;
    void releaseRenderObject() override { setRenderNode(nullptr); }
    // 29-32. As an actor's: without a node tree 0 nodes, none found, the sky's transform; a
    // node outside the tree also gives the sky's transform.
    int getNodeCount() const override;
    int findNode(const char* name) const override;
    float getNodeWorldTransform(int node, XForm3& out) const override;
    float getNodeLocalTransform(int node, XForm3& out) const override;

    // The shape, or none (unrenderable), with its animation state rebuilt: a shape with a
    // node tree is instanced with a pose of the sky's own; no collision info. The first
    // shape brings the camera-following mover when the pool has a slot for one (else the
    // sky stays where it is); every shape joins "rg_Sky".
    void setShape(RenderContent* content);
    // Replaces layer 0's animation with the resource's, looping; nothing without a node tree.
    void setAnim(ResourceBase* resource);

    RenderContent* getShape() const;
    ROSky& renderObject() { return renderObject_; }
    CharXFormTreeInst* getTreeInst() const { return animation_.getTreeInst(); }
    NodePose* getPose() const { return animation_.getPose(); }
    ActorAnimController* getAnimController() const { return animation_.getController(); }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    ROSky renderObject_;
    ResourceRef shape_;
    ShapeAnimation animation_;  // the transform-tree instance, the pose and the controller
};
