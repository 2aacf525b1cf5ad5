// Test helpers for the platform stand-ins: a private temporary folder that is
// removed with everything in it, and an environment variable set for one scope.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) a variable and restores the old state at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A forked child running `body`; its result becomes the exit code. The child
// must not use gtest assertions (report through the exit code). A child not
// waited for is killed and reaped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The child's exit code, or -1 when it died of a signal or could not be started.
    int wait();

private:
    int pid_ = -1;
};

// Runs `body` as an ordinary user, for tests of file permissions, which do not hold for
// root: in this process when it is not root; as root, in a child that hands `folder` and
// everything in it to the unprivileged user 65534 and then becomes that user (the child's
// rules above apply to `body` then). The result is body's, or kNotAnOrdinaryUser when the
// child could not switch.
inline constexpr int kNotAnOrdinaryUser = 125;
int runAsOrdinaryUser(const std::string& folder, const std::function<int()>& body);

// Whole-file helpers for fixtures.
bool writeFile(const std::string& path, const std::string& bytes);
std::optional<std::string> readFile(const std::string& path);

} // namespace testsupport
