// An object's collision shape in its own space, bound to the object's transform, with the
// narrow-phase tests the spatial queries run against it. Every point and vector given to or
// returned by a test is in world space. Out pointers of rayTest, sweepSphereTest and
// testCone, and every out surface word, may be null and are then not written; the normal,
// point and push of the contact tests are required.
//
// Here: the fields, the binding, the sphere and mesh setters and the slots, which answer
// no contact and no hit; the shapes' tests come with the collision shapes.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/Sphere.h"
#include "Framework/XForm3.h"

#include <cstdint>

class CollisionMeshBase;

class WCollisionInfo {
public:
    // Kinds (the collision type).
    static constexpr int32_t kSphere = 0, kBox = 1, kMesh = 3, kSubclass = 4, kNone = 5;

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
    // last two arguments are not read.
    virtual bool testOrientedBox(const Point3& centre, const Point3& halfExtents, const XForm3& axes,
                                 Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* unusedOut,
                                 uint32_t unused);
    // 3. An upright capsule (z up).
    virtual bool testCapsule(const Point3& centre, float radius, float halfHeight, Point3& outNormal,
                             Point3& outPoint, Point3& outPush, uint32_t* outSurface);
    // 4. Another character's box body; the base has none to meet.
    virtual bool testCharacter(const Point3& boxCentre, const Point3& boxHalfExtents, const XForm3& boxAxes,
                               Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* outSurface);
    // 5. A cone from its apex along the unit axis.
    virtual bool testCone(const Point3& apex, const Point3& axis, float halfAngle, float length, int* outPart,
                          uint32_t partMask);
    // 6. A ray along the unit direction, hitting at most maxDistance away (exactly there
    // counts). The surface masks select a mesh's triangles.
    virtual bool rayTest(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance,
                         Point3* outNormal, uint32_t* outSurface, uint32_t required, uint32_t excluded,
                         bool stopAtFirst);
    // 7. A sphere of `radius` moving along the unit direction.
    virtual bool sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                                 float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outSurface,
                                 uint32_t required, uint32_t excluded, bool stopAtFirst);

    // Loads the shape from the resource: false until shapes are built.
    bool loadShape(uint32_t resource, int flag);

    // The bounding sphere {local centre, squared radius}: the radius is its square root and
    // the half extents are the radius three times; with `setKind` the kind becomes kSphere.
    void setSphere(const Sphere& sphere, bool setKind);
    // The mesh's bounding sphere (zero for null) as centre and radius, the half extents
    // the radius three times; the reference takes the mesh. With `setKind` the kind
    // becomes kMesh.
    void setMesh(CollisionMeshBase* mesh, bool setKind);
    CollisionMeshBase* getCollisionMesh() const;

    float getBoundingRadius() const { return boundingRadius_; }
    const Point3& getHalfExtents() const { return halfExtents_; }
    const Point3& getLocalCentre() const { return localCentre_; }
    void setLocalCentre(const Point3& centre) { localCentre_ = centre; }
    // The local centre through the bound transform.
    void getWorldCentre(Point3& out) const { transform_->transformPoint(localCentre_, out); }
    const XForm3* getTransform() const { return transform_; }
    int32_t getKind() const { return kind_; }

protected:
    Point3 localCentre_;
    Point3 halfExtents_;
    float boundingRadius_ = 0.0f;
    const XForm3* transform_;
    ResourceRef collisionMesh_;
    int32_t kind_ = kNone;
    uint32_t collisionFlags_ = 0;
    float shape_[6] = {};
};
