// Inside the sound stand-in: its memory, the project records, the event instances and
// the one system state. OpenAL names are kept as plain unsigned numbers here.
#pragma once

#include "platform/sound/Sound.h"
#include "platform/sound/SoundSwitches.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace sound {

void* memAlloc(size_t size);
void memFree(void* block);
size_t memUsed();

// Containers whose memory goes through memAlloc.
template <class T>
struct MemAllocator {
    using value_type = T;
    MemAllocator() = default;
    template <class U>
    MemAllocator(const MemAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* block = memAlloc(n * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { memFree(block); }
    template <class U>
    bool operator==(const MemAllocator<U>&) const { return true; }
};

using Text = std::basic_string<char, std::char_traits<char>, MemAllocator<char>>;
template <class T>
using Vec = std::vector<T, MemAllocator<T>>;

template <class T, class... Args>
T* make(Args&&... args)
{
    void* block = memAlloc(sizeof(T));
    if (!block)
        throw std::bad_alloc();
    return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void destroy(T* object)
{
    if (!object)
        return;
    object->~T();
    memFree(object);
}

bool equalNoCase(const char* a, const char* b);

// ---- Project records ---------------------------------------------------------------------

struct CategoryImpl : Category {
    Text name;
    CategoryImpl* parent = nullptr;
    float volume = 1.0f;
    bool paused = false;
    void* userData = nullptr;

    // Volume of the chain from here to "Master"; whether any of it is paused.
    float chainVolume() const;
    bool chainPaused() const;
    bool isWithin(const CategoryImpl* ancestor) const;
};

struct ProjectImpl;
struct GroupImpl;

struct SoundEntry {
    Text file;      // as written in the project
    Text hostPath;
    Text shortName; // without folders and extension
    bool stream = false;
    float weight = 1.0f;
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    // Decoded samples (not for streams) while the group's data is loaded.
    float* samples = nullptr;
    unsigned buffer = 0;
};

struct ParameterDef {
    Text name;
    float minimum = 0, maximum = 1;
    float volume[2] = {1, 1};
    float pitch[2] = {1, 1};
};

struct SyncPointDef {
    Text name;
    int ms = 0;
};

constexpr int kStealOldest = 0, kStealQuietest = 1, kStealNone = 2;
constexpr int kMaxParameters = 8;

struct EventDefImpl : EventDef {
    Text name;
    GroupImpl* group = nullptr;
    CategoryImpl* category = nullptr;
    float volume = 1, pitch = 1;
    bool loop = false;
    bool is3D = false;
    float minDistance = 1, maxDistance = 10000;
    int fadeInMs = 0, fadeOutMs = 0;
    int maxPlaybacks = 0; // 0: no limit of its own
    int steal = kStealOldest;
    Vec<SoundEntry> sounds;
    Vec<ParameterDef> parameters;
    Vec<SyncPointDef> syncPoints;
    int lengthMs = 0;
    bool isStream = false;
};

struct GroupImpl : Group {
    Text name;
    ProjectImpl* project = nullptr;
    GroupImpl* parent = nullptr;
    Vec<GroupImpl*> groups;
    Vec<EventDefImpl*> events;
    bool loaded = false;
    bool loading = false;
    ~GroupImpl();
};

struct ReverbPreset {
    Text name;
    ReverbProperties properties;
};

struct ProjectImpl : Project {
    Text name;
    Text folder; // host folder that the project's wave names resolve below
    Vec<GroupImpl*> groups;
    Vec<ReverbPreset> reverbs;
    ~ProjectImpl();
};

// Reads a project document. Categories it names that `known` lacks are created below
// "Master" and handed back in `created` (the caller adds them when the load succeeds).
// Wave files are checked (they exist below `folder` and decode) but not decoded.
// False with a message in `error` on any fault.
bool readProject(const char* bytes, size_t size, const char* folder, const Vec<CategoryImpl*>& known,
                 ProjectImpl*& project, Vec<CategoryImpl*>& created, std::string& error);

// ---- Output ------------------------------------------------------------------------------

constexpr int kOutputRate = 48000;
bool outputHasEfx();
OutputMode outputMode();
bool outputRefillsInUpdate();
// Refills the streams after a piece of loopback output, unless they refill in update.
void refillAfterRender();
// The failure failNextInit asked for (once), and the one for the retry.
int takeInitFailure(int& retryError);

} // namespace sound
