#include "World/WorldScript.h"

constinit WorldScript* gWorldScript = nullptr;

WorldScript::WorldScript()
{
    setName("<World>");
    gWorldScript = this;
}

WorldScript::~WorldScript()
{
    if (gWorldScript == this)
        gWorldScript = nullptr;
}
