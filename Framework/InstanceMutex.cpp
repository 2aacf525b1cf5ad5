/*
 * Turns the application's name into a lock name and takes the platform lock, treating only a lock
 * held elsewhere as failure.
 */
#include "Framework/InstanceMutex.h"

#include <cstring>

std::string InstanceMutex::lockName(const char* name)
{
    std::string safe = name ? name : "";
    for (char& c : safe) {
        if (std::strchr("\"*/:<>?\\", c) && c != '\0')
            c = '@';
    }
    return safe;
}

bool InstanceMutex::acquire(const char* name)
{
    if (lock_.isHeld())
        return true;
    return lock_.acquire(lockName(name)) != platform::InstanceLock::Result::HeldElsewhere;
}
