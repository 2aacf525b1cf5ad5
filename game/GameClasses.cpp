/*
 * Keeps the game's world-object class records in one table and checks that each is on the
 * registry's linked list.
 */
#include "game/GameClasses.h"

#include "Framework/AssertionHandler.h"
#include "World/TypedObject.h"
#include "game/QVCharacter.h"
#include "game/QVWActor.h"
#include "game/QVWorldEffect.h"

namespace {

TypedObjectClass* const kGameClasses[] = {
    &QVWActor::sClass,
    &QVWorldEffect::sClass,
    &QVCharacter::sClass,
    &QVDovric::sClass,
};

} // namespace

std::span<TypedObjectClass* const> gameClasses()
{
    return kGameClasses;
}

bool linkGameClass(const TypedObjectClass& record)
{
    // Records match by address, so an equal copy does not count as registered.
    for (const TypedObjectClass* c = typedObjectClasses(); c; c = c->next)
        if (c == &record)
            return true;
    gAssertionHandler.report(__LINE__, "game\\GameClasses", "a game world class is not registered yet");
    return false;
}

void linkGameClasses()
{
    // A missing record is reported and the loop goes on to the rest.
    for (const TypedObjectClass* record : kGameClasses)
        linkGameClass(*record);
}
