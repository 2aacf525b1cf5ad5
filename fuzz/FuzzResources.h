// What a frame's resource pump would in time let go of, let go of at once after an input:
// every unreferenced resource is evicted (also those the evictions release). A target
// that makes or loads resources calls it after each input, so that nothing piles up on
// the unreferenced list between inputs and each input starts from the same cache. Unlike
// the resource manager's flush it never waits for reads: the targets read none.
#pragma once

#include "Framework/ResourceManager.h"

inline void fuzzEvictUnreferenced()
{
    while (ResourceBase* oldest = gResourceManager.oldestUnreferenced())
        gResourceManager.evict(oldest);
}
