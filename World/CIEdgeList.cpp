/*
 * Constructs the base on the caller's transform, then marks the kind as kSubclass.
 */
#include "World/CIEdgeList.h"

CIEdgeList::CIEdgeList(const XForm3* transform) : WCollisionInfo(transform)
{
    kind_ = kSubclass;
}
