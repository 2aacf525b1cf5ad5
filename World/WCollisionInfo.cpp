/*
 * Answers whether a sphere, box, capsule, cone, ray or moving sphere meets one object's shape, and
 * where. The setters reduce a shape to a local centre, half extents and a bounding radius, which
 * the tests then read, so a setter has to run first. Most queries against a box are carried into
 * the object's space, solved relative to the local centre and carried back. The sphere-against-box
 * cases share beyondBox and boxContact, which must run in that order. A mesh takes part in rays
 * and sweeps alone and does its own search. Radii and distances cross between the spaces
 * unchanged, so the transform has to preserve lengths.
 */
#include "World/WCollisionInfo.h"

#include "Framework/Cone.h"
#include "Framework/Intersect.h"
#include "Framework/OrientedBox.h"
#include "Framework/XForm3.h"
#include "graphics/CollisionMeshBase.h"

#include <cmath>

namespace {

// Squared lengths at or below this count as zero.
constexpr float kTiny2 = 1.0000001e-6f;
// Faces of a mesh smaller than this are met by a sweep only at their edges and corners.
constexpr float kSweepMinFaceArea = 0.02f;

// An axis other than 0 or 1 reads z, so callers keep it within 0 to 2; setAxis maps the same way.
float component(const Point3& p, int axis)
{
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

void setAxis(Point3& p, int axis, float value)
{
    if (axis == 0)
        p.x = value;
    else if (axis == 1)
        p.y = value;
    else
        p.z = value;
}

// Each component negated where `sign`'s is negative.
void mirror(Point3& p, const Point3& sign)
{
    // A zero component counts as positive, so a sphere centred on the box is pushed towards the
    // positive side.
    if (sign.x < 0.0f)
        p.x = -p.x;
    if (sign.y < 0.0f)
        p.y = -p.y;
    if (sign.z < 0.0f)
        p.z = -p.z;
}

// The rule's first test: the sphere farther than h + r from the centre on some axis.
inline bool beyondBox(const Point3& offset, const Point3& half, float radius)
{
    // Exact touching, with the offset equal to h + r, is not beyond and goes on to boxContact. The
    // test works per axis, so a sphere lying diagonally off a corner can pass it and still miss.
    return std::fabs(offset.x) > half.x + radius || std::fabs(offset.y) > half.y + radius ||
           std::fabs(offset.z) > half.z + radius;
}

// The rule past its first test (the sphere within h + r of the centre on every axis).
inline bool boxContact(const Point3& offset, const Point3& half, float radius, SphereBoxContact& out)
{
    // Folding the offset into the positive octant leaves one face per axis to consider instead of
    // two; the mirror calls at the end restore the signs. d is the signed distance past each face,
    // negative inside. With half (1, 1, 1), radius 0.5 and offset (-1.2, 0.3, 0), d is (0.2, -0.7,
    // -1).
    const Point3 a(std::fabs(offset.x), std::fabs(offset.y), std::fabs(offset.z));
    const Point3 d = a - half;
    const int outside = int(d.x > 0.0f) + int(d.y > 0.0f) + int(d.z > 0.0f);
    if (outside <= 1) {
        // Inside, or off one face: out through the face of the largest d (x before y
        // before z on equal d), which is the one positive d when there is one.
        int axis = 0;
        if (d.y > component(d, axis))
            axis = 1;
        if (d.z > component(d, axis))
            axis = 2;
        out.normal = Point3();
        setAxis(out.normal, axis, 1.0f);
        out.push = Point3();
        // No distance check is made in this branch: beyondBox has already ruled out a d above the
        // radius, which keeps the push from turning negative. In the example the push is 0.5 - 0.2
        // = 0.3 along x. For a centre inside the box d is negative and the push exceeds the
        // radius.
        setAxis(out.push, axis, radius - component(d, axis));
        out.point = a;
        setAxis(out.point, axis, component(half, axis));
    } else {
        // Near an edge or a corner: towards the box's nearest point.
        const Point3 e(d.x > 0.0f ? d.x : 0.0f, d.y > 0.0f ? d.y : 0.0f, d.z > 0.0f ? d.z : 0.0f);
        const float e2 = e.length2();
        // Strict, unlike the face case: just touching an edge or corner does not count. At least
        // two components of e are positive here, so there is a length to divide by. With half (1,
        // 1, 1), radius 1 and offset (1.3, 1.4, 0), e is (0.3, 0.4, 0), its length 0.5, the normal
        // (0.6, 0.8, 0) and the push (0.3, 0.4, 0).
        if (!(e2 < radius * radius))
            return false;
        const float length = std::sqrt(e2);
        out.normal = e * (1.0f / length);
        out.push = out.normal * (radius - length);
        out.point = a - e;
    }
    mirror(out.normal, offset);
    mirror(out.push, offset);
    mirror(out.point, offset);
    // Taken after mirroring, so that both terms carry their real signs. In the face example the
    // point (-1, 0.3, 0) less the push (-0.3, 0, 0) gives (-0.7, 0.3, 0).
    out.deepest = out.point - out.push;
    return true;
}

} // namespace

bool sphereAgainstBox(const Point3& offset, const Point3& half, float radius, SphereBoxContact& out)
{
    // The first test must stay in front: boxContact alone would report a contact at any distance
    // off a single face. On a miss `out` is left unwritten.
    return !beyondBox(offset, half, radius) && boxContact(offset, half, radius, out);
}

// --- Contacts ------------------------------------------------------------------------------

namespace {

// A contact found in the object's space, written in the world's.
void writeContact(const XForm3& transform, const Point3& normal, const Point3& point, const Point3& push,
                  Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* outSurface)
{
    // The point takes the whole placement, while push and normal are directions and must not pick
    // up the translation.
    transform.transformPoint(point, outPoint);
    transform.mulVec(push, outPush);
    transform.mulVec(normal, outNormal);
    if (outSurface)
        *outSurface = 0;
}

// The contacts of testSphere, out of line: most queries miss, and their path stays short.
[[gnu::cold]] void sphereContact(const XForm3& transform, const Point3& localCentre, float ownRadius,
                                 const Point3& offset, float reach, float distance2, Point3& outNormal,
                                 Point3& outPoint, Point3& outPush, uint32_t* outSurface)
{
    // The normal runs from the own centre to the query sphere, and the push is the overlap along
    // it: own radius 2, query radius 1 and centres 2.5 apart give 3 - 2.5 = 0.5. The point lies on
    // the own sphere's surface.
    Point3 normal = offset;
    normal.normalize();
    writeContact(transform, normal, localCentre + normal * ownRadius, normal * (reach - std::sqrt(distance2)),
                 outNormal, outPoint, outPush, outSurface);
}

[[gnu::cold]] bool boxSphereContact(const XForm3& transform, const Point3& localCentre, const Point3& half,
                                    const Point3& offset, float radius, Point3& outNormal, Point3& outPoint,
                                    Point3& outPush, uint32_t* outSurface)
{
    SphereBoxContact contact;
    if (!boxContact(offset, half, radius, contact))
        return false;
    // The contact point reported is the sphere's deepest point, not the one on the box surface
    // that testCapsule starts from. It is relative to the box centre, hence the added local
    // centre.
    writeContact(transform, contact.normal, localCentre + contact.deepest, contact.push, outNormal, outPoint,
                 outPush, outSurface);
    return true;
}

} // namespace

bool WCollisionInfo::testSphere(const Point3& centre, float radius, Point3& outNormal, Point3& outPoint,
                                Point3& outPush, uint32_t* outSurface, uint32_t)
{
    // A mesh answers false here too, since only rayTest and sweepSphereTest consult it.
    if (kind_ != kSphere && !isBox())
        return false;
    Point3 offset;
    transform_->mulInversePoint(centre, offset);
    offset.sub(localCentre_);
    if (kind_ == kSphere) {
        const float reach = boundingRadius_ + radius;
        const float distance2 = offset.length2();
        // Comparing squares puts off the square root until there is a contact. Spheres that just
        // touch count, with a push of zero.
        if (reach * reach < distance2)
            return false;
        sphereContact(*transform_, localCentre_, boundingRadius_, offset, reach, distance2, outNormal, outPoint,
                      outPush, outSurface);
        return true;
    }
    return !beyondBox(offset, halfExtents_, radius) &&
           boxSphereContact(*transform_, localCentre_, halfExtents_, offset, radius, outNormal, outPoint, outPush,
                            outSurface);
}

// The roles are swapped: the caller's box is the box of the rule and the own sphere is the body
// tested against it.
bool WCollisionInfo::sphereInOrientedBox(const Point3& centre, const Point3& half, const XForm3& axes,
                                         Point3& outNormal, Point3& outPoint, Point3& outPush) const
{
    // The own sphere in the given box's frame.
    Point3 own;
    getWorldCentre(own);
    const Point3 relative = own - centre;
    // Dotting with the rows projects the world offset onto the box's axes, which holds only for
    // unit rows at right angles to each other.
    const Point3 offset(dotVectors(relative, axes.row[0]), dotVectors(relative, axes.row[1]),
                        dotVectors(relative, axes.row[2]));
    SphereBoxContact contact;
    if (!sphereAgainstBox(offset, half, boundingRadius_, contact))
        return false;
    Point3 point;
    axes.mulVec(contact.point, point);
    outPoint = point + centre;
    // The rule's push moves the sphere out, but the caller's body is the box, so the sign is
    // reversed.
    axes.mulVec(-contact.push, outPush);
    // This normal is the direction from the given box's centre to the sphere's deepest point, not
    // contact.normal.
    axes.mulVec(contact.deepest, outNormal);
    outNormal.normalize();
    return true;
}

bool WCollisionInfo::testOrientedBox(const Point3& centre, const Point3& halfExtents, const XForm3& axes,
                                     Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t*, uint32_t)
{
    if (kind_ == kSphere) {
        // The outputs describe the meeting, but a sphere does not stop a box.
        sphereInOrientedBox(centre, halfExtents, axes, outNormal, outPoint, outPush);
        return false;
    }
    if (kind_ != kBox && kind_ != kOrientedOnlyBox)
        return false;
    OrientedBox own;
    getWorldCentre(own.centre);
    OrientedBox other;
    other.centre = centre;
    for (int i = 0; i < 3; ++i) {
        // The rows of the transform serve as the box's world axes, the same reading as for `axes`;
        // w is cleared to leave a plain direction.
        own.axis[i] = transform_->row[i];
        own.axis[i].w = 0.0f;
        own.halfExtent[i] = component(halfExtents_, i);
        other.axis[i] = axes.row[i];
        other.axis[i].w = 0.0f;
        other.halfExtent[i] = component(halfExtents, i);
    }
    // Results go to locals first, so a miss between two boxes leaves the caller's outputs
    // untouched.
    Point3 normal, point;
    float depth = 0.0f;
    if (!orientedBoxesCollide(own, other, &normal, &point, &depth))
        return false;
    outNormal = normal;
    outPoint = point;
    outPush = normal * depth;
    return true;
}

bool WCollisionInfo::testCapsule(const Point3& centre, float radius, float halfHeight, Point3& outNormal,
                                 Point3& outPoint, Point3& outPush, uint32_t* outSurface)
{
    if (kind_ == kSphere) {
        Point3 own;
        getWorldCentre(own);
        const float reach = boundingRadius_ + radius;
        // The sphere is treated as an upright cylinder: horizontal distance against the summed
        // radii, then overlap of the two height ranges. With own radius 1, capsule radius 0.5 and
        // axes 1.2 apart, the depth is 1.5 - 1.2 = 0.3. The push is therefore horizontal.
        const Point3 across(centre.x - own.x, centre.y - own.y, 0.0f);
        const float m = across.length2();
        if (m > reach * reach || own.z + boundingRadius_ < centre.z - halfHeight ||
            own.z - boundingRadius_ > centre.z + halfHeight)
            return false;
        float depth = reach;
        // Kept when the axes nearly coincide and give no direction: out along +x by the full
        // reach.
        Point3 normal(1.0f, 0.0f, 0.0f);
        if (m > kTiny2) {
            const float length = std::sqrt(m);
            normal = across * (1.0f / length);
            depth = reach - length;
        }
        outNormal = normal;
        outPush = normal * depth;
    } else if (isBox()) {
        Point3 offset;
        transform_->mulInversePoint(centre, offset);
        offset.sub(localCentre_);
        if (beyondBox(offset, halfExtents_, radius))
            return false;
        SphereBoxContact contact;
        if (!boxContact(offset, halfExtents_, radius, contact))
            return false;
        transform_->mulVec(contact.normal, outNormal);
        transform_->transformPoint(contact.point + localCentre_, outPoint);
        // Point and push are flattened so that the box moves a capsule only sideways, with the
        // point at the capsule centre's height. A contact on the top face of an upright box thus
        // still returns true, with a zero push; the normal keeps its z.
        outPoint.z = centre.z;
        transform_->mulVec(contact.push, outPush);
        outPush.z = 0.0f;
    } else {
        return false;
    }
    if (outSurface)
        *outSurface = 0;
    return true;
}

bool WCollisionInfo::testCharacter(const Point3&, const Point3&, const XForm3&, Point3&, Point3&, Point3&,
                                   uint32_t*)
{
    return false;
}

// Only a sphere shape can be touched; a box or a mesh answers false. The test runs in world space,
// and the part pointer is not written.
bool WCollisionInfo::testCone(const Point3& apex, const Point3& axis, float halfAngle, float length, int*, uint32_t)
{
    // The cone needs a reciprocal sine: a flat or reflex angle has none that means anything.
    if (kind_ != kSphere || !(halfAngle > 0.0f && halfAngle <= kHalfPi))
        return false;
    Cone cone;
    cone.set(apex, axis, length, halfAngle);
    Point3 own;
    getWorldCentre(own);
    return cone.intersectsSphere(own, boundingRadius_);
}

// --- Rays and sweeps -------------------------------------------------------------------------

bool WCollisionInfo::rayAgainstSphere(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance,
                                      Point3* outNormal) const
{
    // The centre and the squared radius come from the shape record, not from localCentre_ and
    // boundingRadius_ as in the sweep.
    Point3 centre;
    transform_->transformPoint(shape_.sphere.getCentre(), centre);
    float t0 = 0.0f, t1 = 0.0f;
    if (raySphereRoots(centre, origin, shape_.sphere.radius2, dir, &t0, &t1) == 0)
        return false;
    Point3 normal;
    float distance;
    // A negative first root with a second one that is not negative means the origin is inside: the
    // hit is at distance 0 and the normal runs from the centre to the origin. For radius 1 around
    // zero, a ray from x = 0.5 towards +x has roots -1.5 and 0.5 and hits at 0; one from x = -3
    // has roots 2 and 4 and hits at 2.
    if (t0 < 0.0f) {
        if (t1 < 0.0f)
            return false;  // behind the origin
        distance = 0.0f;
        normal = origin - centre;
    } else {
        if (t0 > maxDistance)
            return false;
        distance = t0;
        normal = origin + dir * t0 - centre;
    }
    normal.normalize();
    if (outDistance)
        *outDistance = distance;
    if (outNormal)
        *outNormal = normal;
    return true;
}

// The half extents are a parameter so that the sweep can pass a grown box. The local origin and
// direction are handed back for the sweep to rebuild its stopping point, and they are written on a
// miss as well.
bool WCollisionInfo::rayAgainstBox(const Point3& origin, const Point3& dir, const Point3& half, float maxDistance,
                                   float& t, Point3& localOrigin, Point3& localDir, Point3& normal) const
{
    transform_->mulInversePoint(origin, localOrigin);
    localOrigin.sub(localCentre_);
    transform_->mulInverseVec(dir, localDir);
    t = rayHitsBox(half, localOrigin, localDir, &normal);
    // A negative t is how a miss arrives, so it has to be refused before the range counts.
    return t >= 0.0f && t <= maxDistance;
}

bool WCollisionInfo::rayTest(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance,
                             Point3* outNormal, uint32_t* outSurface, uint32_t required, uint32_t excluded,
                             bool stopAtFirst)
{
    if (kind_ == kSphere) {
        if (!rayAgainstSphere(origin, dir, maxDistance, outDistance, outNormal))
            return false;
        if (outSurface)
            *outSurface = 0;
        return true;
    }
    if (isBox()) {
        float t;
        Point3 localOrigin, localDir, normal;
        if (!rayAgainstBox(origin, dir, halfExtents_, maxDistance, t, localOrigin, localDir, normal))
            return false;
        if (outDistance)
            *outDistance = t;
        if (outNormal)
            transform_->mulVec(normal, *outNormal);
        if (outSurface)
            *outSurface = 0;
        return true;
    }
    // The kind can be kMesh with no mesh behind it, as setMesh leaves it for an unsuitable
    // resource, so the pointer is checked as well.
    CollisionMeshBase* mesh = kind_ == kMesh ? getCollisionMesh() : nullptr;
    if (!mesh)
        return false;
    Point3 localOrigin, localDir, normal;
    // Unlike the box case, the local centre is not subtracted: the mesh is queried in plain object
    // coordinates, where that centre belongs only to its bounding sphere.
    transform_->mulInversePoint(origin, localOrigin);
    transform_->mulInverseVec(dir, localDir);
    float distance = 0.0f;
    if (!mesh->rayCast(localOrigin, localDir, maxDistance, required, excluded, distance, outNormal ? &normal : nullptr,
                       outSurface, stopAtFirst, nullptr))
        return false;
    if (outDistance)
        *outDistance = distance;
    if (outNormal)
        transform_->mulVec(normal, *outNormal);
    return true;
}

bool WCollisionInfo::sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                                     float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outSurface,
                                     uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    if (kind_ == kSphere) {
        Point3 centre;
        getWorldCentre(centre);
        float t = 0.0f;
        if (!sphereSweepHitsSphereAt(origin, dir, radius, centre, boundingRadius_, t) || t < 0.0f || t > maxDistance)
            return false;
        // The moving sphere's centre at the moment of the hit, not the contact point. The normal
        // points from the own centre towards it.
        const Point3 at = origin + dir * t;
        if (outDistance)
            *outDistance = t;
        if (outCentre)
            *outCentre = at;
        if (outNormal) {
            *outNormal = at - centre;
            outNormal->normalize();
        }
        if (outSurface)
            *outSurface = 0;
        return true;
    }
    if (isBox()) {
        // Growing the box by the radius turns the sweep into a ray test. The grown box keeps
        // square edges, so near an edge the sweep stops earlier than the round sphere would: with
        // half extents 1 and radius 0.5, a sweep towards -x at y = 1.4, z = 0 stops at x = 1.5,
        // while the sphere would meet the edge at x = 1.3.
        const Point3 grown(halfExtents_.x + radius, halfExtents_.y + radius, halfExtents_.z + radius);
        float t;
        Point3 localOrigin, localDir, normal;
        if (!rayAgainstBox(origin, dir, grown, maxDistance, t, localOrigin, localDir, normal))
            return false;
        if (outDistance)
            *outDistance = t;
        // localOrigin is relative to the box centre, so the centre is added back before
        // transforming.
        if (outCentre)
            transform_->transformPoint(localOrigin + localDir * t + localCentre_, *outCentre);
        if (outNormal)
            transform_->mulVec(normal, *outNormal);
        if (outSurface)
            *outSurface = 0;
        return true;
    }
    CollisionMeshBase* mesh = kind_ == kMesh ? getCollisionMesh() : nullptr;
    if (!mesh)
        return false;
    Point3 localOrigin, localDir, centre, normal;
    transform_->mulInversePoint(origin, localOrigin);
    transform_->mulInverseVec(dir, localDir);
    float distance = 0.0f;
    if (!mesh->sweepSphere(localOrigin, localDir, radius, maxDistance, required, excluded, distance, centre,
                           outNormal ? &normal : nullptr, outSurface, stopAtFirst, kSweepMinFaceArea))
        return false;
    if (outDistance)
        *outDistance = distance;
    // The mesh gives the stopped centre in object coordinates, so nothing is added to it here.
    if (outCentre)
        transform_->transformPoint(centre, *outCentre);
    if (outNormal)
        transform_->mulVec(normal, *outNormal);
    return true;
}

// --- Shapes ----------------------------------------------------------------------------------

void WCollisionInfo::setSphere(const Sphere& sphere, bool setKind)
{
    // With setKind false the sphere serves as a bound only and the object goes on answering by its
    // present kind; WEdgeList uses it this way.
    if (setKind)
        kind_ = kSphere;
    shape_.sphere = sphere;
    localCentre_.set(sphere.x, sphere.y, sphere.z);
    // A squared radius of zero or less gives radius 0 instead of a NaN that would spoil later
    // comparisons.
    boundingRadius_ = sphere.radius2 > 0.0f ? std::sqrt(sphere.radius2) : 0.0f;
    halfExtents_.set(boundingRadius_, boundingRadius_, boundingRadius_);
}

void WCollisionInfo::setBox(const Bounds3& box, bool setKind)
{
    if (setKind)
        kind_ = kBox;
    shape_.box = box;
    localCentre_ = box.getCentre();
    halfExtents_ = box.getHalfSize();
    // The distance from the centre to a corner: half sizes (1, 2, 2) give 3.
    boundingRadius_ = halfExtents_.length();
}

void WCollisionInfo::setMesh(ResourceBase* resource, bool setKind)
{
    // The cast yields null for a null or unsuitable resource. The kind is still set, the bounds
    // become zero, and rays and sweeps then miss.
    CollisionMeshBase* mesh = dynamic_cast<CollisionMeshBase*>(resource);
    if (setKind)
        kind_ = kMesh;
    BoundSphere bounds;
    bounds.set(0.0f, 0.0f, 0.0f, 0.0f);
    if (mesh)
        mesh->getBoundSphere(bounds);
    localCentre_.set(bounds.x, bounds.y, bounds.z);
    boundingRadius_ = bounds.radius;
    halfExtents_.set(bounds.radius, bounds.radius, bounds.radius);
    shape_.sphere = Sphere{bounds.x, bounds.y, bounds.z, bounds.radius2};
    collisionMesh_.set(mesh);
}

CollisionMeshBase* WCollisionInfo::getCollisionMesh() const
{
    return collisionMesh_.as<CollisionMeshBase>();
}
