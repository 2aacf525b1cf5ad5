// The event system's state: the instance pool on OpenAL sources, the loaded projects and
// categories, the listener, reverb and the stream thread.
#pragma once

#include "platform/sound/SoundLocal.h"

#include <atomic>
#include <condition_variable>
#include <thread>

namespace sound {

// Declares the one record, reached through gState, that holds everything the event system keeps
// between calls, and the lock that guards it. Playing events live in a fixed array of Instance
// slots. The methods of SystemState take such a slot, a group or a project and work on it in
// place. Code that touches this state holds a StateLock for as long as it uses it, on the main
// thread and the stream thread alike. The sleeping and waking of the stream thread has its own
// mutex and condition variable beside that lock.
struct Stream;

// The main thread and the stream thread share the state under this lock; callbacks may
// call back into the system, so it is recursive.
std::recursive_mutex& stateMutex();

// Holds the state lock for one scope. Scopes may nest on the same thread, and the lock is free
// again only when the outermost ends. Copying is deleted because a copy would unlock a second
// time.
struct StateLock {
    StateLock() { stateMutex().lock(); }
    ~StateLock() { stateMutex().unlock(); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

struct Instance {
    uint32_t id = 0; // 0: free
    uint32_t generation = 0;
    EventDefImpl* def = nullptr;
    unsigned source = 0;
    uint64_t order = 0;
    bool playing = false;
    bool paused = false;
    bool stopping = false;      // fading out by the event's own fade-out, then stops
    bool pendingFinish = false; // ended since the last update: callbacks due
    float volume = 1.0f;
    float fadeGain = 1.0f;
    float fadeStep = 0.0f;      // per second
    // Milliseconds, while fadeStep is per second: a full fade over 500 ms corresponds to a step of
    // size 2.
    int fadeInMs = 0, fadeOutMs = 0;
    Vector3 position, velocity, orientation;
    float parameters[kMaxParameters] = {};
    int soundIndex = -1;
    int lastSyncMs = -1;
    EventCallback callback = nullptr;
    void* user = nullptr;
    Stream* stream = nullptr;
};

constexpr int kInstances = 128;
constexpr int kIndexBits = 8;
// 8 index bits give the mask 255, room for the 128 slots, and leave 24 bits (up to 16777215) for
// the generation. If kInstances grows past 256, kIndexBits must grow too, at the cost of
// generation bits.
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
constexpr int kRenderChunk = 1024;

class SystemObject : public System {
public:
    SystemObject() = default;
};

struct SystemState {
    SystemObject system;
    bool initialised = false;
    bool outputAcquired = false;
    bool loopbackRenders = false;
    bool refillInUpdate = false;
    bool efx = false;
    int outputType = kOutputAutoDetect;
    int speakerMode = kSpeakerModeStereo;
    unsigned dspBufferLength = 0;
    int dspBufferCount = 0;
    int softwareRate = 0;
    int retryFailure = kOk;
    Text mediaPath;

    Vec<ProjectImpl*> projects;
    Vec<CategoryImpl*> categories; // [0] is "Master"
    Instance instances[kInstances];
    uint64_t orderCounter = 0;
    uint32_t random = 0x2545F491u;

    Vector3 listenerPosition;
    Vector3 listenerForward{0, 1, 0};
    Vector3 listenerUp{0, 0, 1};
    unsigned reverbSlot = 0, reverbEffect = 0;

    int64_t lastUpdate = 0;
    double renderCarry = 0;
    // Two floats for each of the 1024 steps of a chunk, 2048 in all.
    float renderScratch[kRenderChunk * 2] = {};

    // Must be joined before the state is destroyed, since destroying a joinable std::thread
    // terminates the process.
    std::thread streamThread;
    // std::condition_variable waits only on a std::mutex, so the recursive state mutex cannot
    // serve here.
    std::mutex wakeLock;
    std::condition_variable wake;
    // A plain bool, so both threads must touch it under a common lock.
    bool quitStreams = false;

    SystemState();
    ~SystemState();
    int start();
    void shutdown();
    void update();
    static void readCounter(int64_t& ticks);

    int loadProject(const char* hostPath, Project*& out);
    int releaseProject(ProjectImpl* project);
    // Takes any member of the form void(GroupImpl&), such as stopGroupEvents or finishLoads;
    // loadGroupData returns int and does not fit.
    void forEachGroup(GroupImpl& group, void (SystemState::*action)(GroupImpl&));
    void stopGroupEvents(GroupImpl& group);
    int loadGroupData(GroupImpl& group);
    void freeOneGroup(GroupImpl& group);
    void freeGroupData(GroupImpl& group);
    void finishLoads(GroupImpl& group);
    static bool decodeSound(SoundEntry& sound);

    static Instance* find(Event event);
    int createInstance(EventDefImpl& def, Event& event);
    int steal(EventDefImpl& def);
    void freeInstance(Instance& instance);
    int startInstance(Instance& instance);
    void stopNow(Instance& instance);
    void advance(Instance& instance, float dt);
    void renderElapsed(float dt);

    float parameterVolume(const Instance& instance) const;
    float parameterPitch(const Instance& instance) const;
    float gainOf(const Instance& instance) const;
    float distanceGain(const Instance& instance) const;
    bool pausedNow(const Instance& instance) const;
    float audibility(const Instance& instance) const;
    int positionMs(const Instance& instance) const;
    void applySource(Instance& instance);
    void applyAllInstances();
    void applyReverb(const ReverbProperties& properties);

    // Streams (Stream.cpp).
    bool openStream(Instance& instance, const SoundEntry& sound);
    void closeStream(Instance& instance);
    int64_t streamPosition(const Instance& instance) const;
    bool streamEnded(Instance& instance);
    bool streamStarving(const Instance& instance) const;
    void refillStreams(bool fromUpdate);
    void startStreamThread();
    void stopStreamThread();
};

extern SystemState* gState;

} // namespace sound
