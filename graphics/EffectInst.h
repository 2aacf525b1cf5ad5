// Effect instances: one running particle effect built from an effect definition
// (graphics/EffectDef.h). The instance owns a list of emitters (graphics/EmitterInst.h):
// the root built from its own definition, the sub-effect children of containers and the
// child effects of particles. It turns the caller's time into fixed steps, advances its
// emitters, and draws them in the opaque and alpha passes.
//
// Owners create an instance, restart it, move it, update it every frame, draw it, stop or
// kill it, and delete it once it is finished. Deleting it releases what release releases.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/Sphere.h"
#include "Framework/XForm3.h"
#include "graphics/EmitterInst.h"

#include <cstdint>
#include <memory>

class EffectInst {
public:
    // Bounds of one build: containers nest at most this deep, and one build makes at most
    // this many emitters (a container that names itself would otherwise build for ever).
    static constexpr int kMaxContainerDepth = 8;
    static constexpr int kMaxBuildEmitters = 1024;

    float stepRate = 30.0f;          // steps per caller time unit
    float accumulator = 0.0f;        // caller time not yet turned into steps
    bool active = false;             // set by restart; an inactive instance ignores updates and transforms
    EmitterInst* root = nullptr;     // built from the instance's own definition
    EmitterInst* emitters = nullptr; // every emitter, newest first; owned
    ResourceRef definition;
    uint32_t startFlags = 0;         // creation flags kept for rebuilding

    EffectInst() = default;
    ~EffectInst();
    EffectInst(const EffectInst&) = delete;
    EffectInst& operator=(const EffectInst&) = delete;

    // A new, inactive instance whose root is built from the definition (none when it holds no
    // effect definition) under the transform.
    static std::unique_ptr<EffectInst> create(const ResourceRef& def, const XForm3& transform);
    // clear, then built again as create does with these creation flags; inactive.
    void rebuild(const ResourceRef& def, uint32_t flags, const XForm3& transform);
    // Restarts the root (or rebuilds from the definition under the identity when there is
    // none), starts every emitter's sound, and activates the instance.
    void restart();
    // dt in caller time units; a negative or non-finite dt counts as 0.
    void update(float dt);
    // While active: the root's matrix follows the transform; the others follow at their step.
    void setTransform(const XForm3& transform);
    // At any time: the root's position row, or its three axes (fourth components kept).
    void setPosition(const Point3& p);
    void setAxes(const XForm3& axes);
    Point3 getPosition() const;
    void drawOpaque();
    void drawAlpha();
    bool isFinished() const { return emitters == nullptr; }
    uint32_t getRenderGroups() const;
    uint32_t getCommonGroups() const;
    // Union of the emitters' boxes; the empty box when there is none.
    void getBounds(Bounds3& out) const;
    // Spheres from each emitter's box scaled by its axes, centred through its matrix; all
    // zero when there is no emitter.
    void getCullSphere(BoundSphere& out) const;
    void getBoundingSphere(Sphere& out) const;
    // No more births; the emitters die once their particles ran out.
    void stopEmitting();
    // As stopEmitting, and every particle goes at once (budgets not returned).
    void kill();
    // clear, and the definition released.
    void release();
    // Removes every emitter; root and list empty, definition released, inactive.
    void clear();
    // Builds an emitter and links it at the head; null when the definition is none.
    EmitterInst* addEmitter(const ResourceRef& def, uint32_t flags, const XForm3& matrix);

    // Builds one emitter (and a container's children, linked at the head of the list) from
    // the definition; null when it holds no effect definition.
    EmitterInst* buildEmitter(const ResourceRef& def, uint32_t flags, const XForm3& transform);
    // Advances one emitter by whole steps; false when it is dead.
    bool advance(EmitterInst& e, float steps);
    // Unlinks and frees e (predecessor prev, null for the head); freeChildren frees a
    // container's child array; keepContainerLinks leaves the container's slot for e alone.
    // Returns e's successor.
    EmitterInst* removeEmitter(EmitterInst* e, EmitterInst* prev, bool freeChildren, bool keepContainerLinks);

private:
    struct BuildScope;

    EmitterInst* buildEmitter(const ResourceRef& def, uint32_t flags, const XForm3& transform, BuildScope& scope);
    void buildSubEffects(EmitterInst& container, uint32_t flags, BuildScope& scope);
    void drawGroup(uint32_t group);
};
