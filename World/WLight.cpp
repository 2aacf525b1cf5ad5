/*
 * Ties a managed light to a world object. init creates the light before the object joins the
 * world, because joining already calls updateLight; later transform changes arrive there through
 * onTransformChanged.
 */
#include "World/WLight.h"

#include "graphics/LightMgr.h"
#include "World/WCollider.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"

TypedObjectClass WLight::sClass(static_cast<int32_t>(sizeof(WLight)), &constructTypedObject<WLight>, "WLight",
                                "WorldObject");

WLight::~WLight()
{
    if (light_ && gWorldRenderer)
        gWorldRenderer->lightMgr().releaseLight(*light_);
    light_ = nullptr;
}

void WLight::init(const PropertySet* templateSet)
{
    if (gWorldRenderer)
        light_ = gWorldRenderer->lightMgr().createLight(nullptr, Color(0.0f, 0.0f, 0.0f, 1.0f), 0, ~0u, 0);
    initAndAddToWorld(*this, templateSet);
}

int WLight::process()
{
    auto* mover = dynamic_cast<WMover*>(getLinkData());
    const int moved = mover ? mover->process() : 0;
    const int children = WorldObject::process();
    // With a mover the children's result is ignored, so idle children cannot deactivate a light
    // that is being moved.
    if (!mover && (children & kProcessDeactivate))
        return kProcessDeactivate;
    return moved;
}

void WLight::onTransformChanged(void* source)
{
    WorldObject::onTransformChanged(source);
    updateLight();
}

void WLight::updateLight()
{
    // Changes made before the object is in the world are skipped here; onAddedToWorld catches up
    // on them.
    if (!light_ || !hasFlags(WOF_IN_WORLD))
        return;
    const Point3& position = transform_.row[3];
    // Normalised before the comparison too: under a scale the raw axis would give a dot
    // product off by the scale.
    Point3 y = transform_.row[1];
    y.normalize();
    // The tolerances are a distance of 0.001 and about 2.5 degrees. The comparison is with the
    // light's own description, not the last transform, so small steps add up until one of them
    // passes the limit.
    const LightDesc& desc = light_->desc;
    if ((desc.position - position).length2() <= 1e-6f && dotVectors(desc.direction, y) >= 0.999f)
        return;
    LightDesc& edited = light_->edit();
    edited.position = position;
    edited.direction = y;
    light_->commit();
}
