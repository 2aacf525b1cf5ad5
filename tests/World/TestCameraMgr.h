// A camera manager whose controller has the modes a game's would: the free camera as
// "Free" (also "default"), a track camera as "Track", a script camera as "Script" and a
// chase camera as "Chase".
#pragma once

#include "World/CameraMgr.h"
#include "World/FreeCamMode.h"
#include "World/WCamController.h"
#include "World/WChaseCam.h"
#include "World/WScriptCam.h"
#include "World/WTrackCam.h"

namespace worldtest {

class TestCamController final : public WCamControllerBase {
public:
    ~TestCamController() override { dropModes(); }
    const char* getModeName(const CamControllerMode* mode) const override;
    CamControllerMode* findMode(const char* name) override;

    NoRollFreeCamMode free;
    WTrackCam track;
    WScriptCam script;
    WChaseCam chase;
};

class TestCameraMgr final : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override;
    // The controller made by init, or null.
    TestCamController* controller() const { return static_cast<TestCamController*>(getController()); }
};

} // namespace worldtest
