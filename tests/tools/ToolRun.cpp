/*
 * Runs a program as a child process with its output streams sent to files, and joins a relative
 * path to the source root. runTool opens the files in the child through spawn actions, waits for
 * the child to end, then reads both back. The files are read only after the wait, so what the
 * child wrote is complete.
 */
#include "ToolRun.h"

#include "tests/support/TempTree.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace tooltest {

ToolRun runTool(const std::string& executable, const std::vector<std::string>& arguments)
{
    testsupport::TempTree scratch;
    const std::string errPath = scratch.path("stderr.txt"), outPath = scratch.path("stdout.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // A failed spawn, a failed wait or death by a signal leaves the status at -1.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (scratch.exists("stderr.txt"))
        run.errors = scratch.read("stderr.txt");
    if (scratch.exists("stdout.txt"))
        run.output = scratch.read("stdout.txt");
    return run;
}

std::string sourcePath(const std::string& relative)
{
    return std::string(ENGINE_SOURCE_ROOT) + "/" + relative;
}

} // namespace tooltest
