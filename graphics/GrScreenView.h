// The process-wide screen view: back-buffer pixels with the origin at the top-left and
// y growing downwards. pushScreenView remembers the device's current view (one slot,
// overwritten by every push) and makes the screen view current, rebuilding it only when
// the back-buffer rectangle changed; popScreenView makes the remembered view current
// again and forgets it. Begin and end pairs must not interleave across a push.
#pragma once

class GrView;

void pushScreenView();
void popScreenView();
// The screen view itself.
GrView& screenView();
