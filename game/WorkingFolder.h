// The working-folder fix-up the application object makes before anything opens a file:
// the game reads its data relative to the working folder, which a shortcut or a
// debugger may have left anywhere.
#pragma once

#include <functional>
#include <string>

// The folder to make current, in engine form ("\home\me\game\"), or empty to stay.
// Stays when the current folder has a "Scripts" folder; else the executable's folder,
// unless it lacks one too and its path holds "\TivraDX9\" (any case): then that path
// cut after the pattern, with "Tivra\data\dx9" appended.
std::string chooseWorkingFolder(const std::string& current, const std::string& executableFolder,
                                const std::function<bool(const std::string& folder)>& hasScripts);

// Applies chooseWorkingFolder to the process; failures are silent.
void fixUpWorkingFolder();
