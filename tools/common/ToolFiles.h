// What every data tool shares: reading a source whole, writing an output so that a failed
// run leaves nothing (a temporary file beside the output, renamed only once complete),
// and the "file:line: message" form of a source error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

using Bytes = std::vector<uint8_t>;

// A fault in a source: the line it was found on (0 when it concerns the whole file).
struct SourceError {
    int line = 0;
    std::string message;
};

bool readFile(const std::string& path, Bytes& bytes, std::string& error);
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Writes through "<path>.tmp" and renames it; on any failure the temporary is removed
// and no file at `path` is created or changed.
bool writeFileAtomically(const std::string& path, const Bytes& bytes, std::string& error);
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

// "tool: file:line: message" (or "tool: file: message" without a line) on stderr.
void reportSourceError(const char* tool, const std::string& file, const SourceError& error);
void reportError(const char* tool, const std::string& message);

// True when an argument asks for the usage text.
bool asksForHelp(int argc, char** argv);

} // namespace tools
