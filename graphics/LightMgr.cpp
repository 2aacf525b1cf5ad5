/*
 * Moves lights between two lists, active and pending, that share the links stored in each light.
 * Creating, queueing or releasing a light puts it on the pending list; the brute-force manager's
 * update empties that list, deleting dead lights and activating the others. Selection reads the
 * active list alone, so a new light reaches a state only after an update and then a refresh of
 * that state. States hold plain pointers to lights, so the order in which the two are destroyed
 * matters.
 */
#include "graphics/LightMgr.h"

#include "Framework/PropertyBook.h"
#include "graphics/dx9/DX9Device.h"

#include <strings.h>

namespace {

// A nested set entry whose whole tag is "Light", case ignored.
bool isLightEntry(const PropertyEntry& entry)
{
    const char* tag = entry.getTagText();
    // The comparison covers only five characters, so without the length test a tag such as
    // "LightGroup" would match too.
    return entry.getSet() && tag && entry.getTagLength() == 5 && strncasecmp(tag, "Light", 5) == 0;
}

// Each of "Red", "Green" and "Blue" present in the set replaces its component.
void readAmbient(const PropertySet& set, Color& colour)
{
    const PropertySet* a = set.getPropertySet("Ambient");
    if (!a)
        return;
    colour.r = a->getFloatProp("Red", colour.r);
    colour.g = a->getFloatProp("Green", colour.g);
    colour.b = a->getFloatProp("Blue", colour.b);
}

} // namespace

LightMgr::LightMgr()
{
    resetWorldBounds();
}

LightMgr::~LightMgr()
{
    destroyLightStates();
    deleteAllLights();
}

void LightMgr::resetWorldBounds()
{
    worldBounds_.min = Point3(-kWorldExtent, -kWorldExtent, -kWorldExtent);
    worldBounds_.max = Point3(kWorldExtent, kWorldExtent, kWorldExtent);
}

void LightMgr::setWorldBounds(const Bounds3& bounds)
{
    worldBounds_ = bounds;
}

void LightMgr::clear()
{
    destroyLightStates();
    deleteAllLights();
    resetWorldBounds();
}

ManagedLight* LightMgr::newLight()
{
    return new ManagedLight;
}

ManagedLight* LightMgr::createLight(const LightDesc* desc, const Color& ambient, uint32_t flags,
                                    uint32_t lightGroups, uint32_t exclusionGroups)
{
    ManagedLight* light = newLight();
    light->desc = desc ? *desc : LightDesc::defaults(LightDesc::kNone);
    light->ambient = ambient;
    // queueLight below returns at once for a light that already carries kQueued, so such bits must
    // not come in from the caller.
    light->flags = flags & ~ManagedLight::kManagerFlags;
    // Zero would fail the group test in LightState::considerLight for every state, so it is
    // widened to all 32 groups.
    light->lightGroups = lightGroups ? lightGroups : 0xFFFFFFFFu;
    light->exclusionGroups = exclusionGroups;
    light->manager = this;
    // Serials rise in order of creation and are the last tie-break when two lights score the same.
    light->serial = nextSerial_++;
    light->rebuildBounds();
    queueLight(*light);
    return light;
}

void LightMgr::queueLight(ManagedLight& light)
{
    if (light.flags & ManagedLight::kQueued)
        return;
    // A light alone on the active list has no neighbours, so only the comparison with the head
    // finds it there. A light on neither list fails all three tests.
    if (light.next || light.previous || active_.first == &light)
        active_.remove(&light);
    pending_.insertBefore(&light, pending_.first);
    light.flags |= ManagedLight::kQueued;
}

void LightMgr::releaseLight(ManagedLight& light)
{
    // Set even when the light is already pending: queueLight then does nothing more, and the next
    // update still finds the light dead.
    light.flags |= ManagedLight::kDead;
    queueLight(light);
}

void LightMgr::releaseAllLights()
{
    // Each pass takes the head off the active list through queueLight. This relies on active
    // lights having kQueued clear; one with the bit set would stay at the head and the loop would
    // not end.
    while (ManagedLight* light = active_.first)
        releaseLight(*light);
    for (ManagedLight* light = pending_.first; light; light = light->next)
        light->flags |= ManagedLight::kDead;
}

void LightMgr::destroyLightStates()
{
    states_.deleteAll();
}

void LightMgr::reset()
{
    destroyLightStates();
    releaseAllLights();
}

LightState* LightMgr::createLightState(int32_t userValue, uint32_t includeMask, uint32_t excludeMask,
                                       const Point3* position, float radius)
{
    LightState* state = new LightState;
    state->userValue = userValue;
    state->includeMask = includeMask;
    state->excludeMask = excludeMask;
    state->manager = this;
    if (position)
        state->position.set(position->x, position->y, position->z);
    state->radius = radius < 0.0f ? LightState::kUnboundedRadius : radius;
    states_.insertBefore(state, states_.first);
    return state;
}

void LightMgr::releaseLightState(LightState& state)
{
    states_.remove(&state);
    delete &state;
}

int LightMgr::loadLightSet(const PropertySet& set, uint32_t flags, uint32_t lightGroups,
                           uint32_t exclusionGroups)
{
    Color setAmbient(0.0f, 0.0f, 0.0f, 1.0f);
    readAmbient(set, setAmbient);
    int made = 0;
    for (int i = 0; i < set.getNumEntries(); ++i) {
        const PropertyEntry* entry = set.getEntry(i);
        if (!entry || !isLightEntry(*entry))
            continue;
        const PropertySet& lightSet = *entry->getSet();
        LightDesc desc;
        if (!desc.read(lightSet))
            continue;
        // Each light starts from a fresh copy, and its own Ambient replaces single components.
        // With Red 0.2 and Green 0.3 in the set and only Green 0.5 in the light, the result is
        // (0.2, 0.5, 0.0, 1.0).
        Color ambient = setAmbient;
        readAmbient(lightSet, ambient);
        createLight(&desc, ambient, flags, lightGroups, exclusionGroups);
        ++made;
    }
    return made;
}

bool LightMgr::hasLiveLights() const
{
    if (!active_.isEmpty())
        return true;
    for (const ManagedLight* light = pending_.first; light; light = light->next)
        if (!light->isDead())
            return true;
    return false;
}

bool LightMgr::hasPendingChanges() const
{
    // Dead lights count here too, because their deletion is still to come.
    if (!pending_.isEmpty())
        return true;
    for (const ManagedLight* light = active_.first; light; light = light->next)
        if (light->flags & ManagedLight::kEdited)
            return true;
    return false;
}

void LightMgr::deleteLight(ManagedLight* light)
{
    for (LightState* state = states_.first; state; state = state->next) {
        for (ManagedLight*& held : state->lights) {
            if (held == light) {
                // The gap is not closed up here; it lasts until the state's next selection clears
                // and refills the slots.
                held = nullptr;
                state->stamp = 0;
            }
        }
    }
    delete light;
}

// Skips the slot search that deleteLight does, so callers destroy the states first.
void LightMgr::deleteAllLights()
{
    active_.deleteAll();
    pending_.deleteAll();
}

void BruteForceLightMgr::selectLights(LightState& state)
{
    // A state stamped 7 is left alone while the counter is 7. Once update makes it 8, or a setter
    // writes stamp 0, the lights are ranked afresh.
    if (state.stamp == frameCounter_)
        return;
    state.stamp = frameCounter_;
    // Lights left from the last selection would otherwise compete with their old scores.
    state.clearSlots();
    for (ManagedLight* light = active_.first; light; light = light->next)
        state.considerLight(*light);
    state.finishSelection();
}

void BruteForceLightMgr::update()
{
    gDX9Device.resetLightUpload();
    while (ManagedLight* light = pending_.first) {
        // The light has to leave this list before it is deleted or linked into the active one.
        pending_.remove(light);
        if (light->isDead()) {
            deleteLight(light);
            continue;
        }
        light->flags &= ~ManagedLight::kQueued;
        active_.insertBefore(light, active_.first);
        light->rebuildBounds();
    }
    ++frameCounter_;
}
