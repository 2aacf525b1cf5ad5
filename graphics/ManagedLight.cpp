/*
 * Turns a light's settings into a straight fading line, a reach, a bounding shape and a score. The
 * falloff setters and read fill A0 and A1; range derives the reach from them, buildBounds sizes
 * the shape by that reach, and brightnessAt evaluates the same line at an object. On a managed
 * light, commit and the setters queue it with its manager, while edit only marks it. None of them
 * refreshes the bounds, which keep their old values until rebuildBounds runs.
 */
#include "graphics/ManagedLight.h"

#include "Framework/PropertyBook.h"
#include "graphics/LightMgr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <strings.h>

namespace {

// Falloff of setAttenuation: full up to this share of the end.
constexpr float kFullShare = std::bit_cast<float>(0x3E2AAAABu);  // 1/6
// A1 at or below this fades the light to an end.
constexpr float kFadingSlope = std::bit_cast<float>(0xB58637BEu);  // -1.0000001e-6
// A wider spot is bounded by a box: a cone that wide would reach far to the sides.
constexpr float kWideSpotAngle = 1.4922565f;  // 85.5 degrees
// Bounds the slope in setLinearFalloff to -1000, so equal start and end never divide by zero.
constexpr float kMinSpan = 0.001f;

float floatOr(const PropertySet* set, const char* name, float fallback)
{
    return set ? set->getFloatProp(name, fallback) : fallback;
}

Point3 readXYZ(const PropertySet& set, const char* name)
{
    // A missing group gives a null set, which floatOr turns into zeros; for a direction,
    // setDirection then makes that (0, 0, -1).
    const PropertySet* s = set.getPropertySet(name);
    return Point3(floatOr(s, "x", 0.0f), floatOr(s, "y", 0.0f), floatOr(s, "z", 0.0f));
}

} // namespace

Point3 normalisedLightDirection(const Point3& v)
{
    const float len2 = v.length2();
    // The negated comparison also catches NaN. Very long vectors land here too: a component of
    // 1e20 squares past the float range, so the length is infinite.
    if (!(len2 > 0.0f) || !std::isfinite(len2))
        return Point3(0.0f, 0.0f, -1.0f);
    return v * (1.0f / std::sqrt(len2));
}

LightDesc LightDesc::defaults(int32_t type)
{
    LightDesc d;
    d.type = type;
    d.diffuse = Color(0.0f, 0.0f, 0.0f, 1.0f);
    d.A0 = 1.0f;
    return d;
}

bool LightDesc::read(const PropertySet& set)
{
    // Without a "type" key the light is a point light; only an unknown name fails.
    int32_t kind = kPoint;
    if (const char* text = set.getStringProp("type", nullptr)) {
        if (strcasecmp(text, "Directional") == 0)
            kind = kDirectional;
        else if (strcasecmp(text, "Point") == 0)
            kind = kPoint;
        else if (strcasecmp(text, "Spot") == 0)
            kind = kSpot;
        else
            return false;
    }
    // Everything is gathered in a local copy, so a failed read changes nothing and a successful
    // one replaces every field, including those set earlier.
    LightDesc d = defaults(kind);
    if (const PropertySet* c = set.getPropertySet("Diffuse")) {
        d.diffuse.r = c->getFloatProp("Red", 0.0f);
        d.diffuse.g = c->getFloatProp("Green", 0.0f);
        d.diffuse.b = c->getFloatProp("Blue", 0.0f);
    }
    if (kind != kDirectional)
        d.position = readXYZ(set, "Position");
    if (kind != kPoint)
        d.setDirection(readXYZ(set, "Direction"));
    if (kind != kDirectional) {
        if (const PropertySet* a = set.getPropertySet("Attenuation")) {
            d.A0 = a->getFloatPropByIndex(0, d.A0);
            d.A1 = a->getFloatPropByIndex(1, d.A1);
            d.A2 = a->getFloatPropByIndex(2, d.A2);
        }
    }
    if (kind == kSpot) {
        d.Theta = set.getFloatProp("Theta", 0.0f);
        d.Phi = set.getFloatProp("Phi", 0.0f);
    }
    *this = d;
    return true;
}

void LightDesc::setAttenuation(float range, float factor, int mode)
{
    if (mode == 1) {
        A0 = 1.0f;
        A1 = 0.0f;
    } else if (range < 0.001f) {
        A0 = 0.0f;
        A1 = -1.0f;
    } else if (mode == 0) {
        // The line is 1 at a sixth of its end and 0 at the end. With range 60 and factor 0, A0 =
        // 1.2 and A1 = -0.02: full up to 10, dark at 60. With factor 1 the slope is six times
        // flatter, so the light is full up to 60 and ends at 360.
        A0 = 1.0f / (1.0f - kFullShare);
        A1 = -(kFullShare * factor + 1.0f - factor) / ((1.0f - kFullShare) * range);
    } else {
        A0 = 0.0f;
        A1 = 0.0f;
    }
    A2 = A3 = 0.0f;
}

void LightDesc::setLinearFalloff(float start, float end, int mode)
{
    if (mode == 1) {
        A0 = 1.0f;
        A1 = 0.0f;
    } else if (mode == 0) {
        float span = end - start;
        // Written as a negation so that a NaN span is replaced as well as a short or reversed one.
        if (!(span >= kMinSpan))
            span = kMinSpan;
        A1 = -1.0f / span;
        // Start 10 and end 30 give A1 = -0.05 and A0 = 1.5: the factor is 1 at 10 and 0 at 30, and
        // range returns 30.
        A0 = 1.0f - start * A1;
    } else {
        A0 = 0.0f;
        A1 = 0.0f;
    }
    A2 = A3 = 0.0f;
}

void LightDesc::setDirection(const Point3& d)
{
    direction = normalisedLightDirection(d);
}

float LightDesc::range() const
{
    // The zero of A0 + A1 d. Only a clearly negative slope is divided by; a flat line has no end.
    return A1 <= kFadingSlope ? -A0 / A1 : lightDefaultRange;
}

void LightDesc::buildBounds(Primitive& bounds, BoundSphere& sphere) const
{
    const float c = range();
    bounds.clear();
    bounds.transform.setIdentity();
    switch (type) {
    case kDirectional:
    case kPoint:
        bounds.type = PrimitiveType::Sphere;
        bounds.size1 = c;
        bounds.transform.row[3] = position;
        break;
    case kSpot: {
        const Point3 z = normalisedLightDirection(direction);
        // The helper axis is switched when the direction lies close to x, where the cross product
        // would shrink towards zero. A direction of (0, 0, 1) gives y = (0, 1, 0) and x = (1, 0,
        // 0).
        const Point3 y = normalisedLightDirection(std::fabs(z.x) < 0.9f ? cross(z, Point3(1.0f, 0.0f, 0.0f))
                                                                         : cross(Point3(0.0f, 0.0f, 1.0f), z));
        // Already unit length, as y and z are perpendicular unit vectors.
        const Point3 x = cross(y, z);
        bounds.transform.row[0] = x;
        bounds.transform.row[1] = y;
        bounds.transform.row[2] = z;
        bounds.transform.row[3] = position;
        if (Theta > kWideSpotAngle) {
            bounds.type = PrimitiveType::Box;
            bounds.size1 = 2.0f * c;
            bounds.size2 = 2.0f * c;
            bounds.size3 = c;
            // The box is centred halfway along the axis, so it spans from the light to its reach,
            // and c to each side. At the limit angle a cone's base radius would be about 12.7 c.
            bounds.transform.row[3] = position + z * (0.5f * c);
        } else {
            bounds.type = PrimitiveType::Cone;
            // Base radius and height: at 45 degrees the two are equal.
            bounds.size1 = c * std::tan(Theta);
            bounds.size2 = c;
        }
        break;
    }
    default:
        break;
    }
    bounds.transform.row[3].w = 0.0f;
    bounds.getBoundSphere(sphere);
}

float LightDesc::brightnessAt(const Point3& centre, float radius) const
{
    float factor = 1.0f;
    if (type != kDirectional) {
        // Measured to the nearest point of the sphere, and 0 when the light is inside it. With A0
        // = 1.5, A1 = -0.05, distance 25 and radius 5, d is 20 and the factor 0.5. A spot's cone
        // plays no part in the score.
        const float d = std::max(centre.distFrom(position) - radius, 0.0f);
        factor = std::clamp(A0 + A1 * d, 0.0f, 1.0f);
    }
    return factor * std::max({diffuse.r, diffuse.g, diffuse.b});
}

ManagedLight::~ManagedLight() = default;

LightDesc& ManagedLight::edit()
{
    // Nothing is queued yet; the caller writes through the reference and must call commit to pass
    // the change on.
    flags |= kEdited;
    return desc;
}

void ManagedLight::commit()
{
    flags &= ~kEdited;
    queue();
}

void ManagedLight::setMasks(uint32_t groups, uint32_t exclusions)
{
    lightGroups = groups ? groups : 0xFFFFFFFFu;
    exclusionGroups = exclusions;
    queue();
}

void ManagedLight::setAmbient(const Color& colour)
{
    ambient = colour;
    queue();
}

void ManagedLight::setShadowCaster(bool on)
{
    if (on)
        flags |= kShadowCaster;
    else
        flags &= ~kShadowCaster;
    queue();
}

void ManagedLight::release()
{
    if (manager)
        manager->releaseLight(*this);
}

void ManagedLight::queue()
{
    // A light without a manager, such as the black one, just keeps its new values.
    if (manager)
        manager->queueLight(*this);
}

BlackDirLight::BlackDirLight()
{
    desc = LightDesc::defaults(LightDesc::kDirectional);
    desc.direction = Point3(0.0f, 0.0f, 1.0f);
    lightGroups = 0xFFFFFFFFu;
    exclusionGroups = 0;
    // The default attenuation does not fade, so these bounds are a sphere of lightDefaultRange.
    rebuildBounds();
}

BlackDirLight& BlackDirLight::instance()
{
    static BlackDirLight light;
    return light;
}
