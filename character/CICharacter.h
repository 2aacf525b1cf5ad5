// A character's collision info, embedded in it: bound to the character's transform, kind 4
// (no part in the base's shape tests), with a bounding sphere the character writes every
// step to cover its body and all its collision spheres.
//
// Hit queries (sphere, box, cone, ray, sweep) meet the collision spheres selected by mask,
// at the world centres and scaled radii the character keeps for the step (their model-space
// form through the bone, scale and transform), after a reject against the bounding sphere
// in world units; the chosen sphere's index is the answer's surface word. Body queries (capsule, another character's box) meet the upright capsule or
// the box body around the collision centre. A master scale of 0.001 or below meets nothing.
#pragma once

#include "World/WCollisionInfo.h"

class CharacterBase;

class CICharacter : public WCollisionInfo {
public:
    explicit CICharacter(CharacterBase& owner);

    // 1. The selected sphere that the query sphere overlaps most deeply.
    bool testSphere(const Point3& centre, float radius, Point3& outNormal, Point3& outPoint, Point3& outPush,
                    uint32_t* outIndex, uint32_t sphereMask) override;
    // 2. The selected sphere the box pushes furthest.
    bool testOrientedBox(const Point3& centre, const Point3& halfExtents, const XForm3& axes, Point3& outNormal,
                         Point3& outPoint, Point3& outPush, uint32_t* outIndex, uint32_t sphereMask) override;
    // 3. A mover's upright capsule against the body.
    bool testCapsule(const Point3& centre, float radius, float halfHeight, Point3& outNormal, Point3& outPoint,
                     Point3& outPush, uint32_t* outSurface) override;
    // 4. Another character's box body against the body; normal and push point from this
    //    character toward the box.
    bool testCharacter(const Point3& boxCentre, const Point3& boxHalfExtents, const XForm3& boxAxes,
                       Point3& outNormal, Point3& outPoint, Point3& outPush, uint32_t* outSurface) override;
    // 5. The first selected sphere (array order) the cone touches.
    bool testCone(const Point3& apex, const Point3& axis, float halfAngle, float length, int* outIndex,
                  uint32_t sphereMask) override;
    // 6. The nearest entry into a sphere sharing a bit with `required` and none with
    //    `excluded`.
    bool rayTest(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance, Point3* outNormal,
                 uint32_t* outIndex, uint32_t required, uint32_t excluded, bool stopAtFirst) override;
    // 7. The same for a moving sphere.
    bool sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                         float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outIndex,
                         uint32_t required, uint32_t excluded, bool stopAtFirst) override;

    CharacterBase& getOwner() const { return owner_; }

private:
    // The spheres can be met (data, a scale above 0.001), their centres current.
    bool ready() const;
    // The ray (radius 0) and the sweep.
    bool sweepSpheres(const Point3& origin, const Point3& dir, float radius, float maxDistance, float* outDistance,
                      Point3* outCentre, Point3* outNormal, uint32_t* outIndex, uint32_t required, uint32_t excluded,
                      bool stopAtFirst) const;

    CharacterBase& owner_;
};
