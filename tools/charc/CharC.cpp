// charc: writes the resources of a character description into a folder: the skeleton's
// node tree, the body's skin and material, one animation a clip and the character data.
// The files are named after the source ("hero.char.xml": "hero.tree", "hero.xcf", ...);
// they name one another by the ids of their resource names in the bundle folder given.
//
//   charc <character.xml> <output folder> [--folder <bundle folder>]
#include "tools/character/CharacterXml.h"
#include "tools/common/ToolFiles.h"
#include "tools/mesh/MeshScene.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: charc <character.xml> <output folder> [--folder <bundle folder>]\n"
    "Writes a character's node tree (.tree), skin (.skin) and its material (.mtl), one\n"
    "animation a clip (.<clip>.anim, 30 keys a second) and its character data (.xcf) into\n"
    "the output folder, named after the source (\"hero.char.xml\": \"hero.xcf\"). They refer\n"
    "to one another by the ids of their names in the bundle folder (default: the bundle's\n"
    "top folder), so pack them into that folder of a bundle.\n";

// "hero.char.xml" and "hero.xml" give "hero".
std::string stemOf(const std::string& source)
{
    std::string name = fs::path(source).filename().string();
    for (const char* suffix : {".xml", ".char"}) {
        const std::string s = suffix;
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
            name.resize(name.size() - s.size());
    }
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    if (tools::asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool foldered = argc == 5 && std::string(argv[3]) == "--folder";
    if (argc != 3 && !foldered) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string source = argv[1];
    std::string text, error;
    if (!tools::readTextFile(source, text, error)) {
        tools::reportError("charc", error);
        return 1;
    }
    std::vector<tools::CharacterFile> files;
    tools::SourceError fault;
    if (!tools::compileCharacter(text, source, stemOf(source), tools::bundleFolder(foldered ? argv[4] : ""), files,
                                 fault)) {
        tools::reportSourceError("charc", source, fault);
        return 1;
    }
    const fs::path folder = argv[2];
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        tools::reportError("charc", folder.string() + ": " + failure.message());
        return 1;
    }
    std::vector<std::pair<std::string, tools::Bytes>> outputs;
    for (tools::CharacterFile& file : files)
        outputs.emplace_back((folder / file.name).string(), std::move(file.bytes));
    if (!tools::writeFilesAtomically(outputs, error)) {
        tools::reportError("charc", error);
        return 1;
    }
    return 0;
}
