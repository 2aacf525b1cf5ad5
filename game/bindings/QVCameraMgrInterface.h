// The game's camera script types. "QVCameraMgr" (global "gQVCameraMgr", base "CameraMgr")
// adds four getters of the game's modes (0x109 to 0x10c); lower codes are the world
// manager's. "FollowPlayerCam", "FlashlightCam" and "FixedCam" are thin handles holding a
// pointer to a process-wide mode: always valid, two handles on one mode act on the same
// object, and a handle got before any start of play works, since the modes never go.
// A method on a handle without a mode consumes its arguments and does nothing; a
// non-finite float argument changes nothing.
#pragma once

#include "World/CameraScriptInterface.h"

class FixedCamMode;
class FlashlightCamMode;
class FollowPlayerCamMode;

class QVCameraMgrInterface : public CameraMgrInterface {
public:
    enum Method {
        kGetFollowCam = CameraMgrInterface::kMethodEnd,  // 0x109
        kGetFixedCam,
        kGetFlashlightCam,
        kGetThrowCam,  // 0x10c
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
};

// The frame of the three handles: the mode pointer, copied by assignment.
template <class Mode>
class CamModeHandle : public PVariable {
public:
    bool isValid() const override { return true; }
    void copyFrom(const PVariable& other) override
    {
        const auto* source = dynamic_cast<const CamModeHandle*>(&other);
        mode = source ? source->mode : nullptr;
    }

    Mode* mode = nullptr;
};

class FollowPlayerCamInterface : public CamModeHandle<FollowPlayerCamMode> {
public:
    enum Method {
        kSetOffset = PMethodIndex::kBindingBase,  // 0x100
        kSetNodeId,
        kSetFollowObject,  // 0x102
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
};

class FlashlightCamInterface : public CamModeHandle<FlashlightCamMode> {
public:
    enum Method {
        kSetLimitZ = PMethodIndex::kBindingBase,  // 0x100
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
};

class FixedCamInterface : public CamModeHandle<FixedCamMode> {
public:
    enum Method {
        kSetPosition = PMethodIndex::kBindingBase,  // 0x100
        kSetDir,
        kSetFacingVector,  // 0x102
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
};

class TypeQVCameraMgrInterface : public TypePBinding<QVCameraMgrInterface> {
public:
    using TypePBinding::TypePBinding;
};

// The assignment (operator 20) copies the mode pointer.
template <class Binding>
class TypeCamModeHandle : public TypePBinding<Binding> {
public:
    using TypePBinding<Binding>::TypePBinding;
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
};

class TypeFollowPlayerCamInterface : public TypeCamModeHandle<FollowPlayerCamInterface> {
public:
    using TypeCamModeHandle::TypeCamModeHandle;
};

class TypeFlashlightCamInterface : public TypeCamModeHandle<FlashlightCamInterface> {
public:
    using TypeCamModeHandle::TypeCamModeHandle;
};

class TypeFixedCamInterface : public TypeCamModeHandle<FixedCamInterface> {
public:
    using TypeCamModeHandle::TypeCamModeHandle;
};

extern TypeQVCameraMgrInterface gTypeQVCameraMgrInterface;
extern TypeFollowPlayerCamInterface gTypeFollowPlayerCamInterface;
extern TypeFlashlightCamInterface gTypeFlashlightCamInterface;
extern TypeFixedCamInterface gTypeFixedCamInterface;
