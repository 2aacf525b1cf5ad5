// The sky: a shape drawn around the camera, without depth writes or fog, in the render
// group "rg_Sky". A camera-following mover made with its first shape keeps it at the
// camera's position with its own orientation. It never leaves the active list.
//
// The render object is embedded. Node trees and their animation come with the actors:
// until then a sky's shape is drawn unanimated and setAnim does nothing. Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrRenderState.h"
#include "World/RenderObject.h"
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
    // 11. The mover's step; 1: the sky stays active.
    int process() override;
    // 19.
    void setGroupOverloadMask(uint32_t groups) override { renderObject_.addGroups(groups); }
    // 20, 21. The embedded render object.
    bool createRenderObject() override;
    void releaseRenderObject() override { setRenderNode(nullptr); }

    // The shape, or none (unrenderable). The first shape brings the camera-following mover
    // when the pool has a slot for one (else the sky stays where it is) and "rg_Sky".
    void setShape(RenderContent* content);
    // Animations play on node trees only: nothing until the sky has one.
    void setAnim(ResourceBase* resource);

    RenderContent* getShape() const;
    ROSky& renderObject() { return renderObject_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    ROSky renderObject_;
    ResourceRef shape_;
};
