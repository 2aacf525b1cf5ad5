// The handle by which the framework names the main window. The window itself belongs to
// the window stand-in; the framework only passes the handle on.
#pragma once

using WindowHandle = void*;
