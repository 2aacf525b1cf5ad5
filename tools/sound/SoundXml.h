// Sound projects for the sound stand-in from an XML list of events (docs/DataTools.md):
// the categories, reverbs and events are checked, every wave is opened with libsndfile,
// and the project is written by the test support's project writer.
#pragma once

#include "tools/common/ToolFiles.h"

#include <string>

namespace tools {

// Compiles a sound list. Waves are named relative to `waveFolder` (the list's folder),
// which the project must be written into for its names to hold.
bool compileSoundXml(const std::string& text, const std::string& name, const std::string& waveFolder,
                     std::string& project, SourceError& error);

} // namespace tools
