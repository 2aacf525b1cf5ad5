// The sound events a world object's sound slots play, as the object sees them: create an
// event by name at a position, find it again by owner key, make it follow a position,
// start, stop and query it. gWorldSoundEvents points at the instance that plays them on
// the sound device (gSoundDevice); tests put a recording set of events in its place.
#pragma once

struct Point3;

// {instance, serial, owner}, as the device's event handle.
struct WorldSoundHandle {
    void* instance = nullptr;
    int serial = 0;
    void* owner = nullptr;
};

class WorldSoundEvents {
public:
    WorldSoundEvents() = default;
    WorldSoundEvents(const WorldSoundEvents&) = delete;
    WorldSoundEvents& operator=(const WorldSoundEvents&) = delete;

    // An event of that name at the position, not started; an empty handle when none.
    virtual WorldSoundHandle create(const char* name, const Point3* position) = 0;
    // Records the owner key on a valid event.
    virtual void setOwner(WorldSoundHandle& handle, void* owner) = 0;
    virtual bool isValid(const WorldSoundHandle& handle) = 0;
    // The event recorded with that owner key, or an empty handle.
    virtual WorldSoundHandle findByOwner(const void* owner) = 0;
    // The position the event follows each update; null stops that.
    virtual void follow(const WorldSoundHandle& handle, const Point3* position) = 0;
    // Starts with release when finished and the event's own fade-in.
    virtual void start(const WorldSoundHandle& handle) = 0;
    // Stops with the event's own fade-out.
    virtual void stop(const WorldSoundHandle& handle) = 0;
    virtual bool isPlaying(const WorldSoundHandle& handle) = 0;
    // The name the event was made by; null for an invalid handle.
    virtual const char* getName(const WorldSoundHandle& handle) = 0;
    virtual void setParameter(const WorldSoundHandle& handle, const char* name, float value) = 0;

protected:
    ~WorldSoundEvents() = default;
};

extern WorldSoundEvents* gWorldSoundEvents;
