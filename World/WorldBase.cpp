#include "World/WorldBase.h"

#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldCoroutine.h"
#include "World/WorldRenderer.h"

WorldBase* gWorld = nullptr;

bool WorldDataBase::loadLevelData(uint32_t)
{
    return false;
}

WorldBase::WorldBase()
{
    gWorld = this;
}

WorldBase::~WorldBase()
{
    // Cleanup functions that run now find no world to start coroutines in.
    if (gWorld == this)
        gWorld = nullptr;
    destroyCoroutines();
}

WorldCoroutine* WorldBase::startCoroutine(const char* functionName, PVariable* argument)
{
    auto coroutine = std::make_unique<WorldCoroutine>();
    if (!coroutine->start(functionName, argument))
        return nullptr;
    coroutines_.push_back(std::move(coroutine));
    return coroutines_.back().get();
}

int WorldBase::findCoroutine(const WorldCoroutine* coroutine) const
{
    for (size_t i = 0; i < coroutines_.size(); ++i)
        if (coroutines_[i].get() == coroutine)
            return static_cast<int>(i);
    return -1;
}

void WorldBase::destroyCoroutines()
{
    // Taken off the list first: a cleanup function may start or kill coroutines.
    std::vector<std::unique_ptr<WorldCoroutine>> list = std::move(coroutines_);
    coroutines_.clear();
    list.clear();
}

void WorldBase::addObject(WorldObject* object)
{
    // Linking twice would make the lists loop.
    if (!object || object->hasFlags(WOF_IN_WORLD))
        return;
    WorldObject::appendToWorldList(objectList_, object);
    if (!object->getParent().isValid() && !object->hasFlags(WOF_ACTIVE)) {
        WorldObject::appendActive(activeList_, object);
        object->flags_ |= WOF_IN_WORLD | WOF_ACTIVE;
    } else {
        object->flags_ |= WOF_IN_WORLD;
    }
    if (gSpatialDataMgr)
        gSpatialDataMgr->insertObject(object);
    object->onAddedToWorld();
}

void WorldBase::removeObject(WorldObject* object)
{
    if (!object)
        return;
    object->removeAllChildren();
    const bool inWorld = object->hasFlags(WOF_IN_WORLD);
    object->flags_ &= ~WOF_IN_WORLD;
    if (gSpatialDataMgr)
        gSpatialDataMgr->removeObject(object);
    if (inWorld)
        WorldObject::unlinkFromWorldList(objectList_, object);
    if (object->hasFlags(WOF_ACTIVE)) {
        WorldObject* parent = object->getParentObject();
        if (parent && parent->hasFlags(WOF_IN_WORLD)) {
            object->detach();
            removeFromActiveList(object);
        } else if (!parent) {
            removeFromActiveList(object);
        }
        // Under a parent outside the world it stays on the parent's active children.
    }
    if (object->renderNode_ && gWorldRenderer)
        gWorldRenderer->releaseRenderNode(object->renderNode_);
}

void WorldBase::addToActiveList(WorldObject* object)
{
    if (!object || object->hasFlags(WOF_ACTIVE))
        return;
    WorldObject::appendActive(activeList_, object);
    object->flags_ |= WOF_ACTIVE;
}

void WorldBase::removeFromActiveList(WorldObject* object)
{
    // Only an object on this list: a child's active links belong to its parent's list.
    if (!object || !object->hasFlags(WOF_ACTIVE) || object->getParentObject())
        return;
    WorldObject::unlinkActive(activeList_, object);
    object->flags_ &= ~WOF_ACTIVE;
}

void WorldBase::processObjects()
{
    WorldObjectWalk walk(WorldObjectWalk::kActive, activeList_.first);
    while (WorldObject* object = walk.take()) {
        WorldObjectRef ref;
        ref.set(object);
        const int bits = object->hasFlags(WOF_KILL_PENDING) ? kProcessFree : object->process();
        // An object freed during its own process has nothing left to apply to.
        if (!(bits & (kProcessDeactivate | kProcessRemove | kProcessFree)) || !ref.isValid())
            continue;
        if (bits & kProcessDeactivate)
            removeFromActiveList(object);
        if (bits & (kProcessRemove | kProcessFree))
            removeObject(object);
        if (bits & kProcessFree)
            gTypedObjectPool.free(object);
    }
}
