#include "character/ChProcAnim.h"

ChTypeRecord ChProcAnim::sType("ChProcAnim", "ChTypedObj", nullptr, sizeof(ChProcAnim));
