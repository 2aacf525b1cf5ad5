// The camera script types: "CameraMgr" (global "gCameraMgr", the camera manager service),
// the camera modes of the manager's controller, "TrackCamera" (WTrackCam), "ScriptCamera"
// (WScriptCam) and "ChaseCamera" (WChaseCam), and "CinematicCamera" (a value bound to a
// WCinematicCamera, below "ScriptedObject").
//
// A camera-mode value holds the mode and the serial of the controller it came from (the
// manager's count of the controllers it made). The manager deletes its controller, and the
// modes with it, at every stop of play, so a value is live only while the manager's current
// controller carries that serial: a value kept over a stop and start of play, or read after
// the stop, is unbound and touches nothing.
//
// Angles reach the modes in radians: every degree argument is converted (x 0.017453292).
// A non-finite float argument makes a setter do nothing: a smoothed camera fed a NaN would
// stay NaN for good.
#pragma once

#include "World/TObjectInterface.h"

#include <cstdint>

class CameraMgr;
class CamControllerMode;
class WCinematicCamera;
class WChaseCam;
class WScriptCam;
class WTrackCam;

// A service: no fields, always valid; its methods act on gCameraMgr (nothing without one).
class CameraMgrInterface : public PVariable {
public:
    enum Method {
        kSetCamMode = PMethodIndex::kBindingBase,  // 0x100
        kSetPrevCamMode,
        kGetCamPos,
        kGetCamDir,
        kGetCamMode,
        kGetScriptCam,
        kGetTrackCam,
        kGetChaseCam,
        kIsInitialized,  // 0x108
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    bool isValid() const override { return true; }
    // "getCamPos" and "getCamDir" read the last world step's first view record (position
    // row and Y row); without one the result is left. "getCamMode" gives "" without a name.
    // The three mode getters bind their result to the controller's mode of that name when
    // it is of the type's class, else unbind it.
    void callMethod(int index, PVMContext& context) override;
};

// The frame of the three mode values.
class CamModeValue : public PVariable {
public:
    // Live: a controller of the stored serial is the manager's current one.
    bool isValid() const override { return liveMode() != nullptr; }
    bool isTrue() const override { return liveMode() != nullptr; }

    void unbind() { bindMode(nullptr); }
    // The mode while its controller is the manager's current one, else null.
    CamControllerMode* liveMode() const;

    CamControllerMode* mode() const { return mode_; }
    uint32_t serial() const { return serial_; }

protected:
    // Binds to the mode of the manager's current controller (null: unbound); the derived
    // values bind their own class only.
    void bindMode(CamControllerMode* mode);
    // The mode, manager and serial of another value of the same class; unbound otherwise.
    void copyMode(const CamModeValue* source);

private:
    CamControllerMode* mode_ = nullptr;
    const CameraMgr* manager_ = nullptr;
    uint32_t serial_ = 0;
};

class TrackCamInterface : public CamModeValue {
public:
    enum Method {
        kSetCamera = PMethodIndex::kBindingBase,  // 0x100
        kSetBaseObject,
        kSetTarget,
        kClearTarget,
        kSetSmoothingFactor,
        kSetCallback,
        kClearCallback,
        kProcessWhenGameIsPaused,  // 0x107
        kMethodEnd,
    };
    static constexpr const char* kModeName = "Track";

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    // "clearCallback" removes the callback, as the script camera's does.
    void callMethod(int index, PVMContext& context) override;
    WTrackCam* getTrackCam() const;
    // Binds to the mode of the manager's current controller (null: unbound).
    void bind(WTrackCam* mode);
};

class ScriptCamInterface : public CamModeValue {
public:
    enum Method {
        kSetTarget = PMethodIndex::kBindingBase,  // 0x100
        kSetLocation,
        kUnlinkPos,
        kCut,
        kEnableInertia,
        kSetFovTarg,
        kSetSmoothingFactor,
        kSetPosParms,
        kSetRotParms,
        kSetFovParms,
        kSetCallback,
        kClearCallback,  // 0x10b
        kMethodEnd,
    };
    static constexpr const char* kModeName = "Script";

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    // "setRotParms" takes degrees, as "setFovParms" does: its second argument per second
    // (speed and acceleration), its third the arrival angle; its first is not read.
    void callMethod(int index, PVMContext& context) override;
    WScriptCam* getScriptCam() const;
    // Binds to the mode of the manager's current controller (null: unbound).
    void bind(WScriptCam* mode);
};

class ChaseCamInterface : public CamModeValue {
public:
    enum Method {
        kSetIdealUp = PMethodIndex::kBindingBase,  // 0x100
        kSetStrafe,
        kSetAlignObjYAxis,
        kSetPitchMinMax,
        kSetEnableLStick,
        kSetEnableRStick,
        kSetEnableDPad,
        kSetEnableAutoYaw,
        kSetCanRecenter,
        kSetEnableCollision,
        kSetController,
        kRecenter,
        kReorient,
        kReorientDelta,
        kSetObject,
        kSetTarget,
        kClearTarget,
        kSetDefHeight,
        kSetDefDist,
        kSetDefLookHeight,
        kSetPitchMode,
        kSetDefRadOffset,
        kSetSmoothFactor,
        kSetFovDeg,
        kCut,
        kSetMaxUserVel,
        kSetMaxAutoYawVel,
        kResetSmoothFactor,
        kGetStrafe,
        kGetEnableAutoYaw,
        kGetEnableLStick,
        kGetEnableRStick,
        kGetAlignObjYAxis,
        kGetCanRecenter,
        kGetDefDist,
        kGetDefHeight,
        kGetDefLookHeight,
        kGetDefRadOffset,
        kGetSmoothFactor,
        kGetObject,  // 0x127
        kMethodEnd,
    };
    static constexpr const char* kModeName = "Chase";

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    WChaseCam* getChaseCam() const;
    // Binds to the mode of the manager's current controller (null: unbound).
    void bind(WChaseCam* mode);
};

class WCinematicCameraInterface : public TScriptedObjectInterface {
public:
    enum Method {
        kSetCamera = TScriptedObjectInterface::kMethodEnd,  // 0x10c
        kSetMessage,
        kGetMessage,
        kPlay,
        kSetTransitionTime,
        kSetOneShot,
        kSetActivated,
        kSetSkippable,  // 0x113
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a cinematic camera.
    void copyFrom(const PVariable& other) override;
    // "setCamera" keeps the id's resource when it is a camera track, else none.
    void callMethod(int index, PVMContext& context) override;
    WCinematicCamera* getCinematicCamera() const;
};

class TypeCameraMgrInterface : public TypePBinding<CameraMgrInterface> {
public:
    using TypePBinding::TypePBinding;
};

// The assignment (operator 20) copies the mode and its serial.
template <class Binding>
class TypeAssignableCamMode : public TypePBinding<Binding> {
public:
    using TypePBinding<Binding>::TypePBinding;
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
};

class TypeTrackCamInterface : public TypeAssignableCamMode<TrackCamInterface> {
public:
    using TypeAssignableCamMode::TypeAssignableCamMode;
};

class TypeScriptCamInterface : public TypePBinding<ScriptCamInterface> {
public:
    using TypePBinding::TypePBinding;
};

class TypeChaseCamInterface : public TypeAssignableCamMode<ChaseCamInterface> {
public:
    using TypeAssignableCamMode::TypeAssignableCamMode;
};

class TypeWCinematicCameraInterface
    : public TypeTObjectBinding<WCinematicCameraInterface, TypeTScriptedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeCameraMgrInterface gTypeCameraMgrInterface;
extern TypeTrackCamInterface gTypeTrackCamInterface;
extern TypeScriptCamInterface gTypeScriptCamInterface;
extern TypeChaseCamInterface gTypeChaseCamInterface;
extern TypeWCinematicCameraInterface gTypeWCinematicCameraInterface;
