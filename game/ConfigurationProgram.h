// The configuration program "Launch.exe" that the display-failure path offers: it is
// started only from the executable's own folder and only when nobody but its owner
// (the user or root) could have put it there.
#pragma once

#include <string>

// The program's file name.
inline constexpr const char kConfigurationProgram[] = "Launch.exe";

// Empty when "<folder>/Launch.exe" may be started: a regular file (no symlink),
// executable, owned by the user or root, and neither it nor the folder writable by
// group or others. Otherwise why not, as a sentence for stderr.
std::string checkConfigurationProgram(const std::string& hostFolder);

// Starts the program of that folder with the one argument "-showconfig", not waited
// for; false with the reason on stderr when the check refuses or the start fails.
bool startConfigurationProgram(const std::string& hostFolder);

// The host folder of the running executable (from /proc/self/exe), empty when unknown.
std::string executableHostFolder();
