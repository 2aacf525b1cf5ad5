// The script camera: a position and a look-at point, each a world point or an object's
// point, chased by the followers and smoothed; a script callback fires once when the
// camera has arrived.
#pragma once

#include "Framework/Quat.h"
#include "Framework/String.h"
#include "World/CamController.h"
#include "World/CamFollower.h"
#include "World/TypedObject.h"

class PropertySet;

class WScriptCam : public CamControllerMode {
public:
    // Constructed as after reset.
    WScriptCam();
    ~WScriptCam() = default;

    // Followers at rest on the controller camera's position, rotation and field of view;
    // not initialised; the callback disarmed until a target, location or callback is set.
    void activate(CamController* controller) override;
    // The look-at and location objects are forgotten.
    void deactivate() override;
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    // One step of the followers towards the targets; a cut snaps everything.
    void advance(bool cut);
    // Jumps to the targets without firing the callback.
    void cut();
    // Null objects: the offset is a world point. Both re-arm the callback.
    void setTarget(TypedObject* object, bool local, float x, float y, float z);
    void setLocation(TypedObject* object, bool local, float x, float y, float z);
    // Drops the location object; the camera stays where it is.
    void unlinkPosition();
    void setPositionInertia(bool on) { positionInertia_ = on; }
    void setRotationInertia(bool on) { rotationInertia_ = on; }
    void setFovTarget(float radians) { fov_.target = radians; }
    void setSmoothing(float factor) { smoothing_ = factor; }
    void setPositionParams(float maxSpeed, float maxAcceleration, float arrivalDistance);
    void setRotationParams(float maxSpeed, float maxAcceleration, float arrivalAngle);
    void setFovParams(float rate, float minimumSnap);
    // The named world-script function runs once, at the timer tick after the camera
    // arrives; it is looked up when it fires. Null: none. Re-arms.
    void setCallback(const char* function);
    void reset();
    // Property-set configuration: resets (the set is not read).
    void configure(const PropertySet* set);

    const PointFollower& positionFollower() const { return position_; }
    const RotationFollower& rotationFollower() const { return rotation_; }
    const ScalarFollower& fovFollower() const { return fov_; }
    const QuatXForm& outputPose() const { return output_; }
    bool isInitialised() const { return initialised_; }
    bool hasFired() const { return fired_; }
    float getSmoothing() const { return smoothing_; }

private:
    struct Anchor {
        WorldObjectRef object;
        Point3 offset;
        bool local = false;
        bool hasObject = false;

        void set(TypedObject* target, bool isLocal, float x, float y, float z);
        // The anchor's world point; false when its object is gone (point untouched).
        bool point(Point3& out) const;
    };

    Anchor lookAt_;
    Anchor location_;
    float smoothing_ = 0.95f;
    bool initialised_ = false;
    QuatXForm output_;
    RotationFollower rotation_;
    PointFollower position_;
    ScalarFollower fov_;
    bool positionInertia_ = true;
    bool rotationInertia_ = true;
    String callback_;
    bool fired_ = false;
};
