// Between the window stand-in's files.
#pragma once

namespace platform {

// Shows the current cursor on SDL's video, when it runs.
void applyCursor();
// SDL freed every cursor when its video stopped; the next apply makes them anew.
void forgetAppliedCursor();

} // namespace platform
