// Runs a data tool's executable as a build would, for the tests of what a tool prints and
// leaves behind.
#pragma once

#include <string>
#include <vector>

namespace tooltest {

struct ToolRun {
    int status = -1;     // the exit status, -1 when the tool did not exit normally
    std::string errors;  // what it wrote to stderr
    std::string output;  // what it wrote to stdout
};

// Runs `executable` with `arguments` (no shell is involved).
ToolRun runTool(const std::string& executable, const std::vector<std::string>& arguments);

// Where the source tree's fuzz corpora and data lie.
std::string sourcePath(const std::string& relative);

} // namespace tooltest
