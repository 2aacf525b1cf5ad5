// The fixture of the sector tests: the global pool, a world, a world renderer as
// gWorldRenderer and a sector manager of the test's own as gSpatialDataMgr (reset, so also
// gSectorMgr); sectors with boxes as given, portals and occluders placed by their centre
// and rectangle, and objects whose render nodes record what the walk tells them.
#pragma once

#include "World/RenderObject.h"
#include "World/VisibleRecord.h"
#include "World/WOccluder.h"
#include "World/WPortal.h"
#include "World/WSector.h"
#include "World/WSectorMgr.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldRenderer.h"
#include "graphics/GrFrustum.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace worldtest {

// Keeps every code the walk gives it.
class RecordingNode : public RenderObject {
public:
    void draw(const WorldRenderPass&) override {}
    void extraDraw(const PortalFrustum*, int code) override { codes.push_back(code); }
    int count(int code) const;

    std::vector<int> codes;
};

class SectorObj : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    bool createRenderObject() override;
    RecordingNode* node() const { return static_cast<RecordingNode*>(getRenderNode()); }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

class SectorWorld : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

class SectorTest : public PoolTest {
protected:
    SectorTest();
    ~SectorTest() override;
    void SetUp() override;
    void TearDown() override;

    // A sector in the world with the box.
    WSector* sector(const Point3& centre, const Point3& half);
    // A portal in the plane y = position.y (the rectangle in x and z about the position),
    // wired to the two sectors when both are given.
    WPortal* portal(const Point3& position, float minX, float minZ, float maxX, float maxZ, WSector* s0 = nullptr,
                    WSector* s1 = nullptr);
    WOccluder* occluder(const Point3& position, float half, uint32_t flags, WSector* in = nullptr);
    // A renderable object of the radius at the position, in the world.
    SectorObj* object(const Point3& position, float radius, uint32_t flags = WOF_RENDERABLE);
    static void moveTo(WorldObject* object, const Point3& position);
    // The sectors an object is linked to, in link order.
    static std::vector<WSector*> linksOf(const WorldObject* object);
    // A frustum at the eye looking along +Y (right +X, up +Z), or -Y with `direction` -1
    // (right -X); fov 90 degrees, aspect 1.
    static GrFrustum lookAlongY(const Point3& eye, float nearZ = 1.0f, float farZ = 100.0f, float direction = 1.0f);
    // One frame: the renderer's counter, the walk, and the end of the frame's node flags.
    void frame(const GrFrustum& view);
    int timesCollected(const WorldObject* object) const;
    // The manager gSpatialDataMgr held before the test's.
    SpatialDataMgr* savedSpatial() const { return savedSpatial_; }

    std::unique_ptr<WSectorMgr> mgr = std::make_unique<WSectorMgr>();
    SectorWorld world;
    WorldRenderer renderer;
    VisibleRecordArray visible;

private:
    SpatialDataMgr* savedSpatial_ = nullptr;
    WorldRenderer* savedRenderer_ = nullptr;
};

} // namespace worldtest
