// The particle side of an emitter: its step (births), the particle update (motion and
// death), freeing particles and following a particle. The particle code fills these;
// until then an emitter spawns nothing and has no particles to move or free.
#include "graphics/EmitterInst.h"

void EmitterInst::step(float /*dt*/) {}

void EmitterInst::updateParticles(float /*steps*/) {}

void EmitterInst::freeParticles(bool /*returnBudget*/) {}

void EmitterInst::followParticle() {}

void EmitterInst::detachFromParticle()
{
    parentParticle = nullptr;
}
