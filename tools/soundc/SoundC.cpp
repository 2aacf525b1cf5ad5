// soundc: writes a sound project (".fev", the sound stand-in's event projects) from an XML
// list of events with their waves and categories. Waves are named relative to the list's
// folder; write the project there (or beside the same waves) so its names hold.
//
//   soundc <sounds.xml> <project.fev>
#include "tools/common/ToolFiles.h"
#include "tools/sound/SoundXml.h"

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
    return tools::runConversion<std::string, std::string>(
        argc, argv, "soundc", kUsage,
        [](const std::string& source, const std::string& text, std::string& project, tools::SourceError& fault) {
            // Wave names are relative to the list's own folder.
            const std::string folder = std::filesystem::path(source).parent_path().string();
            return tools::compileSoundXml(text, source, folder, project, fault);
        });
}
