// What every data tool shares: reading a source whole, writing an output so that a failed
// run leaves nothing (a temporary file beside the output, renamed only once complete),
// and the "file:line: message" form of a source error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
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
// Several outputs that go together: every one is written to its temporary first and the
// temporaries are renamed only when all are complete; on a failure no temporary is left.
bool writeFilesAtomically(const std::vector<std::pair<std::string, Bytes>>& files, std::string& error);

// "tool: file:line: message" (or "tool: file: message" without a line) on stderr.
void reportSourceError(const char* tool, const std::string& file, const SourceError& error);
void reportError(const char* tool, const std::string& message);

// True when an argument asks for the usage text.
bool asksForHelp(int argc, char** argv);

inline bool readSource(const std::string& path, Bytes& bytes, std::string& error)
{
    return readFile(path, bytes, error);
}

inline bool readSource(const std::string& path, std::string& text, std::string& error)
{
    return readTextFile(path, text, error);
}

// The whole run of a tool that makes one output from one source, "<tool> <source> <output>":
// the usage on "--help" (exit 0) or a wrong command line (exit 2), the source read whole,
// and the output written only when `make(source path, input, output, fault)` succeeds;
// any failure is reported on stderr and gives exit 1.
template <class Input, class Output, class Make>
int runConversion(int argc, char** argv, const char* tool, const char* usage, Make make)
{
    if (asksForHelp(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string source = argv[1];
    Input input;
    std::string error;
    if (!readSource(source, input, error)) {
        reportError(tool, error);
        return 1;
    }
    Output output;
    SourceError fault;
    if (!make(source, input, output, fault)) {
        reportSourceError(tool, source, fault);
        return 1;
    }
    if (!writeFileAtomically(argv[2], output, error)) {
        reportError(tool, error);
        return 1;
    }
    return 0;
}

} // namespace tools
