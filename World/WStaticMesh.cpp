/*
 * Places a shape in the world, binds lights to it and sorts its parts against view frustums.
 * setShape refreshes bounds, groups and lights together. The light set's records serve twice: they
 * supply the lights for drawing, and their hints keep the frustum answer for each part.
 * kLightingDirty links them to the transform: onTransformChanged sets it, and updateLighting or
 * classifyParts, whichever runs first, moves the light states and clears it. The records point
 * into the shape, so lights are unbound before the shape changes.
 */
#include "World/WStaticMesh.h"

#include "Framework/Sphere.h"
#include "graphics/GrConfig.h"
#include "graphics/dx9/DX9Device.h"
#include "World/PortalFrustum.h"
#include "World/WCollider.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"

#include <algorithm>

TypedObjectClass WStaticMesh::sClass(static_cast<int32_t>(sizeof(WStaticMesh)), &constructTypedObject<WStaticMesh>,
                                     "WStaticMesh", "WorldObject");

namespace {

// Without a graphics config this is 0, so setShape's test fails and binds no lights.
uint32_t defaultLitGroups() { return gGrConfig ? gGrConfig->defaultLit() : 0; }

} // namespace

// ---- ROStaticMesh ------------------------------------------------------------

RenderContent* ROStaticMesh::shape() const
{
    return owner ? static_cast<const WStaticMesh*>(owner)->getShape() : nullptr;
}

void ROStaticMesh::addGroups(uint32_t groups)
{
    overloadGroups |= groups;
    // Bound lights were chosen with the old masks and must be bound again. Unbound ones need
    // nothing, since bindLights reads overloadGroups when it runs.
    if (flags & kLightsBound)
        bindLights();
}

void ROStaticMesh::bindLights()
{
    // The overload groups join both masks: overload 0x4 with content 0x1 and excluded 0x2 gives
    // 0x5 and 0x6.
    const uint32_t masks[2] = {overloadGroups | contentGroups, overloadGroups | contentExcludedGroups};
    lightSet_.bind(shape(), gWorldRenderer ? &gWorldRenderer->lightMgr() : nullptr, masks);
    flags |= kLightsBound;
}

void ROStaticMesh::unbindLights()
{
    lightSet_.clear();
    flags &= ~(kUpdateLighting | kLightingDirty | kLightsBound);
}

void ROStaticMesh::updateLighting(float)
{
    // The light states move only after a transform change, while refresh runs on each call.
    // Without an owner the flag stays set for a later call.
    if ((flags & kLightingDirty) && owner) {
        lightSet_.updatePositions(owner->getTransform());
        flags &= ~kLightingDirty;
    }
    lightSet_.refresh();
}

void ROStaticMesh::getBoundingSphere(Point3* centre, float* radius)
{
    // The centre was worked out by onTransformChanged, so no transform is applied here.
    if (centre)
        *centre = worldSphereCentre;
    if (radius && owner)
        *radius = owner->getBoundsRadius();
}

void ROStaticMesh::draw(const WorldRenderPass&)
{
    RenderContent* content = shape();
    if (!content)
        return;
    gDX9Device.pushTransform(owner->getTransform(), 0, 1.0f);
    ContentDrawCursor cursor;
    // The cursor is a local filled for this one draw; it carries the bound lights into the
    // content.
    lightSet_.getLights(cursor);
    content->draw(&cursor);
    gDX9Device.popTransform();
}

void ROStaticMesh::drawShadowCaster()
{
    RenderContent* content = shape();
    if (!content)
        return;
    gDX9Device.pushTransform(owner->getTransform(), 0, 1.0f);
    ContentDrawCursor cursor;
    lightSet_.getLights(cursor);
    content->drawOverride(&cursor);
    gDX9Device.popTransform();
}

int8_t ROStaticMesh::testPart(const ContentDrawRecord& record, const PortalFrustum& frustum, int8_t crossing) const
{
    // A record without a light state has no sphere of its own: its content tests itself.
    if (!record.lightState)
        return ContentDrawRecord::kHintSelfTest;
    // The state already sits at the part's world position (updatePositions).
    const int answer = frustum.classifySphere(record.lightState->getPosition(), record.lightState->getRadius());
    // Only a crossing answer is replaced by the caller's choice; inside and outside pass through.
    return answer == GrFrustum::kCrossing ? crossing : static_cast<int8_t>(answer);
}

void ROStaticMesh::classifyParts(const PortalFrustum* frustum, int klass)
{
    // The record count is tested here because both classify methods read record 0 without a check.
    if (!frustum || !(flags & kLightsBound) || lightSet_.recordCount() == 0)
        return;
    // testPart compares world positions, so a pending transform change has to reach the light
    // states first.
    if ((flags & kLightingDirty) && owner) {
        lightSet_.updatePositions(owner->getTransform());
        flags &= ~kLightingDirty;
    }
    // With a full view a crossing part is stored as crossing; otherwise it is left to test itself.
    const int8_t crossing = frustum->fullView ? int8_t{GrFrustum::kCrossing} : ContentDrawRecord::kHintSelfTest;
    // The first frustum gives the hints; later ones look only at parts still marked outside, so a
    // part already found visible is not hidden again.
    if (!(flags & kPartsClassified)) {
        classifyFirst(*frustum, klass, crossing);
        flags |= kPartsClassified;
    } else {
        classifyAgain(*frustum, crossing);
    }
}

void ROStaticMesh::classifyFirst(const PortalFrustum& frustum, int klass, int8_t crossing)
{
    // Record 0 stands for the whole mesh and takes the class the caller found for it.
    lightSet_.record(0).hint = klass == GrFrustum::kCrossing ? crossing : static_cast<int8_t>(klass);
    const int32_t count = lightSet_.recordCount();
    for (int32_t i = 1; i < count; ++i) {
        ContentDrawRecord& entry = lightSet_.record(i);
        const int32_t parent = entry.parentIndex;
        // A parent out of order (the records come from data) leaves the part to its own test.
        const int8_t above = parent >= 0 && parent < i ? lightSet_.record(parent).hint : int8_t{GrFrustum::kCrossing};
        // A part below a parent that is wholly inside or outside shares its answer without a test.
        // Record 5 with parent 2 outside becomes outside; with parent 7, which comes later, it is
        // tested itself.
        if (above == GrFrustum::kOutside || above == GrFrustum::kInside)
            entry.hint = above;
        else if (above == GrFrustum::kCrossing || above == ContentDrawRecord::kHintSelfTest)
            entry.hint = testPart(entry, frustum, crossing);
    }
}

void ROStaticMesh::classifyAgain(const PortalFrustum& frustum, int8_t crossing)
{
    const int8_t start = lightSet_.record(0).hint;
    // The mesh was already wholly inside for an earlier frustum, so another one can add nothing.
    if (start == GrFrustum::kInside)
        return;
    const int32_t count = lightSet_.recordCount();
    for (int32_t i = 0; i < count;) {
        ContentDrawRecord& entry = lightSet_.record(i);
        // span counts the record and those below it. The clamp keeps the walk in range and moving:
        // at i = 8 of 10 records a span of 5 becomes 2, and a span of 0 becomes 1.
        const int32_t span = std::clamp(entry.span, int32_t{1}, count - i);
        // Moves on by one, not by the span, because parts below a visible one may still be
        // outside.
        if (entry.hint != GrFrustum::kOutside) {
            ++i;
            continue;
        }
        const int8_t answer = testPart(entry, frustum, crossing);
        if (answer == GrFrustum::kOutside) {
            // If the part is outside, so are those below it, and their hints already say so or are
            // left alone.
            i += span;
        } else if (answer == GrFrustum::kInside) {
            for (int32_t k = i; k < i + span; ++k)
                lightSet_.record(k).hint = start;
            i += span;
        } else {
            // A partly visible part settles nothing for those below it, so they are visited one by
            // one.
            entry.hint = answer;
            ++i;
        }
    }
}

// ---- WStaticMesh -------------------------------------------------------------

WStaticMesh::WStaticMesh()
{
    flags_ |= WOF_STATIC_GEOMETRY;
    transform_.setIdentity();
    renderObject_.owner = this;
}

WStaticMesh::~WStaticMesh()
{
    releaseEmbeddedRenderNode();
    // shape_ is a member and still held at this point, so the records go before the shape they
    // point into.
    renderObject_.unbindLights();
}

void WStaticMesh::init(const PropertySet* templateSet)
{
    initAndAddToWorld(*this, templateSet);
}

bool WStaticMesh::createRenderObject()
{
    setRenderNode(&renderObject_);
    return true;
}

RenderContent* WStaticMesh::getShape() const
{
    return asRenderContent(shape_);
}

void WStaticMesh::setShape(RenderContent* content)
{
    // The records point into the shape that goes.
    renderObject_.unbindLights();
    shape_.set(content);
    if (!content) {
        clearFlags(WOF_RENDERABLE);
        return;
    }
    setFlags(WOF_RENDERABLE);
    if (const auto* cullable = dynamic_cast<const CullableContent*>(content)) {
        const BoundSphere& sphere = cullable->boundSphere;
        setBounds(sphere.getCentre(), sphere.radius);
        boundsCentre_.w = sphere.radius2;
    }
    // Comes after setBounds, since the world sphere is derived from boundsCentre_.
    onTransformChanged(nullptr);
    ContentGroupMasks groups;
    content->getRenderGroups(groups);
    renderObject_.contentGroups = groups.memberGroups;
    renderObject_.contentExcludedGroups = groups.exclusionTestGroups;
    // Groups from the shape or from the overload mask can each make the mesh lit.
    if ((renderObject_.contentGroups | renderObject_.overloadGroups) & defaultLitGroups()) {
        // unbindLights cleared these flags above. The dirty flag makes the next update place the
        // new light states.
        renderObject_.flags |= ROStaticMesh::kUpdateLighting | ROStaticMesh::kLightingDirty;
        renderObject_.bindLights();
    }
}

void WStaticMesh::onTransformChanged(void* source)
{
    WorldObject::onTransformChanged(source);
    renderObject_.flags |= ROStaticMesh::kLightingDirty;
    const auto* content = dynamic_cast<const CullableContent*>(getShape());
    if (!content)
        return;
    const Point3 boxCentre = content->bounds.getCentre();
    ROStaticMesh::OrientedBox& box = renderObject_.worldBox;
    if (transform_.isIdentityTransform()) {
        renderObject_.worldSphereCentre = boundsCentre_;
        box.centre = boxCentre;
    } else {
        transform_.transformPoint(boundsCentre_, renderObject_.worldSphereCentre);
        // w carries the sphere's radius2 and is no coordinate, so it is copied, not transformed.
        renderObject_.worldSphereCentre.w = boundsCentre_.w;
        transform_.transformPoint(boxCentre, box.centre);
    }
    // The rows are taken as they are, with any scale in them; the half extents stay in the shape's
    // own units.
    for (int i = 0; i < 3; ++i)
        box.axes[i] = transform_.row[i];
    box.halfExtents = content->bounds.getHalfSize();
}

void WStaticMesh::setCollisionPrimitive(int kind, RenderContent* content)
{
    // Null stands for the mesh's own shape, so a separate collision shape is optional.
    if (!content)
        content = getShape();
    const auto* cullable = dynamic_cast<const CullableContent*>(content);
    // Kind 0, or content without bounds, removes the collision info.
    if (kind == 0 || !cullable) {
        deleteCollisionInfo();
        return;
    }
    WCollisionInfo& info = makeCollisionInfo();
    if (kind == 1) {
        info.setBox(cullable->bounds, true);
    } else {
        // The largest squared axis scale keeps the sphere big enough under uneven scaling: row
        // lengths 1, 2 and 1 give 4, so a radius2 of 9 becomes 36, a radius of 6 instead of 3.
        const float s2 = std::max({transform_.row[0].length2(), transform_.row[1].length2(), transform_.row[2].length2()});
        Sphere sphere;
        sphere.x = cullable->boundSphere.x;
        sphere.y = cullable->boundSphere.y;
        sphere.z = cullable->boundSphere.z;
        sphere.radius2 = cullable->boundSphere.radius2 * s2;
        info.setSphere(sphere, true);
    }
    setFlags(WOF_SOLID);
}

void WStaticMesh::setSector(WorldObject* sector)
{
    sector_.set(sector);
    setFlags(WOF_SECTOR_OBJECT);
    // Only a lit shape has lights to bind; bound ones stay as they are.
    if ((renderObject_.flags & ROStaticMesh::kUpdateLighting) && !(renderObject_.flags & ROStaticMesh::kLightsBound))
        renderObject_.bindLights();
}
