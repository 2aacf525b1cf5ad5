#include "character/ChGroundMode.h"

ChTypeRecord ChGroundMode::sType("ChGroundMode", "ChMoverMode", &constructChTyped<ChGroundMode>,
                                 sizeof(ChGroundMode));
