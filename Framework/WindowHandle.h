// The handle by which the framework names the main window: the window stand-in's
// window object. The framework only passes it on; the window belongs to the shell.
#pragma once

namespace platform {
class Window;
}

using WindowHandle = platform::Window*;
