/*
 * Links each buffer-holding class to its global resource type record.
 */
#include "graphics/BinaryResource.h"

#include "graphics/GrResourceTypes.h"

ResourceType* IfcDef::getType() const
{
    return &gRTIfc;
}

ResourceType* BinaryResource::getType() const
{
    return &gRTBinary;
}
