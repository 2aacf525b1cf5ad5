#include "game/QVProfile.h"

QVProfile::QVProfile() : bytes_{}
{
    setActiveQuest(-1);
}
