// pvmasm: assembles a script module's text form (docs/DataTools.md) into a ".pvm" file.
//
//   pvmasm <module.pvms> <module.pvm>
#include "tools/common/ToolFiles.h"
#include "tools/pvm/PVMText.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: pvmasm <source.pvms> <output.pvm>\n"
    "Assembles a script module from its text form: types, classes, globals, functions,\n"
    "constants, member references, then 'code' and one instruction a line.\n";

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
    std::string text, error;
    if (!tools::readTextFile(source, text, error)) {
        tools::reportError("pvmasm", error);
        return 1;
    }
    tools::Bytes module;
    tools::SourceError fault;
    if (!tools::assemblePVMText(text, module, fault)) {
        tools::reportSourceError("pvmasm", source, fault);
        return 1;
    }
    if (!tools::writeFileAtomically(argv[2], module, error)) {
        tools::reportError("pvmasm", error);
        return 1;
    }
    return 0;
}
