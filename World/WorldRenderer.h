// The world's renderer. Each frame it takes the camera's view from the step block, collects
// the render nodes in view from the spatial manager, sorts them into the visibility lists of
// the level's render passes and runs the passes: the first pass only pre-draws, a shadow
// light's maps are rendered, the reflection pass draws its whole list under a reflection
// cull state, every other pass draws the nodes its groups want, each under a cull state of
// its own groups. Fog, bloom and blur come from the world's value fields at the camera.
//
// It keeps one render node per object it has seen lately: made when the object is first
// seen, released after five frames unseen (the node list runs from the oldest sighting to
// the newest, so the release walk stops early).
//
// gWorldRenderer points at a base instance; the game points it at its own renderer.
// Main thread only.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Point3.h"
#include "Framework/String.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrRenderState.h"
#include "graphics/GrView.h"
#include "graphics/GridLightMgr.h"
#include "World/RenderObject.h"
#include "World/TypedObject.h"
#include "World/VisibleRecord.h"
#include "World/WorldRenderPass.h"

#include <cstdint>
#include <memory>
#include <vector>

class CullableContent;
class LightState;
class ManagedLight;
class ParserType;
class PropertyBook;
class PMethodIndexMap;
class PVariable;
class WValueField;
struct WorldViewRecord;

class WorldRenderer {
public:
    WorldRenderer();
    WorldRenderer(const WorldRenderer&) = delete;
    WorldRenderer& operator=(const WorldRenderer&) = delete;
    // Not deleted through the interface (no destructor slot). A renderer that entered a
    // world leaves it (onLeaveWorld) before it goes.
    ~WorldRenderer();

    // 0-15.
    virtual void buildVisibilityLists();
    virtual void beginFrame();
    virtual void beginAlphaPass() {}
    // Makes the render view current and pushes the render-state block.
    virtual void beginPass(const WorldRenderPass& pass);
    virtual void endPass(const WorldRenderPass& pass);
    // Shadow maps of 1024 and the renderer's casters.
    virtual void onEnterWorld();
    // The casters go, the shadow maps shut down, the lists, records and passes are freed.
    virtual void onLeaveWorld();
    // "WorldRenderPasses" of the level's render configuration; a configuration without
    // the set leaves no passes. The passes of an earlier load are freed first.
    virtual void loadPasses();
    // The same over a book: a null book loads nothing (counts -1), a book without the set
    // no passes (counts 0).
    void loadPassesFrom(const PropertyBook* book);
    virtual void onStartPlay();
    // The level's bounds, its light state and the fog, bloom and blur values.
    virtual void afterStartPlay();
    // The ground shape's box grown by 5 % about its centre, with the shape's sphere; without
    // a ground shape (or its bounds) +-1e10 and a radius of 1e10 about the origin. The light
    // manager takes the box and a new level light state the sphere.
    void setLevelBounds(const CullableContent* ground);
    virtual void onStopPlay();
    virtual void endFrame();
    // The frame's update from the step block's view records: lights, the view, the lists,
    // fog, bloom and blur. A count of 0 keeps the last view.
    virtual void update(const WorldViewRecord* views, int count, float frameTime);
    virtual void getDebugText(char* text, int size)
    {
        if (text && size > 0)
            text[0] = 0;
    }
    virtual void renderFrame();
    virtual void debugPick();

    // The object's render node, made on first use (null when the object makes none), at
    // the newest end of the node list and marked seen in this frame. A node with flags bit
    // 0 has its lighting brought forward by the step time of every frame since it was last
    // seen (0 when new). The spatial manager calls it while collecting the visible nodes.
    RenderObject* getRenderNode(WorldObject* object);
    // Clears the owner's 0x20, takes the node off the node list and out of this frame's
    // records, and has the owner release it.
    void releaseRenderNode(RenderObject* node);

    // By name, ignoring ASCII case; null when there is none.
    WorldRenderPass* findPass(const char* name);
    WorldVisList* findVisList(const char* name);

    // Counts the frames the nodes' last-seen marks refer to; the frame update advances it.
    uint32_t getFrameCounter() const { return frameCounter_; }
    void advanceFrameCounter() { ++frameCounter_; }

    // Links a node the renderer made for its owner.
    void addRenderNode(RenderObject* node) { nodes_.insertBefore(node, nullptr); }
    const IList<RenderObject>& nodes() const { return nodes_; }

    // -1 while no pass table is loaded.
    int passCount() const { return passCount_; }
    int visListCount() const { return visListCount_; }
    WorldRenderPass& pass(int i) { return passes_[size_t(i)]; }
    WorldVisList& visList(int i) { return visLists_[size_t(i)]; }
    const WorldRenderPass* opaquePass() const { return opaquePass_; }
    const WorldRenderPass* alphaPass() const { return alphaPass_; }
    const WorldRenderPass* reflectionPass() const { return reflectionPass_; }
    const VisibleRecordArray& visibleRecords() const { return records_; }
    const GrFrustum& visibilityFrustum() const { return visFrustum_; }
    GrView& renderView() { return view_; }
    // The view the world is drawn through; the camera manager's view takes its viewport.
    GrView& getRenderView() { return view_; }
    const GrViewport& getViewport() const { return view_.viewport(); }
    const GrRenderState& renderState() const { return renderState_; }
    GridLightMgr& lightMgr() { return lightMgr_; }
    LightState* levelLightState() const { return levelLightState_; }
    ManagedLight* shadowLight() const { return shadowLight_; }
    const Bounds3& levelBounds() const { return levelBounds_; }
    const Point3& levelCentre() const { return levelCentre_; }
    float levelRadius() const { return levelRadius_; }
    uint32_t pickedObjectId() const { return pickedId_; }
    // The text of the last debug pick.
    const char* pickText() const { return pickText_; }

    // The world value slots of fog, bloom and blur.
    enum ValueSlot { kFog, kBloom, kBlur, kValueSlotCount };
    ParserType* valueType(ValueSlot slot) const { return values_[slot].type; }
    // The slot's field, null when there is none or it was freed (a pool shut down or built again).
    WValueField* valueField(ValueSlot slot) const;
    PVariable* value(ValueSlot slot) const { return values_[slot].value; }

protected:
    // The node passes a pass's (or a list's) groups: none of its exclusion in the excluded
    // mask, some of its inclusion in the required mask.
    static bool passesGroups(const RenderObject& node, uint32_t required, uint32_t excluded);
    void drawPass(const WorldRenderPass& pass, const GrCullState& base);
    void drawReflection(const WorldRenderPass& pass, const GrCullState& base);

private:
    class CasterSource;

    struct ValueSlotState {
        ParserType* type = nullptr;
        PVariable* value = nullptr;
        void* memory = nullptr;
        // The field lives in the object pool, which can be built again while the value stays.
        WorldObjectRef field;
        const PMethodIndexMap* members = nullptr;
    };

    bool isLinked(RenderObject* node) const { return node->previous || node->next || nodes_.first == node; }
    // Marks the node seen in this frame and moves it to the newest end.
    void touchNode(RenderObject* node);
    void freePasses();
    void releaseLevelLightState();
    void makeValue(ValueSlot slot, const char* typeName);
    void destroyValues();
    // The slot's field; one freed since it was found is looked up again by its class.
    WValueField* liveField(ValueSlotState& state);
    // Evaluates the slot's field at the camera into its value; the value or null.
    PVariable* evaluate(ValueSlot slot, const char* const* names, int count);
    // The member of the evaluated value, null when absent or of another type than asked.
    PVariable* member(ValueSlot slot, int index, ParserType* type) const;
    void applyFog();
    void applyBloom();
    void applyBlur();

    GrFrustum visFrustum_;
    GrView view_;
    std::vector<WorldVisList> visLists_;
    int visListCount_ = -1;
    VisibleRecordArray records_;
    std::vector<WorldRenderPass> passes_;
    int passCount_ = -1;
    WorldRenderPass* opaquePass_ = nullptr;
    WorldRenderPass* alphaPass_ = nullptr;
    WorldRenderPass* reflectionPass_ = nullptr;
    WorldRenderPass reflectedPass_;  // the reflection pass as its nodes receive it
    uint32_t frameCounter_ = 0;
    IList<RenderObject> nodes_;
    ValueSlotState values_[kValueSlotCount];
    GrRenderState renderState_;
    GridLightMgr lightMgr_;
    LightState* levelLightState_ = nullptr;
    ManagedLight* shadowLight_ = nullptr;
    uint32_t pickedId_ = 0;
    bool haveView_ = false;
    Bounds3 levelBounds_;
    Point3 levelCentre_;
    float levelRadius_ = 0.0f;
    std::unique_ptr<CasterSource> casters_;
    char pickText_[1024] = {};
};

extern WorldRenderer* gWorldRenderer;
