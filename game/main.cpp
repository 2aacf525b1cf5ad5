// The game executable. Until the game's own application class exists it runs the
// framework's application: it opens the window, pumps its messages and ticks frames
// until the window is closed, and exits with the entry function's code.
#include "Framework/AppDevice.h"
#include "Framework/PackageApp.h"
#include "Framework/Startup.h"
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
    startFrameworkGlobals();
    setAppDevice(&gDX9Device);
    static PackageApp app;
    const std::string commandLine = commandLineOf(argc, argv);
    const int code = applicationEntry(app, nullptr, commandLine.c_str());
    setAppDevice(nullptr);
    return code;
}
