/*
 * Draws the level through a list of configured passes. update advances the frame counter, takes
 * the camera, sorts the visible records into the lists that passes share, and sets fog, bloom and
 * blur; renderFrame then prepares nodes and shadow maps, draws the passes in order and calls
 * endFrame. Render nodes are kept in nodes_ from least to most recently asked for, and endFrame
 * releases those left unused for several frames. Lists hold pointers to records and records hold
 * pointers to nodes, so a node must go through releaseRenderNode, which takes it out of both the
 * records and the shadow casters.
 */
#include "World/WorldRenderer.h"

#include "Framework/PropertyBook.h"
#include "graphics/AfterFXMgr.h"
#include "graphics/CollisionMeshBase.h"
#include "graphics/GrConfig.h"
#include "graphics/GrDebugBox.h"
#include "graphics/LightState.h"
#include "graphics/ManagedLight.h"
#include "graphics/RenderContent.h"
#include "graphics/ShadowMapMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PPoint3.h"
#include "parser/PUserStructType.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/ValueFieldMgr.h"
#include "World/WLevel.h"
#include "World/WValueField.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "World/WorldStepInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <new>

namespace {

WorldRenderer gBaseWorldRenderer;

constexpr uint32_t kReleaseAge = 5;
constexpr uint32_t kNodeFrameFlag = 0x8;
constexpr uint32_t kReflectionCullFlag = 0x10;
constexpr float kLevelMargin = 1.05f;
constexpr float kNoLevelExtent = 1e10f;

const PropertyBook* renderConfigBook()
{
    const WLevel* level = gWorld ? gWorld->getLevelObject() : nullptr;
    return level ? asPropertyBook(level->renderConfig()) : nullptr;
}

uint32_t groupsOf(const char* names)
{
    // Without a group configuration a name stands for no bits. A pass whose RequiredGroups entry
    // comes out as 0 then matches no node, as passesGroups needs a shared bit.
    return gGrConfig ? gGrConfig->groupMaskFromNames(names) : 0;
}

// A string entry's text, or null for an absent entry or one of another type.
const char* stringEntry(const PropertySet& set, const char* key)
{
    const int index = set.findIndex(key);
    const PropertyEntry* entry = index >= 0 ? set.getEntry(index) : nullptr;
    return entry ? entry->getString() : nullptr;
}

// The place of a name in these tables is the index that applyFog, applyBloom and applyBlur give to
// member, so entries and reads must change together.
const char* const kFogMembers[] = {"fFogStart", "fFogEnd", "fMaxFogDensity", "clrFog"};
const char* const kBloomMembers[] = {"fThreshold", "fIntensity", "fGaussStdDev", "fGaussMultiplier",
                                     "fLuminanceMix"};
const char* const kBlurMembers[] = {"fAmount",       "fBlurNear",     "fBlurNearRange", "fBlurFar",
                                    "fBlurFarRange", "fRadialAmount", "fRadialInner",   "fRadialOuter",
                                    "fRadialStretch", "cRadialColor", "ptRadialCenter"};
// Indexed by ValueSlot in afterStartPlay, so the names must keep that enum's order.
const char* const kValueTypeNames[] = {"FogValue", "BloomValue", "BlurValue"};

} // namespace

WorldRenderer* gWorldRenderer = &gBaseWorldRenderer;

// The shadow-map manager's view of the world: the objects that draw (0x8) and have a render
// node, in object-list order, gathered once a frame into a kept array.
class WorldRenderer::CasterSource final : public ShadowCasterSource {
public:
    void gather()
    {
        // The array keeps raw node pointers for one frame only: endFrame clears it, and forget
        // drops a node that goes earlier.
        casters_.clear();
        if (!gWorld)
            return;
        for (WorldObject* object = gWorld->objectList().first; object; object = object->getNextInWorld())
            if (object->hasFlags(WOF_RENDERABLE) && object->getRenderNode())
                casters_.push_back(object->getRenderNode());
    }
    void clear() { casters_.clear(); }

    size_t casterCount() const override { return casters_.size(); }
    uint32_t casterGroups(size_t i) const override
    {
        return casters_[i]->contentGroups | casters_[i]->overloadGroups;
    }
    void casterBoundingSphere(size_t i, Point3* centre, float* radius) override
    {
        // A node that keeps no sphere of its own leaves its owner's render bounds.
        const WorldObject* owner = casters_[i]->owner;
        if (owner) {
            owner->getTransform().transformPoint(owner->getBoundsCentre(), *centre);
            *radius = owner->getBoundsRadius();
        }
        casters_[i]->getBoundingSphere(centre, radius);
    }
    void preDrawCaster(size_t i) override { casters_[i]->preDraw(); }
    void drawShadowCaster(size_t i) override { casters_[i]->drawShadowCaster(); }
    int staticGeometryBoxes(Bounds3 boxes[2]) const override
    {
        const WLevel* level = gWorld ? gWorld->getLevelObject() : nullptr;
        if (!level)
            return 0;
        int count = 0;
        const auto* ground = dynamic_cast<const CullableContent*>(level->groundShape().get());
        if (ground && ground->hasValidBounds())
            boxes[count++] = ground->bounds;
        if (const auto* mesh = dynamic_cast<const CollisionMeshBase*>(level->collisionMesh().get()))
            mesh->getBounds(boxes[count++]);
        return count;
    }
    bool worldBounds(Bounds3& bounds) const override
    {
        return gSpatialDataMgr && gSpatialDataMgr->getWorldBounds(bounds);
    }

    // Drops a node about to be released.
    void forget(const RenderObject* node)
    {
        for (RenderObject*& caster : casters_)
            if (caster == node)
                caster = nullptr;
        std::erase(casters_, nullptr);
    }

private:
    std::vector<RenderObject*> casters_;
};

WorldRenderer::WorldRenderer() : casters_(std::make_unique<CasterSource>())
{
    renderState_.clearMasks();
}

// The shadow-map manager is not touched here: onLeaveWorld takes the casters back, and the
// global renderer outlives it at exit.
WorldRenderer::~WorldRenderer()
{
    destroyValues();
    releaseLevelLightState();
}

// ---- Render nodes ------------------------------------------------------------

RenderObject* WorldRenderer::getRenderNode(WorldObject* object)
{
    // The first call creates the node. The flag is set only once the node exists, so a failed
    // creation is tried again on the next call.
    if (!object->hasFlags(WOF_HAS_RENDER_NODE)) {
        if (!object->createRenderObject())
            return nullptr;
        RenderObject* node = object->getRenderNode();
        if (!node)
            return nullptr;
        object->setFlags(WOF_HAS_RENDER_NODE);
        touchNode(node);
        if (node->flags & 1)
            node->updateLighting(0.0f);
        return node;
    }
    RenderObject* node = object->getRenderNode();
    // A node already asked for in this frame comes back unchanged, so its lighting moves on once a
    // frame however many callers there are.
    if (!node || uint32_t(node->lastFrame) == frameCounter_)
        return node;
    // Taken before touchNode overwrites lastFrame. A node last used in frame 7 and asked for in
    // frame 10 has its lighting advanced by three step times at once; the unsigned difference also
    // holds when the counter wraps.
    const uint32_t frames = frameCounter_ - uint32_t(node->lastFrame);
    touchNode(node);
    if (node->flags & 1)
        node->updateLighting(float(frames) * (gWorld ? gWorld->getStepTime() : 0.0f));
    return node;
}

// Stamps the node and moves it to the end of nodes_. That keeps the list ordered by lastFrame,
// which lets endFrame stop at the first node that is young enough. The node is unlinked first,
// since it may already stand in the list.
void WorldRenderer::touchNode(RenderObject* node)
{
    node->lastFrame = int32_t(frameCounter_);
    if (isLinked(node))
        nodes_.remove(node);
    nodes_.insertBefore(node, nullptr);
}

// Takes a node out of everything here that can reach it and then has its owner release it. Null is
// ignored; a node without an owner is only unlinked and forgotten, not released.
void WorldRenderer::releaseRenderNode(RenderObject* node)
{
    if (!node)
        return;
    if (isLinked(node))
        nodes_.remove(node);
    // A node may go between the update and the frame (a script kills its object): the
    // lists hold the records, so the record forgets the node and no pass reaches it.
    for (int i = 0; i < records_.count(); ++i)
        if (records_.data()[i].node == node)
            records_.data()[i].node = nullptr;
    casters_->forget(node);
    WorldObject* owner = node->owner;
    if (!owner)
        return;
    owner->clearFlags(WOF_HAS_RENDER_NODE);
    owner->releaseRenderObject();
}

// ---- Passes ------------------------------------------------------------------

void WorldRenderer::freePasses()
{
    passes_.clear();
    passes_.shrink_to_fit();
    visLists_.clear();
    visLists_.shrink_to_fit();
    passCount_ = -1;
    visListCount_ = -1;
    opaquePass_ = alphaPass_ = reflectionPass_ = nullptr;
}

void WorldRenderer::loadPasses()
{
    loadPassesFrom(renderConfigBook());
}

// Counts the usable entries, fills one pass for each in the book's order, then merges the passes'
// needs into their lists. The order matters, because renderFrame draws in it and treats the first
// pass apart. The book must outlive the passes, which keep pointers to its sets.
void WorldRenderer::loadPassesFrom(const PropertyBook* book)
{
    freePasses();
    if (!book)
        return;
    passCount_ = visListCount_ = 0;
    const PropertySet* table = book->findSet("WorldRenderPasses");
    if (!table)
        return;
    // 1.
    int count = 0;
    // The test must match the one in the next loop, or p would run past the passes made here or
    // leave blank ones. Sizing passes_ once also keeps the pass pointers taken below valid.
    for (int i = 0; i < table->getNumEntries(); ++i) {
        const PropertyEntry* entry = table->getEntry(i);
        count += entry->getSet() && entry->getName();
    }
    passes_.resize(size_t(count));
    // 2-3.
    int p = 0;
    for (int i = 0; i < table->getNumEntries(); ++i) {
        const PropertyEntry* entry = table->getEntry(i);
        const PropertySet* set = entry->getSet();
        if (!set || !entry->getName())
            continue;
        WorldRenderPass& pass = passes_[size_t(p++)];
        pass.set = set;
        pass.name = entry->getName();
        // Passes without this entry share the one unnamed list; "Main" and "MAIN" share a named
        // one. The named flag keeps an entry with empty text apart from the unnamed list.
        const char* listName = stringEntry(*set, "VisLIst");
        pass.visList = -1;
        for (size_t l = 0; l < visLists_.size() && pass.visList < 0; ++l) {
            const WorldVisList& list = visLists_[l];
            if (listName ? list.named && compareNoCase(list.name.c_str(), listName) == 0 : !list.named)
                pass.visList = int32_t(l);
        }
        if (pass.visList < 0) {
            // Stored as an index because visLists_ grows in this loop and would leave pointers
            // behind.
            pass.visList = int32_t(visLists_.size());
            WorldVisList& list = visLists_.emplace_back();
            list.named = listName != nullptr;
            list.name = listName ? listName : "";
        }
        const char* required = stringEntry(*set, "RequiredGroups");
        pass.requiredGroups = required ? groupsOf(required) : ~0u;
        const char* excluded = stringEntry(*set, "ExcludedGroups");
        pass.excludedGroups = excluded ? groupsOf(excluded) : 0;
        const char* sorting = stringEntry(*set, "Sorting");
        pass.sorting = !sorting                                  ? WorldRenderPass::kNoSorting
                       : compareNoCase(sorting, "BackToFront") == 0 ? WorldRenderPass::kBackToFront
                       : compareNoCase(sorting, "FrontToBack") == 0 ? WorldRenderPass::kFrontToBack
                                                                    : WorldRenderPass::kNoSorting;
    }
    passCount_ = count;
    visListCount_ = int(visLists_.size());
    // 4.
    for (WorldRenderPass& pass : passes_) {
        // The list takes whatever one of its passes could want: passes that require 0x1 and 0x2
        // and exclude 0x6 and 0x4 give a list that requires 0x3 and excludes 0x4. One sorting pass
        // sorts the list for all of them. Since the list is wider than a single pass, drawPass
        // tests the groups again.
        WorldVisList& list = visLists_[size_t(pass.visList)];
        list.requiredGroups |= pass.requiredGroups;
        list.excludedGroups &= pass.excludedGroups;
        if (pass.sorting != WorldRenderPass::kNoSorting)
            list.sorted = true;
        // Opaque and Alpha must match in case, Reflection need not. If two passes carry the same
        // name, the later one is kept.
        if (std::strcmp(pass.name.c_str(), "Opaque") == 0)
            opaquePass_ = &pass;
        else if (std::strcmp(pass.name.c_str(), "Alpha") == 0)
            alphaPass_ = &pass;
        else if (compareNoCase(pass.name.c_str(), "Reflection") == 0)
            reflectionPass_ = &pass;
    }
    // The reflection's nodes draw with the groups of what a mirror shows.
    if (reflectionPass_) {
        const WorldRenderPass& pass = *reflectionPass_;
        reflectedPass_.set = pass.set;
        reflectedPass_.name = pass.name;
        reflectedPass_.visList = pass.visList;
        reflectedPass_.sorting = pass.sorting;
        reflectedPass_.requiredGroups = (pass.requiredGroups & ~groupsOf("rg_Reflection")) | groupsOf("rg_Sky") |
                                        (gGrConfig ? gGrConfig->defaultOpaque() : 0);
        reflectedPass_.excludedGroups =
            pass.excludedGroups | groupsOf("rg_FakeReflection rg_NoReflection rg_Reflection");
    }
}

WorldRenderPass* WorldRenderer::findPass(const char* name)
{
    if (!name)
        return nullptr;
    for (WorldRenderPass& pass : passes_)
        if (compareNoCase(pass.name.c_str(), name) == 0)
            return &pass;
    return nullptr;
}

WorldVisList* WorldRenderer::findVisList(const char* name)
{
    if (!name)
        return nullptr;
    for (WorldVisList& list : visLists_)
        if (list.named && compareNoCase(list.name.c_str(), name) == 0)
            return &list;
    return nullptr;
}

// ---- World and play ----------------------------------------------------------

void WorldRenderer::onEnterWorld()
{
    gShadowMapMgr.init(1024);
    gShadowMapMgr.setCasterSource(casters_.get());
}

void WorldRenderer::onLeaveWorld()
{
    if (gShadowMapMgr.casterSource() == casters_.get())
        gShadowMapMgr.setCasterSource(nullptr);
    casters_->clear();
    gShadowMapMgr.shutdown();
    // The lists point into records_, so they are emptied before its storage goes.
    for (WorldVisList& list : visLists_)
        list.clear();
    records_.release();
    freePasses();
}

void WorldRenderer::onStartPlay()
{
    GrViewport viewport;
    viewport.width = gDX9Device.backBufferDesc().width;
    viewport.height = gDX9Device.backBufferDesc().height;
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    view_.setViewport(viewport);
    frameCounter_ = 0;
    haveView_ = false;
    destroyValues();
}

void WorldRenderer::afterStartPlay()
{
    const WLevel* level = gWorld ? gWorld->getLevelObject() : nullptr;
    setLevelBounds(level ? dynamic_cast<const CullableContent*>(level->groundShape().get()) : nullptr);
    destroyValues();
    for (int slot = 0; slot < kValueSlotCount; ++slot)
        makeValue(ValueSlot(slot), kValueTypeNames[slot]);
}

// Sets the box and sphere that bound the level for its lights. A ground box 100 wide becomes 105;
// without valid ground bounds the level counts as reaching 1e10 in each direction.
void WorldRenderer::setLevelBounds(const CullableContent* ground)
{
    if (ground && ground->hasValidBounds()) {
        levelBounds_ = ground->bounds;
        levelBounds_.scaleAboutCentre(kLevelMargin);
        // The shape's own sphere; one never computed stands in as the box's.
        levelCentre_ = ground->boundSphere.radius >= 0.0f ? ground->boundSphere.getCentre() : levelBounds_.getCentre();
        levelRadius_ = ground->boundSphere.radius >= 0.0f ? ground->boundSphere.radius
                                                          : levelBounds_.getHalfSize().length();
    } else {
        levelBounds_.min = Point3(-kNoLevelExtent, -kNoLevelExtent, -kNoLevelExtent);
        levelBounds_.max = Point3(kNoLevelExtent, kNoLevelExtent, kNoLevelExtent);
        levelCentre_ = Point3(0.0f, 0.0f, 0.0f);
        levelRadius_ = kNoLevelExtent;
    }
    lightMgr_.setWorldBounds(levelBounds_);
    releaseLevelLightState();
    levelLightState_ = lightMgr_.createLightState(7, ~0u, 0, &levelCentre_, levelRadius_);
}

void WorldRenderer::onStopPlay()
{
    // With the counter at its highest value a node looks old: one last used in frame 100 has an
    // age of 0xFFFFFF9B, so endFrame does not wait for it to age. onStartPlay sets the counter
    // back to 0.
    frameCounter_ = ~0u;
    endFrame();
    releaseLevelLightState();
    lightMgr_.clear();
    shadowLight_ = nullptr;
    destroyValues();
}

void WorldRenderer::releaseLevelLightState()
{
    if (levelLightState_)
        lightMgr_.releaseLightState(*levelLightState_);
    levelLightState_ = nullptr;
}

// ---- The frame ---------------------------------------------------------------

void WorldRenderer::update(const WorldViewRecord* views, int count, float)
{
    // 1.
    lightMgr_.update();
    if (levelLightState_)
        levelLightState_->refresh();
    // Counted up before the lists are built, so a node asked for from here on is stamped with the
    // new frame.
    ++frameCounter_;
    // 2. Camera frames are Z up; views look along Z.
    if (views && count > 0) {
        // Only the first view is used. Without a view the last camera and frustum stay in force.
        const WorldViewRecord& record = views[0];
        view_.setPerspective(record.fieldOfView, record.nearZ, record.farZ, record.aspect);
        XForm3 camera = record.camera;
        camera.swapRowsYZ();
        view_.setCameraMatrix(camera);
        visFrustum_ = record.frustum;
        haveView_ = true;
    }
    // 3.
    buildVisibilityLists();
    // 4-6.
    renderState_.clearMasks();
    applyFog();
    applyBloom();
    applyBlur();
}

void WorldRenderer::buildVisibilityLists()
{
    // 1.
    for (WorldVisList& list : visLists_)
        list.clear();
    records_.clear();
    if (!haveView_ || !gSpatialDataMgr)
        return;
    // Collected in full before the next loop: the lists take addresses into records_, which must
    // not grow while they are held.
    gSpatialDataMgr->collectVisible(visFrustum_, records_);
    // 2.
    for (int i = 0; i < records_.count(); ++i) {
        VisibleRecord& record = records_.data()[i];
        if (!record.node)
            continue;
        for (WorldVisList& list : visLists_)
            if (passesGroups(*record.node, list.requiredGroups, list.excludedGroups))
                list.push(&record);
    }
    // 3.
    for (WorldVisList& list : visLists_)
        if (list.sorted)
            list.sortByDepth();
}

// Overload groups count on both sides, as reasons to draw and as reasons to refuse, and refusal
// wins. A node with content group 0x1 and overload 0x4 passes required 0x1 with nothing excluded,
// but fails once 0x4 is excluded, even though 0x1 matches. A required mask of 0 passes no node.
bool WorldRenderer::passesGroups(const RenderObject& node, uint32_t required, uint32_t excluded)
{
    const uint32_t inclusion = node.contentGroups | node.overloadGroups;
    const uint32_t exclusion = node.contentExcludedGroups | node.overloadGroups;
    return !(exclusion & excluded) && (inclusion & required);
}

void WorldRenderer::endFrame()
{
    for (int i = 0; i < records_.count(); ++i)
        if (RenderObject* node = records_[i].node)
            node->flags &= ~kNodeFrameFlag;
    // Emptied first, so that the releases below have no records or casters to search.
    for (WorldVisList& list : visLists_)
        list.clear();
    records_.clear();
    casters_->clear();
    RenderObject* node = nodes_.first;
    // The oldest node comes first, so the loop ends at the first one to keep. A node last used in
    // frame 10 stays at frame 14 and is released at frame 15, when its age reaches 5.
    while (node && frameCounter_ - uint32_t(node->lastFrame) >= kReleaseAge) {
        // Read before the release, which unlinks the node and may free it.
        RenderObject* newer = node->next;
        releaseRenderNode(node);
        node = newer;
    }
}

// Picks the frame's one shadow light, the first active directional light that casts shadows, and
// renders the shadow maps with it. drawPass and the alpha pass then go by shadowLight_, which must
// therefore be set before the first drawn pass.
void WorldRenderer::beginFrame()
{
    shadowLight_ = nullptr;
    for (ManagedLight* light = lightMgr_.activeLights().first; light; light = light->next) {
        if (light->desc.type == LightDesc::kDirectional && light->isShadowCaster()) {
            shadowLight_ = light;
            break;
        }
    }
    if (!shadowLight_) {
        gShadowMapMgr.clearShaderConstants();
        return;
    }
    const Point3& direction = shadowLight_->desc.direction;
    gShadowMapMgr.setLightDirection(direction.x, direction.y, direction.z, 0.0f);
    casters_->gather();
    gShadowMapMgr.renderShadowMaps(view_);
}

void WorldRenderer::beginPass(const WorldRenderPass&)
{
    gDX9Device.setView(&view_);
    gDX9Device.pushRenderState(renderState_);
}

void WorldRenderer::endPass(const WorldRenderPass&)
{
    gDX9Device.popRenderState();
    gDX9Device.setView(nullptr);
}

void WorldRenderer::renderFrame()
{
    // 1. Nothing before the world's first step, nor while it idles; nothing without a device.
    if (!gWorld || !gDX9Device.isOpen())
        return;
    const uint32_t steps = gWorld->getStepCounter();
    if (steps == 0 || steps == WorldBase::kStepCounterIdle)
        return;
    // 2.
    const GrCullState base = gDX9Device.topCullState();
    if (passCount_ > 0) {
        // 3.
        const WorldRenderPass& first = passes_[0];
        // The first pass draws nothing: its nodes get preDraw, ahead of the shadow maps and of the
        // drawn passes, which start at index 1.
        const WorldVisList& firstList = visLists_[size_t(first.visList)];
        for (int i = 0; i < firstList.count(); ++i) {
            RenderObject* node = firstList.item(i)->node;
            if (node && passesGroups(*node, first.requiredGroups, first.excludedGroups))
                node->preDraw();
        }
        // 4.
        beginFrame();
        // 5.
        for (int p = 1; p < passCount_; ++p) {
            const WorldRenderPass& pass = passes_[size_t(p)];
            if (!pass.inUse)
                continue;
            beginPass(pass);
            if (&pass == alphaPass_ && shadowLight_) {
                gDX9Device.setView(&view_);
                beginAlphaPass();
            }
            if (&pass == reflectionPass_)
                drawReflection(pass, base);
            else
                drawPass(pass, base);
            endPass(pass);
        }
    }
    // 6.
    endFrame();
    gAfterFXMgr.process();
}

// Draws the nodes of the reflection list, handing each one reflectedPass_ instead of the
// configured pass. No group test is made here; being in the list is enough. One cull state with
// the reflection bit added covers the whole list, with the masks of the base state.
void WorldRenderer::drawReflection(const WorldRenderPass& pass, const GrCullState& base)
{
    const WorldVisList& list = visLists_[size_t(pass.visList)];
    if (list.count() == 0)
        return;
    WorldRenderPass& reflected = reflectedPass_;
    gDX9Device.pushCullState(GrCullState{base.flags | kReflectionCullFlag, base.includeMask, base.excludeMask});
    // The list is sorted nearest first, so back to front reads it from the end: 3 items are drawn
    // as 2, 1, 0.
    const bool backToFront = pass.sorting == WorldRenderPass::kBackToFront;
    for (int k = 0; k < list.count(); ++k) {
        RenderObject* node = list.item(backToFront ? list.count() - 1 - k : k)->node;
        if (node)
            node->draw(reflected);
    }
    gDX9Device.popCullState();
}

// Draws one pass from its shared list. Each node gets a cull state of its own, popped again before
// the next, so one node's masks do not reach another. The shadow constants are in place for the
// length of the pass only.
void WorldRenderer::drawPass(const WorldRenderPass& pass, const GrCullState& base)
{
    const WorldVisList& list = visLists_[size_t(pass.visList)];
    if (shadowLight_)
        gShadowMapMgr.applyShaderConstants();
    const uint32_t allowed = pass.requiredGroups & base.includeMask;
    const uint32_t excluded = base.excludeMask | pass.excludedGroups;
    const bool backToFront = pass.sorting == WorldRenderPass::kBackToFront;
    for (int k = 0; k < list.count(); ++k) {
        // A draw may release a node further on: each item is read when its turn comes.
        RenderObject* node = list.item(backToFront ? list.count() - 1 - k : k)->node;
        if (!node || !passesGroups(*node, pass.requiredGroups, pass.excludedGroups))
            continue;
        // passesGroups has looked at the pass's exclusions only; this adds those of the device's
        // base state.
        if (node->overloadGroups & excluded)
            continue;
        // A node let in by an overload group is drawn whole. With allowed 0x2, content group 0x1
        // and overload 0x2, a test of the content against 0x2 would drop it, so the masks are
        // opened to ~0 and 0. Other nodes have their content narrowed to the pass's groups.
        const GrCullState entry = (node->overloadGroups & allowed) ? GrCullState{base.flags, ~0u, 0}
                                                                    : GrCullState{base.flags, allowed, excluded};
        gDX9Device.pushCullState(entry);
        node->draw(pass);
        gDX9Device.popCullState();
    }
    if (shadowLight_)
        gShadowMapMgr.clearShaderConstants();
}

// ---- Fog, bloom and blur -----------------------------------------------------

void WorldRenderer::makeValue(ValueSlot slot, const char* typeName)
{
    // A missing script, type or field leaves value null, and evaluate then reports nothing for the
    // slot until the next afterStartPlay.
    ValueSlotState& state = values_[slot];
    if (!gWorldScript)
        return;
    auto* symbol = dynamic_cast<PTypeSymbol*>(gWorldScript->table().find(typeName));
    if (!symbol || !symbol->type())
        return;
    state.type = symbol->type();
    WValueField* field = gValueFieldMgr.findField(state.type);
    if (!field)
        return;
    state.field.set(field);
    const int size = state.type->getInstanceSize();
    if (size <= 0)
        return;
    state.memory = ::operator new(size_t(size), std::align_val_t(kPVariableAlign));
    state.value = state.type->construct(state.memory);
    if (!state.value) {
        ::operator delete(state.memory, std::align_val_t(kPVariableAlign));
        state.memory = nullptr;
    }
}

void WorldRenderer::destroyValues()
{
    // The value was built inside the slot's memory, so it is destroyed in place and the storage
    // freed separately. Each slot is reset, so a second call finds nothing to do; onStartPlay,
    // afterStartPlay and onStopPlay all call this.
    for (ValueSlotState& state : values_) {
        if (state.value)
            state.value->~PVariable();
        if (state.memory)
            ::operator delete(state.memory, std::align_val_t(kPVariableAlign));
        state = ValueSlotState{};
    }
}

WValueField* WorldRenderer::valueField(ValueSlot slot) const
{
    return static_cast<WValueField*>(values_[slot].field.get());
}

WValueField* WorldRenderer::liveField(ValueSlotState& state)
{
    // The reference comes back null once its field is gone. Another field of the type is then
    // looked up; if there is none the reference stays empty and the next call searches again.
    if (TypedObject* field = state.field.get())
        return static_cast<WValueField*>(field);
    WValueField* found = gValueFieldMgr.findField(state.type);
    state.field.set(found);
    return found;
}

PVariable* WorldRenderer::evaluate(ValueSlot slot, const char* const* names, int count)
{
    // Gives the slot's value at the camera's position, or null if it has no value, field or bound
    // members. The members are bound on the first success and reused until destroyValues.
    ValueSlotState& state = values_[slot];
    if (!state.value)
        return nullptr;
    WValueField* field = liveField(state);
    if (!field)
        return nullptr;
    state.value = field->calcValue(view_.cameraMatrix().row[3], state.value);
    if (!state.value)
        return nullptr;
    if (!state.members && gWorldScript)
        state.members = gWorldScript->bindClassMembers(state.type, names, count, nullptr, nullptr);
    return state.members ? state.value : nullptr;
}

PVariable* WorldRenderer::member(ValueSlot slot, int index, ParserType* type) const
{
    // The index is a place in the slot's name table, which members translates to a member of the
    // instance; a negative result counts as no member. The type must match exactly, which is what
    // makes the static_casts in the callers valid.
    const ValueSlotState& state = values_[slot];
    const auto* instance = dynamic_cast<const PUserStructVariable*>(state.value);
    const int32_t method = state.members ? state.members->index(index) : -1;
    if (!instance || method < 0)
        return nullptr;
    PVariable* value = instance->getMember(method);
    return value && value->getScriptType() == type ? value : nullptr;
}

void WorldRenderer::applyFog()
{
    if (!evaluate(kFog, kFogMembers, 4))
        return;
    const auto* start = static_cast<const PFloat*>(member(kFog, 0, &gTypePFloat));
    const auto* end = static_cast<const PFloat*>(member(kFog, 1, &gTypePFloat));
    const auto* density = static_cast<const PFloat*>(member(kFog, 2, &gTypePFloat));
    const auto* colour = static_cast<const PColor*>(member(kFog, 3, &gTypePColor));
    const Color rgb = colour ? colour->get() : Color(0.0f, 0.0f, 0.0f, 0.0f);
    // The density travels in the colour's alpha. A missing member counts as 0.
    renderState_.FogColor = Color(rgb.r, rgb.g, rgb.b, density ? density->value : 0.0f);
    renderState_.FogStart = start ? start->value : 0.0f;
    renderState_.FogEnd = end ? end->value : 0.0f;
    renderState_.groupMask |= GrRenderState::GroupFogColor | GrRenderState::GroupFogStart |
                               GrRenderState::GroupFogEnd;
    renderState_.setStateFlags(GrRenderState::kFogFlags, false);
    renderState_.setStateFlags(GrRenderState::FogModeLinear, true);
}

void WorldRenderer::applyBloom()
{
    // Same order as kBloomMembers. A member that exists sets its target; with no bloom value at
    // all the defaults go in, such as threshold 1 and intensity 0.5; when the value exists but
    // lacks a member, that target keeps its earlier setting.
    float* const targets[] = {&gAfterFXMgr.bloomThreshold, &gAfterFXMgr.bloomIntensity,
                              &gAfterFXMgr.gaussianDeviation, &gAfterFXMgr.gaussianScale, &gAfterFXMgr.luminanceMix};
    const float defaults[] = {1.0f, 0.5f, 0.5f, 0.5f, 1.0f};
    const bool evaluated = evaluate(kBloom, kBloomMembers, 5) != nullptr;
    for (int i = 0; i < 5; ++i) {
        const auto* value = evaluated ? static_cast<const PFloat*>(member(kBloom, i, &gTypePFloat)) : nullptr;
        if (value)
            *targets[i] = value->value;
        else if (!evaluated)
            *targets[i] = defaults[i];
    }
}

void WorldRenderer::applyBlur()
{
    // Unlike bloom, blur has no defaults: without a value, or for a missing member, the manager
    // keeps its current settings.
    if (!evaluate(kBlur, kBlurMembers, 11))
        return;
    float* const targets[] = {&gAfterFXMgr.blurAmount,  &gAfterFXMgr.nearA,        &gAfterFXMgr.nearB,
                              &gAfterFXMgr.farA,        &gAfterFXMgr.farB,         &gAfterFXMgr.radialAmount,
                              &gAfterFXMgr.radialA,     &gAfterFXMgr.radialB,      &gAfterFXMgr.radialStretch};
    for (int i = 0; i < 9; ++i)
        if (const auto* value = static_cast<const PFloat*>(member(kBlur, i, &gTypePFloat)))
            *targets[i] = value->value;
    if (const auto* colour = static_cast<const PColor*>(member(kBlur, 9, &gTypePColor))) {
        const Color c = colour->get();
        gAfterFXMgr.radialColor[0] = c.r;
        gAfterFXMgr.radialColor[1] = c.g;
        gAfterFXMgr.radialColor[2] = c.b;
        gAfterFXMgr.radialColor[3] = c.a;
    }
    if (const auto* centre = static_cast<const PPoint3*>(member(kBlur, 10, &gTypePPoint3))) {
        const Point3 p = centre->get();
        gAfterFXMgr.radialCenter[0] = p.x;
        gAfterFXMgr.radialCenter[1] = p.y;
    }
}

// ---- Debug pick --------------------------------------------------------------

void WorldRenderer::debugPick()
{
    // Cleared first, so a miss leaves the camera lines and an id of 0. The id is also 0 for the
    // ground.
    pickText_[0] = 0;
    pickedId_ = 0;
    WorldRenderPass none;
    beginPass(none);
    const XForm3& camera = view_.cameraMatrix();
    const Point3 eye = camera.row[3];
    const Point3 forward = camera.row[2];
    int length = std::snprintf(pickText_, sizeof pickText_, "%.1f Cam: (%.2f, %.2f, %.2f)\n   dir (%.3f, %.3f, %.3f))\n",
                               double(gWorld ? gWorld->getWorldTime() : 0.0f), double(eye.x), double(eye.y),
                               double(eye.z), double(forward.x), double(forward.y), double(forward.z));
    // snprintf returns the length the full text would have had. Once that reaches the buffer's
    // size the text has been cut, and the test stops further writes beyond the end.
    const auto append = [&](const char* text) {
        if (length >= 0 && size_t(length) < sizeof pickText_)
            length += std::snprintf(pickText_ + length, sizeof pickText_ - size_t(length), "%s", text);
    };
    float distance = 0.0f;
    Point3 normal(0.0f, 0.0f, 1.0f);
    WorldObject* object = nullptr;
    SPSceneFilter filter;
    if (gSpatialDataMgr &&
        gSpatialDataMgr->rayCast(eye, forward, distance, &normal, nullptr, &object, 1000.0f, &filter, ~0u, 0, false)) {
        const Point3 hit = eye + forward * distance;
        const WLevel* level = gWorld ? gWorld->getLevelObject() : nullptr;
        // A hit without an object counts as ground, so object is not null wherever ground is
        // false.
        const bool ground = !object || (level && level->groundObject().get() == object);
        // A small pyramid at the hit, its apex along the normal.
        GrDebugBox box;
        box.init(ground ? 0.1f : object->getBoundsRadius() * 0.05f, 0xff0000ff);
        XForm3 frame;
        frame.setIdentity();
        frame.setBasisFromAxis(normal);
        // The box's apex points along its Z row.
        const Point3 x = frame.row[1];
        const Point3 y = frame.row[2];
        frame.row[0] = x;
        frame.row[1] = y;
        frame.row[2] = normal;
        frame.row[3] = hit;
        box.draw(frame, false);
        char line[128];
        std::snprintf(line, sizeof line, "Hit at (%.3f, %.3f, %.3f))\n", double(hit.x), double(hit.y), double(hit.z));
        append(line);
        if (ground) {
            append("Hit ground");
        } else {
            char info[512];
            info[0] = 0;
            object->dumpInfo(info, int(sizeof info));
            append(info);
            Point3 position = object->getPosition();
            // Depth along the view direction, not distance. For an object beside or behind the eye
            // it is 0 or less, and the scale is then held at 0.001.
            const float depth = dotVectors(position - eye, forward);
            const float scale = std::fmax(depth * view_.pixelSizeFactor(), 0.001f);
            std::snprintf(line, sizeof line, "Pix scale: %.3f\n", double(scale));
            append(line);
            pickedId_ = object->getId();
        }
    }
    endPass(none);
    gDX9Device.drawScreenText(0.06f, 0.7f, 0xffffffff, pickText_);
}
