// The world's camera controllers. WCamControllerBase adds the world's shake munger and
// its two limiters and names its modes; WCamController is the engine's own, with one
// built-in free camera under the names "Free" and "default". The game's controller
// derives from the base and brings its own modes.
#pragma once

#include "World/CamController.h"
#include "World/FreeCamMode.h"

struct Point3;

// The world's shake: the real shakes are the mungers world effects add themselves.
class WCamShakeApplier : public CamMunger {
public:
    void apply(CamFrame& frame) override;
};

class WCamControllerBase : public CamController {
public:
    // The box from f = the camera manager's current fog end: (-100 f, -100 f, -10 f) to
    // (100 f, 100 f, 10 f); limiters no-roll then box, and the munger.
    WCamControllerBase();
    ~WCamControllerBase() override;

    // 4. The controller's name for the mode, or null.
    virtual const char* getModeName(const CamControllerMode* mode) const = 0;
    // 5. The mode of that name, or null.
    virtual CamControllerMode* findMode(const char* name) = 0;
    // 6. From the view's camera matrix: its translation, its forward (third) row and its
    // up (second) row. Without a view nothing is written.
    virtual void getListenerFrame(Point3& position, Point3& direction, Point3& up) const;

    WCamShakeApplier& shakeMunger() { return shake_; }
    NoRollCamLimitter& noRollLimiter() { return noRoll_; }
    BoxCamLimitter& boxLimiter() { return box_; }

private:
    WCamShakeApplier shake_;
    NoRollCamLimitter noRoll_;
    BoxCamLimitter box_;
};

class WCamController : public WCamControllerBase {
public:
    static constexpr const char* kFreeName = "Free";

    WCamController() = default;
    // The modes leave before the built-in one goes.
    ~WCamController() override { dropModes(); }

    // Also swaps the limiter and the munger: the free mode flies without roll and
    // unshaken; every other mode shakes and may roll.
    void setMode(CamControllerMode* mode, float time) override;
    // "Free" for the built-in mode.
    const char* getModeName(const CamControllerMode* mode) const override;
    // "Free" or "default", in any case, give the built-in mode.
    CamControllerMode* findMode(const char* name) override;

    NoRollFreeCamMode& freeMode() { return free_; }

private:
    NoRollFreeCamMode free_;
};
