#include "World/WCollisionInfo.h"

#include "Framework/XForm3.h"
#include "graphics/CollisionMeshBase.h"

#include <cmath>

bool WCollisionInfo::testSphere(const Point3&, float, Point3&, Point3&, Point3&, uint32_t*, uint32_t)
{
    return false;
}

bool WCollisionInfo::testOrientedBox(const Point3&, const Point3&, const XForm3&, Point3&, Point3&, Point3&,
                                     uint32_t*, uint32_t)
{
    return false;
}

bool WCollisionInfo::testCapsule(const Point3&, float, float, Point3&, Point3&, Point3&, uint32_t*)
{
    return false;
}

bool WCollisionInfo::testCharacter(const Point3&, const Point3&, const XForm3&, Point3&, Point3&, Point3&,
                                   uint32_t*)
{
    return false;
}

bool WCollisionInfo::testCone(const Point3&, const Point3&, float, float, int*, uint32_t)
{
    return false;
}

bool WCollisionInfo::rayTest(const Point3&, const Point3&, float, float*, Point3*, uint32_t*, uint32_t, uint32_t,
                             bool)
{
    return false;
}

bool WCollisionInfo::sweepSphereTest(const Point3&, const Point3&, float, float, float*, Point3*, Point3*,
                                     uint32_t*, uint32_t, uint32_t, bool)
{
    return false;
}

bool WCollisionInfo::loadShape(uint32_t, int)
{
    return false;
}

void WCollisionInfo::setSphere(const Sphere& sphere, bool setKind)
{
    if (setKind)
        kind_ = kSphere;
    localCentre_.set(sphere.x, sphere.y, sphere.z);
    boundingRadius_ = sphere.radius2 > 0.0f ? std::sqrt(sphere.radius2) : 0.0f;
    halfExtents_.set(boundingRadius_, boundingRadius_, boundingRadius_);
}

void WCollisionInfo::setMesh(CollisionMeshBase* mesh, bool setKind)
{
    if (setKind)
        kind_ = kMesh;
    BoundSphere bounds;
    bounds.set(0.0f, 0.0f, 0.0f, 0.0f);
    if (mesh)
        mesh->getBoundSphere(bounds);
    localCentre_.set(bounds.x, bounds.y, bounds.z);
    boundingRadius_ = bounds.radius;
    halfExtents_.set(bounds.radius, bounds.radius, bounds.radius);
    // The shape record: the mesh's sphere {centre, fourth word}.
    shape_[0] = bounds.x;
    shape_[1] = bounds.y;
    shape_[2] = bounds.z;
    shape_[3] = bounds.radius2;
    collisionMesh_.set(mesh);
}

CollisionMeshBase* WCollisionInfo::getCollisionMesh() const
{
    return collisionMesh_.as<CollisionMeshBase>();
}
