// Animated textures: AnimatedTexture, whose picture changes with time, and its one kind
// IflTexture, a flip book (".ifl") that shows other texture resources in turn, each for
// a number of ticks. The one AnimTextureController advances every animated texture on
// each update event.
#pragma once

#include "Framework/PEvent.h"
#include "graphics/Texture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AnimatedTexture : public Texture {
public:
    // Registers with the controller.
    AnimatedTexture();
    ~AnimatedTexture() override;

    // False when there are no frames.
    virtual bool selectFrame() = 0;       // 11
    virtual void advance(float dt) = 0;   // 12

    bool loop = false;       // false: play once and hold the last frame
    float time = 0.0f;       // seconds
    float speed = 1.0f;
    uint32_t framesPerSecond = 30;
    bool paused = false;
};

// The flip-book image, little-endian: loop, paused (non-zero words: true), speed
// (float), frames per second, frame count n, total duration in seconds (float), then n
// frames of {duration in ticks, texture resource id}: 24 + 8n bytes.
struct FlipBookImage {
    static constexpr size_t kHeaderSize = 24;
    static constexpr size_t kFrameSize = 8;

    struct Frame {
        uint32_t ticks = 0;
        ResourceId texture = 0;
    };

    bool loop = false;
    bool paused = false;
    float speed = 1.0f;
    uint32_t framesPerSecond = 30;
    float totalDuration = 0.0f;
    std::vector<Frame> frames;

    // False when the image is shorter than its header or its frame table.
    bool read(const uint8_t* data, size_t size);
};

class IflTexture : public AnimatedTexture {
public:
    struct Frame {
        ResourceRef texture;
        uint32_t ticks = 0;
    };

    IflTexture() = default;
    ~IflTexture() override;

    // A flip book from its image, each frame's texture loaded by id synchronously; null
    // when a frame cannot be loaded or is no texture, or there are no frames.
    static IflTexture* create(const FlipBookImage& image);

    ResourceType* getType() const override;

    // Forwarded to the current frame's texture (false, 0 and null without one).
    bool setLevelData(uint32_t level, const void* data) override;
    bool getLevelData(uint32_t level, void* out) override;
    bool getSurfaceLevel(uint32_t level, platform::gpu::Ref<platform::gpu::Surface>& out) override;
    uint32_t getLevelSize(uint32_t level) override;
    platform::gpu::BaseTexture* getDeviceTexture() override;

    bool selectFrame() override;
    void advance(float dt) override;

    // Appends a frame (the creation path; tests build books through it too).
    void addFrame(ResourceBase* texture, uint32_t ticks);
    size_t frameCount() const { return frames_.size(); }
    size_t currentFrame() const { return current_; }
    Texture* currentTexture() const;

    float totalDuration = 0.0f;

private:
    std::vector<Frame> frames_;
    size_t current_ = 0;
};

// Priority 2. Listed in the event manager only while it lists animated textures.
class AnimTextureController : public PEventHandler {
public:
    AnimTextureController() = default;
    ~AnimTextureController() override;

    // Appends a texture not yet listed; the first joins the event manager.
    void add(AnimatedTexture* texture);
    // The last entry takes the removed one's place; the last leaves the event manager.
    void remove(AnimatedTexture* texture);
    // Advances every listed texture on an update event unless disabled; never consumes.
    bool handleEvent(const PEvent& event) override;

    size_t textureCount() const { return textures_.size(); }
    bool isRegistered() const { return registered_; }

    bool disabled = false;

private:
    std::vector<AnimatedTexture*> textures_;
    bool registered_ = false;
};

extern AnimTextureController gAnimTextureController;
