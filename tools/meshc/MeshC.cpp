// meshc: writes the resources of a scene description (boxes, planes, ramps, stairs and
// cylinders with their materials) into a folder: a standard material and a mesh per
// material, the shape a level's static mesh or ground draws, and the collision mesh.
// The files are named after the source ("room.scene.xml": "room.shape", "room.kdt", ...);
// they name one another by the ids of their resource names in the bundle folder given.
//
//   meshc <scene.xml> <output folder> [--folder <bundle folder>]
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
    "usage: meshc <scene.xml> <output folder> [--folder <bundle folder>]\n"
    "Writes a scene's materials (.mtl), meshes (.mesh), shape (.shape) and collision mesh\n"
    "(.kdt) into the output folder, named after the source (\"room.scene.xml\": \"room.shape\").\n"
    "They refer to one another by the ids of their names in the bundle folder (default: the\n"
    "bundle's top folder), so pack them into that folder of a bundle.\n";

// "room.scene.xml" and "room.xml" give "room".
std::string stemOf(const std::string& source)
{
    std::string name = fs::path(source).filename().string();
    for (const char* suffix : {".xml", ".scene"}) {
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
        tools::reportError("meshc", error);
        return 1;
    }
    std::vector<tools::SceneFile> files;
    tools::SourceError fault;
    if (!tools::compileMeshScene(text, source, stemOf(source), tools::bundleFolder(foldered ? argv[4] : ""), files,
                                 fault)) {
        tools::reportSourceError("meshc", source, fault);
        return 1;
    }
    const fs::path folder = argv[2];
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        tools::reportError("meshc", folder.string() + ": " + failure.message());
        return 1;
    }
    std::vector<std::pair<std::string, tools::Bytes>> outputs;
    for (tools::SceneFile& file : files)
        outputs.emplace_back((folder / file.name).string(), std::move(file.bytes));
    if (!tools::writeFilesAtomically(outputs, error)) {
        tools::reportError("meshc", error);
        return 1;
    }
    return 0;
}
