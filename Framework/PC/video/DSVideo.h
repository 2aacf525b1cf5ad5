// The video player: decodes a file (platform/video) into a pair of textures, each shown
// by a standard material. The decoding thread fills a CPU back buffer through the
// renderer; update, on the main thread, uploads it into the back texture and exchanges
// front and back. All of the player's operations run on the main thread.
#pragma once

#include "Framework/FullMotionVideo.h"
#include "Framework/ResourceBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class DSTextureRenderer;
class DX9StdMaterial;
class DX9Texture;

namespace platform::video {
class Clip;
}

class DSVideo : public FullMotionVideo {
public:
    DSVideo();
    ~DSVideo() override;

    // Opens the file (a resolved file name) and connects the renderer, which makes the
    // textures. False, in state 5, when the file cannot be played.
    bool open(const char* path, int32_t flags, int32_t a, int32_t b) override;
    // Shows a new frame when one is ready, then handles one pending clip event.
    void update() override;
    // Plays with the manager's volume; with the wait flag, waits (at most a second) for
    // the first frame.
    void play() override;
    void togglePause() override;
    void stop() override;
    int getState() const override { return state_; }
    void setVolume(float v) override;
    Texture* getTexture() const override;

    // Hundredths of a decibel for a volume of 0 to 1.
    static long volumeFor(float v);
    // The process-wide pair: the frame hand-over and the state changes.
    static std::timed_mutex& renderMutex();
    static std::timed_mutex& stateMutex();

    DX9Texture* frontTexture() const { return front_; }
    DX9StdMaterial* frontMaterial() const { return frontMaterial_; }
    DSTextureRenderer* renderer() const { return renderer_.get(); }

private:
    friend class DSTextureRenderer;

    // The renderer's connection: the two textures (and at the first connection the two
    // materials) and the back buffer.
    bool createSurfaces(int width, int height);
    void uploadBackBuffer();
    void tearDown();
    void fail();

    int state_ = kClosed;
    ResourceRef frontTextureRef_, backTextureRef_;
    ResourceRef frontMaterialRef_, backMaterialRef_;
    DX9Texture* front_ = nullptr;
    DX9Texture* back_ = nullptr;
    DX9StdMaterial* frontMaterial_ = nullptr;
    DX9StdMaterial* backMaterial_ = nullptr;
    std::vector<uint8_t> backPixels_;  // A8R8G8B8, width x 4 bytes a row
    int width_ = 0;
    int height_ = 0;
    std::atomic<int32_t> streamFrame_{0};
    bool newFrame_ = false;  // under the render mutex
    std::unique_ptr<DSTextureRenderer> renderer_;
    std::unique_ptr<platform::video::Clip> clip_;
};
