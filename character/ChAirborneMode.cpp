#include "character/ChAirborneMode.h"

ChTypeRecord ChAirborneMode::sType("ChAirborneMode", "ChMoverMode", &constructChTyped<ChAirborneMode>,
                                   sizeof(ChAirborneMode));
