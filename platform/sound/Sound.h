// The sound stand-in: an event system of our own on OpenAL Soft and libsndfile. Sound is
// authored as events in projects (XML files under ".fev" names, see ProjectFormat.md),
// grouped into event groups and categories. The calls, results, state bits, callback
// types and error codes are the ones the sound device relies on.
//
// One event system exists at a time, on the main thread; a stream thread refills
// streamed events. The OpenAL device behind it is the one device of the process and is
// shared with video playback through acquireOutput/releaseOutput.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sound {

// ---- Results, bits and numbers the engine relies on --------------------------------------

constexpr int kOk = 0;
constexpr int kErrFileNotFound = 23;
constexpr int kErrFormat = 25;
constexpr int kErrInvalidHandle = 36;
constexpr int kErrInvalidParam = 37;
constexpr int kErrMemory = 43;
// The output could not make its buffer (the device retries with stereo on the low level).
constexpr int kErrOutputCreateBuffer = 57;
constexpr int kErrNotFound = 74;
constexpr int kErrMaxPlaybacks = 80;
constexpr int kErrNotReady = 81;
// A stolen-event callback answers this to refuse the steal.
constexpr int kErrRefused = 82;

// Above the oldest version the engine accepts (0x000423FF).
constexpr uint32_t kVersion = 0x00042600;

// Event state bits.
constexpr uint32_t kStateReady = 1;
constexpr uint32_t kStateLoading = 2; // also a group's "loading" bit
constexpr uint32_t kStateError = 4;
constexpr uint32_t kStatePlaying = 8;
constexpr uint32_t kStateStarving = 0x40;

// Event callback types.
constexpr int kCallbackSyncPoint = 0;
constexpr int kCallbackSoundDefStart = 1;
constexpr int kCallbackSoundDefEnd = 2;
constexpr int kCallbackStolen = 3;
constexpr int kCallbackFinished = 4;
constexpr int kCallbackStarted = 9;
constexpr int kCallbackSoundDefSelectIndex = 10;

// Event property indices (milliseconds).
constexpr int kPropertyFadeIn = 36;
constexpr int kPropertyFadeOut = 37;

// The primary parameter's index.
constexpr int kPrimaryParameter = -1;

constexpr int kOutputAutoDetect = 0;
constexpr int kOutputNoSound = 2;   // nothing is heard; events still play, end and call back

constexpr int kSpeakerModeStereo = 2;
constexpr int kSpeakerModeProLogic = 7;
constexpr uint32_t kCapsHardwareEmulated = 4;

// ---- Memory ------------------------------------------------------------------------------

// Project data, waves and stream buffers go through these (or through the given pool,
// first fit). Call before create; the setting holds until changed.
using AllocFn = void* (*)(unsigned size);
using ReallocFn = void* (*)(void* block, unsigned size);
using FreeFn = void (*)(void* block);
int memoryInitialize(void* pool, int poolLength, AllocFn alloc, ReallocFn realloc, FreeFn free, unsigned flags);
// Bytes the stand-in holds through its memory (OpenAL Soft's and libsndfile's own memory
// are not counted), and the most it held.
int memoryGetStats(int* current, int* maximum);

// ---- Values ------------------------------------------------------------------------------

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

// EAX reverb properties, named like OpenAL's reverb preset fields.
struct ReverbProperties {
    float density, diffusion, gain, gainHF, gainLF;
    float decayTime, decayHFRatio, decayLFRatio;
    float reflectionsGain, reflectionsDelay, reflectionsPan[3];
    float lateReverbGain, lateReverbDelay, lateReverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth;
    float airAbsorptionGainHF, hfReference, lfReference, roomRolloffFactor;
    int decayHFLimit;
};
// The generic room; every preset field a project leaves out has its value.
ReverbProperties reverbGeneric();
// No reverb at all (the wet path silent).
ReverbProperties reverbOff();

class Project;
class Group;
class Category;
class EventDef;

// A playing (or created) event instance. Ids stay safe after the instance ends: a
// stale id answers kErrInvalidHandle and its state is kStateError.
struct Event {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const Event&) const = default;
};

// Called during update (and, for kCallbackStolen, during the createEvent that steals;
// for kCallbackSoundDefSelectIndex and kCallbackStarted, during start). Parameters by
// type: sync point (name, position ms as intptr_t), sound definition start and end
// (file name, index as intptr_t), select index (int* index in and out, count as
// intptr_t). kCallbackStolen answers kErrRefused to refuse; other answers are ignored.
using EventCallback = int (*)(Event event, int type, void* param1, void* param2, void* user);

struct EventInfo {
    const char* name = nullptr;
    int lengthMs = 0;        // the longest sound; -1 when looping
    int positionMs = 0;
    float audibility = 0;    // volume x parameter curves x category chain x distance gain; 0 paused
    int waveBankCount = 0;   // filled up to maxWaveBanks entries
    bool streamBank[10] = {};
    int maxWaveBanks = 10;
};

// ---- Objects -----------------------------------------------------------------------------

class Category {
public:
    const char* getName() const;
    int setVolume(float volume);
    int getVolume(float* volume) const;
    int setPaused(bool paused);
    int getPaused(bool* paused) const;
    // Stops every event of this category and of its subcategories at once.
    int stop();
    int setUserData(void* data);
    int getUserData(void** data) const;
    Category* getParent() const;

protected:
    Category() = default;
};

class EventDef {
public:
    int getInfo(EventInfo* info) const;
    Group* getGroup() const;

protected:
    EventDef() = default;
};

class Group {
public:
    const char* getName() const;
    int getNumGroups() const;
    Group* getGroupByIndex(int index) const;
    int getNumEvents() const;
    EventDef* getEventDefByIndex(int index) const;
    EventDef* getEventDef(const char* name) const;
    // Decodes the group's waves (not its subgroups'); streams are opened when they play.
    // nonBlocking loads report kStateLoading until the next update finishes them.
    int loadEventData(bool nonBlocking);
    // Stops the group's events and frees its decoded waves.
    int freeEventData();
    int getState(uint32_t* state) const;
    // An instance of the event, its data loaded first when needed; when the event plays
    // its most instances already, one is stolen (or kErrMaxPlaybacks / kErrRefused).
    int createEvent(EventDef* def, Event* event);

protected:
    Group() = default;
};

class Project {
public:
    const char* getName() const;
    int getNumGroups() const;
    Group* getGroupByIndex(int index) const;
    // A group by its path below the project ("a/b").
    Group* getGroup(const char* path) const;
    // Stops the project's events and frees it; the pointer dies.
    int release();

protected:
    Project() = default;
};

class System {
public:
    // Fails when an event system exists already.
    static int create(System** system);
    int release();

    int getVersion(uint32_t* version) const;
    int getNumDrivers(int* count) const;
    int getDriverCaps(int driver, uint32_t* caps, int* speakerMode) const;
    int getDriverName(int driver, char* name, int size) const;
    int setOutput(int outputType);
    int setSpeakerMode(int mode);
    int setDSPBufferSize(unsigned length, int count);
    int setSoftwareFormat(int rate, int format, int extraChannels, int resampler);
    int init(int channels, unsigned lowLevelFlags, unsigned eventFlags);
    // The low level alone (the retry after kErrOutputCreateBuffer).
    int initLowLevel(int channels, unsigned flags);
    int setMediaPath(const char* path);
    // Renders the no-sound output for the time since the last update, refills streams
    // when told to, delivers callbacks and fires sync points.
    int update();

    int loadProject(const char* hostPath, Project** project);
    Project* getProject(const char* name) const;
    int getNumProjects() const;
    Project* getProjectByIndex(int index) const;
    Category* getCategory(const char* name) const;
    int getReverbPreset(const char* name, ReverbProperties* properties) const;
    int setReverbProperties(const ReverbProperties& properties);
    int set3DListenerAttributes(const Vector3* position, const Vector3* velocity, const Vector3* forward,
                                const Vector3* up);
    int lockDSP();
    int unlockDSP();
    int getMemoryUsed(unsigned* bytes) const;

protected:
    System() = default;
};

// ---- Events ------------------------------------------------------------------------------

int eventStart(Event event);
// immediate: stop now; otherwise the event's own fade-out (property 37) runs first.
int eventStop(Event event, bool immediate);
// Stops and frees the instance; its id dies.
int eventRelease(Event event);
int eventGetState(Event event, uint32_t* state);
int eventSetPaused(Event event, bool paused);
int eventGetPaused(Event event, bool* paused);
int eventSetVolume(Event event, float volume);
int eventGetVolume(Event event, float* volume);
int eventGetProperty(Event event, int index, int* value);
int eventSetProperty(Event event, int index, int value);
int eventSet3DAttributes(Event event, const Vector3* position, const Vector3* velocity, const Vector3* orientation);
int eventGetInfo(Event event, EventInfo* info);
int eventGetCategory(Event event, Category** category);
// index kPrimaryParameter (-1) names the first parameter; a name takes precedence when given.
int eventSetParameter(Event event, const char* name, int index, float value);
int eventSetCallback(Event event, EventCallback callback, void* user);
// The sound playing now: its file name without folders and extension, length and
// position in ms; kErrNotFound when none plays (name empty).
int eventGetPlayingSound(Event event, char* name, int size, int* lengthMs, int* positionMs);

// ---- Output ------------------------------------------------------------------------------

// The process's one OpenAL device and context, counted: the first acquire opens the
// default device (a loopback device for noSound, or when no default device opens), the
// last release closes it. True when a context is current.
bool acquireOutput(bool noSound);
void releaseOutput();
bool outputIsLoopback();
// True when the output's mix moves on as it plays: a sound device, or a loopback device
// its caller renders as it goes (a test's, SoundSwitches.h). A loopback device that only
// the event system's update renders moves on only while someone updates it, perhaps never.
bool outputIsDrained();
// The switches tests set (where the mix goes, where streams refill, a failing init) are
// no part of this interface: platform/sound/SoundSwitches.h, reached through
// tests/support/SoundTestRig.h.

} // namespace sound
