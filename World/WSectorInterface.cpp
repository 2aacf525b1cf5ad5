#include "World/WSectorInterface.h"

#include "World/WSector.h"

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWSectorInterface gTypeWSectorInterface{"SectorInterface", &gTypeWorldObjectInterface, {}, 12};

ParserType* WSectorInterface::getScriptType() const
{
    return &gTypeWSectorInterface;
}

void WSectorInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WSector>(other));
}

WSector* WSectorInterface::getSector() const
{
    return dynamic_cast<WSector*>(getObject());
}
