// The world's camera service: it owns the world's camera controller and the render view
// between the start and the stop of play, switches modes by name with a memory of the
// previous one, blends the fog values and the clip range over time, gives the sound
// listener's frame and appends a view record to the step block after every world step.
//
// Before init and after shutdown there is no controller: `step` then writes no record and
// the listener stands at the origin facing +Y with +Z up. One instance is reached through
// gCameraMgr; the game's manager derives from it and makes its own controller.
#pragma once

#include "Framework/Point3.h"
#include "World/WorldStepInput.h"

#include <memory>

class CamControllerMode;
class GrView;
class WCamControllerBase;
class WTrackCam;

class CameraMgr {
public:
    // Becomes gCameraMgr.
    CameraMgr();
    virtual ~CameraMgr();
    CameraMgr(const CameraMgr&) = delete;
    CameraMgr& operator=(const CameraMgr&) = delete;

    // The virtual operations, in slot order.
    // 0. The controller: a WCamController here.
    virtual std::unique_ptr<WCamControllerBase> createController();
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
    // the world scale s, no blends; the view over the world renderer's viewport, pi/4, 0.2 s
    // behind the origin and 0.05 s above it looking along +Y; the controller on it with its
    // "default" mode at once.
    virtual void init();
    // 8. The controller and the view go.
    virtual void shutdown();
    // 9. Remembers the current mode and switches to the named one over the time; a name
    // the controller does not know (or null) does nothing.
    virtual void setCamMode(const char* name, float time);
    // 10. Back to the remembered mode, unless it is current.
    virtual void setPrevCamMode(float time);
    // 11. Blends the values towards these over the time; at once for a time not above
    // the world's step length.
    virtual void setCameraValues(const CameraFogValues& values, float time);
    // 12. The same for near and far.
    virtual void setClipRange(float nearZ, float farZ, float time);

    // The controller's name for its current mode, or null.
    const char* getCurrentModeName() const;
    // The controller's mode named "Track" when it is a track camera, or null.
    WTrackCam* findTrackMode();
    // Skips a skippable track of the mode to its end (null: nothing).
    static void skipTrackToEnd(WTrackCam* track);

    bool isInitialised() const { return initialised_; }
    const CameraFogValues& cameraValues() const { return fog_; }
    float nearZ() const { return near_; }
    float farZ() const { return far_; }
    // The current clip range, which the game sets after init; every view record copies it.
    void setNearZ(float nearZ) { near_ = nearZ; }
    void setFarZ(float farZ) { far_ = farZ; }

    // The controller made by init, or null outside init-shutdown.
    WCamControllerBase* getController() const { return controller_.get(); }
    // The render view, or null outside init-shutdown.
    GrView* getView() const { return view_.get(); }
    // The mode that was current before the last setCamMode.
    CamControllerMode* getRememberedMode() const { return remembered_; }
    // How many controllers init has made since the manager was built.
    uint32_t getControllersMade() const { return controllersMade_; }

private:
    void writeViewRecord(WorldStepInput& block);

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
    std::unique_ptr<WCamControllerBase> controller_;
    std::unique_ptr<GrView> view_;
    CamControllerMode* remembered_ = nullptr;
    uint32_t controllersMade_ = 0;
};

// The camera manager, or null while none exists.
extern CameraMgr* gCameraMgr;
