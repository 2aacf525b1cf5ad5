/*
 * Draws the world a second time as a mirror shows it. init adds the object to the world, setRect
 * gives it bounds and render groups, and postInit reads the sector list and computes the
 * reflection from the transform as it then stands. In a pass, ROReflector::draw leads to
 * drawReflection, which swaps in a mirrored view with flipped culling and hands each candidate to
 * drawObjectReflected. Three marks carry state through this and are taken off again: sDrawing
 * against nesting, a tag on sectors and a flag on render nodes.
 */
#include "World/WReflector.h"

#include "graphics/GrConfig.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrRenderState.h"
#include "graphics/dx9/DX9Device.h"
#include "parser/PUserArray.h"
#include "parser/PUserStructType.h"
#include "World/TObjectInterface.h"
#include "World/WCollider.h"
#include "World/WSector.h"
#include "World/WSectorMgr.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"
#include "World/WorldScript.h"

#include <cmath>

TypedObjectClass WReflector::sClass(static_cast<int32_t>(sizeof(WReflector)), &constructTypedObject<WReflector>,
                                    "WReflector", "WorldObject");

bool WReflector::sDrawing = false;

namespace {

const char* const kMemberNames[WReflector::kMemberCount] = {"sectors"};

// Without a configuration the mask is 0, which meets no group in the tests of drawObjectReflected.
uint32_t groupsOf(const char* names) { return gGrConfig ? gGrConfig->groupMaskFromNames(names) : 0; }

// Clears the drawing mark however the reflection ends.
struct DrawingMark {
    explicit DrawingMark(bool& mark) : mark_(mark) { mark_ = true; }
    ~DrawingMark() { mark_ = false; }
    DrawingMark(const DrawingMark&) = delete;
    DrawingMark& operator=(const DrawingMark&) = delete;
    bool& mark_;
};

} // namespace

// ---- ROReflector -------------------------------------------------------------

void ROReflector::getBoundingSphere(Point3* centre, float* radius)
{
    if (!owner)
        return;
    if (centre)
        owner->getTransform().transformPoint(owner->getBoundsCentre(), *centre);
    if (radius)
        *radius = owner->getBoundsRadius();
}

void ROReflector::draw(const WorldRenderPass& pass)
{
    if (owner)
        static_cast<WReflector*>(owner)->drawReflection(pass);
}

// ---- WReflector --------------------------------------------------------------

WReflector::WReflector()
{
    reflection_.setIdentity();
    renderObject_.owner = this;
}

WReflector::~WReflector()
{
    mirroredView_.deactivate();
    // Released here, while renderObject_ still exists: members are destroyed before the base
    // destructor runs.
    releaseEmbeddedRenderNode();
}

void WReflector::init(const PropertySet* templateSet)
{
    initAndAddToWorld(*this, templateSet);
    skinnedGroups_ = gGrConfig ? gGrConfig->defaultSkinned() : 0;
}

void WReflector::postInit()
{
    WorldObject::postInit();
    readSectors();
    updateReflectionMatrix();
}

void WReflector::readSectors()
{
    sectors_.clear();
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kMemberNames, kMemberCount, nullptr, "Reflector");
    PUserArrayVariable* array = boundMemberArray(*this, members_, kSectors);
    if (!array)
        return;
    const int count = array->count();
    // Rounds up to a multiple of 4: 5 elements reserve (5 + 3) / 4 * 4 = 8.
    sectors_.reserve(static_cast<size_t>((count + 3) / 4 * 4));
    for (int i = 0; i < count; ++i)
        addSector(referencedWorldObject(array->element(i)));
}

void WReflector::addSector(WorldObject* sector)
{
    // A full list grows by one step: size 4 gives (4 + 4) / 4 * 4 = 8.
    if (sectors_.size() == sectors_.capacity())
        sectors_.reserve((sectors_.size() + 4) / 4 * 4);
    WorldObjectRef entry;
    entry.set(sector);
    sectors_.push_back(entry);
}

bool WReflector::createRenderObject()
{
    setRenderNode(&renderObject_);
    return true;
}

void WReflector::setRect(float minX, float minY, float maxX, float maxY)
{
    const uint32_t reflection = groupsOf("rg_Reflection");
    // The group goes into both masks because drawObjectReflected holds contentGroups against the
    // groups a pass requires and contentExcludedGroups against those it excludes.
    renderObject_.contentGroups = reflection;
    renderObject_.contentExcludedGroups = reflection;
    const float halfWidth = (maxX - minX) / 2.0f;
    const float halfHeight = (maxY - minY) / 2.0f;
    // The sphere runs through the corners: a rectangle from (-3, -4) to (3, 4) has half sides 3
    // and 4, so the radius is 5 and w holds 25.
    const float radius = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight);
    setBounds(Point3((minX + maxX) / 2.0f, (minY + maxY) / 2.0f, 0.0f), radius);
    boundsCentre_.w = radius * radius;
    onTransformChanged(nullptr);
    rect_[0] = minX;
    rect_[1] = minY;
    rect_[2] = maxX;
    rect_[3] = maxY;
    setFlags(WOF_RENDERABLE);
}

void WReflector::updateReflectionMatrix()
{
    // The left factor applies first: a world point goes into local space, has its z negated and
    // comes back. With an unrotated mirror at height 2, a point at height 5 has local z 3, which
    // becomes -3 and lands at height -1.
    XForm3 inverse;
    inverse.setRigidInverse(transform_);
    XForm3 mirror;
    mirror.setIdentity();
    mirror.row[2].z = -1.0f;
    XForm3 mirrored;
    mulXForm3(inverse, mirror, mirrored);
    mulXForm3(mirrored, transform_, reflection_);
}

void WReflector::drawReflection(const WorldRenderPass& pass)
{
    GrView* current = gDX9Device.currentView();
    if (sDrawing || !current)
        return;
    // 1. The camera behind the mirror sees nothing in it.
    const Point3& z = transform_.row[2];
    // The camera's signed distance from the mirror plane along local z. On that axis a camera at 5
    // and a mirror at 2 give 3, which draws; a camera at 1 gives -1 and returns. A camera in the
    // plane itself passes.
    if (dotVectors(z, current->cameraMatrix().row[3]) - dotVectors(z, transform_.row[3]) < 0.0f)
        return;
    // 2.
    mirroredView_.copyFrom(*current);
    XForm3 camera;
    mulXForm3(current->cameraMatrix(), reflection_, camera);
    mirroredView_.setCameraMatrix(camera);
    gDX9Device.setView(&mirroredView_);
    // 3. Mirrored geometry flips its winding.
    GrRenderState block;
    block.clearMasks();
    block.stateFlags = GrRenderState::CullCCW;
    block.flagMask = GrRenderState::CullCCW;
    gDX9Device.pushRenderState(block);
    // 4. Through the sectors when the level has them, else the world's object list.
    {
        // Made after the early returns, because its destructor clears the mark unconditionally: a
        // nested call would otherwise clear the one the outer reflection holds.
        const DrawingMark mark(sDrawing);
        if (gSectorMgr && gSectorMgr->sectorCount() > 0) {
            drawSectorsReflected(pass, *current);
        } else {
            for (WorldObject* object = gWorld ? gWorld->objectList().first : nullptr; object;
                 object = object->getNextInWorld())
                drawObjectReflected(pass, object);
        }
    }
    // 5.
    gDX9Device.popRenderState();
    gDX9Device.setView(current);
    mirroredView_.deactivate();
}

void WReflector::drawSectorsReflected(const WorldRenderPass& pass, const GrView& cameraView)
{
    // 4.1 The tagged sectors.
    WSector* tagged[kMostTaggedSectors];
    int count = 0;
    if (reflectorFlags_ & kVisibleSectorsOnly) {
        GrFrustum frustum;
        // Both views share the 64 slots: if the mirrored one fills 50, the camera's gets the 14
        // left. Sectors outside the reflector's own list can be tagged too, but the loops below
        // walk sectors_, so the tag acts as a filter on it.
        frustum.build(mirroredView_, mirroredView_.nearZ(), mirroredView_.farZ());
        count = gSectorMgr->collectSectorsInView(frustum, tagged, kMostTaggedSectors);
        frustum.build(cameraView, cameraView.nearZ(), cameraView.farZ());
        count += gSectorMgr->collectSectorsInView(frustum, tagged + count, kMostTaggedSectors - count);
    } else {
        for (const WorldObjectRef& ref : sectors_)
            if (auto* sector = dynamic_cast<WSector*>(static_cast<WorldObject*>(ref.get())))
                if (count < kMostTaggedSectors)
                    tagged[count++] = sector;
    }
    for (int i = 0; i < count; ++i)
        tagged[i]->setBuiltWord(tagged[i]->builtWord() | WSector::kReflectionTag);
    // 4.2
    if (reflectorFlags_ & kUnsectoredObjects) {
        const PtrArray& unsectored = gSectorMgr->noSectorObjects();
        for (int i = 0; i < unsectored.count; ++i)
            drawObjectReflected(pass, unsectored.at<WorldObject>(i));
    }
    // 4.3 An object linked to two of the sectors is drawn once: its node carries 0x10.
    for (const WorldObjectRef& ref : sectors_) {
        auto* sector = dynamic_cast<WSector*>(static_cast<WorldObject*>(ref.get()));
        if (!sector || !(sector->builtWord() & WSector::kReflectionTag))
            continue;
        for (const SectorLink* link = sector->firstLink(); link; link = link->nextInSector) {
            // Drawn before it is marked, since drawObjectReflected refuses a marked node.
            drawObjectReflected(pass, link->object);
            if (RenderObject* node = link->object->hasFlags(WOF_HAS_RENDER_NODE) ? link->object->getRenderNode() : nullptr)
                node->flags |= kDrawnInReflection;
        }
        const PtrArray& statics = sector->staticMembers();
        for (int i = 0; i < statics.count; ++i)
            drawObjectReflected(pass, statics.at<WorldObject>(i));
    }
    // 4.4
    for (const WorldObjectRef& ref : sectors_) {
        auto* sector = dynamic_cast<WSector*>(static_cast<WorldObject*>(ref.get()));
        if (!sector || !(sector->builtWord() & WSector::kReflectionTag))
            continue;
        // The same sectors and links as in 4.3, so the tags must still be on. A mark left behind
        // would keep the object out of later reflections.
        for (const SectorLink* link = sector->firstLink(); link; link = link->nextInSector)
            if (RenderObject* node = link->object->hasFlags(WOF_HAS_RENDER_NODE) ? link->object->getRenderNode() : nullptr)
                node->flags &= ~kDrawnInReflection;
    }
    for (int i = 0; i < count; ++i)
        tagged[i]->setBuiltWord(tagged[i]->builtWord() & ~WSector::kReflectionTag);
}

void WReflector::drawObjectReflected(const WorldRenderPass& pass, WorldObject* object)
{
    if (!object || !object->hasFlags(WOF_RENDERABLE) || !gWorldRenderer)
        return;
    RenderObject* node = gWorldRenderer->getRenderNode(object);
    if (!node || (node->flags & kDrawnInReflection))
        return;
    const uint32_t groups = node->contentGroups | node->overloadGroups;
    // An overload group counts on both sides: it can shut the node out through the excluded groups
    // or let it in through the required ones.
    if (((node->contentExcludedGroups | node->overloadGroups) & pass.excludedGroups) || !(groups & pass.requiredGroups))
        return;
    const GrCullState top = gDX9Device.topCullState();
    if (node->overloadGroups & top.excludeMask)
        return;
    // Narrows the top state: include 0xF with required 0x6 leaves 0x6, exclude 0x1 with 0x8 gives
    // 0x9.
    GrCullState pushed{top.flags, top.includeMask & pass.requiredGroups, top.excludeMask | pass.excludedGroups};
    // A node with an overload group in the narrowed mask is drawn with group culling opened
    // completely.
    if (node->overloadGroups & pushed.includeMask) {
        pushed.includeMask = ~0u;
        pushed.excludeMask = 0;
    }
    gDX9Device.pushCullState(pushed);
    if (groups & skinnedGroups_)
        node->preDraw();
    node->draw(pass);
    // Balances the push; the early returns all lie before it.
    gDX9Device.popCullState();
}
