/*
 * Decides from their flags which world objects take part in a query; the simple filter also checks
 * an ignore list.
 */
#include "World/SPFilter.h"

#include "World/WorldObject.h"

bool SPSimpleFilter::passes(const WorldObject* object)
{
    const uint32_t flags = object->getFlags();
    if ((flags & anyOf_) == 0 || (flags & excluded_) != 0)
        return false;
    for (int i = 0; i < ignore_.count; ++i)
        if (ignore_.data[i] == object)
            return false;
    return true;
}

bool SPSceneFilter::passes(const WorldObject* object)
{
    return object->hasFlags(WOF_SCENE_COLLIDABLE);
}

bool SPSceneFilter::passesFlags(uint32_t flags)
{
    return (flags & WOF_SCENE_COLLIDABLE) != 0;
}

bool SPStdCamFilter::passes(const WorldObject* object)
{
    return (object->getFlags() & (WOF_SCENE_COLLIDABLE | WOF_CAMERA_IGNORE)) == WOF_SCENE_COLLIDABLE;
}

bool SPStdCamFilter::passesFlags(uint32_t flags)
{
    // WOF_CAMERA_IGNORE is not tested, as in a union it may come from a different object than the
    // collidable one.
    return (flags & WOF_SCENE_COLLIDABLE) != 0;
}
