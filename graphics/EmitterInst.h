// One running emitter of an effect instance (graphics/EffectInst.h): its matrix, timing,
// state words, particle list and links to the emitters it follows or hosts.
//
// Time counts steps ("time units", a thirtieth of a second at the instance's step rate).
// The particle side of an emitter lives in EmitterBirth.cpp (its step and births) and
// EmitterMotion.cpp (particle motion, death and child effects); its drawing in
// EmitterDraw.cpp.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/XForm3.h"

#include <cstdint>
#include <memory>

class EffectDef;
class EffectInst;
class EmitterInst;
struct Particle;

// Emitters attached to an emitter (mode 7) or to a particle (its child effects; slot 0
// holds the one that follows it). Emitters leave the two header words zero; a particle
// keeps the child effects it may still spawn and its spawning accumulator there.
struct HostedEmitters {
    static constexpr int kSlotCount = 30;

    int32_t childCount = 0;
    float childAccumulator = 0.0f;
    EmitterInst* slots[kSlotCount] = {};
};

// Run-time bits of the emitter's state words (the rest are the definition's flag words).
namespace emitterstate {
constexpr uint32_t kAlive = 0x1;           // stateA: a live particle was updated, or a child exists
constexpr uint32_t kStopped = 0x4;         // stateA
constexpr uint32_t kLooping = 0x1;         // stateC
constexpr uint32_t kSuspended = 0x10 | 0x80;  // stateC, either bit
constexpr uint32_t kZeroInterval = 0x10000000; // stateB: no spawning by rate (a creation flag)
constexpr uint32_t kWorldSpace = 0x10000;  // stateD: particles live in world space (a creation flag)
}

// How an emitter follows something (attachMode).
enum : uint8_t {
    kAttachFree = 0,
    kAttachSubEffect = 5,   // child of a container: parent, at *parentOffset from it
    kAttachParticle = 6,    // follows parentParticle
    kAttachHosted = 7,      // attached to the host emitter parent
};

class EmitterInst {
public:
    // A container's children are counted by a byte.
    static constexpr int kMaxChildren = 255;

    Bounds3 bounds;                  // the particles' box in emitter space
    XForm3 matrix;                   // emitterMatrix times the matrix last given; w 0, 0, 0, 1
    Point3 spawnCursor;              // emitter space
    ResourceRef definition;          // the EffectDef
    EmitterInst* next = nullptr;     // the owner's list
    EffectInst* owner = nullptr;
    std::unique_ptr<HostedEmitters> hosted;  // emitters attached here (mode 7), made on first use
    uint32_t startColour = 0;        // ARGB
    uint32_t endColour = 0;
    Particle* particles = nullptr;   // newest first
    EmitterInst* parent = nullptr;   // the container (mode 5) or the host (mode 7)
    Particle* parentParticle = nullptr;  // mode 6
    Point3 parentOffset;             // mode 5: the sub-effect's offset (offsets never change)
    std::unique_ptr<EmitterInst*[]> children;  // container: null where one failed or was removed
    uint8_t childCount = 0;
    uint32_t stateA = 0, stateB = 0, stateC = 0, stateD = 0;
    float elapsed = 0.0f;
    float duration = 0.0f;
    float spawnInterval = 0.0f;
    float spawnAccumulator = 0.0f;
    float width = 0.0f, height = 0.0f;
    uint32_t sound = 0;              // serial of the sound event; 0 when none
    // By shape: 1, 4, 5, 7 the extent; 2, 3 the radius; 6 10.0; 8 row angle, row height and
    // the row spin flag (0 or 1); unused ones 0.
    float shapeParams[3] = {0.0f, 0.0f, 0.0f};
    int16_t direction[3] = {0, 0, 0};  // unit vector times 32767
    int16_t budget = 0;              // particles that may still be spawned
    int16_t hostedCount = 0;         // emitters attached by child effects
    uint16_t particleCount = 0;
    uint16_t stripSerial = 0, stripBreaks = 0;
    int8_t spinSign = 1;
    uint8_t attachMode = kAttachFree;
    uint8_t drawKind = 0;            // 3: container of sub-effects
    uint8_t updateShape = 0, birthShape = 0;
    uint8_t wiggleWave = 0;

    EmitterInst() = default;
    EmitterInst(const EmitterInst&) = delete;
    EmitterInst& operator=(const EmitterInst&) = delete;

    // The definition's record; valid while the emitter holds it (always after a build).
    const EffectDef& def() const;
    bool isContainer() const { return drawKind == 3; }
    bool isSuspended() const { return (stateC & emitterstate::kSuspended) != 0; }

    // matrix = emitterMatrix times m (its fourth column taken as 0, 0, 0, 1).
    void setMatrix(const XForm3& m);
    void restart();
    // Emission ends; live particles run out.
    void stopEmission();
    // The emitter is removed, with its particles, at the next update.
    void stop();
    // Sound events: found by their serial; nothing when it is no longer valid.
    void startSound();
    // The event stops following the emitter's position row in any case; without spaceFlags
    // 0x100 it is then stopped with its own fade-out (it fades where it was).
    void stopSound();
    // Draw kind 3: 0 / all bits; draw kind 4 with a mesh: the mesh's pair; else the default
    // alpha group.
    uint32_t getRenderGroups() const;
    uint32_t getCommonGroups() const;
    // Lengths (four components) of the three axis rows.
    Point3 getAxisScale() const;
    // Uniform in [-offsetJitterX, offsetJitterX] and [-offsetJitterY, offsetJitterY].
    void randomOffset2D(float& x, float& y) const;
    void setDirection(const Point3& v);
    Point3 getDirection() const;
    // On the host: attaches e (mode 7) in the first free slot; with all slots taken e is
    // detached and stopped.
    void attachHosted(EmitterInst* e);
    // Before every step: modes 5 and 6 move the matrix after what they follow.
    void followParent();

    // Birth (EmitterBirth.cpp). The emitter step: births, while duration > elapsed.
    void step(float dt);
    // Births one particle at the head of the list, advanced by s (the time since its exact
    // spawn moment), its offset drawn within J; null when the pool gives none.
    Particle* spawnParticle(float dt, float s, const Point3& J);
    // Strips: one particle, or with stateA 0x8000 the gap to the newest particles filled
    // along a curve first. Takes the budget itself.
    void spawnStrip(float dt, const Point3& J);
    // Map a particle's coords to its position with the birth or the update shape; the
    // update form sets kill when the shape flags the particle to die.
    void mapShapeBirth(Particle& p);
    void mapShapeUpdate(Particle& p, bool& kill);
    // With world-space particles (stateD 0x10000): turned by the axes, and back by their
    // transpose; otherwise unchanged.
    Point3 toWorldDirection(const Point3& v) const;
    Point3 toEmitterDirection(const Point3& v) const;
    // A particle position for drawing: emitter-space positions through the whole matrix.
    Point3 toWorld(const Point3& position) const;

    // Motion and death (EmitterMotion.cpp). Moves, ages and kills the particles and
    // rebuilds the bounds; once per update.
    void updateParticles(float steps);
    // Curve c (0-26) at integer time t with key times scaled by k.
    float evalCurve(int curve, int32_t t, float k) const;
    // The per-particle curves and spin limits.
    void applyCurves(float dt, Particle& p);
    // p's wiggle delta over dt (turned into world space with world-space particles).
    Point3 wiggle(Particle& p, float dt) const;
    // Plane collision with motionFlags 0x1000000; otherwise nothing.
    void bounceOrCollide(float dt, Particle& p, const Point3& move);
    // Against the emitter's XY plane; true when p was stopped.
    bool collidePlane(float dt, Particle& p, const Point3& move);
    // Child effects of p (hosted here, or following p with stateD 0x1000000).
    void spawnChildren(float dt, Particle& p);
    // Unlinks and frees p (predecessor prev, null for the head); its followers are stopped
    // (stateA 0x400000) or handed to this emitter. Returns the particle that followed p.
    Particle* freeParticle(Particle* p, Particle* prev);
    // Frees every particle; with returnBudget each adds 1 to budget.
    void freeParticles(bool returnBudget);
    // Mode 6: the matrix follows parentParticle.
    void followParticle();
    // Mode 6: leaves parentParticle's hosted block (no longer counted by its emitter).
    void detachFromParticle();

    // Draws the particles (EmitterDraw.cpp).
    void draw();

private:
    void mapShape(uint8_t kind, Particle& p, bool& kill);
    // Flicker, damping, spin, wiggle and motion of a newborn over s, and its age.
    void advanceNewborn(Particle& p, float s);
    // A particle's death: budget back, death children, freed. Returns its successor.
    Particle* killParticle(float dt, Particle* p, Particle* prev);
    // Puts child into the first free slot of p's block (mode 6); stopped when none is free.
    void attachFollower(EmitterInst& child, Particle& p);
    Point3 toWorldPoint(const Point3& p) const;
};
