// The camera manager's step against the calls it is made of (bench/BenchCompare.h).
//
// BlendStep60: 60 CameraMgr::step calls while the controller blends a script camera out
// and the free camera in (both modes update, the blend, the munger and both limiters, the
// view, the view record with its frustum), against the same work called bare: both modes'
// updates into frames on the stack, the transform interpolation, the limiters, the view
// matrix and the frustum. Both check the camera moved; the manager side also fails when a
// step allocates.
//
// Flashlight100: 100 updates of the flashlight camera, its blend over, while the hero walks
// a circle of radius 15 through 500 static boxes on a ground box, 0.05 an update (each
// update sweeps its desired position and its eye through the default spatial manager),
// against what one update is made of, bare: its two sphere sweeps replayed with the
// arguments a recorded run gave them and the quaternion smoothing of the recorded poses
// (both sides move the hero).
//
// FollowNode100: 100 updates of the follow camera riding on the hero's node, against the
// node's world transform and the two cross products that make the frame.
//
// Both compare the end pose with the recorded run's and fail when an update allocates.
#include "Framework/Random.h"
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/FreeCamMode.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WCamController.h"
#include "World/WScriptCam.h"
#include "World/WorldBase.h"
#include "World/WorldPackage.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "game/FlashlightCamMode.h"
#include "game/FollowPlayerCamMode.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrView.h"
#include "BenchAllocations.h"
#include "BenchCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSteps = 60;
constexpr float kStep = 1.0f / 60;

constexpr int kBoxes = 500;
constexpr int kUpdates = 100;
constexpr float kCamStep = 1.0f / 30;

// A box of the level, or the hero (no box) with one node.
class Block final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    int getNodeCount() const override { return 1; }
    float getNodeWorldTransform(int index, XForm3& out) const override
    {
        if (index == 0)
            mulXForm3(node, transform_, out);
        return 1.0f;
    }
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

    XForm3 node;
};
TypedObjectClass Block::sClass(int32_t(sizeof(Block)), &constructTypedObject<Block>, "BenchCameraBlock", "WorldObject");

// A world whose pool holds the boxes and whose view record holds the near distance and
// field of view.
class BenchWorld final : public WorldBase {
public:
    void initPool() override
    {
        static constexpr TypedObjectPool::SizeEntry kTable[] = {{1024, 600}, {0, 0}};
        gTypedObjectPool.init(kTable);
    }
    void setView(float nearZ, float fov)
    {
        stepInput_.viewCount = 1;
        stepInput_.views[0].nearZ = nearZ;
        stepInput_.views[0].fieldOfView = fov;
    }
};

// One sweep the flashlight camera made and, for the first of an update, the pose it
// smooths towards.
struct Sweep {
    Point3 origin, dir;
    float radius, maxDistance;
    XForm3 pose;
};

// Passes every sweep on to the base and notes it.
class RecordingMgr final : public SpatialDataMgr {
public:
    bool sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance, Point3* outCentre,
                     Point3* outNormal, uint32_t* outSurface, WorldObject** outObject, float maxDistance,
                     SPFilter* filter, uint32_t required, uint32_t excluded, bool stopAtFirst) override
    {
        sweeps.push_back({origin, dir, radius, maxDistance, gFlashlightCamMode.frame.transform});
        const bool hit = SpatialDataMgr::sweepSphere(origin, dir, radius, outDistance, outCentre, outNormal,
                                                     outSurface, outObject, maxDistance, filter, required, excluded,
                                                     stopAtFirst);
        hits += hit;
        return hit;
    }

    std::vector<Sweep> sweeps;
    int hits = 0;
};

class BenchController final : public WCamControllerBase {
public:
    ~BenchController() override { dropModes(); }
    const char* getModeName(const CamControllerMode* mode) const override
    {
        return mode == &free ? "Free" : mode == &script ? "Script" : nullptr;
    }
    CamControllerMode* findMode(const char* name) override
    {
        if (std::strcmp(name, "Free") == 0 || std::strcmp(name, "default") == 0)
            return &free;
        return std::strcmp(name, "Script") == 0 ? &script : nullptr;
    }

    NoRollFreeCamMode free;
    WScriptCam script;
};

class BenchCameraMgr final : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override { return std::make_unique<BenchController>(); }
    BenchController& controller() const { return *static_cast<BenchController*>(getController()); }
};

// What a flashlight update changes once its blend is over.
struct FlashlightState {
    CamFrame frame;
    XForm3 local;
    Point3 desiredPosition;
    Point3 previousPivotPoint;
    QuatXForm smoothed;
    bool hasPrevious;

    static FlashlightState of(const FlashlightCamMode& mode)
    {
        return {mode.frame, mode.local, mode.desiredPosition, mode.previousPivotPoint, mode.smoothed, mode.hasPrevious};
    }
    void restore(FlashlightCamMode& mode) const
    {
        mode.frame = frame;
        mode.local = local;
        mode.desiredPosition = desiredPosition;
        mode.previousPivotPoint = previousPivotPoint;
        mode.smoothed = smoothed;
        mode.hasPrevious = hasPrevious;
    }
};

struct Rig {
    WorldScript script;
    BenchWorld world;
    BenchCameraMgr camera;
    ControllerMgr controllers;
    WorldPackage package;
    WorldStepInput block{};
    // The bare side's own modes and view.
    NoRollFreeCamMode free;
    WScriptCam scriptCam;
    GrView view;
    BoxCamLimitter box;
    NoRollCamLimitter noRoll;
    CamController bareController;
    CamFrame camera_{};
    float timeLeft = 1e6f;
    // The game cameras' side.
    GrView gameView;
    CamController gameController;
    Block* hero = nullptr;
    WorldObject* heroObject = nullptr;
    std::vector<Point3> path;
    FlashlightState flashlightStart;
    std::vector<Sweep> sweeps;
    int hits = 0;
    Point3 flashlightEnd;
    XForm3 followEnd;
};

Rig* gRig = nullptr;

bool managerSteps()
{
    Rig& rig = *gRig;
    const float before = rig.camera.controller().script.outputPose().position.x;
    const uint64_t allocations = benchcompare::allocationCount();
    for (int i = 0; i < kSteps; ++i) {
        rig.block.viewCount = 0;
        rig.camera.step(rig.block, true, kStep);
    }
    benchcompare::doNotOptimize(rig.block.views[0].frustum.farZ());
    return rig.camera.controller().isBlending() && benchcompare::allocationCount() == allocations &&
           rig.camera.controller().script.outputPose().position.x != before;
}

bool bareCalls()
{
    Rig& rig = *gRig;
    const float before = rig.scriptCam.outputPose().position.x;
    for (int i = 0; i < kSteps; ++i) {
        CamFrame a, c;
        a.clear();
        c.clear();
        rig.free.update(kStep, &rig.bareController, &rig.view, a);
        rig.scriptCam.update(kStep, &rig.bareController, &rig.view, c);
        rig.timeLeft -= kStep;
        const float f = std::min(rig.timeLeft * 1e-6f, 1.0f);
        CamFrame b = rig.camera_;
        b.transform.row[3] = c.transform.row[3];
        XFormLerp lerp;
        lerp.set(a.transform, b.transform, false);
        lerp.evaluate(f, rig.camera_.transform);
        rig.camera_.transform.orthonormalizeXYZ();
        rig.camera_.fieldOfView = a.fieldOfView + (b.fieldOfView - a.fieldOfView) * f;
        rig.box.apply(rig.camera_);
        rig.noRoll.apply(rig.camera_);
        XForm3 camera = rig.camera_.transform;
        camera.swapRowsYZ();
        rig.view.setCameraMatrix(camera);
        GrFrustum frustum;
        frustum.build(rig.view, 10.0f, 1000.0f);
        benchcompare::doNotOptimize(frustum.farZ());
    }
    return rig.scriptCam.outputPose().position.x != before;
}

// One run: the hero back at the start, the camera as the blend left it, then the walk.
Point3 flashlightRun(Rig& rig)
{
    rig.hero->place(rig.path[0]);
    rig.flashlightStart.restore(gFlashlightCamMode);
    CamFrame frame;
    frame.setDefault();
    for (int i = 0; i < kUpdates; ++i) {
        rig.hero->place(rig.path[size_t(i)]);
        gFlashlightCamMode.update(kCamStep, &rig.gameController, &rig.gameView, frame);
    }
    return frame.transform.row[3];
}

bool flashlightUpdates()
{
    Rig& rig = *gRig;
    const uint64_t allocations = benchcompare::allocationCount();
    const Point3 end = flashlightRun(rig);
    return benchcompare::allocationCount() == allocations && end.distFrom2(rig.flashlightEnd) == 0.0f;
}

bool flashlightSweepsBare()
{
    Rig& rig = *gRig;
    QuatXForm smoothed = rig.flashlightStart.smoothed;
    const float nearZ = 0.1f;
    int hits = 0;
    XForm3 pose;
    for (size_t i = 0; i + 1 < rig.sweeps.size(); i += 2) {
        // The walk is the bench's, not the camera's: both sides make it.
        rig.hero->place(rig.path[i / 2]);
        const Sweep& first = rig.sweeps[i];
        const Sweep& second = rig.sweeps[i + 1];
        SPSceneFilter filter;
        float distance = 0.0f;
        Point3 contact;
        QuatXForm target;
        target.rotation.setFromXForm3(first.pose);
        target.position = first.pose.row[3];
        if (gSpatialDataMgr->sweepSphere(first.origin, first.dir, first.radius, distance, &contact, nullptr, nullptr,
                                         nullptr, first.maxDistance, &filter, 0xFFFFFFFF, 0, false)) {
            target.position = contact;
            ++hits;
        }
        if (target.rotation.dot(smoothed.rotation) < 0.0f)
            target.rotation.negate();
        const QuatXForm last = smoothed;
        interpolateQuatXForm(target, last, 0.5f, smoothed);
        Point3 forward;
        smoothed.rotation.getAxis(1, forward);
        benchcompare::doNotOptimize(smoothed.position + nearZ * forward);
        if (gSpatialDataMgr->sweepSphere(second.origin, second.dir, second.radius, distance, &contact, nullptr,
                                         nullptr, nullptr, second.maxDistance, &filter, 0xFFFFFFFF, 0, false)) {
            smoothed.position = contact;
            ++hits;
        }
        smoothed.rotation.toXForm3(pose);
        pose.row[3] = smoothed.position;
    }
    benchcompare::doNotOptimize(pose.row[3].x);
    return hits == rig.hits;
}

XForm3 followRun(Rig& rig)
{
    CamFrame frame;
    frame.setDefault();
    for (int i = 0; i < kUpdates; ++i) {
        rig.hero->place(rig.path[size_t(i)]);
        gFollowPlayerCamMode.update(kCamStep, &rig.gameController, &rig.gameView, frame);
    }
    return frame.transform;
}

bool followUpdates()
{
    Rig& rig = *gRig;
    const uint64_t allocations = benchcompare::allocationCount();
    const XForm3 end = followRun(rig);
    return benchcompare::allocationCount() == allocations && end.row[3].distFrom2(rig.followEnd.row[3]) == 0.0f &&
           end.row[2].distFrom2(rig.followEnd.row[2]) == 0.0f;
}

bool followNodeBare()
{
    Rig& rig = *gRig;
    // Through the base, as the mode reaches it: a virtual call.
    const WorldObject* object = rig.heroObject;
    XForm3 frame;
    frame.setIdentity();
    for (int i = 0; i < kUpdates; ++i) {
        rig.hero->place(rig.path[size_t(i)]);
        XForm3 node;
        node.setIdentity();
        object->getNodeWorldTransform(0, node);
        const Point3 forward = -node.row[2];
        const Point3 right = cross(forward, Point3(1.0f, 0.0f, 0.0f));
        frame.row[0] = right;
        frame.row[1] = forward;
        frame.row[2] = cross(right, forward);
        frame.row[3] = node.row[3];
        benchcompare::doNotOptimize(frame.row[2].z);
    }
    return frame.row[3].distFrom2(rig.followEnd.row[3]) == 0.0f;
}

// 500 boxes, the hero at port 0 on its circle, the flashlight blended in and recorded, the
// follow camera on the hero's node.
bool setUpGameCameras(Rig& rig)
{
    rig.world.setView(0.1f, 0.7853982f);
    rig.gameView.setPerspective(0.7853982f, 0.1f, 4000.0f, 0.75f);
    rig.gameController.setView(&rig.gameView);
    AdditiveRandom random(7);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(random.next() % 10000) / 10000.0f; };
    constexpr uint32_t kStatic = WOF_SCENE_COLLIDABLE | WOF_STATIC_GEOMETRY;
    for (int i = 0; i < kBoxes; ++i) {
        auto* block = static_cast<Block*>(gTypedObjectPool.allocate(&Block::sClass));
        if (!block)
            return false;
        block->setFlagsWord(block->getFlags() | kStatic);
        if (i == 0) {
            block->giveBox(Point3(0.0f, 0.0f, -1.0f), Point3(60.0f, 60.0f, 1.0f));
        } else {
            const float h = uniform(0.3f, 1.5f);
            block->giveBox(Point3(uniform(-30.0f, 30.0f), uniform(-30.0f, 30.0f), h),
                           Point3(uniform(0.2f, 1.0f), uniform(0.2f, 1.0f), h));
        }
        rig.world.addObject(block);
    }
    rig.hero = static_cast<Block*>(gTypedObjectPool.allocate(&Block::sClass));
    if (!rig.hero)
        return false;
    // The node a head's height up, looking ahead and a little down.
    rig.hero->node.setIdentity();
    rig.hero->node.setRotationX(-1.3f);
    rig.hero->node.row[3].set(0.0f, 0.2f, 1.6f);
    rig.heroObject = rig.hero;
    rig.world.addObject(rig.hero);
    rig.world.setPortObject(0, rig.hero);
    for (int i = 0; i < kUpdates; ++i) {
        const float angle = 0.05f * float(i) / 15.0f;
        rig.path.push_back(Point3(15.0f * std::cos(angle), 15.0f * std::sin(angle), 0.0f));
    }
    rig.hero->place(rig.path[0]);

    gFlashlightCamMode.readTuning(nullptr);
    gFlashlightCamMode.activate(&rig.gameController);
    CamFrame frame;
    frame.setDefault();
    for (int i = 0; i < 40 && gFlashlightCamMode.blending; ++i)
        gFlashlightCamMode.update(kCamStep, &rig.gameController, &rig.gameView, frame);
    gFlashlightCamMode.update(kCamStep, &rig.gameController, &rig.gameView, frame);
    if (gFlashlightCamMode.blending)
        return false;
    rig.flashlightStart = FlashlightState::of(gFlashlightCamMode);
    RecordingMgr recorder;
    SpatialDataMgr* const base = gSpatialDataMgr;
    gSpatialDataMgr = &recorder;
    rig.flashlightEnd = flashlightRun(rig);
    gSpatialDataMgr = base;
    rig.sweeps = recorder.sweeps;
    rig.hits = recorder.hits;
    std::printf("a flashlight run: %d updates, %d sweeps, %d hits\n", kUpdates, int(rig.sweeps.size()), rig.hits);

    gFollowPlayerCamMode.nodeIndex = 0;
    gFollowPlayerCamMode.setFollowObject(rig.hero);
    gFollowPlayerCamMode.activate(&rig.gameController);
    rig.followEnd = followRun(rig);
    return int(rig.sweeps.size()) == 2 * kUpdates;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    Rig rig;
    gRig = &rig;
    if (!rig.package.enterWorld(0))
        return 1;
    rig.package.startPlay(true);
    // The script camera flies to a far point it never reaches, then the free camera blends in
    // over a blend that never ends.
    BenchController& controller = rig.camera.controller();
    rig.camera.setCamMode("Script", 0.0f);
    controller.script.setPositionParams(1.0f, 1.0f, 0.001f);
    controller.script.setLocation(nullptr, false, 50000.0f, 3000.0f, 100.0f);
    controller.script.setTarget(nullptr, false, 0.0f, 90000.0f, 0.0f);
    rig.camera.setCamMode("Free", 1e6f);
    rig.bareController.setView(&rig.view);
    rig.bareController.setMode(&rig.scriptCam, 0.0f);
    rig.scriptCam.setPositionParams(1.0f, 1.0f, 0.001f);
    rig.scriptCam.setLocation(nullptr, false, 50000.0f, 3000.0f, 100.0f);
    rig.scriptCam.setTarget(nullptr, false, 0.0f, 90000.0f, 0.0f);
    rig.free.activate(&rig.bareController);
    rig.camera_.setDefault();
    if (!setUpGameCameras(rig)) {
        std::fprintf(stderr, "the game cameras did not start\n");
        return 1;
    }
    const int status = benchcompare::run("Camera updates against their calls bare", "bare calls",
                                         {{"BlendStep60", managerSteps, bareCalls},
                                          {"Flashlight100", flashlightUpdates, flashlightSweepsBare},
                                          {"FollowNode100", followUpdates, followNodeBare}},
                                         options);
    gFollowPlayerCamMode.deactivate();
    gFlashlightCamMode.player.set(nullptr);
    rig.world.setPortObject(0, nullptr);
    rig.package.stopPlay();
    rig.package.leaveWorld();
    gRig = nullptr;
    return status;
}
