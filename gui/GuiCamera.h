// The camera through which 3D GUI content is seen: a GUI object whose local transform
// is its placement (row Y the viewing direction, row 3 the eye) and which owns the
// render view the GUI draws its 3D content in. The GUI camera controller embeds one and
// drives it; scripts aim it with lookAt. It owns a sequencer of camera animations (camera
// sequences over camera definitions), emptied when the controller resets its modes.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrView.h"
#include "gui/GuiObject.h"
#include "gui/GuiSequence.h"

class CameraDef;

// A camera animation of the GUI camera: a sequence playing the animation of a camera
// definition, with the index of its camera in the definition.
class GuiCameraSequence : public GuiSequence {
public:
    GuiCameraSequence() : GuiSequence(nullptr, nullptr) {}
    // Into the target when it is a camera sequence, else a new one: the sequence's copy,
    // the camera index and the definition.
    GuiSequence* clone(GuiSequence* target, CharXFormTreeInst* instance) const override;

    // The definition of that name; when it is found its camera index, and an animation
    // (no tree, no layer, not looping) over its animation in place of the old one. The
    // sequence is named after the camera. False when the definition is not found.
    bool load(const char* definition, const char* camera);
    int32_t getCameraIndex() const { return cameraIndex_; }
    const CameraDef* getDefinition() const;
    // The definition's resource name after its last '|' ("" without a definition).
    const char* getCameraName() const;

private:
    int32_t cameraIndex_ = -1;
    ResourceRef definition_;
};


class GuiCamera : public GuiObject {
public:
    static constexpr const char* kName = "-.Camera.-";

    // The requested field of view is the view's (0 for a fresh view: the view's own).
    GuiCamera();
    // The view leaves the device when it is current.
    ~GuiCamera() override;
    bool isType(int code) const override { return code == kCamera || GuiObject::isType(code); }
    // A camera never receives gevt_Update: the requested field of view is applied (one
    // of 0 or less, or not a number, takes the view's instead).
    void update(float dt) override;
    uint32_t getClassFlags() const override { return 0; }

    // Points in script coordinates (y and z exchanged): the placement looks from eye at
    // target with +Z as up (an axis least parallel to the viewing direction when it runs
    // nearly along Z); then the GUI camera controller takes the camera over and switches
    // to its fixed mode at once. An eye on the target only moves the camera.
    void lookAt(const Point3& eye, const Point3& target);

    // The field of view a frame takes from the camera: the requested one when positive,
    // else the view's.
    float frameFieldOfView() const;
    float getRequestedFov() const { return requestedFov_; }
    void setFov(float fov) { requestedFov_ = fov; }
    // The planes stay at least kMinPlane and at least kMinPlane apart; each rebuilds the
    // view's projection with its field of view and aspect.
    static constexpr float kMinPlane = 0.002f;
    void setNearPlane(float value);
    void setFarPlane(float value);

    const XForm3& placement() const { return localXForm(); }
    void setPlacement(const XForm3& placement) { *getXForm() = placement; }

    GrView& view() { return view_; }
    const GrView& view() const { return view_; }

    // The camera's animation sequences.
    GuiSequencer& getSequencer() { return sequencer_; }
    // A new camera sequence of the definition's camera, loaded and appended whether or not
    // the definition is found.
    GuiCameraSequence* addCameraSequence(const char* definition, const char* camera);

private:
    GrView view_;
    GuiSequencer sequencer_;
    float requestedFov_;
};
