/*
 * Plays flip-book textures: a byte image is parsed into a frame table, the texture of each frame
 * is loaded, and elapsed time picks the frame that shows. Constructing an animated texture enters
 * it in gAnimTextureController, which on an update event calls advance on its entries. That moves
 * current_, and the level, surface and device calls are forwarded to the texture of that frame. An
 * image has to be read successfully before create can make a book of it.
 */
#include "graphics/IflTexture.h"

#include "Framework/PEventManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "platform/gpu/Gpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

AnimTextureController gAnimTextureController;

// ---------------------------------------------------------------------------
// AnimatedTexture

AnimatedTexture::AnimatedTexture()
{
    // Only the address is stored here. The derived part is not built yet, so add must not call
    // into the texture.
    gAnimTextureController.add(this);
}

AnimatedTexture::~AnimatedTexture()
{
    gAnimTextureController.remove(this);
}

// ---------------------------------------------------------------------------
// The flip-book image

namespace {

// Copied bytewise, since the image need not be aligned for a 32-bit load; the bytes are taken in
// host order.
uint32_t wordAt(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float floatAt(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

bool FlipBookImage::read(const uint8_t* data, size_t size)
{
    // Emptied before the checks, so a failed read leaves no frames, while the other fields keep
    // their earlier values.
    frames.clear();
    if (!data || size < kHeaderSize)
        return false;
    const uint32_t count = wordAt(data + 16);
    // 64-bit sums: a count near 2^32 must not wrap into a small size.
    const uint64_t needed = kHeaderSize + static_cast<uint64_t>(count) * kFrameSize;
    // Three frames need 24 + 3 * 8 = 48 bytes. A longer image passes and its tail is ignored.
    if (needed > size)
        return false;
    loop = wordAt(data) != 0;
    paused = wordAt(data + 4) != 0;
    speed = floatAt(data + 8);
    framesPerSecond = wordAt(data + 12);
    totalDuration = floatAt(data + 20);
    frames.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* f = data + kHeaderSize + static_cast<size_t>(i) * kFrameSize;
        frames[i].ticks = wordAt(f);
        frames[i].texture = wordAt(f + 4);
    }
    return true;
}

// ---------------------------------------------------------------------------
// IflTexture

IflTexture::~IflTexture() = default;

ResourceType* IflTexture::getType() const
{
    return &gRTIflTexture;
}

// The hold is given up on each path before the book is deleted or handed out, so the caller gets a
// book this function no longer references.
IflTexture* IflTexture::create(const FlipBookImage& image)
{
    auto* book = new IflTexture;
    // A load pumps the manager, which would evict a new book left unreferenced.
    ResourceRef hold(book);
    book->loop = image.loop;
    book->paused = image.paused;
    book->speed = image.speed;
    book->framesPerSecond = image.framesPerSecond;
    book->totalDuration = image.totalDuration;
    // Rounds the capacity up to a multiple of four: five frames reserve (5 + 3) / 4 * 4 = 8.
    book->frames_.reserve((image.frames.size() + 3) / 4 * 4);
    for (const FlipBookImage::Frame& f : image.frames) {
        ResourceRef frame;
        if (!gResourceManager.getResource(f.texture, frame) || !asTexture(frame)) {
            hold.release();
            delete book;
            return nullptr;
        }
        book->addFrame(frame.get(), f.ticks);
    }
    hold.release();
    // Fails only for a book without frames; otherwise the book takes the shape of frame 0.
    if (!book->selectFrame()) {
        delete book;
        return nullptr;
    }
    return book;
}

void IflTexture::addFrame(ResourceBase* texture, uint32_t ticks)
{
    frames_.emplace_back();
    frames_.back().texture.set(texture);
    frames_.back().ticks = ticks;
}

Texture* IflTexture::currentTexture() const
{
    // The range check also covers an empty book, where current_ is 0 and so is the size.
    return current_ < frames_.size() ? asTexture(frames_[current_].texture) : nullptr;
}

bool IflTexture::setLevelData(uint32_t level, const void* data)
{
    Texture* t = currentTexture();
    return t && t->setLevelData(level, data);
}

bool IflTexture::getLevelData(uint32_t level, void* out)
{
    Texture* t = currentTexture();
    return t && t->getLevelData(level, out);
}

bool IflTexture::getSurfaceLevel(uint32_t level, platform::gpu::Ref<platform::gpu::Surface>& out)
{
    Texture* t = currentTexture();
    if (!t) {
        // Cleared so that the caller is not left holding a surface from an earlier call.
        out.reset();
        return false;
    }
    return t->getSurfaceLevel(level, out);
}

uint32_t IflTexture::getLevelSize(uint32_t level)
{
    Texture* t = currentTexture();
    return t ? t->getLevelSize(level) : 0;
}

platform::gpu::BaseTexture* IflTexture::getDeviceTexture()
{
    Texture* t = currentTexture();
    return t ? t->getDeviceTexture() : nullptr;
}

bool IflTexture::selectFrame()
{
    if (frames_.empty())
        return false;
    // A current frame that yields no texture leaves the shape as it was and still counts as
    // success.
    if (const Texture* t = currentTexture())
        takeShapeOf(*t);
    return true;
}

void IflTexture::advance(float dt)
{
    if (paused)
        return;
    // time itself is never wrapped; only the copy used for the lookup is. With a total of 1 s, 30
    // frames per second and three frames of 10 ticks, time 1.5 gives t = 0.5, the first frame
    // takes 0.333 off, and 0.167 falls in frame 1.
    time += speed * dt;
    const bool playable = totalDuration > 0.0f && std::isfinite(totalDuration);
    // A play-once book without a usable duration goes straight to its last frame; a looping one
    // keeps the frame it has.
    if (!loop && (time > totalDuration || !playable)) {
        if (!frames_.empty())
            current_ = frames_.size() - 1;
    } else if (playable && !frames_.empty()) {
        // A book at 0 frames per second has no frame lengths: its first frame shows.
        float t = std::fmod(time, totalDuration);
        // The size stands for "none found": when the frame lengths add up to less than
        // totalDuration, a t beyond them leaves current_ unchanged.
        size_t found = frames_.size();
        if (framesPerSecond == 0) {
            found = 0;
        } else {
            for (size_t i = 0; i < frames_.size(); ++i) {
                const float duration = static_cast<float>(frames_[i].ticks) / static_cast<float>(framesPerSecond);
                if (t < duration) {
                    found = i;
                    break;
                }
                t -= duration;
            }
        }
        if (found < frames_.size())
            current_ = found;
    }
    selectFrame();
}

// ---------------------------------------------------------------------------
// AnimTextureController

AnimTextureController::~AnimTextureController()
{
    if (registered_)
        gEventManager->removeHandler(this);
}

void AnimTextureController::add(AnimatedTexture* texture)
{
    // A second entry for the same texture would advance it twice per update.
    if (std::find(textures_.begin(), textures_.end(), texture) != textures_.end())
        return;
    textures_.push_back(texture);
    if (!registered_) {
        gEventManager->addHandler(this, false, 2);
        registered_ = true;
    }
}

void AnimTextureController::remove(AnimatedTexture* texture)
{
    auto it = std::find(textures_.begin(), textures_.end(), texture);
    if (it == textures_.end())
        return;
    *it = textures_.back();
    textures_.pop_back();
    if (textures_.empty() && registered_) {
        gEventManager->removeHandler(this);
        registered_ = false;
    }
}

bool AnimTextureController::handleEvent(const PEvent& event)
{
    if (event.type == kEventUpdate && !disabled) {
        const float dt = event.updateDt();
        // Indexing with the size read anew on each pass keeps the loop valid if an advance appends
        // to the list.
        for (size_t i = 0; i < textures_.size(); ++i)
            textures_[i]->advance(dt);
    }
    return true;  // passed on
}
