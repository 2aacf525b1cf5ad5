// An object's collision shape in its own space, bound to the object's transform, with the
// narrow-phase tests the spatial queries run against it. Here: the fields and the binding;
// the shapes and their tests come with the collision shapes.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/Sphere.h"

#include <cstdint>

struct XForm3;

class WCollisionInfo {
public:
    // Kinds (the collision type).
    static constexpr int32_t kSphere = 0, kBox = 1, kMesh = 3, kSubclass = 4, kNone = 5;

    // Bound to the owner's transform for its life; no shape yet.
    explicit WCollisionInfo(const XForm3* transform) : transform_(transform) {}
    WCollisionInfo(const WCollisionInfo&) = delete;
    WCollisionInfo& operator=(const WCollisionInfo&) = delete;
    virtual ~WCollisionInfo() = default;

    // Loads the shape from the resource: false until shapes are built.
    bool loadShape(uint32_t resource, int flag);

    // The bounding sphere {local centre, squared radius}: the radius is its square root and
    // the half extents are the radius three times; with `setKind` the kind becomes kSphere.
    void setSphere(const Sphere& sphere, bool setKind);
    float getBoundingRadius() const { return boundingRadius_; }

    const Point3& getLocalCentre() const { return localCentre_; }
    void setLocalCentre(const Point3& centre) { localCentre_ = centre; }
    // The local centre through the bound transform.
    void getWorldCentre(Point3& out) const;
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
