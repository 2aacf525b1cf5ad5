// Characters from a character description (docs/DataTools.md): a skeleton of named bones,
// a body of capsules and boxes carried rigidly by those bones, clips given as key poses
// per bone, and the states, variables, layers, actions and transitions the animation
// controller plays. Written through the test support's writers as a node tree, a skin and
// its material, one node-tree animation a clip (sampled at 30 keys a second) and the
// character data that names them all.
#pragma once

#include "tools/common/ToolFiles.h"

#include <string>
#include <vector>

namespace tools {

struct CharacterFile {
    std::string name;  // the file name, its extension the resource kind bundlepack gives it
    Bytes bytes;
};

// Keys a second of the sampled animations.
constexpr int kCharacterKeyRate = 30;

// Compiles a description. The files are named after `stem` ("hero": "hero.tree",
// "hero.skin", "hero.mtl", "hero.<clip>.anim" per clip, and "hero.xcf"); `folder` is the
// bundle folder they are packed into, which their ids of one another are taken from.
// `name` is the source's name for the reader's messages.
bool compileCharacter(const std::string& text, const std::string& name, const std::string& stem,
                      const std::string& folder, std::vector<CharacterFile>& files, SourceError& error);

} // namespace tools
