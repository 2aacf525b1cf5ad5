// The sound device: the one global `gSoundDevice` through which all sound plays. It
// sits on the sound stand-in's event system and adds what the game needs: a fixed pool
// of event instances addressed by handles {instance, serial} that stay safe after reuse,
// per-instance fades with a stop or pause at their end, a music stack, a queue of sounds
// played in turn, a limit on streaming events, muting of starving events, reverb
// presets with a paused state, category pausing, rumble from sync points, and the
// event system's memory served by MemMgr. Every operation that needs the event system
// does nothing (false, 0, an empty handle) before init. Main thread only.
#pragma once

#include "Framework/String.h"

#include <cstdint>
#include <memory>
#include <vector>

struct Point3;
class SoundDevice;
class SoundEventInstance;

namespace sound {
class System;
class Category;
class Group;
struct Event;
}

// Sound callbacks, in slot order; each gets the registration's user value and key first.
class SoundEventCallbacks {
public:
    virtual void onSyncPoint(void* user, int key, const char* name, int parameter) {}
    virtual void onEventStarted(void* user, int key) {}
    virtual void onEventFinished(void* user, int key) {}
    // False refuses the steal.
    virtual bool onStolen(void* user, int key) { return true; }
    virtual void onSoundDefStart(void* user, int key, intptr_t param1, intptr_t param2) {}
    virtual void onSoundDefEnd(void* user, int key, intptr_t param1, intptr_t param2) {}
    // -1 keeps the event system's choice.
    virtual int selectSoundDefIndex(void* user, int key, intptr_t param1, intptr_t param2) { return -1; }

protected:
    ~SoundEventCallbacks() = default;
};

// A value handle {instance, serial, owner}: valid while the instance's serial is the
// handle's and its event is alive.
struct SoundEventHandle {
    SoundEventInstance* instance = nullptr;
    int serial = 0;
    void* owner = nullptr;

    bool isValid() const;
    // For a valid handle: an earlier instance of the same owner is only refreshed (and
    // released when dead); the handle and its instance record the owner.
    void setOwner(void* newOwner);
};

// A pool record of the device.
class SoundEventInstance {
public:
    struct Registration {
        SoundEventCallbacks* callbacks = nullptr;
        void* user = nullptr;
        int key = 0;
    };

    const char* eventName = nullptr; // the text registered in the name index
    const Point3* position = nullptr;
    const Point3* velocity = nullptr;
    const Point3* orientation = nullptr;
    uint32_t eventId = 0;            // the event system's instance, 0 = free record
    uint32_t state = 4;              // last state bits: 4 error, 8 playing, 0x40 starving
    bool isStream = false;
    bool isInfinite = false;
    Registration callbacks[3];
    bool releaseWhenStopped = false;
    int serial = 0;
    void* owner = nullptr;
    float savedVolume = -1.0f;       // -1: not muted
    float fadeFrom = 0, fadeTo = 0, fadeDuration = 0, fadeRemaining = 0;
    int fadeEndAction = 0;           // 0 none, 1 stop, 2 pause
    SoundDevice* device = nullptr;

    bool hasEvent() const { return eventId != 0; }
    // Reads the event's state; an error or a failed read releases the instance.
    void refreshState();
    // Leaves the queued list and clears the record (the event system's instance freed).
    void release();
    bool isPlaying();
    // True while the serial matches and the event is alive; a dead event frees the record.
    bool isValid(int expectedSerial);
    bool isQueued() const;

    // Vectors every update copies into the event's 3D attributes; all null stops that.
    void set3DAttributePointers(const Point3* newPosition, const Point3* newVelocity, const Point3* newOrientation);
    // The named parameter, or the primary one for a null name.
    void setParameter(const char* name, float value);
    // Each output optional: audibility relative to the category volume, position and
    // remaining time in ms.
    void getPlaybackInfo(float* audibility, int* positionMs, int* remainingMs);
    // The sound playing now: its name without extension (cut to the buffer), length and
    // position; an empty name and zeros when none. The buffer's incoming text is not a filter.
    void getPlayingSoundInfo(char* name, int size, int* lengthMs, int* positionMs);
    // Fills the first free of the three registrations, never repeating an identical one.
    void addCallbacks(SoundEventCallbacks* callbacks, void* user, int key);
    // time 0: at once; < 0: the event's own fade-out (pausing) or fade-in (resuming).
    void setPausedFaded(bool paused, float time);
    // Volume from its current value to target (clamped to [0, 1]) over time seconds.
    void startFade(float target, float time);
    // time > 0: fade out, then stop; 0: now; < 0: with the event's own fade-out.
    void stop(float time);

    float currentVolume() const;
    void setVolume(float volume);
    // Audibility / category volume (when that is above 0).
    float relativeAudibility() const;
    void applyStored3D();
    void clear();
};

// A category wrapper (the category's user data holds it, so a category has one wrapper).
class SoundCategory {
public:
    sound::Category* category = nullptr; // null: free wrapper
    float baseVolume = 1.0f;
    SoundDevice* device = nullptr;

    // Volume x base volume, and x the base volume of "Master" for any other category.
    void setVolume(float volume);
    float getVolume() const;
    // Accepted only for 0 < base <= 1.
    bool setBaseVolume(float base);
    void setPaused(bool paused);
    bool getPaused() const;
    void stopAll();

private:
    float factor() const;
};

class SoundDevice {
public:
    // Fixed categories by index: "Master", "Music", "Sounds", "Voices", "GUI".
    static constexpr int kMaster = 0, kMusic = 1, kSounds = 2, kVoices = 3, kGui = 4;
    static constexpr int kFixedCategoryCount = 5;

    // Configuration, set by the constructor; read by init.
    int instancePoolSize = 64;
    int streamLimit = 8;
    int categoryPoolSize = 16;
    unsigned lowLevelFlags = 2;
    unsigned eventFlags = 2;
    const char* mediaPath = nullptr;
    int fixedMemoryPoolSize = 0; // 0: the event system uses the memory callbacks
    char nameFilter[64] = {};    // empty: no filter

    SoundDevice();
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // A non-zero flag is refused (the application passes 0).
    bool init(int flag);
    void shutdown();
    void update();
    void addUpdateCallback(void (*callback)());
    void setLoadLock(bool locked) { loadLock_ = locked; }
    bool isLoadLocked() const { return loadLock_; }
    // Steps per second of the world that drives the device (60 outside a world); stored
    // for the world's users, the device's own update does not read it.
    void setUpdateRate(int rate) { updateRate_ = rate; }
    int getUpdateRate() const { return updateRate_; }
    void setRumbleCallback(void (*rumble)(int motor, float strength)) { rumble_ = rumble; }
    // Suspending pauses "Master" and the reverb unless they were paused; resuming
    // unpauses only what it paused.
    void setSuspended(bool suspend);
    bool isSuspended() const { return suspended_; }
    bool isInitialised() const { return initialised_; }
    void getStats(int& live, int& peakLive, int& poolSize, int& streams, int& peakStreams, int& limit,
                  int& starving) const;
    unsigned getFmodMemoryUsed() const;
    void setListenerAttributes(const Point3& position, const Point3& forward, const Point3& up,
                               const Point3& velocity);

    bool loadProject(const char* name);
    void unloadProject(const char* name);
    void loadGroupEvents(const char* path, bool cacheEvents, bool loadData, bool nonBlocking);
    bool isGroupLoading(const char* path);
    void unloadGroupEvents(const char* path);
    void loadLevelSounds(const char* const* projects, int projectCount, const char* const* groups, int groupCount);
    void unloadLevelSounds(const char* const* projects, int projectCount, const char* const* groups, int groupCount);

    SoundEventHandle createEvent(const char* name, const Point3* position, const Point3* velocity,
                                 const Point3* orientation);
    void startEvent(const SoundEventHandle& handle, bool releaseWhenStopped, float fadeIn);
    void stopEvent(const SoundEventHandle& handle, float fadeOut);
    void queueEvent(const SoundEventHandle& handle, float fadeIn);
    bool isEventPlaying(const SoundEventHandle& handle);
    SoundEventHandle findEventByOwner(const void* owner);
    SoundEventHandle findEventBySerial(int serial);
    void destroyAllEvents(float fadeOut);

    bool setMusic(const char* name, bool pausePrevious, float fade);
    bool resetMusic();
    bool pauseMusic(bool paused, float fade);
    bool stopMusic(float fade);

    bool startReverb(const char* presetName);
    bool stopReverb();
    bool pauseReverb(bool paused);
    bool isReverbPaused() const { return reverbPaused_; }

    SoundCategory* getCategory(const char* name);
    SoundCategory* getCategoryByIndex(int index);

    // For the instance records and callbacks.
    sound::System* eventSystem() const { return system_; }
    void (*rumbleCallback() const)(int, float) { return rumble_; }
    void flagQueueAdvance() { queueAdvance_ = true; }
    void enforceStreamLimit();

private:
    struct NameNode {
        uint32_t hash = 0;
        String name;
        sound::Group* group = nullptr;
        NameNode* next = nullptr;
    };
    struct GroupRecord {
        sound::Group* group = nullptr;
        String path;
        bool explicitlyLoaded = false;
        bool implicitlyLoaded = false;
        int user = 0;
    };
    struct MusicEntry {
        SoundEventInstance* instance = nullptr;
        int serial = 0;
        float fade = 0;
        bool resumesPrevious = false;
        bool alive() const;
    };
    static constexpr int kNameBuckets = 97;

    sound::Group* findGroup(const char* path) const;
    GroupRecord* findRecord(const sound::Group* group);
    void setLoadedRecursive(sound::Group* group, bool loaded);
    void addNames(sound::Group* group);
    void removeGroup(sound::Group* group);
    void applyReverb(bool off);

    sound::System* system_ = nullptr;
    std::unique_ptr<SoundEventInstance[]> instances_;
    std::unique_ptr<SoundCategory[]> categories_;
    SoundCategory* fixed_[kFixedCategoryCount] = {};
    NameNode* names_[kNameBuckets] = {};
    std::vector<GroupRecord> groups_;
    std::vector<MusicEntry> music_;
    std::vector<void (*)()> updateCallbacks_;
    struct Reverb;
    std::unique_ptr<Reverb> reverb_;
    class FrameTimer;
    std::unique_ptr<FrameTimer> timer_;
    bool initialised_ = false;
    bool loadLock_ = false;
    int updateRate_ = 60;
    bool reverbPaused_ = false;
    bool suspended_ = false;
    bool masterWasPaused_ = false;
    bool reverbWasPaused_ = false;
    bool queueAdvance_ = false;
    void (*rumble_)(int, float) = nullptr;
    int live_ = 0, peakLive_ = 0, streams_ = 0, peakStreams_ = 0, starving_ = 0;
};

extern SoundDevice gSoundDevice;
