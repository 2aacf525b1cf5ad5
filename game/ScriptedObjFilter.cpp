/*
 * An object passes when the script requirement, the base filter's flags and the ignore list all
 * allow it.
 */
#include "game/ScriptedObjFilter.h"

#include "World/WorldObject.h"

bool ScriptedObjFilter::passes(const WorldObject* object)
{
    if (requireScript && !object->getScriptInstance())
        return false;
    return SPSimpleFilter::passes(object) && !holds(object);
}

void ScriptedObjFilter::addObject(TypedObject* object)
{
    if (!object || holds(object))
        return;
    WorldObjectRef ref;
    ref.set(object);
    objects_.push_back(ref);
}

bool ScriptedObjFilter::holds(const TypedObject* object) const
{
    // A null match means nothing: a reference that yields null would equal a null argument, so
    // that case returns false.
    for (const WorldObjectRef& ref : objects_)
        if (ref.get() == object)
            return object != nullptr;
    return false;
}
