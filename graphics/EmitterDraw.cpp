// Drawing an emitter's particles. The particle drawing code fills this; until then an
// emitter draws nothing.
#include "graphics/EmitterInst.h"

void EmitterInst::draw() {}
