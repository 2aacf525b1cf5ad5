// pvmdis: lists a ".pvm" script module in the text form pvmasm reads, so that assembling
// the listing gives the same bytes; a module that would not is refused.
//
//   pvmdis <module.pvm> <module.pvms>
#include "tools/common/ToolFiles.h"
#include "tools/pvm/PVMText.h"

#include <string>

namespace {

const char kUsage[] =
    "usage: pvmdis <module.pvm> <output.pvms>\n"
    "Lists a compiled script module in the text form pvmasm assembles back to the same bytes.\n";

} // namespace

int main(int argc, char** argv)
{
    return tools::runConversion<tools::Bytes, std::string>(
        argc, argv, "pvmdis", kUsage,
        [](const std::string&, const tools::Bytes& module, std::string& text, tools::SourceError& fault) {
            fault.line = 0;
            return tools::disassemblePVMText(module, text, fault.message);
        });
}
