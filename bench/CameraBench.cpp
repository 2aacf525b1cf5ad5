// The camera manager's step against the calls it is made of (bench/BenchCompare.h).
//
// BlendStep60: 60 CameraMgr::step calls while the controller blends a script camera out
// and the free camera in (both modes update, the blend, the munger and both limiters, the
// view, the view record with its frustum), against the same work called bare: both modes'
// updates into frames on the stack, the transform interpolation, the limiters, the view
// matrix and the frustum. Both check the camera moved; the manager side also fails when a
// step allocates.
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/FreeCamMode.h"
#include "World/WCamController.h"
#include "World/WScriptCam.h"
#include "World/WorldBase.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrView.h"
#include "BenchAllocations.h"
#include "BenchCompare.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kSteps = 60;
constexpr float kStep = 1.0f / 60;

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

struct Rig {
    WorldScript script;
    WorldBase world;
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
    const int status = benchcompare::run("Camera manager steps against their calls bare", "bare calls",
                                         {{"BlendStep60", managerSteps, bareCalls}}, options);
    rig.package.stopPlay();
    rig.package.leaveWorld();
    gRig = nullptr;
    return status;
}
