#include "World/WCollisionInfo.h"

#include "Framework/XForm3.h"

bool WCollisionInfo::loadShape(uint32_t, int)
{
    return false;
}

void WCollisionInfo::getWorldCentre(Point3& out) const
{
    transform_->transformPoint(localCentre_, out);
}
