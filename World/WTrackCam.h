// The track camera: plays a camera track (a "CameraDef": a node of a node animation and a
// field-of-view curve) from phase 0 to 1, relative to a base object, optionally turned to
// look at a target, smoothed towards the track every update. Its owner hears message 8
// with the phase on every update and message 9 once when the track is done; a script
// callback fires once when the phase passes its mark.
#pragma once

#include "Framework/Quat.h"
#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "World/CamController.h"
#include "World/TypedObject.h"

class CameraDef;
class PropertySet;

class WTrackCam : public CamControllerMode {
public:
    static constexpr int kPlayingMessage = 8;
    static constexpr int kDoneMessage = 9;
    // Start frames count at this rate.
    static constexpr float kFramesPerSecond = 30.0f;

    WTrackCam();
    ~WTrackCam() = default;

    // The next update starts the smoothing afresh.
    void activate(CamController* controller) override;
    // Done (the owner hears 9); target, base and owner forgotten, the track released.
    void deactivate() override;
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;
    // 8. One display frame before the end, for a skippable track.
    virtual void skipToEnd();

    // Resolves the name (then its bare form), loads the track and sets it. A name that
    // resolves to nothing, or to no usable track, leaves the camera as it was.
    void loadTrack(const char* name, bool perDisplayFrame, int startFrame, float duration, bool loop,
                   float storedFloat, bool skippable);
    // Plays the resource from the start (or the start frame) so that the whole track
    // takes `duration` seconds (its own length when duration <= 0). A resource that is no
    // camera track, or has no animation or no length, leaves the camera as it was.
    void setTrack(ResourceBase* resource, bool perDisplayFrame, int startFrame, float duration, bool loop,
                  float storedFloat, bool skippable);
    // Looks at the object's point (the offset through its transform when local, else added
    // to its position). A null object looks at nothing.
    void setTarget(TypedObject* object, bool local, float x, float y, float z);
    void clearTarget();
    void setSmoothingFactor(float factor) { smoothing_ = factor; }
    // The named world-script function runs once, at the timer tick after the phase passes
    // `phase`. The name is looked up when it fires, so a function whose module went runs
    // nothing. Null: no callback.
    void setCallback(const char* function, float phase);
    // The track plays relative to the object's transform (followed while it lives).
    void setBaseObject(TypedObject* object);
    // Back to the state of construction.
    void reset();
    // Property-set configuration: resets (the set is not read).
    void configure(const PropertySet* set);

    // Sends the owner message 8 while playing, else 9 once (then forgets the owner).
    void notifyOwner();
    // Divides the 3x3 part by its determinant (a zero determinant leaves it).
    static void matrixByDeterminant(XForm3& m);

    const CameraDef* getTrack() const;
    float getPhase() const { return phase_; }
    float getSpeed() const { return speed_; }
    float getStoredFloat() const { return storedFloat_; }
    float getSmoothingFactor() const { return smoothing_; }
    bool isDone() const { return done_; }
    bool isSkipped() const { return skipped_; }
    bool isLooping() const { return loop_; }
    const XForm3& getBaseTransform() const { return baseTransform_; }
    const Point3& getTargetPoint() const { return targetPoint_; }

    // Set directly: the object that hears the messages, and whether the track runs on
    // while the application is paused.
    WorldObjectRef owner;
    bool processWhenPaused = false;

private:
    // 1 / the track's length in seconds.
    float phaseRate() const;
    void updateTargetPoint();
    void scheduleCallback() const;

    ResourceRef track_;
    float length_ = 0.0f;
    bool perDisplayFrame_ = false;
    bool loop_ = false;
    float speed_ = 1.0f;
    float phase_ = 0.0f;
    bool done_ = false;
    bool skippable_ = false;
    bool skipped_ = false;
    float storedFloat_ = 0.2f;
    WorldObjectRef baseObject_;
    XForm3 baseTransform_;
    WorldObjectRef target_;
    bool targetLocal_ = false;
    bool hasTarget_ = false;
    Point3 targetOffset_;
    Point3 targetPoint_;
    float smoothing_ = 0.9f;
    bool firstUpdate_ = true;
    QuatXForm smoothed_;
    String callback_;
    float callbackPhase_ = 0.0f;
};

// The display's refresh rate in Hz for per-display-frame playing: the device's, 60 when it
// reports none.
float displayRefreshRate();
