// Fixtures of the spatial query tests: a world object class whose collision info and render
// node a test chooses, a collision info answering rays and sweeps at a set distance (and
// recording every maximum it was given), a render node recording its lighting updates, and a
// fixture with a world, the global pool and an empty moved list.
#pragma once

#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "WorldTestSupport.h"

#include <optional>
#include <vector>

namespace worldtest {

// Hits at `distance` when that is within the maximum it is given; never without one.
class RayInfo : public WCollisionInfo {
public:
    explicit RayInfo(const XForm3* transform) : WCollisionInfo(transform) {}

    bool rayTest(const Point3&, const Point3&, float maxDistance, float* outDistance, Point3* outNormal,
                 uint32_t* outSurface, uint32_t, uint32_t, bool) override;
    bool sweepSphereTest(const Point3&, const Point3&, float, float maxDistance, float* outDistance,
                         Point3* outCentre, Point3* outNormal, uint32_t* outSurface, uint32_t, uint32_t,
                         bool) override;

    std::optional<float> distance;
    std::vector<float>* maxima = nullptr;  // every maximum asked with, when set
    int asked = 0;
};

// Records what the renderer gives it; answers a centre of its own when told to.
class TestNode : public RenderObject {
public:
    void draw(const WorldRenderPass&) override {}
    void updateLighting(float elapsed) override { lighting.push_back(elapsed); }
    void getBoundingSphere(Point3* centre, float* radius) override
    {
        if (ownCentre)
            *centre = *ownCentre;
    }

    std::vector<float> lighting;
    std::optional<Point3> ownCentre;
};

class SpatialObj : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    bool createRenderObject() override;

    // Gives the object a collision info of type T (deleted with the object).
    template <class T>
    T* giveInfo()
    {
        T* info = new T(&transform_);
        setCollisionInfo(info);
        return info;
    }
    // A sphere shape of `radius` about the local origin.
    WCollisionInfo* giveSphere(float radius);
    // Deletes the collision info without telling anyone (as a collider losing its shape).
    void dropInfo()
    {
        WCollisionInfo* info = getCollisionInfo();
        setCollisionInfo(nullptr);
        delete info;
    }
    void place(const Point3& position);

    bool makesNode = true;
    int nodesMade = 0;
    uint32_t nodeFlags = 0;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

class SpatialTestWorld : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

// Puts a brute-force manager in gSpatialDataMgr for its life: tests of the base queries and
// of the objects and shapes behind them, whose fixtures place shapes the grid would file
// elsewhere or never (given after the object entered the world).
class BruteForceSpatial {
public:
    BruteForceSpatial() : saved_(gSpatialDataMgr) { gSpatialDataMgr = &mgr_; }
    ~BruteForceSpatial() { gSpatialDataMgr = saved_; }
    BruteForceSpatial(const BruteForceSpatial&) = delete;
    BruteForceSpatial& operator=(const BruteForceSpatial&) = delete;

private:
    SpatialDataMgr mgr_;
    SpatialDataMgr* saved_;
};

class SpatialTest : public PoolTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object in the world with the flags, at the position.
    SpatialObj* add(uint32_t flags, const Point3& position = Point3());

    BruteForceSpatial bruteForce;
    SpatialTestWorld world;
};

} // namespace worldtest
