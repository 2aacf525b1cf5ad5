// The world's camera service: the fog values and the clip range with their timed blends,
// the sound listener's frame, and the view records that follow each world step.
//
// This is the part the world package needs so far: the controller, its modes, the render
// view and the view records come with the camera classes. Until then `step` writes no
// record, the listener stands at the origin facing +Y with +Z up, and no "Track" mode
// exists. One instance is reached through gCameraMgr; the game's manager derives from it.
#pragma once

#include "Framework/Point3.h"
#include "World/WorldStepInput.h"

class WTrackCam;

class CameraMgr {
public:
    // Becomes gCameraMgr.
    CameraMgr();
    virtual ~CameraMgr();
    CameraMgr(const CameraMgr&) = delete;
    CameraMgr& operator=(const CameraMgr&) = delete;

    // The virtual operations, in slot order.
    // 0. The controller (it comes with the camera classes).
    virtual void createController() {}
    // 1. Runs the fog blend by dt: at its end every value takes its target.
    virtual void updateCameraValues(float dt);
    // 2. Runs the clip-range blend by the world's step length.
    virtual void updateClipRange();
    // 3. After every world step (active: neither the application nor the script paused).
    virtual void step(WorldStepInput& block, bool active, float dt);
    // 4. The sound listener's position, forward and up.
    virtual void getListenerFrame(Point3& position, Point3& forward, Point3& up);
    // 5.
    virtual void onEnterWorld() {}
    // 6.
    virtual void onLeaveWorld() { initialised_ = false; }
    // 7. At the start of play: clip range 0.01 s to s, fog (0, 0, 0, 1, 0.5 s, s, 0, 0) for
    // the world scale s, no blends.
    virtual void init();
    // 8.
    virtual void shutdown() {}
    // 9-10. Mode switching (with the controller's modes).
    virtual void setCamMode(const char*, float) {}
    virtual void setPrevCamMode(float) {}
    // 11. Blends the values towards these over the time; at once for a time not above
    // the world's step length.
    virtual void setCameraValues(const CameraFogValues& values, float time);
    // 12. The same for near and far.
    virtual void setClipRange(float nearZ, float farZ, float time);

    // The track camera mode named "Track" (the controller's), or null.
    WTrackCam* findTrackMode() { return nullptr; }
    // Skips a skippable track of the mode to its end.
    static void skipTrackToEnd(WTrackCam*) {}

    bool isInitialised() const { return initialised_; }
    const CameraFogValues& cameraValues() const { return fog_; }
    float nearZ() const { return near_; }
    float farZ() const { return far_; }

private:
    bool initialised_ = false;
    float fogRates_[6] = {};
    CameraFogValues fogTarget_{};
    CameraFogValues fog_{};
    float fogTimeLeft_ = 0.0f;
    float clipRates_[2] = {};
    float nearTarget_ = 0.0f;
    float farTarget_ = 0.0f;
    float near_ = 0.0f;
    float far_ = 0.0f;
    float clipTimeLeft_ = 0.0f;
};

// The camera manager, or null while none exists.
extern CameraMgr* gCameraMgr;
