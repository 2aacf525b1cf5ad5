// Drawable resources: static meshes, skinned meshes, composite shapes and cloth. Content
// is loaded once and shared by every object that shows it; an object that needs state of
// its own (a material, a pose binding, a simulation) draws a per-object instance that
// shares its source's buffers.
//
// Drawing protocol: the caller pushes the object's world transform, takes the cursor of
// its LightStateSet (graphics/LightStateSet.h) and calls draw with it. Each content tests
// itself (cullForDraw) against the device's top cull state, makes its record's light
// state current and moves the cursor past its own record, or past its whole subtree when
// it is culled.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/ResourceBase.h"
#include "Framework/Sphere.h"
#include "graphics/GrCullState.h"

#include <cstdint>

class IndexArray;
class LightState;
class LightStateSet;
class Material;
class NodePose;
class NodeTree;
class RenderContent;
class VertexArray;
struct XForm3;

// One content of a bound LightStateSet, in the order its draws consume them.
struct ContentDrawRecord {
    // No precomputed result: the content tests itself.
    static constexpr int8_t kHintSelfTest = 4;

    RenderContent* content = nullptr;
    LightState* lightState = nullptr;
    // Records the content's subtree occupies, itself included. 32 bits: a subtree of more
    // than 32767 records would turn a 16-bit span negative and move the cursor back.
    int32_t span = 1;
    // The parent content's record; -1 for the root.
    int32_t parentIndex = -1;
    // 0 outside, 1 inside, 2 crossing, 3 never cull, kHintSelfTest.
    int8_t hint = kHintSelfTest;
};

// The moving cursor over a set's records; it knows where they end, so a draw past the
// end (the content changed after the binding) behaves as a draw without a cursor.
struct ContentDrawCursor {
    ContentDrawRecord* next = nullptr;
    ContentDrawRecord* end = nullptr;

    ContentDrawRecord* current() const { return next < end ? next : nullptr; }
    // Moves on by `count` records, never past the end.
    void advance(int32_t count)
    {
        const int64_t left = end - next;
        next += count < 1 ? 1 : (count > left ? left : count);
    }
};

// The state of one draw's culling. A cull state pushed for the children of content found
// wholly inside is popped when the context goes, also when nothing was drawn.
struct ContentCullContext {
    ContentCullContext() = default;
    ContentCullContext(const ContentCullContext&) = delete;
    ContentCullContext& operator=(const ContentCullContext&) = delete;
    ~ContentCullContext();

    bool pushed = false;
    bool visible = false;
};

// Capsules {end A with the radius as its fourth float, end B} that cloth collides with.
struct ColliderList {
    const Point3* points = nullptr;
    uint32_t count = 0; // capsules: twice as many points
};

class RenderContent : public ResourceBase {
public:
    // Flag bits of the resource flag word.
    static constexpr uint32_t kMeshBits = 0x20 | 0x40 | 0x80;
    static constexpr uint32_t kUsesNodeTree = 0x200;
    static constexpr uint32_t kBoundsValid = 0x400;
    static constexpr uint32_t kSimulates = 0x800;
    static constexpr uint32_t kBoundsFollowPose = 0x1000;
    // Instance bits, also the request flags of createInstance.
    static constexpr uint32_t kOwnMaterial = 0x4000;
    static constexpr uint32_t kOwnPose = 0x10000;
    static constexpr uint32_t kShapeCopy = 0x20000;
    static constexpr uint32_t kSimulated = 0x40000;
    static constexpr uint32_t kInstanceBits = kOwnMaterial | kOwnPose | kShapeCopy | kSimulated;

    // Per-frame preparation before drawing.
    virtual void prepare() = 0;                                                       // 3
    // cursor: the cursor of the object's LightStateSet, or null.
    virtual void draw(ContentDrawCursor* cursor) = 0;                                 // 4
    // Draws under the device's current material (a shadow pass's) instead of its own.
    virtual void drawOverride(ContentDrawCursor* cursor) = 0;                         // 5
    // Each transform pushed (flags 0, scale 1), drawn without a cursor, popped.
    virtual void drawInstances(uint32_t count, const XForm3* transforms);             // 6
    // scale: four floats, or null.
    virtual void simulate(float timeStep, const XForm3* world, const float* scale);   // 7
    virtual Material* getMaterial();                                                  // 8
    virtual VertexArray* getVertexArray();                                            // 9
    virtual IndexArray* getIndexArray();                                              // 10
    // A third buffer object of the content's; no creator fills it.
    virtual VirtualBase* getAuxiliaryArray();                                         // 11
    virtual NodeTree* getNodeTree();                                                  // 12
    // Writes the pair into `out` and returns it.
    virtual ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) = 0;           // 13
    // The light part index that lights the content; -1 none.
    virtual int32_t getLightPart();                                                   // 14
    // The request flags the content needs for a per-object instance.
    virtual uint32_t getInstanceFlags();                                              // 15
    // The default stores the content itself.
    virtual void createInstance(uint32_t request, ResourceRef& out);                  // 16
    virtual void remapMaterials(Material* const* old, Material* const* replacement, uint32_t count); // 17
    virtual void replaceMaterialResource(ResourceBase* old, ResourceBase* replacement);             // 18
    virtual void bindPose(NodePose* const* poses, uint32_t count);                    // 19
    virtual void addPart(RenderContent* part);                                        // 20
    // Appends the content's draw records to the set under the parent's record index
    // (-1 for the root) and returns how many it appended (its span).
    virtual int32_t collectLightParts(LightStateSet& set, int32_t parentIndex);       // 21
    virtual void setWind(const Point3& first, const Point3& second);                  // 22
    virtual void addColliders(const ColliderList& colliders);                         // 23

    // createInstance with the request plus this content's own instance bits; a new
    // object is marked as derived from this one.
    void instantiate(uint32_t request, ResourceRef& out);

    bool hasValidBounds() const { return getFlags() & kBoundsValid; }

protected:
    RenderContent() = default;
    void setContentFlags(uint32_t set, uint32_t clear) { setKindFlags(set, clear); }
};

// The content a reference holds, null for a resource of another kind.
RenderContent* asRenderContent(const ResourceRef& ref);

class CullableContent : public RenderContent {
public:
    // Recomputes bounds that follow a pose; the default has none.
    virtual void update();                                                            // 24

    // The bounding sphere passes the device's sphere test with the default group pair.
    bool isVisible() const;
    // Tests the content at the start of a draw against the top cull state: by the record's
    // precomputed hint, by its bounding sphere (times the top transform's scale), or by its
    // groups alone; makes the record's light state current and moves the cursor on.
    // True when the content is to be drawn; context.pushed tells that a cull state was
    // pushed (the context pops it).
    bool cullForDraw(ContentCullContext& context, const ContentGroupMasks& groups, ContentDrawCursor* cursor) const;

    BoundSphere boundSphere;
    Bounds3 bounds;

protected:
    CullableContent() = default;

private:
    // 0 not visible, 1 visible and pushed, -1 visible.
    int cullBySphere(const ContentGroupMasks& groups) const;
};
