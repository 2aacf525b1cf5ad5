#include "character/ChControllerBase.h"

ChTypeRecord ChControllerBase::sType("ChControllerBase", nullptr, nullptr, sizeof(ChControllerBase));
