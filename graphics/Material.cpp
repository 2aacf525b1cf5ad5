/*
 * Keeps the bound flag in step with the device's current material, and narrows resources to
 * materials by their type.
 */
#include "graphics/Material.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"

Material::~Material()
{
    if (gDX9Device.currentMaterial() == this)
        gDX9Device.unbindCurrentMaterial();
}

void Material::bind()
{
    // The flag leaves the old material before the device forgets which one it was.
    if (Material* previous = gDX9Device.currentMaterial(); previous && previous != this)
        previous->setMaterialFlags(0, kBoundFlag);
    gDX9Device.setCurrentMaterial(this);
    setMaterialFlags(kBoundFlag, 0);
}

Material* asMaterial(ResourceBase* resource)
{
    if (!resource)
        return nullptr;
    const ResourceType* type = resource->getType();
    // The static_cast checks nothing itself, so the type comparison must come first.
    return type == &gRTStdMaterial || type == &gRTShaderMaterial ? static_cast<Material*>(resource) : nullptr;
}

Material* asMaterial(const ResourceRef& ref)
{
    return asMaterial(ref.get());
}
