// The text form of compiled script modules: pvmasm turns it into a ".pvm" file through the
// test support's module assembler, pvmdis turns a ".pvm" file back into it. The form is
// documented in docs/DataTools.md; a module pvmdis lists assembles to the same bytes
// (pvmdis checks that before it writes anything).
#pragma once

#include "tools/common/ToolFiles.h"

#include <string>

namespace tools {

// Assembles a module text; on failure `error` names the line.
bool assemblePVMText(const std::string& text, Bytes& module, SourceError& error);

// Lists a module file as text that assembles to the same bytes. Fails (with the reason)
// for a file that is damaged or laid out in a way the assembler does not write.
bool disassemblePVMText(const Bytes& module, std::string& text, std::string& error);

} // namespace tools
