// Level geometry: a shape lit part by part, seen part by part, filed in a sector and
// optionally solid through a collision box or sphere. The level object makes one for its
// ground shape and collision mesh.
//
// The render object is embedded: the mesh hands it to the renderer and takes it back
// (slot 21 only forgets it). Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/LightStateSet.h"
#include "World/RenderObject.h"
#include "World/WorldObject.h"

class RenderContent;

class ROStaticMesh : public RenderObject {
public:
    // Render flags: light every frame (the renderer's bit), lighting dirty, lights bound,
    // parts classified in this frame (the renderer clears it each frame).
    static constexpr uint32_t kUpdateLighting = 0x1;
    static constexpr uint32_t kLightingDirty = 0x2;
    static constexpr uint32_t kLightsBound = 0x4;
    static constexpr uint32_t kPartsClassified = 0x8;
    // The box centre's coordinates before the first shape: no box yet.
    static constexpr float kNoBox = 3.4028235e38f;

    // An oriented box: centre, the owner's three axis rows, half extents.
    struct OrientedBox {
        Point3 centre{kNoBox, kNoBox, kNoBox};
        Point3 axes[3];
        Point3 halfExtents;
    };

    ROStaticMesh() = default;
    // Releases the light set.
    ~ROStaticMesh() override = default;

    // 2. Then the lights bound with the new masks, when they are bound.
    void addGroups(uint32_t groups) override;
    // 4. Moves the light parts when the lighting is dirty, then lets them select again.
    void updateLighting(float) override;
    // 5. The world sphere's centre and the owner's bounds radius.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 8, 9. The shape under the owner's transform, with the light set's records.
    void drawShadowCaster() override;
    void draw(const WorldRenderPass& pass) override;
    // 10.
    void extraDraw(const PortalFrustum* frustum, int klass) override { classifyParts(frustum, klass); }

    // Binds the light set anew to the owner's shape with the overload and content masks;
    // sets kLightsBound.
    void bindLights();
    // Forgets every light state and record (the shape goes); clears the light flags.
    void unbindLights();
    // The parts' visibility bytes against a frustum the mesh is seen through; only with
    // bound lights. Crossing is 2 in the full view and 4 (the content tests itself) in a
    // portal's.
    void classifyParts(const PortalFrustum* frustum, int klass);

    LightStateSet& lightSet() { return lightSet_; }
    const LightStateSet& lightSet() const { return lightSet_; }

    // The world sphere: centre and, in w, the owner's bounds' fourth word.
    Point3 worldSphereCentre;
    OrientedBox worldBox;

private:
    RenderContent* shape() const;
    // The answer of a part's own sphere, crossing as `crossing`.
    int8_t testPart(const ContentDrawRecord& record, const PortalFrustum& frustum, int8_t crossing) const;
    void classifyFirst(const PortalFrustum& frustum, int klass, int8_t crossing);
    void classifyAgain(const PortalFrustum& frustum, int8_t crossing);

    LightStateSet lightSet_;
};

class WStaticMesh : public WorldObject {
public:
    // Static geometry with an identity transform.
    WStaticMesh();
    // The render object goes back to the renderer first: the base must not delete it.
    ~WStaticMesh() override;

    // 3. The template, then into the world.
    void init(const PropertySet* templateSet) override;
    // 11.
    int process() override { return WorldObject::process(); }
    // 18. The world sphere and box follow the transform; the lighting is dirty.
    void onTransformChanged(void* source) override;
    // 19.
    void setGroupOverloadMask(uint32_t groups) override { renderObject_.addGroups(groups); }
    // 20, 21. The embedded render object.
    bool createRenderObject() override;
    void releaseRenderObject() override { setRenderNode(nullptr); }

    // The shape, or none (unrenderable). A shape whose groups or overload meet the default
    // lit groups is lit: its lights are bound at once.
    void setShape(RenderContent* content);
    // Kind 0 or no content (the shape by default): the collision info goes, WOF_SOLID stays.
    // Kind 1: the content's box; any other: its sphere, scaled by the transform's longest
    // axis. Then WOF_SOLID.
    void setCollisionPrimitive(int kind, RenderContent* content);
    // Filed by the sector manager: a static member of the sector; the lights are bound
    // unless they already are.
    void setSector(WorldObject* sector);

    RenderContent* getShape() const;
    const WorldObjectRef& getSector() const { return sector_; }
    ROStaticMesh& renderObject() { return renderObject_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    ROStaticMesh renderObject_;
    ResourceRef shape_;
    WorldObjectRef sector_;
};
