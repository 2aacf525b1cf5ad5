#include "World/SpatialDataMgr.h"

#include "World/WorldObject.h"

#include <cstdio>
#include <cstdlib>

namespace {

SpatialDataMgr gBaseSpatialDataMgr;

} // namespace

SpatialDataMgr* gSpatialDataMgr = &gBaseSpatialDataMgr;

SpatialDataMgr::~SpatialDataMgr() = default;

void SpatialDataMgr::clear()
{
    moved_.release();
}

void SpatialDataMgr::growMoved()
{
    const int capacity = moved_.capacity + 16;
    void* grown = std::realloc(moved_.data, sizeof(void*) * static_cast<size_t>(capacity));
    if (!grown) {
        std::fputs("SpatialDataMgr: out of memory\n", stderr);
        std::abort();
    }
    moved_.data = static_cast<void**>(grown);
    moved_.capacity = capacity;
}

void SpatialDataMgr::removeObject(WorldObject* object)
{
    if (!object || !object->hasFlags(WOF_MOVED))
        return;
    moved_.remove(object);
    object->setFlagsWord(object->getFlags() & ~WOF_MOVED);
}

void SpatialDataMgr::processMoved()
{
    for (int i = 0; i < moved_.count; ++i) {
        WorldObject* object = moved_.at<WorldObject>(i);
        object->setFlagsWord(object->getFlags() & ~WOF_MOVED);
    }
    moved_.count = 0;
}
