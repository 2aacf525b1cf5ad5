/*
 * Plays named sound events through a fixed pool of instances on top of the event system.
 * loadProject indexes event names by hash; createEvent looks a name up there and fills a free
 * instance, which startEvent, queueEvent or setMusic then sets going. Callers hold a handle, an
 * instance pointer with a serial that stops matching once the instance is reused. update has to
 * run regularly: it advances the queue, moves fades, mutes starving sounds, releases finished ones
 * and returns to earlier music. Without a successful init, loading, creating and starting do
 * nothing.
 */
#include "Framework/SoundDevice.h"

#include "Framework/FileManager.h"
#include "Framework/HiResTimer.h"
#include "Framework/MemMgr.h"
#include "Framework/Point3.h"
#include "platform/sound/Sound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

SoundDevice gSoundDevice;

namespace {

// Process-wide beside the device: the serial counter and the queued sounds, oldest first.
int gSerialCounter = 0;
// Element 0 is the sound whose end moves the queue on. release() takes an instance out, so no
// entry is left pointing at a record that is free for reuse.
PtrArray gQueuedSounds;

// The event system's older releases lack what the device relies on.
constexpr uint32_t kOldestRefusedVersion = 0x000423FF;
constexpr unsigned kMemoryFlags = 0x100000;
constexpr int kEventChannels = 64;
constexpr int kLowLevelChannels = 100;
// In seconds. A frame that took 3 s still moves a fade on by only 0.5 s, so a long stall does not
// finish a longer fade in one step.
constexpr float kMaxFadeStep = 0.5f;
// Replaces a zero duration, because update divides the remaining time by the full duration.
constexpr float kShortestFade = 0.0001f;
const char* const kFixedNames[SoundDevice::kFixedCategoryCount] = {"Master", "Music", "Sounds", "Voices", "GUI"};

void* memoryAlloc(unsigned size) { return MemMgr::alloc(size, MemMgr::kAuto); }
void* memoryRealloc(void* block, unsigned size) { return MemMgr::realloc(block, size, MemMgr::kAuto); }
void memoryFree(void* block) { MemMgr::free(block, MemMgr::kAuto); }

// The fixed pool, when configured, is taken once and never released.
void* gFixedPool = nullptr;
int gFixedPoolSize = 0;

sound::Event eventOf(const SoundEventInstance& instance)
{
    return sound::Event{instance.eventId};
}

sound::Vector3 toVector(const Point3& p)
{
    return sound::Vector3{p.x, p.y, p.z};
}

// The device's own callbacks: the queue advance and rumble from sync points.
class InternalCallbacks final : public SoundEventCallbacks {
public:
    void onSyncPoint(void* user, int key, const char* name, int parameter) override;
    void onEventFinished(void* user, int key) override;
};

InternalCallbacks gInternalCallbacks;

// Turns a sync point such as "rumble_50_1" into a rumble call. The last underscore splits the
// text: strength 50 becomes 0.5, scaled by how audible the event is, and 1 is passed as the motor.
// Names without the prefix or without a motor part are ignored.
void InternalCallbacks::onSyncPoint(void* user, int key, const char* name, int parameter)
{
    SoundEventInstance* instance = static_cast<SoundEventInstance*>(user);
    void (*rumble)(int, float) = instance->device ? instance->device->rumbleCallback() : nullptr;
    if (!rumble || !name || std::strncmp(name, "rumble_", 7) != 0)
        return;
    // "rumble_<strength>_<motor>"; without a motor part there is nothing to call.
    const char* strength = name + 7;
    const char* last = std::strrchr(strength, '_');
    if (!last || last == strength || last[1] == '\0')
        return;
    const std::string strengthText(strength, size_t(last - strength));
    const float x = float(std::atof(strengthText.c_str()));
    const int y = std::atoi(last + 1);
    rumble(y, x * 0.01f * instance->relativeAudibility());
}

// Only the end of the queue's head counts; other events are ignored here. The next sound is not
// started inside this callback: the device is only flagged, and its next update starts it. The
// device pointer can still be read after release(), since clear() leaves it alone.
void InternalCallbacks::onEventFinished(void* user, int key)
{
    SoundEventInstance* instance = static_cast<SoundEventInstance*>(user);
    if (gQueuedSounds.count == 0 || gQueuedSounds[0] != instance)
        return;
    gQueuedSounds.remove(instance);
    if (instance->isPlaying())
        instance->releaseWhenStopped = true;
    else
        instance->release();
    if (instance->device)
        instance->device->flagQueueAdvance();
}

// The event system's callback: each registration in order, by callback type.
int dispatchEventCallback(sound::Event event, int type, void* param1, void* param2, void* user)
{
    SoundEventInstance* instance = static_cast<SoundEventInstance*>(user);
    int result = sound::kOk;
    // Each registration is copied, because a callback may release the instance and so wipe the
    // array while its entry is still in use.
    for (const SoundEventInstance::Registration registration : instance->callbacks) {
        SoundEventCallbacks* callbacks = registration.callbacks;
        if (!callbacks)
            continue;
        switch (type) {
        case sound::kCallbackSyncPoint:
            callbacks->onSyncPoint(registration.user, registration.key, static_cast<const char*>(param1),
                                   int(reinterpret_cast<intptr_t>(param2)));
            break;
        case sound::kCallbackSoundDefStart:
            callbacks->onSoundDefStart(registration.user, registration.key, reinterpret_cast<intptr_t>(param1),
                                       reinterpret_cast<intptr_t>(param2));
            break;
        case sound::kCallbackSoundDefEnd:
            callbacks->onSoundDefEnd(registration.user, registration.key, reinterpret_cast<intptr_t>(param1),
                                     reinterpret_cast<intptr_t>(param2));
            break;
        case sound::kCallbackStolen:
            // One refusal is enough: later registrations are still asked, but none of them sets
            // the result back to kOk.
            if (!callbacks->onStolen(registration.user, registration.key))
                result = sound::kErrRefused;
            break;
        case sound::kCallbackFinished:
            callbacks->onEventFinished(registration.user, registration.key);
            break;
        case sound::kCallbackStarted:
            callbacks->onEventStarted(registration.user, registration.key);
            break;
        case sound::kCallbackSoundDefSelectIndex: {
            int* index = static_cast<int*>(param1);
            // An answer of -1 keeps the index the event system proposed. A changed index is
            // written back, so the next registration is given the new one.
            const int chosen = callbacks->selectSoundDefIndex(registration.user, registration.key,
                                                              index ? *index : 0, reinterpret_cast<intptr_t>(param2));
            if (chosen != -1 && index)
                *index = chosen;
            break;
        }
        default:
            break;
        }
        // A callback may have released the instance; nothing more goes to its registrations.
        if (instance->eventId != event.id)
            break;
    }
    return result;
}

} // namespace

// The current settings survive a pause, during which the off settings are applied, so resuming can
// put them back.
struct SoundDevice::Reverb {
    sound::ReverbProperties current;
    sound::ReverbProperties off;
};

class SoundDevice::FrameTimer : public HiResTimer {};

// ---- Handles and instances ---------------------------------------------------------------

bool SoundEventHandle::isValid() const
{
    return instance && instance->isValid(serial);
}

// Writes the owner to this handle and to the instance; other copies of the handle keep the owner
// they had. An earlier event with the same owner is only refreshed, which releases it if it has
// failed, and otherwise keeps its owner.
void SoundEventHandle::setOwner(void* newOwner)
{
    if (!isValid())
        return;
    SoundDevice* device = instance->device;
    if (device) {
        const SoundEventHandle earlier = device->findEventByOwner(newOwner);
        if (earlier.instance && earlier.instance != instance)
            earlier.instance->refreshState();
    }
    owner = newOwner;
    instance->owner = newOwner;
}

// Leaves device and serial as they are. A cleared instance is recognised by its zero eventId, so
// an old handle fails isValid even though its serial still matches.
void SoundEventInstance::clear()
{
    eventName = nullptr;
    position = velocity = orientation = nullptr;
    eventId = 0;
    state = sound::kStateError;
    isStream = false;
    isInfinite = false;
    for (Registration& registration : callbacks)
        registration = Registration{};
    releaseWhenStopped = false;
    owner = nullptr;
    savedVolume = -1.0f;
    fadeFrom = fadeTo = fadeDuration = fadeRemaining = 0.0f;
    fadeEndAction = 0;
}

// Reads the state from the event system and releases the instance when the query fails or reports
// an error. After any call, direct or through isPlaying or isValid, the instance may therefore be
// empty, and eventId has to be tested again before it is used.
void SoundEventInstance::refreshState()
{
    if (!eventId) {
        state = sound::kStateError;
        return;
    }
    uint32_t bits = sound::kStateError;
    const int result = sound::eventGetState(eventOf(*this), &bits);
    state = bits;
    if (result != sound::kOk || (bits & sound::kStateError))
        release();
}

void SoundEventInstance::release()
{
    gQueuedSounds.remove(this);
    if (eventId)
        sound::eventRelease(eventOf(*this));
    clear();
}

// Tests eventId a second time because the refresh may just have released the event.
bool SoundEventInstance::isPlaying()
{
    if (!eventId)
        return false;
    refreshState();
    return eventId && (state & sound::kStatePlaying) && !(state & sound::kStateError);
}

// The serial is compared before the refresh, so a handle left over from an earlier event does not
// touch the one that now uses the record.
bool SoundEventInstance::isValid(int expectedSerial)
{
    if (!eventId || serial != expectedSerial)
        return false;
    refreshState();
    return eventId != 0;
}

bool SoundEventInstance::isQueued() const
{
    for (int i = 0; i < gQueuedSounds.count; ++i) {
        if (gQueuedSounds[i] == this)
            return true;
    }
    return false;
}

// Keeps the pointers, not the values: applyStored3D reads through them at the start and on each
// update while the event plays. The vectors must stay in place until the event is released or
// other pointers are set.
void SoundEventInstance::set3DAttributePointers(const Point3* newPosition, const Point3* newVelocity,
                                                const Point3* newOrientation)
{
    position = newPosition;
    velocity = newVelocity;
    orientation = newOrientation;
}

void SoundEventInstance::applyStored3D()
{
    if (!eventId || (!position && !velocity && !orientation))
        return;
    sound::Vector3 p, v, o;
    if (position)
        p = toVector(*position);
    if (velocity)
        v = toVector(*velocity);
    if (orientation)
        o = toVector(*orientation);
    sound::eventSet3DAttributes(eventOf(*this), position ? &p : nullptr, velocity ? &v : nullptr,
                                orientation ? &o : nullptr);
}

void SoundEventInstance::setParameter(const char* name, float value)
{
    if (eventId)
        sound::eventSetParameter(eventOf(*this), name, sound::kPrimaryParameter, value);
}

// Divides the category's volume out of the audibility, so that turning a category down does not
// make its sounds count as quieter. An audibility of 0.3 in a category at volume 0.5 gives 0.6.
// With no category or a zero volume the plain audibility is returned, and without an event 0.
float SoundEventInstance::relativeAudibility() const
{
    sound::EventInfo info;
    info.maxWaveBanks = 0;
    if (!eventId || sound::eventGetInfo(eventOf(*this), &info) != sound::kOk)
        return 0.0f;
    sound::Category* category = nullptr;
    float volume = 0.0f;
    if (sound::eventGetCategory(eventOf(*this), &category) != sound::kOk || !category ||
        category->getVolume(&volume) != sound::kOk)
        return info.audibility;
    return volume > 0.0f ? info.audibility / volume : info.audibility;
}

// Each output pointer may be null, and the others are set to 0 when there is no event or its info
// cannot be read.
void SoundEventInstance::getPlaybackInfo(float* audibility, int* positionMs, int* remainingMs)
{
    sound::EventInfo info;
    info.maxWaveBanks = 0;
    const bool ok = eventId && sound::eventGetInfo(eventOf(*this), &info) == sound::kOk;
    if (audibility)
        *audibility = ok ? relativeAudibility() : 0.0f;
    if (positionMs)
        *positionMs = ok ? info.positionMs : 0;
    if (remainingMs)
        *remainingMs = ok ? info.lengthMs - info.positionMs : 0;
}

void SoundEventInstance::getPlayingSoundInfo(char* name, int size, int* lengthMs, int* positionMs)
{
    if (name && size > 0)
        name[0] = '\0';
    if (lengthMs)
        *lengthMs = 0;
    if (positionMs)
        *positionMs = 0;
    if (eventId)
        sound::eventGetPlayingSound(eventOf(*this), name, size, lengthMs, positionMs);
}

// Registering the same callbacks, user and key again changes nothing, so that they are not called
// twice for one happening. When every slot is taken the registration is dropped. The instance is
// handed to the event system as user data, which is how dispatchEventCallback finds the
// registrations.
void SoundEventInstance::addCallbacks(SoundEventCallbacks* newCallbacks, void* user, int key)
{
    if (!eventId || !newCallbacks)
        return;
    for (const Registration& registration : callbacks) {
        if (registration.callbacks == newCallbacks && registration.user == user && registration.key == key)
            return;
    }
    for (Registration& registration : callbacks) {
        if (!registration.callbacks) {
            registration = Registration{newCallbacks, user, key};
            sound::eventSetCallback(eventOf(*this), dispatchEventCallback, this);
            return;
        }
    }
}

float SoundEventInstance::currentVolume() const
{
    float volume = 0.0f;
    if (eventId)
        sound::eventGetVolume(eventOf(*this), &volume);
    return volume;
}

void SoundEventInstance::setVolume(float volume)
{
    if (eventId)
        sound::eventSetVolume(eventOf(*this), volume);
}

// Starts from the volume of the moment, so a fade that replaces an unfinished one does not jump.
// While the sound is muted for starving, that volume is in savedVolume and the event itself stands
// at 0.
void SoundEventInstance::startFade(float target, float time)
{
    fadeTo = std::clamp(target, 0.0f, 1.0f);
    fadeFrom = savedVolume >= 0.0f ? savedVolume : currentVolume();
    fadeDuration = fadeRemaining = std::max(time, kShortestFade);
}

// A negative time takes the event's own fade property, kept in milliseconds: 1500 becomes 1.5 s.
// Zero pauses or resumes at once and drops a running fade.
void SoundEventInstance::setPausedFaded(bool paused, float time)
{
    if (!eventId)
        return;
    if (time < 0.0f) {
        int ms = 0;
        sound::eventGetProperty(eventOf(*this), paused ? sound::kPropertyFadeOut : sound::kPropertyFadeIn, &ms);
        time = float(ms) * 0.001f;
    }
    if (time == 0.0f) {
        fadeRemaining = 0.0f;
        fadeEndAction = 0;
        // Resuming at once after a faded pause must not stay silent.
        if (!paused) {
            if (savedVolume >= 0.0f)
                savedVolume = 1.0f;
            else
                setVolume(1.0f);
        }
        sound::eventSetPaused(eventOf(*this), paused);
        return;
    }
    // A faded pause leaves the event running; update pauses it when the volume reaches 0, as
    // fadeEndAction 2 asks. A resume lifts the pause at once and cancels that action, so it can
    // also turn back a pause that is still fading.
    startFade(paused ? 0.0f : 1.0f, time);
    fadeEndAction = paused ? 2 : 0;
    if (!paused)
        sound::eventSetPaused(eventOf(*this), false);
}

// A positive time fades here and lets update stop the event at the end (fadeEndAction 1). Zero
// stops immediately, while a negative time leaves the ending to the event's own fade-out. The
// instance is not released here; that is left to the caller or to releaseWhenStopped.
void SoundEventInstance::stop(float time)
{
    if (!eventId)
        return;
    if (time > 0.0f) {
        startFade(0.0f, time);
        fadeEndAction = 1;
    } else {
        sound::eventStop(eventOf(*this), time == 0.0f);
    }
}

// ---- Categories --------------------------------------------------------------------------

float SoundCategory::factor() const
{
    // The category's base times the master's base; the master itself uses its own base alone, or
    // it would count twice.
    float f = baseVolume;
    if (device && device->isInitialised()) {
        SoundCategory* master = device->getCategoryByIndex(SoundDevice::kMaster);
        if (master && master != this)
            f *= master->baseVolume;
    }
    return f;
}

// With a base of 0.8 and a master base of 0.5 the factor is 0.4, so setVolume(0.5) sends 0.2 to
// the event system and getVolume turns that back into 0.5.
void SoundCategory::setVolume(float volume)
{
    if (category)
        category->setVolume(volume * factor());
}

float SoundCategory::getVolume() const
{
    float volume = 0.0f;
    if (!category || category->getVolume(&volume) != sound::kOk)
        return 0.0f;
    const float f = factor();
    return f > 0.0f ? volume / f : 0.0f;
}

// Takes a base above 0 and up to 1, which keeps the factor from being zero when getVolume divides
// by it; the negated test turns away NaN as well. The event system hears of the new base only at
// the next setVolume.
bool SoundCategory::setBaseVolume(float base)
{
    if (!(base > 0.0f && base <= 1.0f))
        return false;
    baseVolume = base;
    return true;
}

void SoundCategory::setPaused(bool paused)
{
    if (category)
        category->setPaused(paused);
}

bool SoundCategory::getPaused() const
{
    bool paused = false;
    if (category)
        category->getPaused(&paused);
    return paused;
}

void SoundCategory::stopAll()
{
    if (category)
        category->stop();
}

// ---- Life --------------------------------------------------------------------------------

SoundDevice::SoundDevice() = default;

SoundDevice::~SoundDevice()
{
    shutdown();
}

// Brings up the event system first and the device's own tables after it. system_ and initialised_
// are set only at the very end, so a failure on the way leaves the device uninitialised and init
// can be called again. Only flag 0 is accepted, and a second call on a running device returns true
// without doing anything.
bool SoundDevice::init(int flag)
{
    if (flag != 0)
        return false;
    if (initialised_)
        return true;

    // 1. The event system's memory.
    int result = sound::kOk;
    if (fixedMemoryPoolSize > 0) {
        // The pool outlives shutdown, so a later init with the same size takes the same block
        // again.
        if (!gFixedPool || gFixedPoolSize != fixedMemoryPoolSize) {
            gFixedPool = MemMgr::alignedAlloc(size_t(fixedMemoryPoolSize), 1024, MemMgr::kAuto);
            gFixedPoolSize = gFixedPool ? fixedMemoryPoolSize : 0;
        }
        if (!gFixedPool)
            return false;
        result = sound::memoryInitialize(gFixedPool, fixedMemoryPoolSize, nullptr, nullptr, nullptr, kMemoryFlags);
    } else {
        result = sound::memoryInitialize(nullptr, 0, memoryAlloc, memoryRealloc, memoryFree, kMemoryFlags);
    }
    if (result != sound::kOk)
        return false;

    // 2. The event system and its version.
    sound::System* system = nullptr;
    if (sound::System::create(&system) != sound::kOk)
        return false;
    uint32_t version = 0;
    if (system->getVersion(&version) != sound::kOk || version <= kOldestRefusedVersion) {
        system->release();
        return false;
    }

    // 3. The output.
    int drivers = 0;
    system->getNumDrivers(&drivers);
    // Without a driver the system still starts, on the silent output, and the rest of the device
    // works unchanged.
    if (drivers == 0) {
        system->setOutput(sound::kOutputNoSound);
    } else {
        uint32_t caps = 0;
        int speakerMode = sound::kSpeakerModeStereo;
        system->getDriverCaps(0, &caps, &speakerMode);
        if (speakerMode == sound::kSpeakerModeProLogic)
            speakerMode = sound::kSpeakerModeStereo;
        system->setSpeakerMode(speakerMode);
        if (caps & sound::kCapsHardwareEmulated)
            system->setDSPBufferSize(1024, 10);
        char name[256] = {};
        system->getDriverName(0, name, sizeof name);
        if (std::strstr(name, "SigmaTel"))
            system->setSoftwareFormat(48000, 5, 0, 1);
    }

    // 4. Start it; a failed output buffer is retried in stereo on the low level alone.
    // Any other failure, or a failed retry, ends init without sound.
    result = system->init(kEventChannels, lowLevelFlags, eventFlags);
    // Only the low level is started on this path, with its own channel count instead of the event
    // system's. The stereo mode has to be set before the retry.
    if (result == sound::kErrOutputCreateBuffer) {
        system->setSpeakerMode(sound::kSpeakerModeStereo);
        result = system->initLowLevel(kLowLevelChannels, lowLevelFlags);
    }
    if (result != sound::kOk) {
        system->release();
        return false;
    }

    // 5-6.
    if (mediaPath)
        system->setMediaPath(mediaPath);
    reverb_ = std::make_unique<Reverb>();
    // Both settings start as off, so lifting a pause before any startReverb applies no reverb.
    reverb_->off = sound::reverbOff();
    reverb_->current = reverb_->off;
    // The loops over the pool run to instancePoolSize, so that value must not change between here
    // and shutdown; the same goes for categoryPoolSize.
    instances_ = std::make_unique<SoundEventInstance[]>(size_t(instancePoolSize));
    for (int i = 0; i < instancePoolSize; ++i) {
        instances_[i].clear();
        instances_[i].device = this;
    }
    categories_ = std::make_unique<SoundCategory[]>(size_t(categoryPoolSize));
    for (int i = 0; i < categoryPoolSize; ++i)
        categories_[i].device = this;
    music_.reserve(8);
    updateCallbacks_.reserve(8);
    groups_.reserve(128);
    timer_ = std::make_unique<FrameTimer>();
    timer_->init();
    timer_->start();

    system_ = system;
    initialised_ = true;
    return true;
}

void SoundDevice::shutdown()
{
    if (!initialised_)
        return;
    loadLock_ = false;
    suspended_ = false;
    // Has to run while initialised_ is still set and the system, pool and timer still exist,
    // because it returns at once otherwise and ends with an update. A fade of 0 stops the sounds
    // immediately.
    destroyAllEvents(0.0f);
    instances_.reset();
    categories_.reset();
    for (SoundCategory*& fixed : fixed_)
        fixed = nullptr;
    // The names go after the instances, whose eventName points into these nodes.
    for (NameNode*& bucket : names_) {
        while (bucket) {
            NameNode* next = bucket->next;
            delete bucket;
            bucket = next;
        }
    }
    system_->release();
    system_ = nullptr;
    initialised_ = false;
    live_ = peakLive_ = streams_ = peakStreams_ = starving_ = 0;
    gQueuedSounds.release();
    queueAdvance_ = false;
    reverb_.reset();
    reverbPaused_ = false;
    groups_.clear();
    groups_.shrink_to_fit();
    music_.clear();
    updateCallbacks_.clear();
    timer_.reset();
}

void SoundDevice::addUpdateCallback(void (*callback)())
{
    updateCallbacks_.push_back(callback);
}

// Remembers whether the master category and the reverb were already paused, so that the resume
// undoes only what the suspend did. If the master was paused beforehand, it stays paused
// afterwards. A repeated call with the same value returns early, or it would overwrite what was
// remembered.
void SoundDevice::setSuspended(bool suspend)
{
    if (!initialised_ || suspend == suspended_)
        return;
    SoundCategory* master = getCategoryByIndex(kMaster);
    if (suspend) {
        masterWasPaused_ = master && master->getPaused();
        reverbWasPaused_ = reverbPaused_;
        if (master && !masterWasPaused_)
            master->setPaused(true);
        if (!reverbWasPaused_)
            pauseReverb(true);
    } else {
        if (master && !masterWasPaused_)
            master->setPaused(false);
        if (!reverbWasPaused_)
            pauseReverb(false);
    }
    suspended_ = suspend;
}

// The counts are those of the last update, so an event created since then is not in them. Pool
// size and stream limit read as 0 while the device is not initialised.
void SoundDevice::getStats(int& live, int& peakLive, int& poolSize, int& streams, int& peakStreams, int& limit,
                           int& starving) const
{
    live = live_;
    peakLive = peakLive_;
    poolSize = initialised_ ? instancePoolSize : 0;
    streams = streams_;
    peakStreams = peakStreams_;
    limit = initialised_ ? streamLimit : 0;
    starving = starving_;
}

unsigned SoundDevice::getFmodMemoryUsed() const
{
    unsigned bytes = 0;
    if (initialised_)
        system_->getMemoryUsed(&bytes);
    return bytes;
}

void SoundDevice::setListenerAttributes(const Point3& position, const Point3& forward, const Point3& up,
                                        const Point3& velocity)
{
    if (!initialised_)
        return;
    const sound::Vector3 p = toVector(position), f = toVector(forward), u = toVector(up), v = toVector(velocity);
    // The system takes velocity second, unlike this method's own parameter order.
    system_->set3DListenerAttributes(&p, &v, &f, &u);
}

// ---- Update ------------------------------------------------------------------------------

void SoundDevice::update()
{
    if (!initialised_)
        return;

    // 1. The next queued sound, once the one before it finished.
    if (queueAdvance_) {
        // Cleared before the loop, so that a sound ending during this step can ask for another
        // advance.
        queueAdvance_ = false;
        while (gQueuedSounds.count > 0) {
            SoundEventInstance* head = gQueuedSounds.at<SoundEventInstance>(0);
            // The refresh may release a head that has failed. The loop then goes on to the next
            // sound, so one bad event does not block the queue.
            head->refreshState();
            if (!head->hasEvent()) {
                gQueuedSounds.remove(head);
                continue;
            }
            head->applyStored3D();
            sound::eventStart(eventOf(*head));
            if (head->isStream)
                enforceStreamLimit();
            break;
        }
    }

    // 2-3.
    system_->update();
    // When the newest music has ended or is gone, resetMusic drops its entry and brings back the
    // piece it had paused, if there is one.
    if (!music_.empty()) {
        MusicEntry& top = music_.back();
        if (!top.alive() || !top.instance->isPlaying())
            resetMusic();
    }

    // 4.
    const float dt = timer_->lap();
    // Restarts the timer, so that the next lap measures from this update.
    timer_->start();
    const float step = std::min(dt, kMaxFadeStep);

    // 5-7.
    live_ = streams_ = starving_ = 0;
    for (int i = 0; i < instancePoolSize; ++i) {
        SoundEventInstance& instance = instances_[i];
        instance.refreshState();
        if (!instance.hasEvent())
            continue;
        ++live_;
        if (instance.isStream)
            ++streams_;
        // A starving sound is muted. A savedVolume of 0 or more marks the mute and holds the
        // volume to give back; below 0 means the event has its real volume.
        if (instance.state & sound::kStateStarving) {
            ++starving_;
            if (instance.savedVolume < 0.0f) {
                instance.savedVolume = instance.currentVolume();
                instance.setVolume(0.0f);
            }
        } else if (instance.savedVolume >= 0.0f) {
            instance.setVolume(instance.savedVolume);
            instance.savedVolume = -1.0f;
        }

        const bool playing = (instance.state & sound::kStatePlaying) && !(instance.state & sound::kStateError);
        if (playing) {
            instance.applyStored3D();
            if (instance.fadeRemaining > 0.0f) {
                instance.fadeRemaining = std::max(instance.fadeRemaining - step, 0.0f);
                // Linear in time. A fade from 0.8 to 0 over 2 s with 0.5 s left gives 0.8 - (1 -
                // 0.25) * 0.8 = 0.2.
                const float volume = instance.fadeFrom - (1.0f - instance.fadeRemaining / instance.fadeDuration) *
                                                             (instance.fadeFrom - instance.fadeTo);
                // While the sound is muted the fade moves on in savedVolume, so it continues at
                // the right level once the mute ends.
                if (instance.savedVolume >= 0.0f)
                    instance.savedVolume = volume;
                else
                    instance.setVolume(volume);
                // The end action waits for silence. The test of fadeTo tells a finished fade-out
                // from a fade-in whose first steps are still at 0.
                if (volume <= 0.0f && instance.fadeTo == 0.0f) {
                    if (instance.fadeEndAction == 2) {
                        sound::eventSetPaused(eventOf(instance), true);
                        instance.fadeEndAction = 0;
                    } else if (instance.fadeEndAction == 1) {
                        sound::eventStop(eventOf(instance), true);
                        instance.fadeEndAction = 0;
                    }
                }
            }
        }
        if (instance.hasEvent() && instance.releaseWhenStopped && !instance.isPlaying())
            instance.release();
    }

    // 8.
    peakLive_ = std::max(peakLive_, live_);
    peakStreams_ = std::max(peakStreams_, streams_);
    // A callback must not call addUpdateCallback, since growing the vector would invalidate this
    // loop's iterators.
    for (void (*callback)() : updateCallbacks_)
        callback();
}

// ---- Projects and groups -----------------------------------------------------------------

namespace {

// Cuts at the last backslash and then at the last slash, so a path mixing both, like "a\b/c",
// still gives "c". An extension is kept.
const char* projectNameOf(const char* name)
{
    const char* start = name;
    if (const char* backslash = std::strrchr(start, '\\'))
        start = backslash + 1;
    if (const char* slash = std::strrchr(start, '/'))
        start = slash + 1;
    return start;
}

} // namespace

// Returns true only when this call loaded the project; one that is already loaded gives false, as
// a failure does. Groups and event names are recorded only after the load succeeded, so a failed
// call leaves the tables unchanged.
bool SoundDevice::loadProject(const char* name)
{
    if (!initialised_ || loadLock_ || !name || !*name)
        return false;
    if (system_->getProject(projectNameOf(name)))
        return false;

    FileInfo info;
    // The name is tried as given first and with ".fev" added only when that finds nothing, so
    // callers may leave the extension out.
    if (!gFileManager.getDataFileInfo(name, info)) {
        const std::string withExtension = std::string(name) + ".fev";
        if (!gFileManager.getDataFileInfo(withExtension.c_str(), info))
            return false;
    }
    std::string hostPath;
    if (!gFileManager.toHostPath(info.name, hostPath))
        return false;

    // The load gets a host path rather than a file opened through the file manager, so the
    // notifier is told here, on both sides of the call.
    if (gFileManager.notifier)
        gFileManager.notifier->onRead();
    sound::Project* project = nullptr;
    const int result = system_->loadProject(hostPath.c_str(), &project);
    if (gFileManager.notifier)
        gFileManager.notifier->onRead();
    if (result != sound::kOk || !project)
        return false;

    // Group records depth first, and every event's name into the index.
    struct Pending {
        sound::Group* group;
        String path;
    };
    std::vector<Pending> stack;
    // Pushed from last to first, so that they are popped in index order, each group followed by
    // its whole subtree. Groups A (with children A1 and A2) and B are recorded as A, A1, A2, B,
    // with paths like "project/A/A1".
    for (int i = project->getNumGroups() - 1; i >= 0; --i) {
        sound::Group* group = project->getGroupByIndex(i);
        String path(project->getName());
        path.append("/");
        path.append(group->getName());
        stack.push_back(Pending{group, path});
    }
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        GroupRecord record;
        record.group = pending.group;
        record.path = pending.path;
        groups_.push_back(std::move(record));
        addNames(pending.group);
        for (int i = pending.group->getNumGroups() - 1; i >= 0; --i) {
            sound::Group* child = pending.group->getGroupByIndex(i);
            String path(pending.path);
            path.append("/");
            path.append(child->getName());
            stack.push_back(Pending{child, path});
        }
    }
    return true;
}

void SoundDevice::addNames(sound::Group* group)
{
    for (int i = 0; i < group->getNumEvents(); ++i) {
        sound::EventDef* def = group->getEventDefByIndex(i);
        sound::EventInfo info;
        // Only the name is wanted here. createEvent leaves this field alone because it goes on to
        // read the wave bank data.
        info.maxWaveBanks = 0;
        if (!def || def->getInfo(&info) != sound::kOk || !info.name)
            continue;
        NameNode* node = new NameNode;
        node->hash = hashNoCase(info.name);
        node->name = info.name;
        node->group = group;
        // New nodes go to the head of the bucket, so when two projects hold the same event name
        // the one loaded last is found. Once that one is removed, the earlier project's event is
        // found again.
        NameNode*& bucket = names_[node->hash % kNameBuckets];
        node->next = bucket;
        bucket = node;
    }
}

// Forgets a group and its subtree: its names, its loaded data and its record. The group must still
// exist in the event system, so this runs before the project is released.
void SoundDevice::removeGroup(sound::Group* group)
{
    // Only this group's nodes go: another project may register the same names.
    for (NameNode*& bucket : names_) {
        // link points at whatever pointer leads to the current node, the bucket or the previous
        // node's next, so removing the first node needs no special case.
        NameNode** link = &bucket;
        while (*link) {
            NameNode* node = *link;
            if (node->group == group) {
                *link = node->next;
                delete node;
            } else {
                link = &node->next;
            }
        }
    }
    // Done before the record is erased, as unloading clears the loaded flags through the records.
    // It clears them for the whole subtree, so the recursion below does not unload the children
    // again. The record pointer is no longer valid after the erase.
    GroupRecord* record = findRecord(group);
    if (record && record->explicitlyLoaded) {
        const String path(record->path);
        unloadGroupEvents(path.c_str());
    }
    groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                 [group](const GroupRecord& r) { return r.group == group; }),
                  groups_.end());
    for (int i = 0; i < group->getNumGroups(); ++i)
        removeGroup(group->getGroupByIndex(i));
}

void SoundDevice::unloadProject(const char* name)
{
    if (!initialised_ || loadLock_ || !name)
        return;
    sound::Project* project = system_->getProject(projectNameOf(name));
    if (!project)
        return;
    // The groups go first because removeGroup still walks their children, which belong to the
    // project.
    for (int i = 0; i < project->getNumGroups(); ++i)
        removeGroup(project->getGroupByIndex(i));
    // The project's events die with it; their records go now.
    project->release();
    for (int i = 0; i < instancePoolSize; ++i)
        instances_[i].refreshState();
}

// Tries the whole path in each project first, then takes its first part as a project name.
// "ui/menu/click" is looked up as it stands and, failing that, as "menu/click" in project "ui".
// The second form is how group records store their paths. The device must be initialised.
sound::Group* SoundDevice::findGroup(const char* path) const
{
    if (!path || !*path)
        return nullptr;
    for (int i = 0; i < system_->getNumProjects(); ++i) {
        if (sound::Group* group = system_->getProjectByIndex(i)->getGroup(path))
            return group;
    }
    const char* slash = std::strchr(path, '/');
    if (!slash)
        return nullptr;
    const std::string projectName(path, size_t(slash - path));
    sound::Project* project = system_->getProject(projectName.c_str());
    return project ? project->getGroup(slash + 1) : nullptr;
}

SoundDevice::GroupRecord* SoundDevice::findRecord(const sound::Group* group)
{
    for (GroupRecord& record : groups_) {
        if (record.group == group)
            return &record;
    }
    return nullptr;
}

// Loading leaves the implicit mark alone, while unloading clears both marks, so that
// unloadGroupEvents does not free the same group again.
void SoundDevice::setLoadedRecursive(sound::Group* group, bool loaded)
{
    if (GroupRecord* record = findRecord(group)) {
        record->explicitlyLoaded = loaded;
        if (!loaded)
            record->implicitlyLoaded = false;
        record->user = 0;
    }
    for (int i = 0; i < group->getNumGroups(); ++i)
        setLoadedRecursive(group->getGroupByIndex(i), loaded);
}

void SoundDevice::loadGroupEvents(const char* path, bool cacheEvents, bool loadData, bool nonBlocking)
{
    if (!initialised_ || loadLock_)
        return;
    sound::Group* group = findGroup(path);
    if (!group || !loadData)
        return;
    // The group counts as explicitly loaded once the request is accepted. With nonBlocking the
    // data may still be on its way, which isGroupLoading tells.
    if (group->loadEventData(nonBlocking) == sound::kOk)
        setLoadedRecursive(group, true);
}

bool SoundDevice::isGroupLoading(const char* path)
{
    if (!initialised_)
        return false;
    sound::Group* group = findGroup(path);
    uint32_t state = 0;
    return group && group->getState(&state) == sound::kOk && (state & sound::kStateLoading);
}

void SoundDevice::unloadGroupEvents(const char* path)
{
    if (!initialised_ || loadLock_)
        return;
    sound::Group* group = findGroup(path);
    if (!group)
        return;
    group->freeEventData();
    setLoadedRecursive(group, false);
    // Unloading a group also frees the other groups whose data came in only because createEvent
    // needed it, in whatever project they are. Groups loaded explicitly are kept.
    for (auto record = groups_.rbegin(); record != groups_.rend(); ++record) {
        if (record->implicitlyLoaded && !record->explicitlyLoaded && compareNoCase(record->path.c_str(), path) != 0) {
            record->group->freeEventData();
            record->implicitlyLoaded = false;
        }
    }
    // Freeing the data may have ended events. The refresh releases those instances that now report
    // an error.
    for (int i = 0; i < instancePoolSize; ++i)
        instances_[i].refreshState();
}

void SoundDevice::loadLevelSounds(const char* const* projects, int projectCount, const char* const* groups,
                                  int groupCount)
{
    // Projects come before groups, because a group can be found only in a loaded project. Both
    // lists are walked from the end.
    for (int i = projectCount - 1; i >= 0; --i)
        loadProject(projects[i]);
    for (int i = groupCount - 1; i >= 0; --i)
        loadGroupEvents(groups[i], true, true, false);
}

void SoundDevice::unloadLevelSounds(const char* const* projects, int projectCount, const char* const* groups,
                                    int groupCount)
{
    // The reverse of loading: the groups are unloaded while their projects can still be searched.
    for (int i = groupCount - 1; i >= 0; --i)
        unloadGroupEvents(groups[i]);
    for (int i = projectCount - 1; i >= 0; --i)
        unloadProject(projects[i]);
}

// ---- Events ------------------------------------------------------------------------------

SoundEventHandle SoundDevice::createEvent(const char* name, const Point3* position, const Point3* velocity,
                                          const Point3* orientation)
{
    // 1.
    if (!initialised_ || !name || !*name)
        return {};
    // A filter that is not empty lets through only names containing it, whatever their case; other
    // events are refused as if they did not exist.
    if (nameFilter[0] && !findNoCase(name, nameFilter))
        return {};
    // 2.
    SoundEventInstance* instance = nullptr;
    // Takes the first free instance. When the pool is full the call fails; no running sound is
    // stopped to make room.
    for (int i = 0; i < instancePoolSize && !instance; ++i) {
        if (!instances_[i].hasEvent())
            instance = &instances_[i];
    }
    if (!instance)
        return {};
    // 3.
    const uint32_t hash = hashNoCase(name);
    const NameNode* node = names_[hash % kNameBuckets];
    // Different names can share a bucket or even a hash, so the name itself decides.
    while (node && (node->hash != hash || compareNoCase(node->name.c_str(), name) != 0))
        node = node->next;
    if (!node)
        return {};
    // Creating an event from a group that was not loaded explicitly marks it as implicitly loaded,
    // which lets a later unloadGroupEvents free its data. The mark stays even when a step below
    // fails.
    if (GroupRecord* record = findRecord(node->group)) {
        if (!record->explicitlyLoaded && !record->implicitlyLoaded)
            record->implicitlyLoaded = true;
    }
    // 4.
    sound::EventDef* def = node->group->getEventDef(name);
    sound::EventInfo info;
    if (!def || def->getInfo(&info) != sound::kOk)
        return {};
    sound::Event event;
    if (node->group->createEvent(def, &event) != sound::kOk)
        return {};
    sound::Vector3 p, v, o;
    if (position)
        p = toVector(*position);
    if (velocity)
        v = toVector(*velocity);
    if (orientation)
        o = toVector(*orientation);
    // The vectors are read once, here. No pointer to them is kept; an event that is to follow a
    // moving object needs set3DAttributePointers.
    sound::eventSet3DAttributes(event, position ? &p : nullptr, velocity ? &v : nullptr, orientation ? &o : nullptr);
    // 5.
    instance->clear();
    // Serials start at 1 and are not reset by shutdown, so one from before a restart does not
    // match a new event.
    instance->serial = ++gSerialCounter;
    // Points into the name index, so it is good only until the event's group is removed.
    instance->eventName = node->name.c_str();
    instance->eventId = event.id;
    instance->state = sound::kStateReady;
    // A negative length marks an event without an end. enforceStreamLimit does not stop such
    // events.
    instance->isInfinite = info.lengthMs < 0;
    instance->isStream = false;
    // One streamed wave bank is enough to make the whole event count as a stream.
    for (int i = 0; i < info.waveBankCount; ++i)
        instance->isStream = instance->isStream || info.streamBank[i];
    // 6.
    if (rumble_)
        instance->addCallbacks(&gInternalCallbacks, instance, instance->serial);
    // 7.
    return SoundEventHandle{instance, instance->serial, nullptr};
}

// A negative fadeIn keeps the event's own fade-in, and 0 starts without one. A positive value is
// faded by update, with the event's own fade-in set to 0 so that the two do not add up.
void SoundDevice::startEvent(const SoundEventHandle& handle, bool releaseWhenStopped, float fadeIn)
{
    if (!initialised_ || !handle.isValid())
        return;
    SoundEventInstance& instance = *handle.instance;
    if (fadeIn >= 0.0f) {
        sound::eventSetProperty(eventOf(instance), sound::kPropertyFadeIn, 0);
        if (fadeIn > 0.0f) {
            // Silence must be set before startFade, which takes the current volume as its starting
            // point.
            instance.setVolume(0.0f);
            instance.startFade(1.0f, fadeIn);
            instance.fadeEndAction = 0;
        }
    }
    instance.releaseWhenStopped = releaseWhenStopped;
    instance.applyStored3D();
    sound::eventStart(eventOf(instance));
    if (instance.isStream)
        enforceStreamLimit();
}

// Stops at most one stream, the quietest that has an end, when there are more than streamLimit.
// With a limit of 4 and five streams, two of them endless, the quietest of the other three goes.
// The stream just started may be the one chosen. If all are endless, none is stopped and the limit
// stays exceeded.
void SoundDevice::enforceStreamLimit()
{
    int streams = 0;
    SoundEventInstance* quietest = nullptr;
    float lowest = 1000.0f;
    for (int i = 0; i < instancePoolSize; ++i) {
        SoundEventInstance& instance = instances_[i];
        if (!instance.hasEvent() || !instance.isStream)
            continue;
        ++streams;
        if (instance.isInfinite)
            continue;
        const float audibility = instance.relativeAudibility();
        if (audibility < lowest) {
            lowest = audibility;
            quietest = &instance;
        }
    }
    if (streams > streamLimit && quietest) {
        sound::eventStop(eventOf(*quietest), true);
        quietest->release();
    }
}

void SoundDevice::stopEvent(const SoundEventHandle& handle, float fadeOut)
{
    if (!initialised_ || !handle.isValid())
        return;
    SoundEventInstance& instance = *handle.instance;
    instance.stop(fadeOut);
    // A sound still fading out keeps its instance until update finds it stopped; one that ended at
    // once is released here.
    if (instance.isPlaying())
        instance.releaseWhenStopped = true;
    else
        instance.release();
}

void SoundDevice::queueEvent(const SoundEventHandle& handle, float fadeIn)
{
    if (!initialised_ || !handle.isValid())
        return;
    SoundEventInstance& instance = *handle.instance;
    // The property is in milliseconds, so 0.25 s is stored as 250.
    if (fadeIn >= 0.0f)
        sound::eventSetProperty(eventOf(instance), sound::kPropertyFadeIn, int(fadeIn * 1000.0f));
    // The queue needs onEventFinished from this event. When createEvent has already registered the
    // same callbacks for rumble, addCallbacks skips the repeat and the end is reported once.
    instance.addCallbacks(&gInternalCallbacks, &instance, instance.serial);
    // Taken before the push, since only the first sound in an empty queue starts now; later ones
    // wait for the sound ahead to finish. It starts without releaseWhenStopped because
    // onEventFinished sees to the release.
    const bool wasEmpty = gQueuedSounds.count == 0;
    pushPointer(gQueuedSounds, &instance);
    if (wasEmpty)
        startEvent(handle, false, -1.0f);
}

bool SoundDevice::isEventPlaying(const SoundEventHandle& handle)
{
    return initialised_ && handle.isValid() && handle.instance->isPlaying();
}

// Gives the first match in pool order. Events that were given no owner hold null, so a null
// argument finds one of those.
SoundEventHandle SoundDevice::findEventByOwner(const void* owner)
{
    if (!initialised_)
        return {};
    for (int i = 0; i < instancePoolSize; ++i) {
        SoundEventInstance& instance = instances_[i];
        if (instance.hasEvent() && instance.owner == owner)
            return SoundEventHandle{&instance, instance.serial, instance.owner};
    }
    return {};
}

SoundEventHandle SoundDevice::findEventBySerial(int serial)
{
    if (!initialised_)
        return {};
    for (int i = 0; i < instancePoolSize; ++i) {
        SoundEventInstance& instance = instances_[i];
        if (instance.hasEvent() && instance.serial == serial)
            return SoundEventHandle{&instance, instance.serial, instance.owner};
    }
    return {};
}

void SoundDevice::destroyAllEvents(float fadeOut)
{
    if (!initialised_)
        return;
    // The queue is emptied first, or the end of its head would start the next sound while
    // everything is being stopped.
    gQueuedSounds.release();
    queueAdvance_ = false;
    stopMusic(fadeOut);
    for (int i = 0; i < instancePoolSize; ++i) {
        SoundEventInstance& instance = instances_[i];
        if (instance.hasEvent() && instance.isPlaying())
            instance.stop(fadeOut);
    }
    // A second pass, because stopping does not free an instance: sounds still fading are left for
    // update to release, and the rest go now.
    for (int i = 0; i < instancePoolSize; ++i) {
        SoundEventInstance& instance = instances_[i];
        if (!instance.hasEvent())
            continue;
        if (instance.isPlaying())
            instance.releaseWhenStopped = true;
        else
            instance.release();
    }
    // Lets the event system act on the stops. It also runs the registered update callbacks, even
    // when called from shutdown.
    update();
}

// ---- Music -------------------------------------------------------------------------------

bool SoundDevice::MusicEntry::alive() const
{
    // The record may have been freed and reused: only the serial tells.
    return instance && instance->isValid(serial);
}

// Starts a piece and puts it on top of the music stack. The piece below is paused and kept when
// pausePrevious is set, or else stopped and dropped. A name that is already alive anywhere in the
// stack is refused, even if it is paused. The event is created before the stack is touched, so a
// failure leaves the present music playing.
bool SoundDevice::setMusic(const char* name, bool pausePrevious, float fade)
{
    if (!initialised_ || !name)
        return false;
    for (const MusicEntry& entry : music_) {
        if (entry.alive() && compareNoCase(entry.instance->eventName, name) == 0)
            return false;
    }
    const SoundEventHandle handle = createEvent(name, nullptr, nullptr, nullptr);
    if (!handle.instance)
        return false;
    if (!music_.empty()) {
        // A copy, because the entry is popped before its instance is stopped.
        MusicEntry top = music_.back();
        if (!top.alive()) {
            music_.pop_back();
        } else if (pausePrevious) {
            top.instance->setPausedFaded(true, fade);
        } else {
            music_.pop_back();
            top.instance->stop(fade);
        }
    }
    startEvent(handle, true, fade);
    music_.push_back(MusicEntry{handle.instance, handle.serial, fade, pausePrevious});
    return true;
}

// Ends the newest piece. One that paused its predecessor is stopped with its stored fade, and the
// predecessor resumes. One that did not is dropped only when it is no longer playing; until then
// the call returns false and changes nothing.
bool SoundDevice::resetMusic()
{
    if (!initialised_ || music_.empty())
        return false;
    const MusicEntry top = music_.back();
    if (!top.resumesPrevious) {
        if (top.alive() && top.instance->isPlaying())
            return false;
        music_.pop_back();
        return true;
    }
    music_.pop_back();
    if (top.alive())
        top.instance->stop(top.fade);
    // Skips entries whose event has died while it waited, so the newest piece still alive is the
    // one resumed. When none is left there is simply no music.
    while (!music_.empty()) {
        MusicEntry& next = music_.back();
        if (!next.alive()) {
            music_.pop_back();
            continue;
        }
        SoundEventInstance& resumed = *next.instance;
        float time = top.fade;
        // A negative stored fade falls back on the resumed piece's own fade-in, converted from
        // milliseconds.
        if (time < 0.0f) {
            int ms = 0;
            sound::eventGetProperty(eventOf(resumed), sound::kPropertyFadeIn, &ms);
            time = float(ms) * 0.001f;
        }
        if (time == 0.0f) {
            resumed.fadeRemaining = 0.0f;
            if (resumed.savedVolume >= 0.0f)
                resumed.savedVolume = 1.0f;
            else
                resumed.setVolume(1.0f);
        } else {
            resumed.startFade(1.0f, time);
        }
        resumed.fadeEndAction = 0;
        sound::eventSetPaused(eventOf(resumed), false);
        break;
    }
    return true;
}

bool SoundDevice::pauseMusic(bool paused, float fade)
{
    if (!initialised_ || music_.empty() || !music_.back().alive())
        return false;
    music_.back().instance->setPausedFaded(paused, fade);
    return true;
}

bool SoundDevice::stopMusic(float fade)
{
    if (!initialised_)
        return false;
    while (!music_.empty()) {
        const MusicEntry entry = music_.back();
        music_.pop_back();
        // The instance frees itself later: setMusic started it with releaseWhenStopped, so update
        // releases it after the fade.
        if (entry.alive())
            entry.instance->stop(fade);
    }
    return true;
}

// ---- Reverb ------------------------------------------------------------------------------

void SoundDevice::applyReverb(bool off)
{
    // Returns with the DSP still locked. Each caller has to call unlockDSP afterwards, and
    // stopReverb uses the result of that call.
    system_->lockDSP();
    system_->setReverbProperties(off ? reverb_->off : reverb_->current);
}

bool SoundDevice::startReverb(const char* presetName)
{
    if (!initialised_ || !presetName)
        return false;
    // A preset that cannot be read switches the reverb off rather than leaving the previous one
    // on.
    if (system_->getReverbPreset(presetName, &reverb_->current) != sound::kOk) {
        reverb_->current = reverb_->off;
        applyReverb(true);
        system_->unlockDSP();
        return false;
    }
    applyReverb(false);
    system_->unlockDSP();
    reverbPaused_ = false;
    return true;
}

bool SoundDevice::stopReverb()
{
    if (!initialised_)
        return false;
    reverb_->current = reverb_->off;
    applyReverb(true);
    reverbPaused_ = false;
    return system_->unlockDSP() == sound::kOk;
}

bool SoundDevice::pauseReverb(bool paused)
{
    if (!initialised_)
        return false;
    // Only a real change is applied. The current settings are not touched, so lifting the pause
    // restores the preset that was playing.
    if (paused != reverbPaused_) {
        applyReverb(paused);
        system_->unlockDSP();
        reverbPaused_ = paused;
    }
    return true;
}

// ---- Categories --------------------------------------------------------------------------

SoundCategory* SoundDevice::getCategory(const char* name)
{
    if (!initialised_ || !name)
        return nullptr;
    sound::Category* category = system_->getCategory(name);
    if (!category)
        return nullptr;
    // The wrapper is stored in the category's user data, so later lookups of the same category
    // return the same object with its base volume.
    void* data = nullptr;
    category->getUserData(&data);
    if (data)
        return static_cast<SoundCategory*>(data);
    // The first lookup claims a free wrapper with a base of 1, which leaves volumes unchanged.
    // When every wrapper is in use the result is null.
    for (int i = 0; i < categoryPoolSize; ++i) {
        SoundCategory& wrapper = categories_[i];
        if (!wrapper.category) {
            wrapper.category = category;
            wrapper.baseVolume = 1.0f;
            category->setUserData(&wrapper);
            return &wrapper;
        }
    }
    return nullptr;
}

SoundCategory* SoundDevice::getCategoryByIndex(int index)
{
    if (!initialised_ || index < 0 || index >= kFixedCategoryCount)
        return nullptr;
    // Looked up on first use and kept. A null result is not remembered, so a category that appears
    // later is still found.
    if (!fixed_[index])
        fixed_[index] = getCategory(kFixedNames[index]);
    return fixed_[index];
}
