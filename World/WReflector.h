// A mirror: a rectangle in its local XY plane facing its local Z axis. When the camera is
// in front of it, its render object draws the world a second time through a mirrored copy
// of the view, with the winding flipped, each object under the cull state of the pass it
// is drawn for. The mirror is fixed at post-init, so reflectors do not move.
//
// In a level with sectors the reflection draws the objects of the reflector's own sectors
// (member "sectors"): all of them, or with flag 0x1 those among the sectors seen through the
// mirrored or the camera view, and with flag 0x2 the objects in no sector too. In a level
// without sectors it draws the world's object list.
//
// Main thread only.
#pragma once

#include "Framework/XForm3.h"
#include "graphics/GrView.h"
#include "World/RenderObject.h"
#include "World/WorldObject.h"

#include <cstdint>
#include <vector>

class PMethodIndexMap;
class WReflector;

class ROReflector : public RenderObject {
public:
    // 5. The owner's bounds in the world.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 9. The reflection.
    void draw(const WorldRenderPass& pass) override;
};

class WReflector : public WorldObject {
public:
    // The members bound on the script class.
    enum Member { kSectors, kMemberCount };
    // Reflector flags: draw the sectors seen through the mirrored or the camera view
    // only; also draw the objects in no sector.
    static constexpr uint32_t kVisibleSectorsOnly = 0x1;
    static constexpr uint32_t kUnsectoredObjects = 0x2;
    // The render flag of a node drawn in this reflection already.
    static constexpr uint32_t kDrawnInReflection = 0x10;
    static constexpr int kMostTaggedSectors = 64;

    WReflector();
    // The render object goes back to the renderer first: the base must not delete it.
    ~WReflector() override;

    // 3. The template, into the world; the skinned groups of the render configuration.
    void init(const PropertySet* templateSet) override;
    // 4. The data objects' postInit, the sectors of the member, the mirror matrix.
    void postInit() override;
    // 20, 21. The embedded render object.
    bool createRenderObject() override;
    void releaseRenderObject() override { setRenderNode(nullptr); }

    // The mirror's rectangle in its XY plane: it joins "rg_Reflection", takes its bounds
    // from the rectangle and becomes renderable.
    void setRect(float minX, float minY, float maxX, float maxY);
    // A rectangle of the size (x, y) about the origin.
    void setPrimitive(const Point3& size) { setRect(-size.x / 2.0f, -size.y / 2.0f, size.x / 2.0f, size.y / 2.0f); }
    void setReflectorFlags(uint32_t flags) { reflectorFlags_ = flags; }
    // One more of its sectors (an empty entry for none), as the member "sectors" gives them.
    void addSector(WorldObject* sector);
    // Inverse(T) x S x T, S negating the local z.
    void updateReflectionMatrix();

    // The render object's draw: nothing when the camera is behind the mirror or while a
    // reflection is being drawn (two mirrors facing each other would never end).
    void drawReflection(const WorldRenderPass& pass);
    // The objects of the tagged sectors among the reflector's own.
    void drawSectorsReflected(const WorldRenderPass& pass, const GrView& cameraView);
    // One object of the reflection under the pass's groups and the device's top cull state.
    void drawObjectReflected(const WorldRenderPass& pass, WorldObject* object);

    const XForm3& reflectionMatrix() const { return reflection_; }
    const std::vector<WorldObjectRef>& sectors() const { return sectors_; }
    const float* rect() const { return rect_; }
    uint32_t reflectorFlags() const { return reflectorFlags_; }
    uint32_t skinnedGroups() const { return skinnedGroups_; }
    ROReflector& renderObject() { return renderObject_; }
    GrView& mirroredView() { return mirroredView_; }
    // True while some reflector draws its reflection.
    static bool isDrawingReflection() { return sDrawing; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    void readSectors();

    XForm3 reflection_;
    // Empty entries for references that were not valid; capacity in steps of 4.
    std::vector<WorldObjectRef> sectors_;
    ROReflector renderObject_;
    float rect_[4] = {};
    uint32_t reflectorFlags_ = 0;
    uint32_t skinnedGroups_ = 0;
    const PMethodIndexMap* members_ = nullptr;
    GrView mirroredView_;

    static bool sDrawing;
};
