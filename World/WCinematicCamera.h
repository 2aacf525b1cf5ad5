// A cinematic camera: plays a camera track through the camera manager's "Track" mode when
// its chosen world message arrives, and hands the camera back to the previous mode when
// the track mode tells it (message 9) that the track is done. It is neither added to the
// world nor processed.
#pragma once

#include "Framework/ResourceBase.h"
#include "World/TScriptedObject.h"

#include <cstdint>

class WCinematicCamera : public TScriptedObject {
public:
    // The message the track mode sends its owner when the track is done (int 1: skipped).
    static constexpr int32_t kTrackDoneMessage = 9;

    // 3. initFromTemplate only.
    void init(const PropertySet* templateSet) override;
    // 9. Its message plays the track (once only, with one shot); message 9 goes back to
    // the previous mode: at once when skipped, else over the transition-out time. 0.
    int onMessage(WorldMessageData* message) override;

    // Keeps the resource when it is a camera track; anything else (or null) leaves none.
    void setCamera(ResourceBase* resource);
    void setMessage(int32_t id) { messageId_ = id; }
    void setTransitionTime(float in, float out)
    {
        transitionIn_ = in;
        transitionOut_ = out;
    }
    void setOneShot(bool on) { oneShot_ = on; }
    // "setActivated": the played flag (0 lets a one-shot camera play again).
    void setActivated(bool played) { played_ = played; }
    void setSkippable(bool on) { skippable_ = on; }
    // Sets the track on the camera manager's "Track" mode, makes this camera its owner and
    // switches to it over the transition-in time. Nothing without that mode.
    void play();

    ResourceBase* getCamera() const { return track_.get(); }
    int32_t getMessage() const { return messageId_; }
    float getTransitionIn() const { return transitionIn_; }
    float getTransitionOut() const { return transitionOut_; }
    bool isOneShot() const { return oneShot_; }
    bool isPlayed() const { return played_; }
    bool isSkippable() const { return skippable_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    ResourceRef track_;
    int32_t messageId_ = -1;
    float transitionIn_ = 0.0f;
    float transitionOut_ = 0.0f;
    bool oneShot_ = false;
    bool played_ = false;
    bool skippable_ = false;
};
