// pvmasm: assembles a script module's text form (docs/DataTools.md) into a ".pvm" file.
//
//   pvmasm <module.pvms> <module.pvm>
#include "tools/common/ToolFiles.h"
#include "tools/pvm/PVMText.h"

#include <string>

namespace {

const char kUsage[] =
    "usage: pvmasm <source.pvms> <output.pvm>\n"
    "Assembles a script module from its text form: types, classes, globals, functions,\n"
    "constants, member references, then 'code' and one instruction a line.\n";

} // namespace

int main(int argc, char** argv)
{
    return tools::runConversion<std::string, tools::Bytes>(
        argc, argv, "pvmasm", kUsage,
        [](const std::string&, const std::string& text, tools::Bytes& module, tools::SourceError& fault) {
            return tools::assemblePVMText(text, module, fault);
        });
}
