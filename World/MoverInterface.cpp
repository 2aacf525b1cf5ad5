#include "World/MoverInterface.h"

#include "World/WMover.h"

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeMoverInterface gTypeMoverInterface{"MoverInterface", &gTypeTScriptedObjectInterface, {}, 12};

ParserType* MoverInterface::getScriptType() const
{
    return &gTypeMoverInterface;
}

WMover* MoverInterface::getMover() const
{
    return dynamic_cast<WMover*>(getObject());
}
