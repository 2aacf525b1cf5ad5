// An edge list's collision info, embedded in its WEdgeList: kind 4, so that the shape tests
// meet nothing (edges are searched, not hit), with the sphere around the edges that overlap
// queries find the list by.
#pragma once

#include "World/WCollisionInfo.h"

class CIEdgeList : public WCollisionInfo {
public:
    explicit CIEdgeList(const XForm3* transform);

    // 1-6: edges are not solid.
    bool testSphere(const Point3&, float, Point3&, Point3&, Point3&, uint32_t*, uint32_t) override { return false; }
    bool testOrientedBox(const Point3&, const Point3&, const XForm3&, Point3&, Point3&, Point3&, uint32_t*,
                         uint32_t) override
    {
        return false;
    }
    bool testCapsule(const Point3&, float, float, Point3&, Point3&, Point3&, uint32_t*) override { return false; }
    bool testCharacter(const Point3&, const Point3&, const XForm3&, Point3&, Point3&, Point3&, uint32_t*) override
    {
        return false;
    }
    bool testCone(const Point3&, const Point3&, float, float, int*, uint32_t) override { return false; }
    bool rayTest(const Point3&, const Point3&, float, float*, Point3*, uint32_t*, uint32_t, uint32_t, bool) override
    {
        return false;
    }
    // 7 is the base's, which sweeps nothing of kind 4.
    // 8. A query no caller answers otherwise.
    virtual bool auxQuery(const Point3&, const Point3&, float, float, Point3*, Point3*, Point3*, uint32_t*, uint32_t,
                          uint32_t)
    {
        return false;
    }
};
