/*
 * Sets a level's stepping, pool and random state on top of the base world, tells objects about
 * state variables, and makes and removes players. The step values are written only after the base
 * load succeeds, and reset takes both seeds from gCommonState, so they must be in place before it.
 * A new player goes from name to resource id, character data, pool slot and build before the world
 * or the port learns of it, so a failure on the way has at most the slot to give back.
 */
#include "game/QVWorld.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "World/WorldMessageData.h"
#include "World/WorldObject.h"
#include "character/CharacterBase.h"
#include "character/ChData.h"
#include "game/FlashlightProjector.h"
#include "game/GameClasses.h"
#include "game/QVCharacter.h"
#include "game/QVCommonState.h"

#include <cstdio>
#include <cstring>

const TypedObjectPool::SizeEntry QVWorld::kPoolTable[] = {
    {256, 1024},
    {640, 1024},
    {1280, 40},
    {0, 0},
};

namespace {

// The variable an object watches: the integer of its template's first entry named
// "eStateVar", or -1 when it has none, it is no integer or it lies outside the variables.
int watchedStateVariable(const WorldObject& object)
{
    const PropertySet* set = object.getTemplate();
    if (!set)
        return -1;
    for (int i = 0; i < set->getNumEntries(); ++i) {
        const PropertyEntry* entry = set->getEntry(i);
        const char* name = entry->getName();
        if (!name || std::strcmp(name, "eStateVar") != 0)
            continue;
        if (entry->getType() != PropertyEntry::kInt)
            return -1;
        const int32_t variable = entry->getInt();
        return variable >= 0 && variable < QVCommonState::kStateVariableCount ? variable : -1;
    }
    return -1;
}

bool isPort(int port)
{
    return port >= 0 && port < WorldBase::kPortCount;
}

// The result is null in every case, so createPlayer can report and leave in one statement.
WorldObject* refusePlayer(const char* name, int port, const char* why)
{
    std::fprintf(stderr, "createPlayer(%d, \"%s\"): no player: %s.\n", port, name ? name : "", why);
    return nullptr;
}

} // namespace

bool QVWorld::loadLevelData(uint32_t levelId)
{
    if (!WorldBase::loadLevelData(levelId))
        return false;
    stepRate_ = kStepRate;
    stepTime_ = 1.0f / static_cast<float>(kStepRate);
    // Taken back from the step time, so the two fields agree: 1/30 s and about 30 steps.
    stepsPerSecond_ = 1.0f / stepTime_;
    worldScale_ = kWorldScale;
    return true;
}

void QVWorld::initPool()
{
    linkGameClasses();
    gTypedObjectPool.init(kPoolTable);
}

void QVWorld::reset()
{
    WorldBase::reset();
    randomSeed_ = gCommonState.gameStatus.seedA;
    random_.seed(gCommonState.gameStatus.seedB);
}

void QVWorld::postInitLevel()
{
    WorldBase::postInitLevel();
    // Runs after the base has finished, so the watchers start the level with the working profile's
    // values.
    notifyStateVariables(-1);
}

void QVWorld::unload()
{
    WorldBase::unload();
    if (gFlashlightProjector)
        gFlashlightProjector->release();
}

void QVWorld::notifyStateVariables(int index)
{
    // The walk hands out one object at a time, and nothing here touches an object after
    // sendMessage, because its handler may have freed it.
    WorldObjectWalk walk(WorldObjectWalk::kWorld, objectList_.first);
    while (WorldObject* object = walk.take()) {
        const int variable = watchedStateVariable(*object);
        // With index 7 an object watching 7 is told and one watching 8 is skipped; 0 reaches all
        // watchers, as -1 does.
        if (variable < 0 || (variable != index && index != -1 && index != 0))
            continue;
        WorldMessageData message;
        message.id = kStateVarMessage;
        message.intValue = gCommonState.stateVariable(variable);
        object->sendMessage(&message, true);
    }
}

WorldObject* QVWorld::createPlayer(const char* characterName, int port)
{
    if (!isPort(port))
        return refusePlayer(characterName, port, "the port is not 0 to 7");
    // A null or empty name becomes 0 without a lookup; 0 and 0xFFFFFFFF are both refused below.
    const uint32_t id = characterName && *characterName ? gBundleManager.bareNameToId(characterName) : 0;
    if (id == 0 || id == 0xFFFFFFFFu)
        return refusePlayer(characterName, port, "no bundle holds a resource of that name");
    ResourceRef data;
    // A resource that loads but is of another kind casts to null and is refused like one that does
    // not load.
    auto* character = gResourceManager.getResource(id, data) ? dynamic_cast<ChData*>(data.get()) : nullptr;
    if (!character)
        return refusePlayer(characterName, port, "it is no character data that loads");
    auto* player = static_cast<QVCharacter*>(gTypedObjectPool.allocate(&QVCharacter::sClass));
    if (!player)
        return refusePlayer(characterName, port, "the object pool has no free slot of its size");
    if (!player->buildFromData(character, nullptr, nullptr, true)) {
        // Nothing else knows the object yet, so giving the slot back is all the undoing needed.
        gTypedObjectPool.free(player);
        return refusePlayer(characterName, port, "its data does not build");
    }
    addObject(player);
    player->setPlayerIndex(port);
    gResourceManager.flush();
    return player;
}

void QVWorld::removePlayer(int port)
{
    if (!isPort(port))
        return;
    TypedObject* player = getPortObject(port);
    // The port is emptied before the object leaves the world, so it never names a player already
    // removed. An empty port gives a null player, and the cast below then skips the removal.
    setPortObject(port, nullptr);
    if (auto* object = dynamic_cast<WorldObject*>(player)) {
        removeObject(object);
        TScriptedObject::freeWhenIdle(object);
    }
}
