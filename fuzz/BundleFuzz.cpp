// Mounts arbitrary bytes as a bundle image, looks up names and dependencies, loads its
// resources (through the test kinds, one of which fetches the ids its image names) and
// unmounts it; the managers must be left empty.
#include "tests/support/BundleFuzzSeeds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!testsupport::exerciseBundle(data, size))
        std::abort();
    return 0;
}
