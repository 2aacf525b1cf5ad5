#include "game/WorkingFolder.h"

#include "Framework/PathUtils.h"
#include "Framework/String.h"
#include "platform/files/Files.h"

namespace {

constexpr char kDevelopmentFolder[] = "\\TivraDX9\\";
constexpr size_t kDevelopmentFolderLength = sizeof kDevelopmentFolder - 1;

size_t findNoCase(const std::string& text, const char* pattern, size_t length)
{
    for (size_t at = 0; at + length <= text.size(); ++at) {
        if (compareNoCaseN(text.c_str() + at, pattern, int(length)) == 0)
            return at;
    }
    return std::string::npos;
}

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
    if (hasScripts(current) || executableFolder.empty())
        return {};
    if (hasScripts(executableFolder))
        return executableFolder;
    const size_t at = findNoCase(executableFolder, kDevelopmentFolder, kDevelopmentFolderLength);
    if (at == std::string::npos)
        return executableFolder;
    return executableFolder.substr(0, at + kDevelopmentFolderLength) + "Tivra\\data\\dx9";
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
