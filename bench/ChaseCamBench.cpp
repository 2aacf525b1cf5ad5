// The chase camera's update against the spatial queries it makes, called bare
// (bench/BenchCompare.h).
//
// 500 static boxes stand on and above a ground box; the followed object walks a circle of
// radius 15 through them, 0.05 a step, and the camera follows with collision on and the
// ground-slope pitch, so each update sweeps its line of sight, sweeps its near plane's path
// when it moves and, when that meets a box, the line to its new pose, and probes the ground
// (all by brute force over the world's objects). A run is 100 updates from activation. The
// bare side replays the very queries a recorded run made, with the same arguments and
// filters. Ours also fails when an update allocates.
#include "Framework/Random.h"
#include "World/CamController.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WChaseCam.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "graphics/GrView.h"
#include "bench/BenchAllocations.h"

#include <cmath>
#include <cstdio>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

constexpr TypedObjectPool::SizeEntry kTable[] = {{1024, 600}, {0, 0}};
constexpr int kBoxes = 500;
constexpr int kUpdatesPerRun = 100;
constexpr float kStep = 1.0f / 60.0f;

class Block final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    void giveBox(const Point3& centre, const Point3& half)
    {
        auto* info = new WCollisionInfo(&transform_);
        Bounds3 box;
        box.min = Point3() - half;
        box.max = half;
        info->setBox(box, true);
        setCollisionInfo(info);
        place(centre);
    }
    void place(const Point3& position)
    {
        XForm3 t;
        t.setIdentity();
        t.row[3] = position;
        setTransform(t);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Block::sClass(int32_t(sizeof(Block)), &constructTypedObject<Block>, "BenchChaseBlock", "WorldObject");

class StepWorld final : public WorldBase {
public:
    void setUp()
    {
        stepTime_ = kStep;
        stepInput_.viewCount = 1;
        stepInput_.views[0].nearZ = 0.1f;
    }
};

// One query the camera made.
struct Query {
    bool ray;
    Point3 origin, dir;
    float radius, maxDistance;
};

// Passes every query on to the base and notes it.
class RecordingMgr final : public SpatialDataMgr {
public:
    bool rayCast(const Point3& origin, const Point3& dir, float& outDistance, Point3* outNormal, uint32_t* outSurface,
                 WorldObject** outObject, float maxDistance, SPFilter* filter, uint32_t required, uint32_t excluded,
                 bool stopAtFirst) override
    {
        queries.push_back({true, origin, dir, 0.0f, maxDistance});
        const bool hit = SpatialDataMgr::rayCast(origin, dir, outDistance, outNormal, outSurface, outObject,
                                                 maxDistance, filter, required, excluded, stopAtFirst);
        hits += hit;
        return hit;
    }
    bool sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance, Point3* outCentre,
                     Point3* outNormal, uint32_t* outSurface, WorldObject** outObject, float maxDistance,
                     SPFilter* filter, uint32_t required, uint32_t excluded, bool stopAtFirst) override
    {
        queries.push_back({false, origin, dir, radius, maxDistance});
        const bool hit = SpatialDataMgr::sweepSphere(origin, dir, radius, outDistance, outCentre, outNormal,
                                                     outSurface, outObject, maxDistance, filter, required, excluded,
                                                     stopAtFirst);
        hits += hit;
        return hit;
    }

    std::vector<Query> queries;
    int hits = 0;
};

struct Rig {
    StepWorld world;
    GrView view;
    CamController controller;
    WChaseCam cam;
    Block* hero = nullptr;
    std::vector<Point3> path;
    std::vector<Query> queries;
    int hits = 0;
    Point3 lastIdeal;
};

Rig* gRig = nullptr;

// One run: activation, then the object's walk with an update a step.
Point3 chaseRun(Rig& rig)
{
    rig.hero->place(rig.path[0]);
    rig.cam.activate(&rig.controller);
    CamFrame frame;
    frame.setDefault();
    for (int i = 0; i < kUpdatesPerRun; ++i) {
        rig.hero->place(rig.path[size_t(i)]);
        rig.cam.update(kStep, &rig.controller, &rig.view, frame);
    }
    doNotOptimize(frame.transform.row[3].x);
    return rig.cam.getIdealPosition();
}

bool ours()
{
    Rig& rig = *gRig;
    const uint64_t allocations = benchcompare::allocationCount();
    const Point3 ideal = chaseRun(rig);
    return benchcompare::allocationCount() == allocations && ideal.distFrom2(rig.lastIdeal) == 0.0f;
}

bool bare()
{
    Rig& rig = *gRig;
    int hits = 0;
    for (const Query& q : rig.queries) {
        if (q.ray) {
            Point3 normal;
            hits += gSpatialDataMgr->castRayDown(q.origin, nullptr, &normal, nullptr, 2);
            doNotOptimize(normal.z);
        } else {
            SPStdCamFilter filter;
            float distance = 0.0f;
            Point3 centre;
            hits += gSpatialDataMgr->sweepSphere(q.origin, q.dir, q.radius, distance, &centre, nullptr, nullptr,
                                                 nullptr, q.maxDistance, &filter, 0xFFFFFFFF, 0x40, false);
            doNotOptimize(centre.x);
        }
    }
    return hits == rig.hits;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!gTypedObjectPool.init(kTable)) {
        std::fprintf(stderr, "the pool did not start\n");
        return 1;
    }
    Rig rig;
    gRig = &rig;
    rig.world.setUp();
    rig.view.setPerspective(0.7853982f, 0.1f, 1000.0f, 0.75f);
    AdditiveRandom random(7);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(random.next() % 10000) / 10000.0f; };
    constexpr uint32_t kStatic = WOF_SCENE_COLLIDABLE | WOF_STATIC_GEOMETRY;
    for (int i = 0; i < kBoxes; ++i) {
        auto* block = static_cast<Block*>(gTypedObjectPool.allocate(&Block::sClass));
        if (!block)
            return 1;
        block->setFlagsWord(block->getFlags() | kStatic);
        if (i == 0) {
            block->giveBox(Point3(0.0f, 0.0f, -1.0f), Point3(60.0f, 60.0f, 1.0f));
        } else {
            const float h = uniform(0.3f, 1.5f);
            block->giveBox(Point3(uniform(-30.0f, 30.0f), uniform(-30.0f, 30.0f), h), Point3(uniform(0.2f, 1.0f),
                                                                                          uniform(0.2f, 1.0f), h));
        }
        rig.world.addObject(block);
    }
    rig.hero = static_cast<Block*>(gTypedObjectPool.allocate(&Block::sClass));
    if (!rig.hero)
        return 1;
    rig.world.addObject(rig.hero);
    for (int i = 0; i < kUpdatesPerRun; ++i) {
        const float angle = 0.05f * float(i) / 15.0f;
        rig.path.push_back(Point3(15.0f * std::cos(angle), 15.0f * std::sin(angle), 0.0f));
    }
    rig.cam.setObject(rig.hero);
    rig.cam.setPitchMode(WChaseCam::kPitchGroundSlope);
    rig.controller.setView(&rig.view);

    // The recorded run: every query of one run, in order.
    RecordingMgr recorder;
    SpatialDataMgr* const base = gSpatialDataMgr;
    gSpatialDataMgr = &recorder;
    rig.lastIdeal = chaseRun(rig);
    gSpatialDataMgr = base;
    rig.queries = recorder.queries;
    rig.hits = recorder.hits;
    int sweeps = 0;
    for (const Query& q : rig.queries)
        sweeps += !q.ray;
    std::printf("a run: %d updates, %d sweeps, %d ground probes, %d hits\n\n", kUpdatesPerRun, sweeps,
                int(rig.queries.size()) - sweeps, rig.hits);

    const int status = benchcompare::run("Chase camera updates among 500 boxes against their queries bare",
                                         "queries bare", {{"Update100", ours, bare}}, options);
    const int allocationStatus = benchcompare::printAllocations({{"Update100", ours, bare}}, 20);
    gRig = nullptr;
    rig.world.unload();
    return status | allocationStatus;
}
