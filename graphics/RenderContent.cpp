/*
 * Supplies the default behaviour of drawable content and decides at each draw whether content is
 * visible. cullForDraw takes the cursor's current record, tests by its hint or by the bounding
 * sphere, and moves the cursor so that the next content finds its own record. A cull state pushed
 * on the way is noted in the context, whose destructor pops it. Of the defaults, some trap when
 * called, while others do nothing or return a neutral value.
 */
#include "graphics/RenderContent.h"

#include "Framework/SharedBodies.h"
#include "Framework/XForm3.h"
#include "graphics/LightStateSet.h"
#include "graphics/dx9/DX9Device.h"

namespace {

constexpr ContentGroupMasks kDefaultGroups{0xFFFFFFFFu, 0};

} // namespace

ContentCullContext::~ContentCullContext()
{
    // Children must be drawn while the context lives; nested contexts end in reverse order, which
    // keeps the device's stack balanced.
    if (pushed)
        gDX9Device.popCullState();
}

// ---------------------------------------------------------------------------
// RenderContent defaults

void RenderContent::drawInstances(uint32_t count, const XForm3* transforms)
{
    for (uint32_t i = 0; i < count; ++i) {
        gDX9Device.pushTransform(transforms[i], 0, 1.0f);
        draw(nullptr);
        gDX9Device.popTransform();
    }
}

void RenderContent::simulate(float, const XForm3*, const float*)
{
    trapNoArgs();
}

Material* RenderContent::getMaterial()
{
    trapNoArgs();
    return nullptr;
}

VertexArray* RenderContent::getVertexArray()
{
    trapNoArgs();
    return nullptr;
}

IndexArray* RenderContent::getIndexArray()
{
    trapNoArgs();
    return nullptr;
}

VirtualBase* RenderContent::getAuxiliaryArray()
{
    trapNoArgs();
    return nullptr;
}

NodeTree* RenderContent::getNodeTree()
{
    trapNoArgs();
    return nullptr;
}

int32_t RenderContent::getLightPart()
{
    return -1;
}

uint32_t RenderContent::getInstanceFlags()
{
    return 0;
}

void RenderContent::createInstance(uint32_t, ResourceRef& out)
{
    out.set(this);
}

void RenderContent::remapMaterials(Material* const*, Material* const*, uint32_t) {}

void RenderContent::replaceMaterialResource(ResourceBase*, ResourceBase*) {}

void RenderContent::bindPose(NodePose* const*, uint32_t) {}

void RenderContent::addPart(RenderContent*) {}

int32_t RenderContent::collectLightParts(LightStateSet& set, int32_t parentIndex)
{
    set.appendRecord(this, parentIndex);
    return 1;
}

void RenderContent::setWind(const Point3&, const Point3&) {}

void RenderContent::addColliders(const ColliderList&) {}

void RenderContent::instantiate(uint32_t request, ResourceRef& out)
{
    // Bits the content already carries are kept: an instance with kOwnPose (0x10000) asked for
    // kOwnMaterial (0x4000) passes on 0x14000.
    createInstance(request | (getFlags() & kInstanceBits), out);
    // The default createInstance hands back this very object, which must not be marked as derived
    // from itself.
    if (out.get() && out.get() != this)
        out->setDerivedFrom(*this);
}

// ---------------------------------------------------------------------------
// CullableContent

void CullableContent::update() {}

bool CullableContent::isVisible() const
{
    return gDX9Device.cullSphere(boundSphere.getCentre(), boundSphere.radius, kDefaultGroups) != 0;
}

int CullableContent::cullBySphere(const ContentGroupMasks& groups) const
{
    // Without bounds only the groups decide. Nothing is pushed, hence -1 and not 1, which would
    // cause a pop.
    if (!hasValidBounds())
        return groupsPass(gDX9Device.topCullState(), groups) ? -1 : 0;
    Point3 centre = boundSphere.getCentre();
    float radius = boundSphere.radius;
    const float scale = gDX9Device.topTransform().scale;
    // At scale 3, centre (1, 0, 0) with radius 2 becomes (3, 0, 0) with radius 6.
    if (scale != 1.0f) {
        centre.set(centre.x * scale, centre.y * scale, centre.z * scale);
        radius *= scale;
    }
    return gDX9Device.pushCullForSphere(centre, radius, groups);
}

bool CullableContent::cullForDraw(ContentCullContext& context, const ContentGroupMasks& groups,
                                  ContentDrawCursor* cursor) const
{
    ContentDrawRecord* record = cursor ? cursor->current() : nullptr;
    int result = 0;
    if (!record) {
        result = cullBySphere(groups);
    } else {
        // Flag 4 on the top cull state overrides a precomputed hint and forces the sphere test.
        const bool selfTest =
            record->hint == ContentDrawRecord::kHintSelfTest || (gDX9Device.topCullState().flags & 4);
        result = selfTest ? cullBySphere(groups) : gDX9Device.pushCullForHint(record->hint, groups);
        if (result == 0) {
            // Culled content draws no children to consume their records, so a span of 3 skips all
            // three at once.
            cursor->advance(record->span);
        } else {
            // A record without a light state leaves the device's current one in force.
            if (record->lightState)
                gDX9Device.setCurrentLightState(record->lightState);
            cursor->advance(1);
        }
    }
    // Plain assignment: a context serves one call, as a second would overwrite a pop still owed.
    context.pushed = result == 1;
    context.visible = result != 0;
    return context.visible;
}

RenderContent* asRenderContent(const ResourceRef& ref)
{
    return dynamic_cast<RenderContent*>(ref.get());
}
