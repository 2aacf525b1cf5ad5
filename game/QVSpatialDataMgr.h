// The game's spatial manager: the sector manager, which the game's start-up makes the
// world's spatial manager (`gSpatialDataMgr`) and whose reset makes it the sector manager
// (`gSectorMgr`). Its bases free their own arrays.
#pragma once

#include "World/WSectorMgr.h"

class QVSpatialDataMgr : public WSectorMgr {
public:
    // 0. Makes itself the world's spatial manager, then the sector manager's reset.
    void reset() override;
};
