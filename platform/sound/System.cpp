// The event system: projects, groups and categories, event instances on OpenAL
// sources, fades, 3D, reverb, callbacks and sync points. Streamed sounds are refilled
// by the stream thread (Stream.cpp); everything else runs on the caller's thread.
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/SystemLocal.h"

#include "platform/system/System.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sound {

// Plays authored events on a fixed pool of OpenAL sources. The public classes and event functions
// check their arguments and pass the work to the one SystemState behind gState, which
// System::create makes and System::release destroys. After init, a project is loaded, a group
// creates an instance, eventStart gives it a sound, and update moves fades, sync points and
// endings on until the callbacks are delivered. The pool is shared with the stream thread, so code
// that changes instances holds StateLock, and an Event id is looked up again after a callback,
// which may have released it.
SystemState* gState = nullptr;

// Folds ASCII letters only; other bytes must match exactly. The terminator takes part in the
// comparison, so "ab" and "abc" differ at the third character. Neither pointer may be null.
bool equalNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// The values are matched to the fields of ReverbProperties by position, so reordering that struct
// silently changes the preset.
ReverbProperties reverbGeneric()
{
    // OpenAL's generic EAX preset.
    return ReverbProperties{1.0f, 1.0f, 0.3162f, 0.8913f, 1.0f, 1.49f, 0.83f, 1.0f, 0.05f, 0.007f, {0, 0, 0},
                            1.2589f, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, 0.9943f, 5000.0f, 250.0f,
                            0.0f, 1};
}

// A zero gain is what applyReverb recognises as off; the remaining fields keep generic values that
// the effect accepts.
ReverbProperties reverbOff()
{
    ReverbProperties off = reverbGeneric();
    off.gain = 0.0f;
    off.reflectionsGain = 0.0f;
    off.lateReverbGain = 0.0f;
    return off;
}

// ---- Categories ----------------------------------------------------------------------------

float CategoryImpl::chainVolume() const
{
    // The category itself counts as part of its chain: 0.8 below a Master of 0.5 gives 0.4.
    float volume = 1.0f;
    for (const CategoryImpl* c = this; c; c = c->parent)
        volume *= c->volume;
    return volume;
}

bool CategoryImpl::chainPaused() const
{
    for (const CategoryImpl* c = this; c; c = c->parent) {
        if (c->paused)
            return true;
    }
    return false;
}

// A category lies within itself, so stopping one also reaches the events placed directly in it.
bool CategoryImpl::isWithin(const CategoryImpl* ancestor) const
{
    for (const CategoryImpl* c = this; c; c = c->parent) {
        if (c == ancestor)
            return true;
    }
    return false;
}

// The downcasts hold because the public classes have protected constructors and the objects handed
// out are the Impl types.
static CategoryImpl* impl(Category* c) { return static_cast<CategoryImpl*>(c); }
static const CategoryImpl* impl(const Category* c) { return static_cast<const CategoryImpl*>(c); }

const char* Category::getName() const { return impl(this)->name.c_str(); }
Category* Category::getParent() const { return impl(this)->parent; }

int Category::setVolume(float volume)
{
    // The negated finite test also turns away NaN. There is no upper limit here, unlike
    // eventSetVolume; applySource caps the final gain.
    if (!std::isfinite(volume) || volume < 0.0f)
        return kErrInvalidParam;
    StateLock lock;
    impl(this)->volume = volume;
    // Events in subcategories depend on this volume too, so the whole pool is brought up to date
    // instead of searching for those affected.
    gState->applyAllInstances();
    return kOk;
}

int Category::getVolume(float* volume) const
{
    if (!volume)
        return kErrInvalidParam;
    *volume = impl(this)->volume;
    return kOk;
}

int Category::setPaused(bool paused)
{
    StateLock lock;
    // Sets this category's own flag alone. An event below it resumes when neither it nor another
    // category in its chain is paused.
    impl(this)->paused = paused;
    gState->applyAllInstances();
    return kOk;
}

int Category::getPaused(bool* paused) const
{
    if (!paused)
        return kErrInvalidParam;
    *paused = impl(this)->paused;
    return kOk;
}

int Category::stop()
{
    StateLock lock;
    for (Instance& instance : gState->instances) {
        // The instances stay created with their ids valid; stopNow marks them and the next update
        // delivers their end callbacks.
        if (instance.id && instance.def->category->isWithin(impl(this)))
            gState->stopNow(instance);
    }
    return kOk;
}

int Category::setUserData(void* data)
{
    impl(this)->userData = data;
    return kOk;
}

int Category::getUserData(void** data) const
{
    if (!data)
        return kErrInvalidParam;
    *data = impl(this)->userData;
    return kOk;
}

// ---- Projects, groups, definitions ---------------------------------------------------------

GroupImpl::~GroupImpl()
{
    // A group owns its subgroups and events, so destroying one takes the whole tree below it.
    // Decoded samples and OpenAL buffers are not released here; freeOneGroup has to run first, as
    // releaseProject sees to.
    for (GroupImpl* group : groups)
        destroy(group);
    for (EventDefImpl* event : events)
        destroy(event);
}

ProjectImpl::~ProjectImpl()
{
    for (GroupImpl* group : groups)
        destroy(group);
}

static GroupImpl* impl(Group* g) { return static_cast<GroupImpl*>(g); }
static const GroupImpl* impl(const Group* g) { return static_cast<const GroupImpl*>(g); }
static const EventDefImpl* impl(const EventDef* e) { return static_cast<const EventDefImpl*>(e); }
static ProjectImpl* impl(Project* p) { return static_cast<ProjectImpl*>(p); }
static const ProjectImpl* impl(const Project* p) { return static_cast<const ProjectImpl*>(p); }

int EventDef::getInfo(EventInfo* info) const
{
    if (!info)
        return kErrInvalidParam;
    const EventDefImpl* def = impl(this);
    // The name points into the definition and dies with the project.
    info->name = def->name.c_str();
    info->lengthMs = def->lengthMs;
    info->positionMs = 0;
    info->audibility = 0;
    // maxWaveBanks is an input the caller sets. Clamping it to 10 keeps the loop inside
    // streamBank: an event with 12 sounds reports at most 10.
    const int count = std::min(int(def->sounds.size()), std::clamp(info->maxWaveBanks, 0, 10));
    info->waveBankCount = count;
    for (int i = 0; i < count; ++i)
        info->streamBank[i] = def->sounds[size_t(i)].stream;
    return kOk;
}

Group* EventDef::getGroup() const { return impl(this)->group; }

const char* Group::getName() const { return impl(this)->name.c_str(); }
int Group::getNumGroups() const { return int(impl(this)->groups.size()); }
int Group::getNumEvents() const { return int(impl(this)->events.size()); }

Group* Group::getGroupByIndex(int index) const
{
    const GroupImpl* g = impl(this);
    return index >= 0 && size_t(index) < g->groups.size() ? g->groups[size_t(index)] : nullptr;
}

EventDef* Group::getEventDefByIndex(int index) const
{
    const GroupImpl* g = impl(this);
    return index >= 0 && size_t(index) < g->events.size() ? g->events[size_t(index)] : nullptr;
}

EventDef* Group::getEventDef(const char* name) const
{
    if (!name)
        return nullptr;
    for (EventDefImpl* event : impl(this)->events) {
        if (equalNoCase(event->name.c_str(), name))
            return event;
    }
    return nullptr;
}

int Group::loadEventData(bool nonBlocking)
{
    if (!gState)
        return kErrNotReady;
    StateLock lock;
    GroupImpl* group = impl(this);
    if (nonBlocking) {
        // Nothing is decoded yet: finishLoads does it on the next update, on the updating thread.
        // Until then getState reports loading.
        group->loading = true;
        return kOk;
    }
    return gState->loadGroupData(*group);
}

int Group::freeEventData()
{
    if (!gState)
        return kErrNotReady;
    StateLock lock;
    gState->freeGroupData(*impl(this));
    return kOk;
}

int Group::getState(uint32_t* state) const
{
    if (!state)
        return kErrInvalidParam;
    // A group whose load failed is neither loading nor loaded and reports 0.
    const GroupImpl* group = impl(this);
    *state = group->loading ? kStateLoading : (group->loaded ? kStateReady : 0u);
    return kOk;
}

int Group::createEvent(EventDef* def, Event* event)
{
    if (!event)
        return kErrInvalidParam;
    *event = Event{};
    // The caller's event has been cleared by now, so a failure leaves it empty. The definition
    // must belong directly to this group, not to a subgroup.
    if (!gState || !def || impl(def)->group != impl(this))
        return kErrInvalidParam;
    StateLock lock;
    return gState->createInstance(*static_cast<EventDefImpl*>(def), *event);
}

const char* Project::getName() const { return impl(this)->name.c_str(); }
int Project::getNumGroups() const { return int(impl(this)->groups.size()); }

Group* Project::getGroupByIndex(int index) const
{
    const ProjectImpl* p = impl(this);
    return index >= 0 && size_t(index) < p->groups.size() ? p->groups[size_t(index)] : nullptr;
}

Group* Project::getGroup(const char* path) const
{
    if (!path)
        return nullptr;
    // Walks down one level per path part. For "a/b" it finds "a" among the project's groups, then
    // looks for "b" among the groups of "a". An empty path finds nothing, and a trailing slash is
    // ignored because the part after it is empty and ends the loop.
    const Vec<GroupImpl*>* level = &impl(this)->groups;
    GroupImpl* found = nullptr;
    const char* part = path;
    while (*part) {
        const char* slash = std::strchr(part, '/');
        const size_t length = slash ? size_t(slash - part) : std::strlen(part);
        found = nullptr;
        for (GroupImpl* group : *level) {
            // Comparing lengths first spares copying the part, which is not terminated inside the
            // path, for groups that cannot match.
            if (group->name.size() == length) {
                Text name(part, length);
                if (equalNoCase(group->name.c_str(), name.c_str())) {
                    found = group;
                    break;
                }
            }
        }
        if (!found)
            return nullptr;
        level = &found->groups;
        part = slash ? slash + 1 : part + length;
    }
    return found;
}

int Project::release()
{
    if (!gState)
        return kErrNotReady;
    StateLock lock;
    return gState->releaseProject(impl(this));
}

// ---- The system ------------------------------------------------------------------------------

int System::create(System** system)
{
    if (!system)
        return kErrInvalidParam;
    *system = nullptr;
    // A second create is refused while a system exists, since the state is reached through one
    // global pointer.
    if (gState)
        return kErrNotReady;
    try {
        gState = make<SystemState>();
    } catch (const std::bad_alloc&) {
        return kErrMemory;
    }
    *system = &gState->system;
    return kOk;
}

int System::release()
{
    // The System handed out lives inside the state, so its address tells whether this is the
    // current one. After destroy the object itself is gone and its members must not be touched.
    if (!gState || this != &gState->system)
        return kErrInvalidHandle;
    gState->shutdown();
    destroy(gState);
    gState = nullptr;
    return kOk;
}

int System::getVersion(uint32_t* version) const
{
    if (!version)
        return kErrInvalidParam;
    *version = kVersion;
    return kOk;
}

int System::getNumDrivers(int* count) const
{
    if (!count)
        return kErrInvalidParam;
    // The default device is listed when there is one and the output is not a loopback.
    const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    *count = outputMode() == OutputMode::Default && name && *name ? 1 : 0;
    return kOk;
}

int System::getDriverCaps(int driver, uint32_t* caps, int* speakerMode) const
{
    if (driver != 0)
        return kErrInvalidParam;
    if (caps)
        *caps = 0;
    if (speakerMode)
        *speakerMode = kSpeakerModeStereo;
    return kOk;
}

int System::getDriverName(int driver, char* name, int size) const
{
    if (driver != 0 || !name || size <= 0)
        return kErrInvalidParam;
    const ALCchar* text = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    std::snprintf(name, size_t(size), "%s", text ? text : "");
    return kOk;
}

int System::setOutput(int outputType)
{
    // start reads the output type once, so a later change would have no effect and is refused.
    if (gState->initialised)
        return kErrNotReady;
    gState->outputType = outputType;
    return kOk;
}

int System::setSpeakerMode(int mode)
{
    gState->speakerMode = mode;
    return kOk;
}

int System::setDSPBufferSize(unsigned length, int count)
{
    gState->dspBufferLength = length;
    gState->dspBufferCount = count;
    return kOk;
}

int System::setSoftwareFormat(int rate, int format, int extraChannels, int resampler)
{
    gState->softwareRate = rate;
    return kOk;
}

int System::init(int channels, unsigned lowLevelFlags, unsigned eventFlags)
{
    if (gState->initialised)
        return kErrNotReady;
    int retryError = kOk;
    const int failure = takeInitFailure(retryError);
    // The second error is kept for initLowLevel. With failures of kErrOutputCreateBuffer and then
    // kOk, init answers 57 and the retry goes on to start.
    gState->retryFailure = retryError;
    if (failure != kOk)
        return failure;
    return gState->start();
}

int System::initLowLevel(int channels, unsigned flags)
{
    if (gState->initialised)
        return kErrNotReady;
    // Taken out and cleared, so a prepared failure hits one retry and the next attempt runs
    // normally.
    const int failure = gState->retryFailure;
    gState->retryFailure = kOk;
    if (failure != kOk)
        return failure;
    gState->speakerMode = kSpeakerModeStereo;
    return gState->start();
}

int System::setMediaPath(const char* path)
{
    gState->mediaPath = path ? path : "";
    return kOk;
}

int System::update()
{
    if (!gState->initialised)
        return kErrNotReady;
    gState->update();
    return kOk;
}

int System::loadProject(const char* hostPath, Project** project)
{
    // The out pointer is cleared before the work begins, so a failed load leaves the caller with
    // null.
    if (!project || !hostPath)
        return kErrInvalidParam;
    *project = nullptr;
    if (!gState->initialised)
        return kErrNotReady;
    StateLock lock;
    return gState->loadProject(hostPath, *project);
}

Project* System::getProject(const char* name) const
{
    if (!name)
        return nullptr;
    for (ProjectImpl* project : gState->projects) {
        if (equalNoCase(project->name.c_str(), name))
            return project;
    }
    return nullptr;
}

int System::getNumProjects() const { return int(gState->projects.size()); }

Project* System::getProjectByIndex(int index) const
{
    return index >= 0 && size_t(index) < gState->projects.size() ? gState->projects[size_t(index)] : nullptr;
}

Category* System::getCategory(const char* name) const
{
    if (!name)
        return nullptr;
    for (CategoryImpl* category : gState->categories) {
        if (equalNoCase(category->name.c_str(), name))
            return category;
    }
    return nullptr;
}

int System::getReverbPreset(const char* name, ReverbProperties* properties) const
{
    if (!name || !properties)
        return kErrInvalidParam;
    // When several projects define a preset of the same name, the one loaded earliest wins.
    for (ProjectImpl* project : gState->projects) {
        for (const ReverbPreset& preset : project->reverbs) {
            if (equalNoCase(preset.name.c_str(), name)) {
                *properties = preset.properties;
                return kOk;
            }
        }
    }
    return kErrNotFound;
}

int System::setReverbProperties(const ReverbProperties& properties)
{
    if (!gState->initialised)
        return kErrNotReady;
    gState->applyReverb(properties);
    return kOk;
}

int System::set3DListenerAttributes(const Vector3* position, const Vector3* velocity, const Vector3* forward,
                                    const Vector3* up)
{
    if (!gState->initialised)
        return kErrNotReady;
    StateLock lock;
    // Null arguments keep the earlier value. The position is also stored on our side because
    // distanceGain needs it to estimate how loud a 3D event is.
    if (position)
        gState->listenerPosition = *position;
    if (velocity)
        alListener3f(AL_VELOCITY, velocity->x, velocity->y, velocity->z);
    if (forward)
        gState->listenerForward = *forward;
    if (up)
        gState->listenerUp = *up;
    const Vector3& p = gState->listenerPosition;
    alListener3f(AL_POSITION, p.x, p.y, p.z);
    const Vector3& f = gState->listenerForward;
    const Vector3& u = gState->listenerUp;
    // OpenAL takes the orientation as six floats, the forward vector first and then up; both are
    // sent together even when one changed.
    const ALfloat orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
    alListenerfv(AL_ORIENTATION, orientation);
    return kOk;
}

int System::lockDSP()
{
    if (!gState->initialised)
        return kErrNotReady;
    // This is no mutex: OpenAL holds back property changes until unlockDSP, which applies them
    // together. Without the matching call they stay pending.
    alDeferUpdatesSOFT();
    return kOk;
}

int System::unlockDSP()
{
    if (!gState->initialised)
        return kErrNotReady;
    alProcessUpdatesSOFT();
    return kOk;
}

int System::getMemoryUsed(unsigned* bytes) const
{
    if (!bytes)
        return kErrInvalidParam;
    *bytes = unsigned(memUsed());
    return kOk;
}

// ---- SystemState: life -----------------------------------------------------------------------

SystemState::SystemState()
{
    // The root exists before any project is read, because readProject hangs new categories below
    // "Master".
    CategoryImpl* master = make<CategoryImpl>();
    master->name = "Master";
    categories.push_back(master);
}

SystemState::~SystemState()
{
    // The list is flat and holds children as well as parents, so each is destroyed once from here.
    // Events point at categories, which is why shutdown must have released the projects before.
    for (CategoryImpl* category : categories)
        destroy(category);
}

int SystemState::start()
{
    // Nothing is held when this fails, so the caller can try again through initLowLevel.
    if (!acquireOutput(outputType == kOutputNoSound))
        return kErrOutputCreateBuffer;
    outputAcquired = true;
    // When set, update pulls the mix through the loopback device itself; with CallerRenders that
    // is left to renderOutput's caller.
    loopbackRenders = outputIsLoopback() && outputMode() != OutputMode::CallerRenders;
    refillInUpdate = outputRefillsInUpdate();

    ALuint names[kInstances] = {};
    // Clears an error left by earlier calls, which would otherwise be taken for a failure to make
    // the sources.
    alGetError();
    // The whole pool is made up front, so creating an event later needs a free slot but no new
    // source.
    alGenSources(kInstances, names);
    if (alGetError() != AL_NO_ERROR) {
        releaseOutput();
        outputAcquired = false;
        return kErrMemory;
    }
    efx = outputHasEfx();
    if (efx) {
        alGenAuxiliaryEffectSlots(1, &reverbSlot);
        alGenEffects(1, &reverbEffect);
        alEffecti(reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        // Without a working effect the sound goes on dry: the sends are not connected and
        // applyReverb returns at once.
        if (alGetError() != AL_NO_ERROR)
            efx = false;
    }
    for (int i = 0; i < kInstances; ++i) {
        instances[i].source = names[i];
        // The default maximum gain of 1 would cut off events amplified above it. The 4 matches the
        // cap in applySource.
        alSourcef(names[i], AL_MAX_GAIN, 4.0f);
        if (efx)
            alSource3i(names[i], AL_AUXILIARY_SEND_FILTER, ALint(reverbSlot), 0, AL_FILTER_NULL);
    }
    applyReverb(reverbOff());
    // Until the caller sets a listener, forward is +Y and up is +Z.
    const ALfloat orientation[6] = {0, 1, 0, 0, 0, 1};
    alListenerfv(AL_ORIENTATION, orientation);
    // Starts the clock here, so the first update measures the time since init and not since the
    // counter's origin.
    readCounter(lastUpdate);
    initialised = true;
    // The thread starts last because it walks the instances and their sources, which must be
    // complete by then.
    if (!refillInUpdate)
        startStreamThread();
    return kOk;
}

void SystemState::shutdown()
{
    // Done before the state lock is taken: the thread needs that lock to finish its round, so
    // joining while holding it would deadlock.
    stopStreamThread();
    {
        StateLock lock;
        // releaseProject removes the project from the list, which ends the loop. It runs while the
        // sources still exist, because buffers must be detached from them before deletion.
        while (!projects.empty())
            releaseProject(projects.back());
        for (Instance& instance : instances) {
            if (instance.id)
                freeInstance(instance);
        }
    }
    // Without an output no source was kept, so there is nothing to hand back.
    if (!outputAcquired)
        return;
    for (Instance& instance : instances) {
        if (instance.source)
            alDeleteSources(1, &instance.source);
        instance.source = 0;
    }
    if (efx) {
        alDeleteAuxiliaryEffectSlots(1, &reverbSlot);
        alDeleteEffects(1, &reverbEffect);
    }
    // The output goes last, since the deletions above need a current context.
    releaseOutput();
    outputAcquired = false;
    initialised = false;
}

void SystemState::readCounter(int64_t& ticks)
{
    platform::readCounter(ticks);
}

// ---- Projects --------------------------------------------------------------------------------

int SystemState::loadProject(const char* hostPath, Project*& out)
{
    std::FILE* file = std::fopen(hostPath, "rb");
    if (!file)
        return kErrFileNotFound;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // ftell answers -1 on failure; the upper bound of 64 MB keeps a wrong file from claiming a
    // huge block.
    if (size < 0 || size > 64L * 1024 * 1024) {
        std::fclose(file);
        return kErrFormat;
    }
    char* bytes = static_cast<char*>(memAlloc(size_t(size) + 1));
    if (!bytes) {
        std::fclose(file);
        return kErrMemory;
    }
    const size_t read = std::fread(bytes, 1, size_t(size), file);
    std::fclose(file);

    std::string folder(hostPath);
    const size_t slash = folder.rfind('/');
    // Wave names resolve below this folder: "snd/a.fev" gives "snd", "a.fev" gives ".", and
    // "/a.fev" gives "/", because the substring keeps at least one character.
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash ? slash : 1);

    ProjectImpl* project = nullptr;
    Vec<CategoryImpl*> created;
    std::string error;
    bool ok = false;
    try {
        ok = read == size_t(size) && readProject(bytes, read, folder.c_str(), categories, project, created, error);
        // Projects are found by name, so a second one of the same name is refused even when it
        // comes from another path.
        if (ok && system.getProject(project->name.c_str())) {
            error = "a project of that name is loaded";
            ok = false;
        }
        if (ok) {
            // Room is reserved while a failure can still be undone. The push_backs after the
            // commit then cannot throw, and the project and its categories are added together or
            // not at all.
            projects.reserve(projects.size() + 1);
            categories.reserve(categories.size() + created.size());
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        ok = false;
    }
    memFree(bytes);
    if (!ok) {
        // Neither the project nor the new categories have been published yet, so they are still
        // ours to destroy. Running out of memory while reading also ends here and answers
        // kErrFormat; the debug output tells the cases apart.
        if (project)
            destroy(project);
        for (CategoryImpl* category : created)
            destroy(category);
        platform::debugOutput(("sound: project " + std::string(hostPath) + ": " + error + "\n").c_str());
        return kErrFormat;
    }
    projects.push_back(project);
    for (CategoryImpl* category : created)
        categories.push_back(category);
    out = project;
    return kOk;
}

// Visits the group before its children, depth first. The action handles a single group and must
// not add or remove subgroups.
void SystemState::forEachGroup(GroupImpl& group, void (SystemState::*action)(GroupImpl&))
{
    (this->*action)(group);
    for (GroupImpl* child : group.groups)
        forEachGroup(*child, action);
}

void SystemState::stopGroupEvents(GroupImpl& group)
{
    // Frees the instances outright, so their ids die and no end callback follows.
    for (Instance& instance : instances) {
        if (instance.id && instance.def->group == &group)
            freeInstance(instance);
    }
}

int SystemState::releaseProject(ProjectImpl* project)
{
    // The pointer is looked up by address, so one that is not in the list is answered without
    // being read.
    auto found = std::find(projects.begin(), projects.end(), project);
    if (found == projects.end())
        return kErrInvalidHandle;
    for (GroupImpl* group : project->groups) {
        // Both passes are needed: freeOneGroup spares events that are reading a stream, and their
        // pointers to the definitions would dangle once the project is destroyed.
        forEachGroup(*group, &SystemState::stopGroupEvents);
        forEachGroup(*group, &SystemState::freeOneGroup);
    }
    projects.erase(found);
    destroy(project);
    return kOk;
}

// ---- Group data ------------------------------------------------------------------------------

int SystemState::loadGroupData(GroupImpl& group)
{
    // Cleared before the work, so a failing load is not repeated by each following update.
    group.loading = false;
    for (EventDefImpl* event : group.events) {
        for (SoundEntry& sound : event->sounds) {
            // Streams are opened when they start. A sound that has its buffer is skipped, so
            // loading again is cheap and a load after a failure picks up where the last one
            // stopped.
            if (sound.stream || sound.buffer)
                continue;
            if (!decodeSound(sound))
                return kErrFormat;
        }
    }
    // Marked before the children are loaded: an error from a subgroup is returned although this
    // group's own sounds are ready.
    group.loaded = true;
    for (GroupImpl* child : group.groups) {
        const int result = loadGroupData(*child);
        if (result != kOk)
            return result;
    }
    return kOk;
}

bool SystemState::decodeSound(SoundEntry& sound)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(sound.hostPath.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    // The file is opened afresh and may have changed since the project was read. More frames than
    // recorded, or another channel count, is refused.
    if (info.channels != sound.channels || info.frames <= 0 || info.frames > sound.frames) {
        sf_close(file);
        return false;
    }
    float* samples = static_cast<float*>(memAlloc(size_t(info.frames) * size_t(info.channels) * sizeof(float)));
    if (!samples) {
        sf_close(file);
        return false;
    }
    const sf_count_t frames = sf_readf_float(file, samples, info.frames);
    sf_close(file);
    if (frames <= 0) {
        memFree(samples);
        return false;
    }
    // Empties the error state so that the check below sees the buffer calls alone.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, info.channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, samples,
                 ALsizei(frames * info.channels * ALsizei(sizeof(float))), info.samplerate);
    if (alGetError() != AL_NO_ERROR) {
        if (buffer)
            alDeleteBuffers(1, &buffer);
        memFree(samples);
        return false;
    }
    // The record is filled in last, so a failure above leaves buffer at 0, which still means not
    // loaded. The frame count becomes what was really read, and lengths and positions follow it.
    sound.samples = samples;
    sound.frames = frames;
    sound.buffer = buffer;
    return true;
}

void SystemState::freeOneGroup(GroupImpl& group)
{
    for (Instance& instance : instances) {
        // Instances playing a decoded sound lose it; those reading a stream play on.
        if (instance.id && instance.def->group == &group && !instance.stream)
            freeInstance(instance);
    }
    for (EventDefImpl* event : group.events) {
        for (SoundEntry& sound : event->sounds) {
            if (!sound.buffer)
                continue;
            // Idle slots are searched too: freeInstance leaves a decoded buffer attached to its
            // source, and OpenAL refuses to delete a buffer while a source holds it.
            for (Instance& instance : instances) {
                ALint attached = 0;
                alGetSourcei(instance.source, AL_BUFFER, &attached);
                if (ALuint(attached) == sound.buffer && !instance.stream) {
                    alSourceStop(instance.source);
                    alSourcei(instance.source, AL_BUFFER, 0);
                }
            }
            if (sound.buffer)
                alDeleteBuffers(1, &sound.buffer);
            sound.buffer = 0;
            memFree(sound.samples);
            sound.samples = nullptr;
        }
    }
    group.loaded = false;
    group.loading = false;
}

void SystemState::freeGroupData(GroupImpl& group)
{
    forEachGroup(group, &SystemState::freeOneGroup);
}

// ---- Instances -------------------------------------------------------------------------------

Instance* SystemState::find(Event event)
{
    if (!gState || !event.id)
        return nullptr;
    // The low bits of an id hold the slot number plus one. If they are 0 the subtraction wraps to
    // a huge unsigned value, which the range check rejects.
    const uint32_t index = (event.id & kIndexMask) - 1;
    if (index >= uint32_t(kInstances))
        return nullptr;
    Instance& instance = gState->instances[index];
    // The slot may have been reused since; its new generation then makes the ids differ and the
    // old one finds nothing.
    return instance.id == event.id ? &instance : nullptr;
}

float SystemState::parameterVolume(const Instance& instance) const
{
    float volume = 1.0f;
    const Vec<ParameterDef>& parameters = instance.def->parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ParameterDef& p = parameters[i];
        // The value's place in the range, 0 to 1, sets a point on a straight line between the two
        // volumes. For a range of 0 to 10 and volumes 1 and 0.5, a value of 5 gives 0.75. Values
        // are stored unclamped, so the limit is applied here. Minimum and maximum must differ.
        const float t = std::clamp((instance.parameters[i] - p.minimum) / (p.maximum - p.minimum), 0.0f, 1.0f);
        volume *= p.volume[0] + (p.volume[1] - p.volume[0]) * t;
    }
    return volume;
}

float SystemState::parameterPitch(const Instance& instance) const
{
    float pitch = 1.0f;
    const Vec<ParameterDef>& parameters = instance.def->parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ParameterDef& p = parameters[i];
        const float t = std::clamp((instance.parameters[i] - p.minimum) / (p.maximum - p.minimum), 0.0f, 1.0f);
        // Same line as for the volume, and several parameters multiply: a quarter of the way from
        // pitch 1 to 2 gives 1.25.
        pitch *= p.pitch[0] + (p.pitch[1] - p.pitch[0]) * t;
    }
    return pitch;
}

float SystemState::gainOf(const Instance& instance) const
{
    // Distance is left out because OpenAL applies it to 3D sources itself; audibility adds it for
    // its estimate.
    return instance.volume * instance.fadeGain * instance.def->volume * parameterVolume(instance) *
           instance.def->category->chainVolume();
}

float SystemState::distanceGain(const Instance& instance) const
{
    const EventDefImpl& def = *instance.def;
    if (!def.is3D)
        return 1.0f;
    const float dx = instance.position.x - listenerPosition.x;
    const float dy = instance.position.y - listenerPosition.y;
    const float dz = instance.position.z - listenerPosition.z;
    // Closer than the minimum counts as the minimum, so the gain does not exceed 1, and beyond the
    // maximum it falls no further.
    const float distance = std::clamp(std::sqrt(dx * dx + dy * dy + dz * dz), def.minDistance, def.maxDistance);
    // The inverse distance formula with a rolloff of 1, as applySource sets it, so the two must
    // change together. With a minimum of 2 and a distance of 8 it gives 2 / (2 + 6) = 0.25.
    return def.minDistance / (def.minDistance + (distance - def.minDistance));
}

bool SystemState::pausedNow(const Instance& instance) const
{
    return instance.paused || instance.def->category->chainPaused();
}

float SystemState::audibility(const Instance& instance) const
{
    // Silent events count as 0, including those created but not started, so stealing the quietest
    // takes them first.
    if (pausedNow(instance) || !instance.playing)
        return 0.0f;
    return gainOf(instance) * distanceGain(instance);
}

// Brings the source in line with the instance's current values. Calling it again changes nothing,
// so setters simply store their value and call it.
void SystemState::applySource(Instance& instance)
{
    const ALuint source = instance.source;
    alSourcef(source, AL_GAIN, std::min(gainOf(instance), 4.0f));
    // OpenAL needs a pitch above 0, which the lower bound ensures even if the curves multiply down
    // to nothing.
    alSourcef(source, AL_PITCH, std::clamp(instance.def->pitch * parameterPitch(instance), 0.01f, 8.0f));
    if (instance.def->is3D) {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSource3f(source, AL_POSITION, instance.position.x, instance.position.y, instance.position.z);
        alSource3f(source, AL_VELOCITY, instance.velocity.x, instance.velocity.y, instance.velocity.z);
        alSourcef(source, AL_REFERENCE_DISTANCE, instance.def->minDistance);
        alSourcef(source, AL_MAX_DISTANCE, instance.def->maxDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
        // A position of zero relative to the listener, with no rolloff, keeps a 2D event at the
        // listener's place however the listener moves.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSource3f(source, AL_VELOCITY, 0, 0, 0);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    if (!instance.playing)
        return;
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    const bool paused = pausedNow(instance);
    // Acts on playing and paused sources alone. A stopped one is left as it is, because it has
    // either ended or run dry, and playing it here would restart it behind the back of advance and
    // refillStreams.
    if (paused && state == AL_PLAYING)
        alSourcePause(source);
    else if (!paused && state == AL_PAUSED)
        alSourcePlay(source);
}

void SystemState::applyAllInstances()
{
    for (Instance& instance : instances) {
        if (instance.id)
            applySource(instance);
    }
}

int SystemState::createInstance(EventDefImpl& def, Event& event)
{
    if (!initialised)
        return kErrNotReady;
    // A group not loaded beforehand is decoded right here, so the first event can take noticeably
    // longer to create.
    if (!def.group->loaded) {
        const int loaded = loadGroupData(*def.group);
        if (loaded != kOk)
            return loaded;
    }
    if (def.maxPlaybacks > 0) {
        int live = 0;
        // Counts created instances whether or not they play. With a limit of 2 and two of them
        // merely created, a third already has to steal.
        for (const Instance& instance : instances)
            live += instance.id && instance.def == &def ? 1 : 0;
        if (live >= def.maxPlaybacks) {
            const int stolen = steal(def);
            if (stolen != kOk)
                return stolen;
        }
    }
    // Searched after the steal, which may have freed a slot and whose callback may have created or
    // released events.
    int freeIndex = -1;
    for (int i = 0; i < kInstances; ++i) {
        if (!instances[i].id) {
            freeIndex = i;
            break;
        }
    }
    if (freeIndex < 0)
        return kErrMaxPlaybacks;

    Instance& instance = instances[freeIndex];
    // The generation goes up with each use of the slot and skips 0 when it wraps, so an old id can
    // match again only after the slot has gone through the whole range.
    instance.generation = (instance.generation + 1) & kGenerationMask;
    if (instance.generation == 0)
        instance.generation = 1;
    instance.id = (instance.generation << kIndexBits) | uint32_t(freeIndex + 1);
    instance.def = &def;
    // Rises with each creation, which lets steal find the oldest instance by the smallest number.
    instance.order = ++orderCounter;
    instance.fadeInMs = def.fadeInMs;
    instance.fadeOutMs = def.fadeOutMs;
    instance.volume = 1.0f;
    instance.fadeGain = 1.0f;
    instance.fadeStep = 0.0f;
    instance.stopping = false;
    instance.paused = false;
    instance.playing = false;
    instance.pendingFinish = false;
    instance.soundIndex = -1;
    instance.position = instance.velocity = instance.orientation = Vector3{};
    // Parameters begin at the low end of their range until eventSetParameter changes them.
    for (size_t i = 0; i < def.parameters.size(); ++i)
        instance.parameters[i] = def.parameters[i].minimum;
    instance.callback = nullptr;
    instance.user = nullptr;
    event.id = instance.id;
    applySource(instance);
    return kOk;
}

int SystemState::steal(EventDefImpl& def)
{
    if (def.steal == kStealNone)
        return kErrMaxPlaybacks;
    Instance* victim = nullptr;
    for (Instance& instance : instances) {
        if (!instance.id || instance.def != &def)
            continue;
        // The first match is the starting candidate. Later ones replace it only when strictly
        // older or quieter, so a tie keeps the lower slot.
        if (!victim)
            victim = &instance;
        else if (def.steal == kStealOldest && instance.order < victim->order)
            victim = &instance;
        else if (def.steal == kStealQuietest && audibility(instance) < audibility(*victim))
            victim = &instance;
    }
    if (!victim)
        return kErrMaxPlaybacks;
    if (victim->callback) {
        const Event id{victim->id};
        if (victim->callback(id, kCallbackStolen, nullptr, nullptr, victim->user) == kErrRefused)
            return kErrRefused;
        // The callback may have released the victim itself. Its slot is then free already and the
        // steal has succeeded.
        victim = find(id);
        if (!victim)
            return kOk;
    }
    freeInstance(*victim);
    return kOk;
}

// Ends the instance without callbacks, which lets callers loop over the pool or the project list
// while freeing. The generation stays, as the slot's next id is built from it.
void SystemState::freeInstance(Instance& instance)
{
    // A decoded sound stays attached (attaching costs OpenAL an allocation); freeing a
    // group's data detaches its buffers first.
    alSourceStop(instance.source);
    closeStream(instance);
    instance.id = 0;
    instance.def = nullptr;
    instance.playing = false;
    instance.callback = nullptr;
    instance.user = nullptr;
}

int SystemState::startInstance(Instance& instance)
{
    // Starting again restarts the event. Clearing pendingFinish below drops the end callbacks of
    // the run just cut short.
    if (instance.playing)
        stopNow(instance);
    instance.pendingFinish = false;
    const EventDefImpl& def = *instance.def;

    // One sound per start, chosen by weight; the callback may choose another.
    float total = 0;
    for (const SoundEntry& sound : def.sounds)
        total += sound.weight;
    // The next value of a linear congruential generator. Its low bits repeat quickly, so 24 higher
    // ones are used, giving a fraction from 0 up to but not including 1.
    random = random * 1103515245u + 12345u;
    float pick = float((random >> 8) & 0xFFFFFF) / float(0x1000000) * total;
    int index = 0;
    // Takes weights off until the pick turns negative. With weights 1 and 3 and a fraction of 0.5,
    // the pick is 2, then 1, and the second sound is chosen. The last sound takes whatever
    // remains, so rounding cannot run past the end.
    for (; index + 1 < int(def.sounds.size()); ++index) {
        pick -= def.sounds[size_t(index)].weight;
        if (pick < 0)
            break;
    }
    const Event id{instance.id};
    if (instance.callback) {
        int chosen = index;
        instance.callback(id, kCallbackSoundDefSelectIndex, &chosen, reinterpret_cast<void*>(intptr_t(def.sounds.size())),
                          instance.user);
        // The callback may release the event; its slot must not be used further then.
        if (!find(id))
            return kErrInvalidHandle;
        // An index outside the list is ignored and the weighted choice stands.
        if (chosen >= 0 && chosen < int(def.sounds.size()))
            index = chosen;
    }
    instance.soundIndex = index;
    const SoundEntry& sound = def.sounds[size_t(index)];

    alSourceStop(instance.source);
    if (sound.stream) {
        // A source cannot queue buffers while a decoded one is attached.
        alSourcei(instance.source, AL_BUFFER, 0);
        if (!openStream(instance, sound))
            return kErrFormat;
        // readChunk does the looping for streams. With AL_LOOPING on, the source would repeat its
        // queue and never give a buffer back.
        alSourcei(instance.source, AL_LOOPING, AL_FALSE);
    } else {
        if (!sound.buffer)
            return kErrNotReady;
        ALint attached = 0;
        alGetSourcei(instance.source, AL_BUFFER, &attached);
        if (ALuint(attached) != sound.buffer)
            alSourcei(instance.source, AL_BUFFER, ALint(sound.buffer));
        alSourcei(instance.source, AL_LOOPING, def.loop ? AL_TRUE : AL_FALSE);
    }
    instance.fadeGain = 1.0f;
    instance.fadeStep = 0.0f;
    instance.stopping = false;
    if (instance.fadeInMs > 0) {
        instance.fadeGain = 0.0f;
        // Steps are gain per second: a fade-in of 500 ms gives 2.0, so an update of 16 ms raises
        // the gain by 0.032.
        instance.fadeStep = 1000.0f / float(instance.fadeInMs);
    }
    // One below the first possible position, so a sync point at 0 ms still fires.
    instance.lastSyncMs = -1;
    instance.playing = true;
    // Gain and position are set before the play, so the first mixed piece is already right.
    // Playing is marked true, but the source is stopped and applySource leaves its state alone.
    applySource(instance);
    alSourcePlay(instance.source);
    if (pausedNow(instance))
        alSourcePause(instance.source);

    if (instance.callback) {
        instance.callback(id, kCallbackStarted, nullptr, nullptr, instance.user);
        // The started callback may release the event or replace its callback, so both are fetched
        // again before the second call.
        Instance* still = find(id);
        if (still && still->callback)
            still->callback(id, kCallbackSoundDefStart, const_cast<char*>(sound.shortName.c_str()),
                            reinterpret_cast<void*>(intptr_t(index)), still->user);
    }
    return kOk;
}

void SystemState::stopNow(Instance& instance)
{
    if (!instance.playing)
        return;
    alSourceStop(instance.source);
    closeStream(instance);
    instance.playing = false;
    instance.stopping = false;
    // The callbacks wait for the next update, so stopping from inside another call does not run
    // the game's code. soundIndex is kept so that update can name the sound that ended.
    instance.pendingFinish = true;
}

int SystemState::positionMs(const Instance& instance) const
{
    if (!instance.playing || instance.soundIndex < 0)
        return 0;
    const SoundEntry& sound = instance.def->sounds[size_t(instance.soundIndex)];
    int64_t frame = 0;
    if (instance.stream) {
        frame = streamPosition(instance);
    } else {
        ALint offset = 0;
        alGetSourcei(instance.source, AL_SAMPLE_OFFSET, &offset);
        frame = offset;
    }
    // Frames are multiplied in 64 bits before the division: 24000 frames at 48000 Hz give 500 ms.
    return int(frame * 1000 / sound.rate);
}

// ---- Update ----------------------------------------------------------------------------------

void SystemState::update()
{
    int64_t now = lastUpdate;
    readCounter(now);
    int64_t frequency = 0;
    platform::readCounterFrequency(frequency);
    float dt = frequency > 0 ? float(double(now - lastUpdate) / double(frequency)) : 0.0f;
    lastUpdate = now;
    if (dt < 0.0f)
        dt = 0.0f;

    // Rendering comes first, so that the positions and ended sources examined below already
    // include the time just passed.
    if (loopbackRenders)
        renderElapsed(dt);

    StateLock lock;
    for (ProjectImpl* project : projects) {
        for (GroupImpl* group : project->groups)
            finishLoads(*group);
    }
    if (refillInUpdate)
        refillStreams(true);

    for (Instance& instance : instances) {
        if (!instance.id)
            continue;
        // The id is copied because callbacks inside advance may release the event and even let its
        // slot be reused. Looking it up again tells whether the same instance is still there.
        const Event id{instance.id};
        if (instance.playing)
            advance(instance, dt);
        Instance* live = find(id);
        // Covers sounds that ended in this update as well as those stopped since the last one,
        // which are no longer playing and skip advance. The sound's end is reported before the
        // event's.
        if (live && live->pendingFinish) {
            live->pendingFinish = false;
            if (live->callback && live->soundIndex >= 0) {
                const SoundEntry& sound = live->def->sounds[size_t(live->soundIndex)];
                live->callback(id, kCallbackSoundDefEnd, const_cast<char*>(sound.shortName.c_str()),
                               reinterpret_cast<void*>(intptr_t(live->soundIndex)), live->user);
            }
            live = find(id);
            if (live && live->callback)
                live->callback(id, kCallbackFinished, nullptr, nullptr, live->user);
        }
    }
}

void SystemState::finishLoads(GroupImpl& group)
{
    // The result is dropped here. After a failure the group is simply not loaded, and
    // createInstance tries again and returns the error.
    if (group.loading)
        loadGroupData(group);
    for (GroupImpl* child : group.groups)
        finishLoads(*child);
}

void SystemState::renderElapsed(float dt)
{
    // Whole frames are rendered and the fraction is carried over, so rounding does not make the
    // sound drift behind the clock: 0.0167 s is 801.6 frames, of which 801 are rendered now and
    // 0.6 wait.
    renderCarry += double(dt) * kOutputRate;
    // A long stall is not made up for beyond a few seconds.
    renderCarry = std::min(renderCarry, 4.0 * kOutputRate);
    int frames = int(renderCarry);
    renderCarry -= frames;
    while (frames > 0) {
        // Split into pieces no larger than the scratch buffer.
        const int chunk = std::min(frames, kRenderChunk);
        renderOutput(renderScratch, chunk);
        frames -= chunk;
    }
}

void SystemState::advance(Instance& instance, float dt)
{
    const Event id{instance.id};
    // The event's own fades.
    if (instance.fadeStep != 0.0f) {
        // A fade-out of 200 ms steps by -5 per second, so 0.1 s takes the gain from 1 to 0.5.
        // Fades go on while the event is paused.
        instance.fadeGain += instance.fadeStep * dt;
        if (instance.fadeGain >= 1.0f) {
            instance.fadeGain = 1.0f;
            instance.fadeStep = 0.0f;
        } else if (instance.fadeGain <= 0.0f) {
            instance.fadeGain = 0.0f;
            instance.fadeStep = 0.0f;
            // A finished fade-out really stops the event, and the same update then delivers its
            // end callbacks.
            if (instance.stopping) {
                stopNow(instance);
                return;
            }
        }
    }

    bool ended = false;
    if (instance.stream) {
        ended = streamEnded(instance);
    } else {
        ALint state = 0;
        alGetSourcei(instance.source, AL_SOURCE_STATE, &state);
        ended = state == AL_STOPPED;
    }

    // Sync points between the last position and this one.
    const EventDefImpl& def = *instance.def;
    if (!def.syncPoints.empty() && instance.soundIndex >= 0) {
        const SoundEntry& sound = def.sounds[size_t(instance.soundIndex)];
        const int length = int(sound.frames * 1000 / sound.rate);
        // A stopped source reports offset 0, which would look like a loop that wrapped. The full
        // length is used instead, so points up to the end still fire.
        const int now = ended ? length : positionMs(instance);
        const int last = instance.lastSyncMs;
        instance.lastSyncMs = now;
        // In position order: a loop that wrapped fires the points before its end first.
        const bool wrapped = now < last;
        for (int pass = 0; pass < (wrapped ? 2 : 1); ++pass) {
            // Points later than from and up to to are fired. In a loop of 1000 ms going from 900
            // to 100, the first pass fires a point at 950 and the second, starting from -1, one at
            // 50.
            const int from = wrapped && pass == 1 ? -1 : last;
            const int to = wrapped && pass == 0 ? INT32_MAX : now;
            for (size_t i = 0; i < def.syncPoints.size(); ++i) {
                const int at = def.syncPoints[i].ms;
                if (at <= from || at > to || !instance.callback)
                    continue;
                instance.callback(id, kCallbackSyncPoint, const_cast<char*>(def.syncPoints[i].name.c_str()),
                                  reinterpret_cast<void*>(intptr_t(at)), instance.user);
                // Once the event is released its definition must not be read further, so the walk
                // ends at once.
                if (!find(id))
                    return;
            }
        }
    }

    if (ended) {
        closeStream(instance);
        instance.playing = false;
        // update sees this right after advance returns and sends the end callbacks.
        instance.pendingFinish = true;
        return;
    }
    // Passes the new fade gain to OpenAL and catches up with pauses.
    applySource(instance);
}

void SystemState::applyReverb(const ReverbProperties& p)
{
    if (!efx)
        return;
    const bool off = p.gain <= 0.0f;
    alEffectf(reverbEffect, AL_EAXREVERB_DENSITY, p.density);
    alEffectf(reverbEffect, AL_EAXREVERB_DIFFUSION, p.diffusion);
    alEffectf(reverbEffect, AL_EAXREVERB_GAIN, p.gain);
    alEffectf(reverbEffect, AL_EAXREVERB_GAINHF, p.gainHF);
    alEffectf(reverbEffect, AL_EAXREVERB_GAINLF, p.gainLF);
    alEffectf(reverbEffect, AL_EAXREVERB_DECAY_TIME, p.decayTime);
    alEffectf(reverbEffect, AL_EAXREVERB_DECAY_HFRATIO, p.decayHFRatio);
    alEffectf(reverbEffect, AL_EAXREVERB_DECAY_LFRATIO, p.decayLFRatio);
    alEffectf(reverbEffect, AL_EAXREVERB_REFLECTIONS_GAIN, p.reflectionsGain);
    alEffectf(reverbEffect, AL_EAXREVERB_REFLECTIONS_DELAY, p.reflectionsDelay);
    alEffectfv(reverbEffect, AL_EAXREVERB_REFLECTIONS_PAN, p.reflectionsPan);
    alEffectf(reverbEffect, AL_EAXREVERB_LATE_REVERB_GAIN, p.lateReverbGain);
    alEffectf(reverbEffect, AL_EAXREVERB_LATE_REVERB_DELAY, p.lateReverbDelay);
    alEffectfv(reverbEffect, AL_EAXREVERB_LATE_REVERB_PAN, p.lateReverbPan);
    alEffectf(reverbEffect, AL_EAXREVERB_ECHO_TIME, p.echoTime);
    alEffectf(reverbEffect, AL_EAXREVERB_ECHO_DEPTH, p.echoDepth);
    alEffectf(reverbEffect, AL_EAXREVERB_MODULATION_TIME, p.modulationTime);
    alEffectf(reverbEffect, AL_EAXREVERB_MODULATION_DEPTH, p.modulationDepth);
    alEffectf(reverbEffect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.airAbsorptionGainHF);
    alEffectf(reverbEffect, AL_EAXREVERB_HFREFERENCE, p.hfReference);
    alEffectf(reverbEffect, AL_EAXREVERB_LFREFERENCE, p.lfReference);
    alEffectf(reverbEffect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.roomRolloffFactor);
    alEffecti(reverbEffect, AL_EAXREVERB_DECAY_HFLIMIT, p.decayHFLimit ? AL_TRUE : AL_FALSE);
    // The slot takes a copy of the effect's settings when it is attached, so the changes above are
    // not heard until it is attached again.
    alAuxiliaryEffectSloti(reverbSlot, AL_EFFECTSLOT_EFFECT, ALint(reverbEffect));
    // Silencing the slot removes the wet path whatever the other fields hold.
    alAuxiliaryEffectSlotf(reverbSlot, AL_EFFECTSLOT_GAIN, off ? 0.0f : 1.0f);
}

// ---- Events ----------------------------------------------------------------------------------

int eventStart(Event event)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    return instance ? gState->startInstance(*instance) : kErrInvalidHandle;
}

int eventStop(Event event, bool immediate)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    // An event that is not playing also goes this way, where stopNow does nothing.
    if (immediate || instance->fadeOutMs <= 0 || !instance->playing) {
        gState->stopNow(*instance);
    } else if (!instance->stopping) {
        instance->stopping = true;
        // The step is a fixed rate from the current gain: 250 ms gives -4 per second, so an event
        // still at 0.5 is silent after 125 ms. A second stop during the fade does not restart it.
        instance->fadeStep = -1000.0f / float(instance->fadeOutMs);
    }
    return kOk;
}

int eventRelease(Event event)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    // No end callback follows a release; call eventStop and wait for the finished callback if it
    // is needed.
    gState->freeInstance(*instance);
    return kOk;
}

int eventGetState(Event event, uint32_t* state)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance) {
        // A stale id still fills in the state, so callers that look at the bits alone see the
        // error.
        if (state)
            *state = kStateError;
        return kErrInvalidHandle;
    }
    if (state) {
        *state = kStateReady | (instance->playing ? kStatePlaying : 0u) |
                 (instance->stream && gState->streamStarving(*instance) ? kStateStarving : 0u);
    }
    return kOk;
}

int eventSetPaused(Event event, bool paused)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    instance->paused = paused;
    // applySource weighs the categories in as well, so clearing the flag does not resume an event
    // whose category is paused.
    gState->applySource(*instance);
    return kOk;
}

int eventGetPaused(Event event, bool* paused)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance || !paused)
        return kErrInvalidHandle;
    *paused = instance->paused;
    return kOk;
}

int eventSetVolume(Event event, float volume)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    // Checked before the clamp, which would let NaN through.
    if (!std::isfinite(volume))
        return kErrInvalidParam;
    instance->volume = std::clamp(volume, 0.0f, 1.0f);
    gState->applySource(*instance);
    return kOk;
}

int eventGetVolume(Event event, float* volume)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance || !volume)
        return kErrInvalidHandle;
    *volume = instance->volume;
    return kOk;
}

int eventGetProperty(Event event, int index, int* value)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance || !value)
        return kErrInvalidHandle;
    if (index == kPropertyFadeIn)
        *value = instance->fadeInMs;
    else if (index == kPropertyFadeOut)
        *value = instance->fadeOutMs;
    else
        return kErrInvalidParam;
    return kOk;
}

int eventSetProperty(Event event, int index, int value)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    // Zero is allowed and means no fade. The new value is used by the next start or stop; a fade
    // already running keeps its step.
    if (value < 0)
        return kErrInvalidParam;
    if (index == kPropertyFadeIn)
        instance->fadeInMs = value;
    else if (index == kPropertyFadeOut)
        instance->fadeOutMs = value;
    else
        return kErrInvalidParam;
    return kOk;
}

int eventSet3DAttributes(Event event, const Vector3* position, const Vector3* velocity, const Vector3* orientation)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    if (position)
        instance->position = *position;
    if (velocity)
        instance->velocity = *velocity;
    if (orientation)
        instance->orientation = *orientation;
    gState->applySource(*instance);
    return kOk;
}

int eventGetInfo(Event event, EventInfo* info)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance || !info)
        return kErrInvalidHandle;
    // getInfo zeroes the position and audibility, so the live values have to be written after it.
    // The caller sets maxWaveBanks beforehand.
    instance->def->getInfo(info);
    info->positionMs = gState->positionMs(*instance);
    info->audibility = gState->audibility(*instance);
    return kOk;
}

int eventGetCategory(Event event, Category** category)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance || !category)
        return kErrInvalidHandle;
    *category = instance->def->category;
    return kOk;
}

int eventSetParameter(Event event, const char* name, int index, float value)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    const Vec<ParameterDef>& parameters = instance->def->parameters;
    int found = -1;
    if (name) {
        // The search does not stop at a match, so of parameters with equal names the last one is
        // set.
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (equalNoCase(parameters[i].name.c_str(), name))
                found = int(i);
        }
    } else if (index == kPrimaryParameter) {
        found = parameters.empty() ? -1 : 0;
    } else if (index >= 0 && size_t(index) < parameters.size()) {
        found = index;
    }
    if (found < 0 || !std::isfinite(value))
        return kErrNotFound;
    // Stored as given, even outside the range; the volume and pitch curves clamp it when they read
    // it.
    instance->parameters[found] = value;
    gState->applySource(*instance);
    return kOk;
}

int eventSetCallback(Event event, EventCallback callback, void* user)
{
    StateLock lock;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    // Replaces the earlier callback, and null turns callbacks off. It is called with the state
    // locked, so a slow one holds up the stream thread.
    instance->callback = callback;
    instance->user = user;
    return kOk;
}

int eventGetPlayingSound(Event event, char* name, int size, int* lengthMs, int* positionMs)
{
    StateLock lock;
    // The outputs are emptied before any check, so a failed call does not leave old values behind.
    if (name && size > 0)
        name[0] = '\0';
    if (lengthMs)
        *lengthMs = 0;
    if (positionMs)
        *positionMs = 0;
    Instance* instance = SystemState::find(event);
    if (!instance)
        return kErrInvalidHandle;
    if (!instance->playing || instance->soundIndex < 0)
        return kErrNotFound;
    const SoundEntry& sound = instance->def->sounds[size_t(instance->soundIndex)];
    if (name && size > 0)
        std::snprintf(name, size_t(size), "%s", sound.shortName.c_str());
    if (lengthMs)
        *lengthMs = int(sound.frames * 1000 / sound.rate);
    if (positionMs)
        *positionMs = gState->positionMs(*instance);
    return kOk;
}

} // namespace sound
