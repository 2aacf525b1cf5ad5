// The module text's lexical rules, shared by its reader and its writer: a statement a line,
// words split at blanks, "quoted" words with \" \\ \n \t and \xHH escapes, ';' to the end
// of the line a comment; numbers decimal or 0x hexadecimal; operators by name or number.
#pragma once

#include "tools/common/ToolFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools::pvmtext {

struct Line {
    int number = 0;
    std::vector<std::string> words;
};

// The non-empty lines of a text; fails on an unterminated quote or a bad escape.
bool splitLines(const std::string& text, std::vector<Line>& lines, SourceError& error);

std::optional<uint64_t> parseUnsigned(const std::string& word);
std::optional<int64_t> parseSigned(const std::string& word);

bool isLabelName(const std::string& word);

// A word as the reader reads it back: bare when it can be, else quoted.
std::string quote(const std::string& word);

// The operators' names ("add", "less", ...), the codes the interpreter knows them by.
std::optional<int> operatorCode(const std::string& name);
const char* operatorName(int code);

} // namespace tools::pvmtext
