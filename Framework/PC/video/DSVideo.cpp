/*
 * Plays a clip through two textures, one shown while the other waits for the next frame. open
 * connects clip, renderer and surfaces; after that the decoding thread fills backPixels_ and
 * raises newFrame_, and update uploads the pixels and exchanges the two sides. The render mutex
 * guards that hand-over, while the state mutex is held by play, togglePause and stop. A failure in
 * these operations goes through fail, which drops the clip, so later calls find no clip and
 * return.
 */
#include "Framework/PC/video/DSVideo.h"

#include "Framework/FileManager.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/HiResTimer.h"
#include "Framework/PC/video/DSTextureRenderer.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Texture.h"
#include "platform/system/System.h"
#include "platform/video/Video.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr auto kRenderWait = std::chrono::milliseconds(1000);
constexpr auto kTearDownWait = std::chrono::milliseconds(5000);
constexpr float kFirstFrameWaitSeconds = 1.0f;
constexpr uint32_t kMaterialFeatures = 1;

// held carries the old pointer of a across the overwrite, so that resource stays referenced until
// b takes it.
void swapReferences(ResourceRef& a, ResourceRef& b)
{
    const ResourceRef held(a.get());
    a.set(b.get());
    b.set(held.get());
}

} // namespace

DSVideo::DSVideo() = default;

DSVideo::~DSVideo()
{
    tearDown();
}

// One mutex serves all players, so a frame copy of one video can hold up the update of another.
std::timed_mutex& DSVideo::renderMutex()
{
    static std::timed_mutex mutex;
    return mutex;
}

std::timed_mutex& DSVideo::stateMutex()
{
    static std::timed_mutex mutex;
    return mutex;
}

// Logarithmic scale: 1 gives 2500 x 4 - 10000 = 0, and 0.1 gives 2500 x 3 - 10000 = -2500. Zero
// and negative volumes return early, as they have no logarithm.
long DSVideo::volumeFor(float v)
{
    if (v <= 0.0f)
        return -10000;
    if (v > 1.0f)
        return 0;
    return static_cast<long>(2500.0f * std::log10(10000.0f * v) - 10000.0f);
}

// frameRate has to be set before the call, since the total frame count is derived from it here.
// Opening again over an earlier clip tears that one down first.
bool DSVideo::open(const char* path, int32_t openFlags, int32_t a, int32_t b)
{
    FullMotionVideo::open(path, openFlags, a, b);
    if (state_ != kClosed)
        tearDown();
    state_ = kStopped;
    std::string host;
    if (!gFileManager.toHostPath(path, host))
        host = path;
    const platform::gpu::Caps& caps = gDX9Device.caps();
    // The smaller of the device's two texture limits is the one size limit handed to the clip.
    const uint32_t limit = caps.maxTextureWidth < caps.maxTextureHeight ? caps.maxTextureWidth : caps.maxTextureHeight;
    std::string error;
    clip_ = platform::video::Clip::open(host, static_cast<int>(limit), error);
    if (!clip_) {
        platform::debugOutput("video: " + error + "\n");
        fail();
        return false;
    }
    renderer_ = std::make_unique<DSTextureRenderer>(*this);
    const platform::video::ClipInfo& info = clip_->info();
    if (renderer_->setMediaType(info.width, info.height) != DSTextureRenderer::kOk) {
        platform::debugOutput("video: the textures cannot be made\n");
        fail();
        return false;
    }
    // A clip of 10 seconds at 25 frames a second counts 250 frames.
    totalFrames = static_cast<int32_t>(std::lround(info.durationSeconds * frameRate));
    // Connected last, once the surfaces exist, so a sample cannot arrive before there is a buffer
    // to take it.
    clip_->setSink(renderer_.get());
    state_ = kStopped;
    return true;
}

bool DSVideo::createSurfaces(int width, int height)
{
    using platform::gpu::Format;
    if (!gDX9Device.createTexture(width, height, 1, Format::A8R8G8B8, &frontTextureRef_, 0, nullptr) ||
        !gDX9Device.createTexture(width, height, 1, Format::A8R8G8B8, &backTextureRef_, 0, nullptr))
        return false;
    // Materials are made once and kept when another clip is opened; the textures are made anew for
    // each size, which is why they are bound again below.
    if (!frontMaterialRef_) {
        gDX9Device.createStdMaterial(&frontMaterialRef_)->setFeatureFlags(kMaterialFeatures);
        gDX9Device.createStdMaterial(&backMaterialRef_)->setFeatureFlags(kMaterialFeatures);
    }
    front_ = frontTextureRef_.as<DX9Texture>();
    back_ = backTextureRef_.as<DX9Texture>();
    frontMaterial_ = frontMaterialRef_.as<DX9StdMaterial>();
    backMaterial_ = backMaterialRef_.as<DX9StdMaterial>();
    frontMaterial_->setTexture(_StdMaterial::TexMain, front_);
    backMaterial_->setTexture(_StdMaterial::TexMain, back_);
    // Only the size and the back buffer need the lock; the textures and materials are not touched
    // by the decoding thread.
    std::lock_guard lock(renderMutex());
    width_ = width;
    height_ = height;
    // A non-empty buffer is also what tells doRenderSample that the connection is made.
    backPixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    return true;
}

// The caller holds the render mutex, so the decoding thread cannot write backPixels_ during the
// copy.
void DSVideo::uploadBackBuffer()
{
    platform::gpu::Texture* texture = back_ ? back_->texture() : nullptr;
    platform::gpu::LockedRect locked;
    if (!texture || texture->lockRect(0, locked, nullptr, platform::gpu::lockFlags::NoSysLock) != platform::gpu::Result::Ok)
        return;
    const size_t row = static_cast<size_t>(width_) * 4;
    // Copied row by row because the texture's pitch may be larger than width x 4.
    for (int y = 0; y < height_; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch,
                    backPixels_.data() + y * row, row);
    texture->unlockRect(0);
}

void DSVideo::update()
{
    if (!clip_)
        return;
    // The event before the frame: the clip's end comes after its last frame is handed over,
    // so the update that takes the end also shows that frame, however late it ran.
    int code = 0;
    const bool event = clip_->takeEvent(code);
    // If the wait runs out, newFrame_ stays raised for a later update, and the event taken above
    // is still handled.
    if (renderMutex().try_lock_for(kRenderWait)) {
        std::lock_guard lock(renderMutex(), std::adopt_lock);
        if (newFrame_) {
            uploadBackBuffer();
            // Pointers and references change places together, so front_ keeps pointing at what
            // frontTextureRef_ holds. The materials move with their textures, which saves binding
            // them again.
            std::swap(front_, back_);
            std::swap(frontMaterial_, backMaterial_);
            swapReferences(frontTextureRef_, backTextureRef_);
            swapReferences(frontMaterialRef_, backMaterialRef_);
            newFrame_ = false;
            frameNumber = streamFrame_;
        }
    }
    if (!event)
        return;
    // The manager hears of the end on each pass of a looping clip too. A loop first tries to
    // rewind, then a full stop and run; the state becomes failed only when that second way fails
    // as well.
    if (code == platform::video::kEventComplete) {
        if (gVideoManager)
            gVideoManager->notify(this);
        if (!(flags & kLoop)) {
            state_ = clip_->stop() ? kStopped : kFailed;
        } else if (!clip_->rewind() && (!clip_->stop() || !clip_->run())) {
            state_ = kFailed;
        }
    } else if (code == platform::video::kEventErrorAbort) {
        // Nothing plays any more; the textures keep the last frame.
        clip_->stop();
        state_ = kFailed;
    }
    // A clip that ends without having shown a frame still leaves 0, which releases the first-frame
    // wait in play even when the clip loops.
    if ((code == platform::video::kEventComplete || code == platform::video::kEventErrorAbort) && frameNumber == 0)
        frameNumber = 1;
}

// The state mutex stays held through the first-frame wait. update takes only the render mutex
// itself, so calling it from inside the wait does not lock the state mutex twice.
void DSVideo::play()
{
    if (!clip_)
        return;
    std::lock_guard lock(stateMutex());
    setVolume(gVideoManager ? gVideoManager->volume : 1.0f);
    if (clip_->state() == platform::video::State::Running)
        return;
    if (!clip_->run() || clip_->state() != platform::video::State::Running) {
        fail();
        return;
    }
    state_ = kPlaying;
    if (flags & kWaitForFirstFrame) {
        HiResTimer timer;
        timer.init();
        timer.start();
        // The wait has to call update itself, since that is what uploads frames and advances
        // frameNumber. After a second without a frame, playback simply goes on.
        while (frameNumber == 0 && timer.elapsed() < kFirstFrameWaitSeconds) {
            update();
            if (state_ != kPlaying)
                return;
            if (frameNumber == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Cleared so that a later play, after a pause or stop, does not wait again.
        flags &= ~kWaitForFirstFrame;
    }
    // A video started while the manager is paused is run and then paused at once; the flag tells
    // this pause from one made by togglePause.
    if (gVideoManager && gVideoManager->isPaused()) {
        if (!clip_->pause()) {
            fail();
            return;
        }
        flags |= kPausedByManager;
        state_ = kPaused;
    }
}

// Does nothing when the state mutex is taken, rather than waiting for it. Any clip state but
// running leads to run, so this also starts a stopped clip.
void DSVideo::togglePause()
{
    if (!clip_ || !stateMutex().try_lock())
        return;
    std::lock_guard lock(stateMutex(), std::adopt_lock);
    if (clip_->state() == platform::video::State::Running) {
        if (!clip_->pause())
            return fail();
        state_ = kPaused;
    } else {
        if (!clip_->run())
            return fail();
        state_ = kPlaying;
    }
}

void DSVideo::stop()
{
    if (!clip_ || !stateMutex().try_lock())
        return;
    std::lock_guard lock(stateMutex(), std::adopt_lock);
    if (clip_->state() == platform::video::State::Stopped)
        return;
    if (!clip_->stop())
        return fail();
    state_ = kStopped;
}

void DSVideo::setVolume(float v)
{
    if (clip_)
        clip_->setVolume(volumeFor(v));
}

// The result changes whenever update shows a new frame, so a pointer kept across updates may name
// the back texture.
Texture* DSVideo::getTexture() const
{
    return front_;
}

// tearDown leaves the state closed, so the failed state has to be set after it.
void DSVideo::fail()
{
    tearDown();
    state_ = kFailed;
}

// The textures and materials are left alone here, so getTexture still returns the last front
// texture after a failure.
void DSVideo::tearDown()
{
    if (clip_)
        clip_->stop();
    // Waits for a frame copy in progress.
    if (renderMutex().try_lock_for(kTearDownWait))
        renderMutex().unlock();
    // The clip goes before the renderer, because it was given the renderer's raw pointer as its
    // sink.
    clip_.reset();
    renderer_.reset();
    state_ = kClosed;
}
