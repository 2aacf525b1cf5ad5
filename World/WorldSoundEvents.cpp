#include "World/WorldSoundEvents.h"

namespace {

class NoSoundEvents final : public WorldSoundEvents {};
NoSoundEvents gNoSoundEvents;

} // namespace

WorldSoundEvents* gWorldSoundEvents = &gNoSoundEvents;
