/*
 * Keeps an emitter placed, timed and linked outside its own step. Containers pass restart,
 * stopEmission and stop down to their children, while other emitters change the clocks and state
 * bits that the birth step and the particle pass read later. followParent rebuilds the matrix
 * through setMatrix, from a parent or from the particle being followed. attachHosted reports
 * failure through attachMode, which callers read to keep hostedCount right. The definition must be
 * set before use, since def() dereferences it unchecked.
 */
#include "graphics/EmitterInst.h"

#include "Framework/SoundDevice.h"
#include "graphics/EffectDef.h"
#include "graphics/GrConfig.h"
#include "graphics/GrCullState.h"
#include "graphics/Mesh.h"
#include "graphics/Particle.h"
#include "graphics/ParticleRandom.h"

#include <cmath>

namespace {

// The built-in alpha group, for the time the device has no configuration.
constexpr uint32_t kBuiltInAlphaGroup = 4;

uint32_t defaultAlphaGroup()
{
    return gGrConfig ? gGrConfig->defaultAlpha() : kBuiltInAlphaGroup;
}

// Counts the w component too, which setMatrix takes from the fourth column of the definition's
// emitterMatrix.
float rowLength4(const Point3& r)
{
    return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
}

// The mesh of a draw-kind-4 definition, or null.
Mesh* meshOf(const EffectDef& def)
{
    return def.data.params.drawKind == 4 && def.mesh ? def.mesh.as<Mesh>() : nullptr;
}

SoundEventHandle soundEvent(uint32_t serial)
{
    // Serial 0 skips the lookup, and the default handle it yields is what startSound and stopSound
    // reject with isValid.
    if (serial == 0)
        return {};
    return gSoundDevice.findEventBySerial(static_cast<int>(serial));
}

} // namespace

const EffectDef& EmitterInst::def() const
{
    return *definition.as<const EffectDef>();
}

void EmitterInst::setMatrix(const XForm3& m)
{
    const float* e = def().data.spin.emitterMatrix;
    // Copying m first also lets a caller pass this emitter's own matrix. The fixed fourth column
    // drops any w values in m and makes its translation count once.
    const float given[4][4] = {
        {m.row[0].x, m.row[0].y, m.row[0].z, 0.0f},
        {m.row[1].x, m.row[1].y, m.row[1].z, 0.0f},
        {m.row[2].x, m.row[2].y, m.row[2].z, 0.0f},
        {m.row[3].x, m.row[3].y, m.row[3].z, 1.0f},
    };
    for (int i = 0; i < 4; ++i) {
        float out[4];
        // The definition's matrix applies first, then m. An emitterMatrix row 3 of (0, 0, 2, 1)
        // under an unrotated m at (10, 0, 0) gives (10, 0, 2, 1).
        for (int j = 0; j < 4; ++j)
            out[j] = e[i * 4 + 0] * given[0][j] + e[i * 4 + 1] * given[1][j] + e[i * 4 + 2] * given[2][j]
                   + e[i * 4 + 3] * given[3][j];
        matrix.row[i].x = out[0];
        matrix.row[i].y = out[1];
        matrix.row[i].z = out[2];
        matrix.row[i].w = out[3];
    }
}

void EmitterInst::restart()
{
    if (isContainer()) {
        for (int i = 0; i < childCount; ++i)
            if (children[i])
                children[i]->restart();
        return;
    }
    const EffectDefData& d = def().data;
    // The rate becomes the time between births: a rate of 4 gives 0.25 time units.
    spawnInterval = (stateB & emitterstate::kZeroInterval) ? 0.0f : 1.0f / d.params.rate;
    spawnAccumulator = 0.0f;
    elapsed = 0.0f;
    // ORing in the definition's bits brings back the loop and age-wrap bits that stopEmission
    // cleared and leaves the other state bits alone.
    stateC |= d.emissionFlags & 0x1;
    stateA |= d.emitterFlags & 0x8;
}

void EmitterInst::stopEmission()
{
    if (isContainer()) {
        for (int i = 0; i < childCount; ++i)
            if (children[i])
                children[i]->stopEmission();
        return;
    }
    stateC &= ~emitterstate::kLooping;
    // While 0x8 is set, updateParticles wraps particle ages, so clearing it lets the live
    // particles reach their lifetime and die.
    stateA &= ~0x8u;
    spawnInterval = 0.0f;
    spawnAccumulator = 0.0f;
    // Puts elapsed past the end, so the step's test of duration > elapsed fails.
    elapsed = duration + 1.0f;
}

void EmitterInst::stop()
{
    if (isContainer()) {
        for (int i = 0; i < childCount; ++i)
            if (children[i])
                children[i]->stop();
        return;
    }
    elapsed = duration + 1.0f;
    stateA = (stateA | emitterstate::kStopped) & ~emitterstate::kAlive;
    stateC &= ~emitterstate::kLooping;
    budget = 0;
}

void EmitterInst::startSound()
{
    const SoundEventHandle handle = soundEvent(sound);
    if (handle.isValid())
        gSoundDevice.startEvent(handle, true, -1.0f);
}

void EmitterInst::stopSound()
{
    const SoundEventHandle handle = soundEvent(sound);
    if (!handle.isValid())
        return;
    // The event reads our position row every update and the row goes with the emitter.
    handle.instance->set3DAttributePointers(nullptr, nullptr, nullptr);
    if (!(stateD & 0x100))
        gSoundDevice.stopEvent(handle, -1.0f);
}

uint32_t EmitterInst::getRenderGroups() const
{
    if (isContainer())
        return 0;
    if (Mesh* mesh = meshOf(def())) {
        ContentGroupMasks groups;
        return mesh->getRenderGroups(groups).memberGroups;
    }
    return defaultAlphaGroup();
}

uint32_t EmitterInst::getCommonGroups() const
{
    // All bits set is neutral in an AND, as the 0 from getRenderGroups is in an OR.
    if (isContainer())
        return 0xFFFFFFFFu;
    if (Mesh* mesh = meshOf(def())) {
        ContentGroupMasks groups;
        return mesh->getRenderGroups(groups).exclusionTestGroups;
    }
    return defaultAlphaGroup();
}

Point3 EmitterInst::getAxisScale() const
{
    // An axis may come out as 0; updateParticles replaces that with 1 before it divides.
    return {rowLength4(matrix.row[0]), rowLength4(matrix.row[1]), rowLength4(matrix.row[2])};
}

void EmitterInst::randomOffset2D(float& x, float& y) const
{
    const EffectEmissionBlock& e = def().data.emission;
    x = particleSym(e.offsetJitterX);
    y = particleSym(e.offsetJitterY);
}

void EmitterInst::setDirection(const Point3& v)
{
    // Saturating: a vector that is not unit length must not overflow the 16 bits.
    direction[0] = toDirectionUnits(v.x);
    direction[1] = toDirectionUnits(v.y);
    direction[2] = toDirectionUnits(v.z);
}

Point3 EmitterInst::getDirection() const
{
    constexpr float k = 1.0f / 32767.0f;
    return {direction[0] * k, direction[1] * k, direction[2] * k};
}

void EmitterInst::attachHosted(EmitterInst* e)
{
    e->parent = this;
    e->attachMode = kAttachHosted;
    if (!hosted)
        hosted = std::make_unique<HostedEmitters>();
    // The first empty slot is taken, so places freed earlier are used again. The slots are plain
    // pointers and own nothing.
    for (EmitterInst*& slot : hosted->slots) {
        if (!slot) {
            slot = e;
            return;
        }
    }
    // Undoes the links set above. hostedCount is not touched here, so spawnChildren and
    // freeParticle look for kAttachFree to correct it.
    e->parent = nullptr;
    e->attachMode = kAttachFree;
    e->stop();
}

void EmitterInst::followParent()
{
    // attachFollower sets both the mode and this bit. Emitters in mode 7 are not moved here.
    if (attachMode == kAttachParticle && (stateD & 0x1000000)) {
        followParticle();
    } else if (attachMode == kAttachSubEffect && parent) {
        XForm3 m = parent->matrix;
        // The offset is added along the world axes: (1, 0, 0) on a parent at (5, 0, 0) gives (6,
        // 0, 0), however the parent is turned.
        m.row[3] = parent->matrix.row[3] + parentOffset;
        setMatrix(m);
    }
}
