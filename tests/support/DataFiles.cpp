/*
 * Reads a whole file below ENGINE_SOURCE_ROOT in binary mode; a file that cannot be opened and an
 * empty one give the same empty vector.
 */
#include "tests/support/DataFiles.h"

#include <fstream>
#include <iterator>

namespace testsupport {

std::vector<uint8_t> readDataFile(const std::string& relativePath)
{
    std::ifstream in(std::string(ENGINE_SOURCE_ROOT) + "/data/" + relativePath, std::ios::binary);
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
