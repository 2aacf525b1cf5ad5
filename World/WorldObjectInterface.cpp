#include "World/WorldObjectInterface.h"

#include "World/WorldObject.h"

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWorldObjectInterface gTypeWorldObjectInterface{"WorldObject", &gTypeNamedObjectInterface, {}, 12};

ParserType* WorldObjectInterface::getScriptType() const
{
    return &gTypeWorldObjectInterface;
}

WorldObject* WorldObjectInterface::getWorldObject() const
{
    return dynamic_cast<WorldObject*>(getObject());
}
