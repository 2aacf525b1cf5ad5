// Light managers: they own the lights and the light states of lit objects, and pick for
// each state the four lights that matter most at its position. Lights changed, created or
// released wait on the pending list until the manager's next update; states select again
// on their next refresh after that.
//
// LightMgr holds what every manager shares; BruteForceLightMgr tests every light against
// each state. The grid manager of levels is in GridLightMgr.h.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Color.h"
#include "Framework/String.h"
#include "Framework/VirtualBase.h"
#include "graphics/LightState.h"
#include "graphics/ManagedLight.h"

#include <cstdint>

class PropertySet;

class LightMgr : public VirtualBase {
public:
    static constexpr float kWorldExtent = 1e10f;

    LightMgr();
    LightMgr(const LightMgr&) = delete;
    LightMgr& operator=(const LightMgr&) = delete;
    // Destroys the states and deletes every light.
    ~LightMgr() override;

    virtual void selectLights(LightState& state) = 0;
    virtual void setWorldBounds(const Bounds3& bounds);
    // Destroys the states, deletes every light at once, bounds back to +-1e10.
    virtual void clear();
    // A new light, pending until the next update. Without a description it has none (type
    // 0) and reaches nothing until edited. The manager's own flag bits are cleared from
    // `flags`; 0x200 makes a shadow caster. Light groups 0 light every group.
    virtual ManagedLight* createLight(const LightDesc* desc, const Color& ambient, uint32_t flags,
                                      uint32_t lightGroups, uint32_t exclusionGroups);
    // Queues the light as dead: the next update deletes it.
    virtual void releaseLight(ManagedLight& light);
    virtual void update() = 0;
    virtual void releaseAllLights();
    virtual void destroyLightStates();
    // destroyLightStates, then releaseAllLights.
    virtual void reset();

    // A new state at the head of the list; a negative radius reaches everything (1e10).
    LightState* createLightState(int32_t userValue, uint32_t includeMask, uint32_t excludeMask,
                                 const Point3* position, float radius);
    void releaseLightState(LightState& state);

    // Lights from a property set: each nested set tagged "Light" that reads as a light
    // description, with the set's "Ambient" under its own. Returns how many were made.
    int loadLightSet(const PropertySet& set, uint32_t flags, uint32_t lightGroups, uint32_t exclusionGroups);

    // An active light, or a pending one that is not dead.
    bool hasLiveLights() const;
    // A light waits for the next update, or an active one is being edited.
    bool hasPendingChanges() const;

    // Onto the pending list (head) unless already queued.
    void queueLight(ManagedLight& light);

    const Bounds3& getWorldBounds() const { return worldBounds_; }
    const IList<ManagedLight>& activeLights() const { return active_; }
    const IList<ManagedLight>& pendingLights() const { return pending_; }
    const IList<LightState>& lightStates() const { return states_; }

protected:
    // The light object a manager makes (the grid manager's are its own kind).
    virtual ManagedLight* newLight();
    // Deletes a light, first emptying every state slot that holds it (and making that
    // state select again), so no state is left pointing at it.
    void deleteLight(ManagedLight* light);
    // Deletes every light of both lists.
    void deleteAllLights();
    void resetWorldBounds();

    Bounds3 worldBounds_;
    IList<ManagedLight> active_;
    IList<LightState> states_;
    IList<ManagedLight> pending_;
    uint32_t nextSerial_ = 1;
};

class SimpleLightMgr : public LightMgr {};

class BruteForceLightMgr : public SimpleLightMgr {
public:
    // Every active light considered, once per frame counter value.
    void selectLights(LightState& state) override;
    // Pending lights become active (their bounds rebuilt) or are deleted when dead; every
    // state selects again.
    void update() override;

    uint32_t frameCounter() const { return frameCounter_; }

private:
    uint32_t frameCounter_ = 1;
};
