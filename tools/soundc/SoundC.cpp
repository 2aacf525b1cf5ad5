// soundc: writes a sound project (".fev", the sound stand-in's event projects) from an XML
// list of events with their waves and categories. Waves are named relative to the list's
// folder; write the project there (or beside the same waves) so its names hold.
//
//   soundc <sounds.xml> <project.fev>
#include "tools/common/ToolFiles.h"
#include "tools/sound/SoundXml.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const char kUsage[] =
    "usage: soundc <sounds.xml> <output.fev>\n"
    "Writes a sound project from a list of categories, reverbs and events with their waves\n"
    "(any file libsndfile reads, mono or stereo, named relative to the list's folder).\n";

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
    std::string text, error, project;
    if (!tools::readTextFile(source, text, error)) {
        tools::reportError("soundc", error);
        return 1;
    }
    const std::string folder = std::filesystem::path(source).parent_path().string();
    tools::SourceError fault;
    if (!tools::compileSoundXml(text, source, folder, project, fault)) {
        tools::reportSourceError("soundc", source, fault);
        return 1;
    }
    if (!tools::writeFileAtomically(argv[2], project, error)) {
        tools::reportError("soundc", error);
        return 1;
    }
    return 0;
}
