// The seed bundles of the bundle fuzz target (fuzz/corpus/Bundle), written by the bundle
// writer: every table filled, stored and compressed parts, dependencies and linked images.
#pragma once

#include "tests/support/BundleWriter.h"

#include <string>
#include <vector>

namespace testsupport {

struct BundleSeed {
    std::string fileName;
    Bytes bytes;
};

std::vector<BundleSeed> bundleFuzzSeeds();

// What the fuzz target does with one input: mounts it as an image, looks up the names and
// dependencies of its first resources, loads them, unmounts. False when the managers are
// left holding anything afterwards (a leak the fuzzer should report).
bool exerciseBundle(const uint8_t* data, size_t size);

} // namespace testsupport
