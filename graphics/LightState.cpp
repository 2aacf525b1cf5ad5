/*
 * Ranks lights for one lit object and keeps the best in four slots, with slot 0 reserved for a
 * directional light. A manager clears the slots, offers its lights one by one to considerLight and
 * then calls finishSelection. The setters do no ranking: they write stamp 0, and the next refresh
 * through the manager selects again. The device may point at a selection, so ending a selection
 * and destroying a state both correct its pointers.
 */
#include "graphics/LightState.h"

#include "graphics/LightMgr.h"
#include "graphics/ManagedLight.h"
#include "graphics/dx9/DX9Device.h"

#include <algorithm>
#include <cstdint>

namespace {

LightPointers makeInvalid()
{
    LightPointers p;
    p.ambient = Color(-1.0f, -1.0f, -1.0f, -1.0f);
    // Null will not do as the marker, because it stands for an empty slot and could match a real
    // selection.
    for (ManagedLight*& light : p.lights)
        light = reinterpret_cast<ManagedLight*>(~uintptr_t{0});
    return p;
}

float largestOf(const Color& c)
{
    return std::max({c.r, c.g, c.b});
}

// The light that ranks first of two with equal scores: the higher red, then green, then
// blue, then the higher largest ambient component, then the one made first.
bool ranksBefore(const ManagedLight& a, const ManagedLight& b)
{
    const Color& x = a.desc.diffuse;
    const Color& y = b.desc.diffuse;
    if (x.r != y.r)
        return x.r > y.r;
    if (x.g != y.g)
        return x.g > y.g;
    if (x.b != y.b)
        return x.b > y.b;
    const float ax = largestOf(a.ambient), ay = largestOf(b.ambient);
    if (ax != ay)
        return ax > ay;
    return a.serial < b.serial;
}

// The tie-break keeps equal lights in a fixed order. An update puts changed lights at the head of
// the active list, and without it such lights could trade slots and look like a new selection.
bool outranks(const ManagedLight& light, float score, const ManagedLight& held, float heldScore)
{
    return score > heldScore || (score == heldScore && ranksBefore(light, held));
}

} // namespace

const LightPointers InvalidLightPointers = makeInvalid();

// Slot order counts: the same two lights in swapped slots compare as different. Scores and ambient
// are not compared.
bool LightPointers::sameLights(const LightPointers& other) const
{
    for (int i = 0; i < kSlotCount; ++i)
        if (lights[i] != other.lights[i])
            return false;
    return true;
}

void LightPointers::clearSlots()
{
    for (int i = 0; i < kSlotCount; ++i) {
        lights[i] = nullptr;
        scores[i] = 0.0f;
    }
}

void LightPointers::finishSelection()
{
    // Slot 0 must hold a light here, since the ambient is read from it; the ambient of lights in
    // the other slots is not used.
    if (!lights[0])
        lights[0] = &BlackDirLight::instance();
    ambient = lights[0]->ambient;
    if (gDX9Device.currentLightState() == this)
        gDX9Device.setCurrentLightState(nullptr);
    // The device's pointer leads to this very object, whose slots have just changed in place.
    // Compared with itself it would seem already uploaded.
    if (gDX9Device.lastUploadedLights() == this)
        gDX9Device.setLastUploadedLights(&InvalidLightPointers);
}

LightState::~LightState()
{
    if (gDX9Device.currentLightState() == this)
        gDX9Device.setCurrentLightState(nullptr);
    if (gDX9Device.lastUploadedLights() == this)
        gDX9Device.setLastUploadedLights(&InvalidLightPointers);
}

const LightState& LightState::empty()
{
    static const LightState state;
    return state;
}

void LightState::setPosition(const Point3& p)
{
    if (p.x != position.x || p.y != position.y || p.z != position.z)
        stamp = 0;
    position.set(p.x, p.y, p.z);
}

void LightState::setRadius(float r)
{
    if (r != radius)
        stamp = 0;
    radius = r;
}

void LightState::setLightMasks(uint32_t include, uint32_t exclude)
{
    if (include != includeMask || exclude != excludeMask)
        stamp = 0;
    includeMask = include;
    excludeMask = exclude;
}

void LightState::refresh()
{
    if (manager)
        manager->selectLights(*this);
}

void LightState::release()
{
    // The manager deletes this object during the call, so no member may be touched afterwards.
    if (manager)
        manager->releaseLightState(*this);
}

void LightState::considerLight(ManagedLight& light)
{
    // An exclusion match wins over a group match.
    if (!(light.lightGroups & includeMask) || (light.exclusionGroups & excludeMask))
        return;
    const BoundSphere& s = light.boundSphere;
    const float reach = s.radius + radius;
    // The sign is tested first because squaring would hide a negative reach. With a light radius
    // of 10 and a state radius of 2, a centre whose squared distance exceeds 144 is dropped.
    if (reach < 0.0f || reach * reach < position.distFrom2(s.getCentre()))
        return;
    if (!light.bounds.intersectsSphere(position, radius))
        return;

    const bool directional = light.desc.type == LightDesc::kDirectional;
    float score = light.desc.brightnessAt(position, radius);
    // Lifts shadow casters above ordinary directional lights: one of brightness 0.4 scores 10.4
    // and takes slot 0 from a plain one at 3.0.
    if (directional && light.isShadowCaster())
        score += 10.0f;

    if (directional && lights[0] && outranks(light, score, *lights[0], scores[0])) {
        // The directional light it replaces ranks again with the others, so it never
        // pushes a brighter light down or out.
        ManagedLight* displaced = lights[0];
        const float displacedScore = scores[0];
        lights[0] = &light;
        scores[0] = score;
        // With 0.9, 0.5 and 0.2 in slots 1 to 3, a displaced light of 0.3 lands in slot 3 and only
        // the 0.2 is lost.
        insertFrom(1, *displaced, displacedScore);
        return;
    }
    insertFrom(directional ? 0 : 1, light, score);
}

// With 0.9, 0.5 and 0.2 in slots 1 to 3, a light of 0.6 stops at slot 2, the 0.5 moves to slot 3
// and the 0.2 falls out. A light that outranks none of the held ones and finds no empty slot is
// dropped.
void LightState::insertFrom(int slot, ManagedLight& light, float score)
{
    for (; slot < kSlotCount; ++slot) {
        const ManagedLight* held = lights[slot];
        if (!held || outranks(light, score, *held, scores[slot]))
            break;
    }
    if (slot == kSlotCount)
        return;
    // An empty slot just takes the light: slot 0 may be empty while the others are held.
    for (int i = lights[slot] ? kSlotCount - 1 : slot; i > slot; --i) {
        lights[i] = lights[i - 1];
        scores[i] = scores[i - 1];
    }
    lights[slot] = &light;
    scores[slot] = score;
}
