#include "character/ChProcAnim.h"

ChTypeRecord ChProcAnim::sType("ChProcAnim", nullptr, nullptr, sizeof(ChProcAnim));
