/*
 * Holds the base state of a network manager and mirrors its online flag to a global until a stop
 * is requested.
 */
#include "Framework/NetworkMgr.h"

uint8_t gNetworkOnline = 0;

bool NetworkMgr::init()
{
    online_ = 0;
    stopRequested_ = 0;
    pending_ = 0;
    return true;
}

bool NetworkMgr::update()
{
    if (stopRequested_)
        return false;
    gNetworkOnline = online_;
    return online_ != 0;
}

void NetworkMgr::requestStop(bool stop)
{
    stopRequested_ = stop ? 1 : 0;
}

bool NetworkMgr::isIdle()
{
    return true;
}
