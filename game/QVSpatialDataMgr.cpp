/*
 * Makes this object the world's spatial manager before the sector manager resets.
 */
#include "game/QVSpatialDataMgr.h"

void QVSpatialDataMgr::reset()
{
    gSpatialDataMgr = this;
    WSectorMgr::reset();
}
