#include "character/ChLifeToken.h"

#include <unordered_set>

namespace {

uint32_t gNextSerial = 1;

// Function-local so that parts built by static initialisers find it ready.
std::unordered_set<uint32_t>& liveSerials()
{
    static std::unordered_set<uint32_t> serials;
    return serials;
}

} // namespace

ChLifeToken::ChLifeToken() : serial_(gNextSerial++)
{
    if (gNextSerial == 0)
        gNextSerial = 1;
    liveSerials().insert(serial_);
}

ChLifeToken::~ChLifeToken()
{
    liveSerials().erase(serial_);
    serial_ = 0;
}

bool ChLifeToken::isLive(uint32_t serial)
{
    return serial != 0 && liveSerials().count(serial) != 0;
}
