// The source tree's data files (data/...), read for tests that pack them into bundles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The bytes of data/<relativePath> in the source tree; empty when it cannot be read.
std::vector<uint8_t> readDataFile(const std::string& relativePath);

} // namespace testsupport
