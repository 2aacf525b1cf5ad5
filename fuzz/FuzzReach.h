// Every target calls fuzzReached() once an input has got past the target's own set-up and
// reached the code under test. The replay of the kept seeds fails for a seed that never
// does, so a target whose set-up fails cannot pass its replay while testing nothing.
#pragma once

inline int gFuzzReachedCount = 0;

inline void fuzzReached()
{
    ++gFuzzReachedCount;
}
