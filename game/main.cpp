// The game executable. Until the game's own application class exists it runs the
// framework's application: it opens the window, creates the device in it, pumps its
// messages and ticks frames (each cleared and presented) until the window is closed,
// and exits with the entry function's code.
#include "Framework/AppDevice.h"
#include "Framework/Package.h"
#include "Framework/PC/video/Win32FullMotionVideoManager.h"
#include "Framework/PackageApp.h"
#include "Framework/Startup.h"
#include "character/ChData.h"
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

// Draws nothing yet; every frame the device has cleared is presented.
class BlankPackage : public Package {
public:
    bool render() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    addStartupStep(StartupRow::ResourceTypes, {provideGraphicsResourceTypes, nullptr});
    // Before any bundle mounts: "Character" bundles need the kind linked.
    addStartupStep(StartupRow::EngineGlobals, {initCharacterSystem, nullptr});
    startFrameworkGlobals();
    // The game's device settings: pixel shaders 3.0, presents paced to one or two refresh intervals.
    gDX9Device.setMinimumPixelShaderLevel(30);
    gDX9Device.setFrameInterval(1, 2);
    setAppDevice(&gDX9Device);
    // Videos play through the platform's manager, which outlives every video.
    static Win32FullMotionVideoManager videoManager;
    gVideoManager = &videoManager;
    static BlankPackage blank;
    static PackageApp app;
    app.pendingPackage = &blank;
    const std::string commandLine = commandLineOf(argc, argv);
    const int code = applicationEntry(app, nullptr, commandLine.c_str());
    setAppDevice(nullptr);
    return code;
}
