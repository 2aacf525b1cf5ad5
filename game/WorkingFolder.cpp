/*
 * Picks a working folder by probing for a "Scripts" folder and applies it to the process. The
 * choice itself takes the probe as a parameter and touches no files.
 */
#include "game/WorkingFolder.h"

#include "Framework/PathUtils.h"
#include "Framework/String.h"
#include "platform/files/Files.h"

namespace {

constexpr char kDevelopmentFolder[] = "\\TivraDX9\\";
constexpr size_t kDevelopmentFolderLength = sizeof kDevelopmentFolder - 1;

bool hasScriptsFolder(const std::string& folder)
{
    std::string name = folder;
    if (!name.empty() && name.back() != '\\')
        name += '\\';
    std::string host;
    platform::FileStatus status;
    return platform::toHostPath(name + "Scripts", host) && platform::getStatus(host, status) && status.isFolder;
}

} // namespace

std::string chooseWorkingFolder(const std::string& current, const std::string& executableFolder,
                                const std::function<bool(const std::string& folder)>& hasScripts)
{
    // An empty result means stay, so an unknown executable folder also changes nothing.
    if (hasScripts(current) || executableFolder.empty())
        return {};
    if (hasScripts(executableFolder))
        return executableFolder;
    const char* const at = findNoCase(executableFolder.c_str(), kDevelopmentFolder);
    if (!at)
        return executableFolder;
    // For "\home\TivraDX9\bin\" the match is at 5 and the pattern is 10 long, so the cut at 15
    // keeps "\home\TivraDX9\" with its closing backslash.
    const size_t cut = size_t(at - executableFolder.c_str()) + kDevelopmentFolderLength;
    return executableFolder.substr(0, cut) + "Tivra\\data\\dx9";
}

void fixUpWorkingFolder()
{
    std::string current;
    char executable[1024];
    if (!platform::currentFolderEngineForm(current) || !getExecutableDir(executable, sizeof executable))
        return;
    const std::string folder = chooseWorkingFolder(current, executable, hasScriptsFolder);
    if (!folder.empty())
        platform::setCurrentFolder(folder);
}
