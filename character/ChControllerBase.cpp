#include "character/ChControllerBase.h"

ChTypeRecord ChControllerBase::sType("ChControllerBase", "ChTypedObj", nullptr, sizeof(ChControllerBase));
