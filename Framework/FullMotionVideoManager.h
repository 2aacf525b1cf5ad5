// The video manager: opens, shares, updates and pauses the full-motion videos. One global
// instance, reached through `gVideoManager`. What is here is the part the application
// drives (start-up and the common pause); the videos come with the video layer.
#pragma once

class FullMotionVideoManager {
public:
    virtual ~FullMotionVideoManager();
    // Sets the initialised flag; the application calls it at start-up.
    virtual void init();
    // Pauses or resumes every open video; nothing when the flag equals the current state.
    virtual void setPaused(bool paused);
    virtual bool isPaused() const;

    bool isInitialised() const { return initialised_; }

protected:
    bool initialised_ = false;
    bool paused_ = false;
};

extern FullMotionVideoManager* gVideoManager;
