/*
 * Supplies world objects whose collision answers and render nodes a test sets by hand, so that
 * spatial queries can be checked against known distances. SpatialTest::add takes an object from
 * the pool, sets its flags and position, and only then enters it into the world. The global
 * spatial manager is cleared before and after each test.
 */
#include "SpatialWorld.h"

namespace worldtest {

TypedObjectClass SpatialObj::sClass(int32_t(sizeof(SpatialObj)), &constructTypedObject<SpatialObj>, "TestSpatialObj",
                                    "WorldObject");

bool RayInfo::rayTest(const Point3&, const Point3&, float maxDistance, float* outDistance, Point3* outNormal,
                      uint32_t* outSurface, uint32_t, uint32_t, bool)
{
    ++asked;
    if (maxima)
        maxima->push_back(maxDistance);
    // The maximum is inclusive: with a distance of 5, a maximum of 5 hits and 4.9 misses.
    if (!distance || *distance > maxDistance)
        return false;
    if (outDistance)
        *outDistance = *distance;
    if (outNormal)
        outNormal->set(0.0f, 0.0f, 1.0f);
    if (outSurface)
        *outSurface = 0x7;
    return true;
}

bool RayInfo::sweepSphereTest(const Point3& origin, const Point3& dir, float, float maxDistance, float* outDistance,
                              Point3* outCentre, Point3* outNormal, uint32_t* outSurface, uint32_t required,
                              uint32_t excluded, bool stop)
{
    if (!rayTest(origin, dir, maxDistance, outDistance, outNormal, outSurface, required, excluded, stop))
        return false;
    // The sphere's radius plays no part. Reading the distance is sound here because rayTest
    // returns false when none is set.
    if (outCentre)
        *outCentre = origin + dir * *distance;
    return true;
}

bool SpatialObj::createRenderObject()
{
    if (!makesNode)
        return false;
    auto* node = new TestNode;
    node->owner = this;
    node->flags = nodeFlags;
    setRenderNode(node);
    ++nodesMade;
    return true;
}

WCollisionInfo* SpatialObj::giveSphere(float radius)
{
    WCollisionInfo* info = giveInfo<WCollisionInfo>();
    Sphere sphere;
    sphere.radius2 = radius * radius;
    info->setSphere(sphere, true);
    return info;
}

void SpatialObj::place(const Point3& position)
{
    XForm3 t;
    t.setIdentity();
    t.row[3] = position;
    setTransform(t);
}

void SpatialTest::SetUp()
{
    PoolTest::SetUp();
    gSpatialDataMgr->clear();
}

void SpatialTest::TearDown()
{
    PoolTest::TearDown();
    // Cleared last, so that nothing the base teardown leaves in the manager reaches the next test.
    gSpatialDataMgr->clear();
}

SpatialObj* SpatialTest::add(uint32_t flags, const Point3& position)
{
    auto* object = allocate<SpatialObj>();
    EXPECT_NE(object, nullptr);
    // Or-ed in, which keeps the flags the object was constructed with.
    object->setFlagsWord(object->getFlags() | flags);
    object->place(position);
    world.addObject(object);
    return object;
}

} // namespace worldtest
