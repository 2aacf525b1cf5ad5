// An object's collision shape in its own space, bound to the object's transform, with the
// narrow-phase tests the spatial queries run against it. Every point and vector given to or
// returned by a test is in world space. Out pointers of rayTest, sweepSphereTest and
// testCone, and every out surface word, may be null and are then not written; the normal,
// point and push of the contact tests are required.
//
// Shapes: a sphere (kind 0), a box (kind 1), a collision mesh (kind 3); kind 2 counts as a
// box in testOrientedBox and as no shape elsewhere; kind 4 leaves the answers to a
// subclass; kind 5 (after construction) is none. Sphere and box shapes report surface word
// 0 and ignore the surface masks; a mesh lets a triangle take part when its material's
// flags share a bit with the required mask and none with the excluded one.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/Sphere.h"
#include "Framework/XForm3.h"
#include "World/TypedObject.h"

#include <cstdint>

class CollisionMeshBase;

// The sphere-against-box rule in the box's frame: the sphere's centre offset from the box
// centre, the box's half extents and the sphere's radius. On contact: the unit normal out of
// the box, the push that moves the sphere out, the box's contact point (relative to its
// centre) and the sphere's point deepest inside the box (contact point minus push).
struct SphereBoxContact {
    Point3 normal;
    Point3 push;
    Point3 point;
    Point3 deepest;
};
bool sphereAgainstBox(const Point3& offset, const Point3& half, float radius, SphereBoxContact& out);

class WCollisionInfo {
public:
    // Kinds (the collision type).
    static constexpr int32_t kSphere = 0, kBox = 1, kOrientedOnlyBox = 2, kMesh = 3, kSubclass = 4, kNone = 5;
    // Collision flag: hidden from the grid's ray casts and sweeps.
    static constexpr uint32_t kHiddenFromGridRays = 0x1;

    // Bound to the owner's transform for its life; no shape yet.
    explicit WCollisionInfo(const XForm3* transform) : transform_(transform) {}
    WCollisionInfo(const WCollisionInfo&) = delete;
    WCollisionInfo& operator=(const WCollisionInfo&) = delete;

    // 0. Releases the mesh reference.
    virtual ~WCollisionInfo() = default;
    // 1. The query sphere against the shape; the last argument is not read.
    virtual bool testSphere(const Point3& centre, float radius, Point3& outNormal, Point3& outPoint, Point3& outPush,
                            uint32_t* outSurface, uint32_t unused);
    // 2. A box with its centre, half extents and axes (the first three rows of `axes`); the
    // last two arguments are not read. A sphere shape writes what it found but reports no
    // contact.
    virtual bool testOrientedBox(const Point3& centre, const Point3& halfExtents, const XForm3& axes,
                                 Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* unusedOut,
                                 uint32_t unused);
    // 3. An upright capsule (z up). A sphere shape writes no point.
    virtual bool testCapsule(const Point3& centre, float radius, float halfHeight, Point3& outNormal,
                             Point3& outPoint, Point3& outPush, uint32_t* outSurface);
    // 4. Another character's box body; the base has none to meet.
    virtual bool testCharacter(const Point3& boxCentre, const Point3& boxHalfExtents, const XForm3& boxAxes,
                               Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* outSurface);
    // 5. A cone from its apex along the unit axis; a half angle outside (0, pi/2] touches
    // nothing.
    virtual bool testCone(const Point3& apex, const Point3& axis, float halfAngle, float length, int* outPart,
                          uint32_t partMask);
    // 6. A ray along the unit direction, hitting at most maxDistance away (exactly there
    // counts).
    virtual bool rayTest(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance,
                         Point3* outNormal, uint32_t* outSurface, uint32_t required, uint32_t excluded,
                         bool stopAtFirst);
    // 7. A sphere of `radius` moving along the unit direction.
    virtual bool sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                                 float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outSurface,
                                 uint32_t required, uint32_t excluded, bool stopAtFirst);

    // The shape setters; each writes the kind only when `setKind` is true.
    // The sphere {local centre, squared radius}: the bounding radius is its square root and
    // the half extents the radius three times (kind 0).
    void setSphere(const Sphere& sphere, bool setKind);
    // The box: centre and half sizes; the bounding radius is the half sizes' length (kind 1).
    void setBox(const Bounds3& box, bool setKind);
    // The mesh's bounding sphere (zero for none) as centre and radius, the half extents the
    // radius three times; the reference takes the mesh. A resource that is no collision mesh
    // counts as none (kind 3).
    void setMesh(ResourceBase* resource, bool setKind);
    // The kind word alone.
    void setCollisionType(int32_t kind) { kind_ = kind; }

    CollisionMeshBase* getCollisionMesh() const;
    float getBoundingRadius() const { return boundingRadius_; }
    const Point3& getHalfExtents() const { return halfExtents_; }
    const Point3& getLocalCentre() const { return localCentre_; }
    void setLocalCentre(const Point3& centre) { localCentre_ = centre; }
    // The local centre through the bound transform.
    void getWorldCentre(Point3& out) const { transform_->transformPoint(localCentre_, out); }
    const XForm3* getTransform() const { return transform_; }
    int32_t getKind() const { return kind_; }

    // The object this shape stands for (a collider's "collisionObject"); held by reference,
    // so a freed one reads as none.
    TypedObject* getAssociatedObject() const { return associatedObject_.get(); }
    void setAssociatedObject(TypedObject* object) { associatedObject_.set(object); }

    uint32_t getCollisionFlags() const { return collisionFlags_; }
    void setCollisionFlags(uint32_t bits) { collisionFlags_ |= bits; }
    void clearCollisionFlags(uint32_t bits) { collisionFlags_ &= ~bits; }

protected:
    // The record behind the kind: a sphere's {centre, squared radius} (a mesh keeps its
    // bounding sphere there) or a box's bounds.
    struct ShapeRecord {
        Sphere sphere;
        Bounds3 box{};
    };

    bool isBox() const { return kind_ == kBox; }

    Point3 localCentre_;
    Point3 halfExtents_;
    float boundingRadius_ = 0.0f;
    const XForm3* transform_;
    ResourceRef collisionMesh_;
    int32_t kind_ = kNone;
    uint32_t collisionFlags_ = 0;
    ShapeRecord shape_;
    WorldObjectRef associatedObject_;

private:
    bool sphereInOrientedBox(const Point3& centre, const Point3& half, const XForm3& axes, Point3& outNormal,
                             Point3& outPoint, Point3& outPush) const;
    bool rayAgainstSphere(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance,
                          Point3* outNormal) const;
    bool rayAgainstBox(const Point3& origin, const Point3& dir, const Point3& half, float maxDistance, float& t,
                       Point3& localOrigin, Point3& localDir, Point3& normal) const;
};
