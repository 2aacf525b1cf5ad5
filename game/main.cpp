// The game executable: the game's global objects are built (the application object
// among them), then the entry function runs the application's start-up and its run loop
// until the window is closed, and the process exits with the entry function's code.
#include "Framework/AppDevice.h"
#include "Framework/PC/video/Win32FullMotionVideoManager.h"
#include "Framework/Startup.h"
#include "game/GameStartup.h"
#include "game/QVApp.h"
#include "gui/ControllerStatus.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"

#include <cstring>
#include <string>

namespace {

// The command line as the shell reads it: the arguments after the program's name in one
// text. An argument with white space or quotes in it (or an empty one) is quoted, its
// quotes escaped, so the shell's tokenizer gives it back whole.
std::string commandLineOf(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!text.empty())
            text += ' ';
        if (*argument && !std::strpbrk(argument, " \t\n\v\f\r\"")) {
            text += argument;
            continue;
        }
        text += '"';
        for (const char* p = argument; *p; ++p) {
            if (*p == '"')
                text += '\\';
            text += *p;
        }
        text += '"';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    addStartupStep(StartupRow::ControllerStatus, {startControllerStatus, stopControllerStatus});
    addStartupStep(StartupRow::ResourceTypes, {provideGraphicsResourceTypes, nullptr});
    if (!addGameStartupSteps())
        return 255;
    startFrameworkGlobals();
    setAppDevice(&gDX9Device);
    // Videos play through the platform's manager, which outlives every video.
    static Win32FullMotionVideoManager videoManager;
    gVideoManager = &videoManager;
    const std::string commandLine = commandLineOf(argc, argv);
    const int code = applicationEntry(*gQVApp, nullptr, commandLine.c_str());
    setAppDevice(nullptr);
    return code;
}
