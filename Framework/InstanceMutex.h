// The named lock that shows an instance of the application runs. The name is the
// application's, with the characters a lock name may not hold replaced.
#pragma once

#include "platform/instance/Instance.h"

#include <string>

class InstanceMutex {
public:
    // True when this object holds the lock, or when no lock can be made at all (then
    // nothing shows the instance runs, as a mutex that cannot be created shows
    // nothing). False, holding nothing, when another instance holds it.
    bool acquire(const char* name);
    void release() { lock_.release(); }
    bool isHeld() const { return lock_.isHeld(); }

    // The name with each of " * / : < > ? \ replaced by '@'.
    static std::string lockName(const char* name);

private:
    platform::InstanceLock lock_;
};
