#include "World/WCollisionInfo.h"

#include "Framework/XForm3.h"

#include <cmath>

bool WCollisionInfo::loadShape(uint32_t, int)
{
    return false;
}

void WCollisionInfo::getWorldCentre(Point3& out) const
{
    transform_->transformPoint(localCentre_, out);
}

void WCollisionInfo::setSphere(const Sphere& sphere, bool setKind)
{
    if (setKind)
        kind_ = kSphere;
    localCentre_.set(sphere.x, sphere.y, sphere.z);
    boundingRadius_ = sphere.radius2 > 0.0f ? std::sqrt(sphere.radius2) : 0.0f;
    halfExtents_.set(boundingRadius_, boundingRadius_, boundingRadius_);
}
