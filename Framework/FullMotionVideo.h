// One full-motion video: the file it plays, its flags and its reference count. The base
// keeps what open stores; a player (the DirectShow-shaped DSVideo) does the playing.
#pragma once

#include <cstdint>

class Texture;

class FullMotionVideo {
public:
    static constexpr int kPathSize = 256;
    static constexpr int kShortNameSize = 32;  // 31 characters and the terminator
    // Flags given at open, and the one the manager's pause sets.
    static constexpr int32_t kLoop = 0x4;
    static constexpr int32_t kWaitForFirstFrame = 0x8;
    static constexpr int32_t kPausedByManager = 0x4000;
    // States of a player.
    static constexpr int kStopped = 0;
    static constexpr int kPaused = 2;
    static constexpr int kPlaying = 3;
    static constexpr int kFailed = 5;
    static constexpr int kClosed = 6;

    FullMotionVideo() = default;
    FullMotionVideo(const FullMotionVideo&) = delete;
    FullMotionVideo& operator=(const FullMotionVideo&) = delete;

    // Takes the video off the manager's list.
    virtual ~FullMotionVideo();
    // Stores flags, path and short name (the file name without folder and extension).
    virtual bool open(const char* path, int32_t flags, int32_t a, int32_t b);
    virtual void update() {}
    virtual void play() {}
    virtual void togglePause() {}
    virtual void stop() {}
    virtual int getState() const { return 0; }
    virtual void setVolume(float) {}
    // The texture holding the latest complete frame; null while there is none.
    virtual Texture* getTexture() const { return nullptr; }
    // A video that presents through a surface of its own draws between these two.
    virtual void beginDraw() {}
    virtual void endDraw() {}

    void addRef() { ++refCount_; }
    // The last release deletes the video.
    void release();
    int32_t refCount() const { return refCount_; }

    const char* path() const { return path_; }
    const char* shortName() const { return shortName_; }
    // The name the video was opened by, which it also answers to in findVideo.
    const char* openedName() const { return openedName_; }
    void setOpenedName(const char* name);

    int32_t flags = 0;
    int32_t frameNumber = 0;  // the frame on the front texture; 0 until the first arrived
    int32_t frameRate = 30;
    int32_t totalFrames = 0;  // the stream's duration x frame rate, 0 when unknown

protected:
    int32_t refCount_ = 1;
    char path_[kPathSize] = {};
    char shortName_[kShortNameSize] = {};
    char openedName_[kPathSize] = {};
};
