// Lights as the light managers keep them. A light description says what a light is; a
// managed light is one light of a manager, with the ambient colour it gives the objects
// for which it ends up in slot 0. The effect manager reads both when it uploads the
// lights of the current light state.
#pragma once

#include "Framework/Color.h"
#include "Framework/Point3.h"
#include "Framework/Primitive.h"
#include "Framework/Sphere.h"
#include "Framework/String.h"
#include "Framework/VirtualBase.h"

#include <cstdint>

class LightMgr;
class PropertySet;

// sqrt of the largest float: the reach of a light that never fades.
inline constexpr float lightDefaultRange = 1.8446743e19f;  // bits 0x5F7FFFFF

struct LightDesc {
    enum Type : int32_t { kNone = 0, kDirectional = 1, kPoint = 2, kSpot = 3 };

    Point3 position;   // point and spot lights
    Point3 direction;  // directional and spot lights
    Color diffuse;
    // The factor at distance d beyond the lit object's radius is clamp(A0 + A1 d, 0, 1);
    // A2 and A3 are carried along.
    float A0 = 0.0f, A1 = 0.0f, A2 = 0.0f, A3 = 0.0f;
    float Theta = 0.0f;  // spot cone angle from the axis, radians
    float Phi = 0.0f;    // second spot angle, for shading
    int32_t type = kNone;

    // What a light is before anything is read: diffuse (0, 0, 0, 1), attenuation
    // (1, 0, 0, 0), all else 0.
    static LightDesc defaults(int32_t type);

    // From a property set (keys found through its templates). False, the description
    // untouched, when "type" names no kind. Missing keys, and entries of another kind,
    // keep the defaults.
    bool read(const PropertySet& set);

    // Mode 1: no fading. Mode 0: full up to K of the end, then linear to
    // r / (K f + 1 - f), K = 1/6. Other modes: dark. A range below 0.001 gives (0, -1).
    void setAttenuation(float range, float factor, int mode);
    // Mode 1: no fading. Mode 0: 1 at start, 0 at end (a span of at least 0.001).
    void setLinearFalloff(float start, float end, int mode);
    // Unit length; a zero or not finite vector becomes (0, 0, -1).
    void setDirection(const Point3& d);

    // Where the light reaches: -A0 / A1 when it fades, else lightDefaultRange.
    float range() const;
    // The shape the light reaches and its world bounding sphere.
    void buildBounds(Primitive& bounds, BoundSphere& sphere) const;
    // The light's score at a sphere: its fading at the distance beyond the radius times the
    // largest of its red, green and blue.
    float brightnessAt(const Point3& centre, float radius) const;
};

// v at unit length, or (0, 0, -1) when v is zero or not finite.
Point3 normalisedLightDirection(const Point3& v);

class ManagedLight : public VirtualBase, public IListNode<ManagedLight> {
public:
    // Flag bits the manager keeps; the owner's creation flags sit below them.
    enum Flag : uint32_t {
        kBig = 0x100,            // grid manager: held in the big-light list
        kShadowCaster = 0x200,
        kEdited = 0x100000,
        kQueued = 0x8000000,
        kDead = 0x40000000,
    };
    static constexpr uint32_t kManagerFlags = kBig | kEdited | kQueued | kDead;

    ManagedLight() = default;
    ManagedLight(const ManagedLight&) = delete;
    ManagedLight& operator=(const ManagedLight&) = delete;
    ~ManagedLight() override;

    // The description for changes; the light counts as being edited until commit.
    LightDesc& edit();
    void commit();
    // 0 light groups light every group.
    void setMasks(uint32_t lightGroups, uint32_t exclusionGroups);
    void setAmbient(const Color& colour);
    void setShadowCaster(bool on);
    // Given back to the manager, which deletes it at its next update.
    void release();

    bool isShadowCaster() const { return flags & kShadowCaster; }
    bool isDead() const { return flags & kDead; }
    // Rebuilds the bounds from the description.
    void rebuildBounds() { desc.buildBounds(bounds, boundSphere); }

    LightDesc desc;
    Color ambient;
    uint32_t lightGroups = 0xFFFFFFFFu;
    uint32_t exclusionGroups = 0;
    uint32_t flags = 0;
    LightMgr* manager = nullptr;
    Primitive bounds;
    BoundSphere boundSphere;
    // Order of creation within the manager: decides between lights that tie in every
    // other way, so a selection repeats from run to run.
    uint32_t serial = 0;

protected:
    // Onto the manager's pending list, unless already there.
    void queue();
};

// Slot 0's light when no directional light reaches an object: directional, black, in every
// light group, no ambient and no manager.
class BlackDirLight final : public ManagedLight {
public:
    static BlackDirLight& instance();

private:
    BlackDirLight();
};
