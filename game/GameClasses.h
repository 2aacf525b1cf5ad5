// The game library's world-object class records, all referenced from here so that no
// record is left out of a program (a static library drops an object file that nothing
// refers to, and with it the record's registration).
#pragma once

#include <span>

struct TypedObjectClass;

// Every class record of the game library.
std::span<TypedObjectClass* const> gameClasses();
// Reports a record that is not on the registry (a pool built while static objects are
// still being made); true when it is there.
bool linkGameClass(const TypedObjectClass& record);
// The same for every record of the game library; the game's world calls it before it
// builds its pool.
void linkGameClasses();
