// The process stand-in: starting another program, as the game does with its
// configuration program.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Starts the program at the path `program` with `arguments` as its arguments
// (the program itself is argument zero), through posix_spawn: no shell, no
// search of PATH, no expansion of any kind. The program inherits the
// environment, the current folder and the standard streams, with the signal
// mask cleared and every signal at its default; no other descriptor of the
// caller reaches it. Does not wait: the program runs on, and is reaped when it ends.
// Answers an empty error when the program started, else why not (no such
// file, not executable, an argument holding a NUL byte, ...).
std::error_code startProcess(std::string_view program, std::span<const std::string> arguments = {});

} // namespace platform
