// pvmdis: lists a ".pvm" script module in the text form pvmasm reads, so that assembling
// the listing gives the same bytes; a module that would not is refused.
//
//   pvmdis <module.pvm> <module.pvms>
#include "tools/common/ToolFiles.h"
#include "tools/pvm/PVMText.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: pvmdis <module.pvm> <output.pvms>\n"
    "Lists a compiled script module in the text form pvmasm assembles back to the same bytes.\n";

} // namespace

int main(int argc, char** argv)
{
    if (tools::asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string source = argv[1];
    tools::Bytes module;
    std::string text, error;
    if (!tools::readFile(source, module, error)) {
        tools::reportError("pvmdis", error);
        return 1;
    }
    if (!tools::disassemblePVMText(module, text, error)) {
        tools::reportSourceError("pvmdis", source, {0, error});
        return 1;
    }
    if (!tools::writeFileAtomically(argv[2], text, error)) {
        tools::reportError("pvmdis", error);
        return 1;
    }
    return 0;
}
