// Level geometry from a scene description (docs/DataTools.md): boxes, planes, ramps,
// stairs and cylinders with their materials become the resources a level's static meshes
// and ground read, through the test support's writers: a standard material and a mesh
// (an indexed strip) for each material the scene uses, a shape holding the meshes, and a
// collision mesh (a KD-tree) whose triangles carry their material's surface byte.
#pragma once

#include "tools/common/ToolFiles.h"

#include <string>
#include <vector>

namespace tools {

struct SceneFile {
    std::string name;  // the file name, its extension the resource kind bundlepack gives it
    Bytes bytes;
};

// Compiles a scene. The files are named after `stem` ("room": "room.shape", "room.kdt",
// and "room.<material>.mesh" and "room.<material>.mtl" per material used); `folder` is
// the bundle folder they are packed into ("\" or "\levels\"), which the resources' ids of
// one another are taken from. `name` is the source's name for the reader's messages.
bool compileMeshScene(const std::string& text, const std::string& name, const std::string& stem,
                      const std::string& folder, std::vector<SceneFile>& files, SourceError& error);

// A bundle folder in the form compileMeshScene takes: "levels/room" and "\levels\room\"
// both give "\levels\room\", an empty one "\".
std::string bundleFolder(const std::string& folder);

} // namespace tools
