// The video manager: opens, shares, updates and pauses the full-motion videos. One global
// instance, reached through `gVideoManager`; the base opens nothing, the game's start-up
// installs the platform's manager (Win32FullMotionVideoManager) in its place.
#pragma once

#include "Framework/String.h"

#include <cstdint>

class FullMotionVideo;

class FullMotionVideoManager {
public:
    // Called with the user value and the completed video.
    using Callback = void (*)(void* user, void* argument);

    FullMotionVideoManager() = default;
    FullMotionVideoManager(const FullMotionVideoManager&) = delete;
    FullMotionVideoManager& operator=(const FullMotionVideoManager&) = delete;

    // Opens one video of the name (the base opens none).
    virtual FullMotionVideo* openVideo(const char* name, int32_t flags, int32_t extra);  // 0
    // Deletes the open videos.
    virtual ~FullMotionVideoManager();                                                  // 1
    // Sets the initialised flag; the application calls it at start-up.
    virtual void init();                                                                // 2
    // Unless paused, updates every open video.
    virtual void updateAll();                                                           // 3
    // Deletes every open video and frees the list.
    virtual void destroyAll();                                                          // 4
    // Pauses the playing videos (flagging them) or plays the flagged ones again; nothing
    // when the flag equals the current state.
    virtual void setPaused(bool paused);                                                // 5
    virtual bool isPaused() const;                                                      // 6
    virtual void reserved() {}                                                          // 7
    virtual void setOpenParams(int32_t a, int32_t b);                                   // 8
    virtual void setSpareValue(int32_t value);                                          // 9
    virtual int32_t getSpareValue() const;                                              // 10
    // Calls the completion callback, when one is set, with its user value and the argument.
    virtual void notify(void* argument);                                                // 11
    // The manager's file extensions by index; null past the end (the base has none).
    virtual const char* getExtension(int index) const;                                  // 12

    // An open video of the name with one more reference, else a new one appended to the list.
    FullMotionVideo* openShared(const char* name, int32_t flags, int32_t extra);
    // A video whose path, short name or opened name equals the name ignoring case; else one
    // whose path's file-name part equals the name's.
    FullMotionVideo* findVideo(const char* name) const;
    // Null, 0 clears it.
    void setCompletionCallback(Callback callback, void* user);
    // The two open parameters for a new video: 0 and 0 while another video is open.
    void getOpenParams(int32_t& a, int32_t& b) const;
    // Takes a deleted video off the list (the video's destructor calls it).
    void forget(FullMotionVideo* video);

    bool isInitialised() const { return initialised_; }
    int videoCount() const { return videos_.count; }
    FullMotionVideo* video(int i) const { return videos_.at<FullMotionVideo>(i); }

    float volume = 1.0f;  // applied to a video when it starts playing

protected:
    PtrArray videos_;
    bool initialised_ = false;
    Callback callback_ = nullptr;
    void* callbackUser_ = nullptr;
    int32_t openParamA_ = 0;
    int32_t openParamB_ = 0;
    int32_t spareValue_ = 0;
    bool paused_ = false;
};

extern FullMotionVideoManager* gVideoManager;
