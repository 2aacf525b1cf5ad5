// The video stand-in: plays one clip file with FFmpeg in place of a DirectShow graph.
// libavformat reads the file, libavcodec decodes video and sound on a worker thread,
// libswscale writes each frame as bottom-up BGR24 rows (the layout of an RGB24 video
// sample) into a buffer made at open, and the frame sink takes it there, on the worker.
// The sound (libswresample to 16-bit stereo) plays on the sound stand-in's one OpenAL
// device. Frames are shown by their time stamps against the sound's position (against
// a clock while there is no sound); frames that are already late are dropped.
//
// The player's calls are made on one thread (the main thread); only the sink runs on the
// worker. No allocation happens per frame once the clip plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::video {

// Events a clip queues for its owner, numbered as a media event's codes.
constexpr int kEventComplete = 1;
constexpr int kEventErrorAbort = 3;

enum class State { Stopped, Paused, Running };

// Where the frames go.
class FrameSink {
public:
    // On the worker, for each frame shown: the frame's rows bottom-up, `stride` bytes each
    // (width x 3 rounded up to a multiple of 4), `size` bytes in all, and the frame's time
    // stamp in seconds from the video stream's start. False when the sink refused it.
    virtual bool renderSample(const uint8_t* data, size_t size, double seconds) = 0;

protected:
    ~FrameSink() = default;
};

// What open found out about a clip.
struct ClipInfo {
    int width = 0;
    int height = 0;
    double durationSeconds = 0;  // 0 when unknown
    bool hasSound = false;
};

// The row stride of a BGR24 frame: width x 3 rounded up to a multiple of 4.
constexpr int sampleStride(int width)
{
    return (width * 3 + 3) & ~3;
}

class Clip {
public:
    // Opens the host file and its decoders; null with the reason in `error`. A clip with
    // no video stream, or a size of 0 or above `maxSize` on either side, does not open.
    static std::unique_ptr<Clip> open(const std::string& hostPath, int maxSize, std::string& error);
    virtual ~Clip() = default;

    virtual const ClipInfo& info() const = 0;
    // The sink receives frames from the next run on; set it before running.
    virtual void setSink(FrameSink* sink) = 0;

    // Running starts the worker's decoding, or continues it after a pause; after a stop
    // the clip plays from the start again.
    virtual bool run() = 0;
    virtual bool pause() = 0;
    virtual bool stop() = 0;
    virtual State state() const = 0;
    // Seeks to the start; the state does not change.
    virtual bool rewind() = 0;
    // The oldest queued event, false when there is none. Completion is queued once the last
    // frame was shown; an error abort when decoding fails in the middle.
    virtual bool takeEvent(int& code) = 0;
    // Hundredths of a decibel, -10000 (silent) to 0: gain 10^(volume / 2000).
    virtual void setVolume(long volume) = 0;
};

} // namespace platform::video
