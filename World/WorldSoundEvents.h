// The sound events a world object's sound slots play, as the object sees them: create an
// event by name at a position, find it again by owner key, make it follow a position,
// start, stop and query it. gWorldSoundEvents points at the instance that plays them on
// the sound device; until the device's event pool is part of the program it creates no
// event, so every slot stays free.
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
    virtual WorldSoundHandle create(const char*, const Point3*) { return {}; }
    // Records the owner key on a valid event.
    virtual void setOwner(WorldSoundHandle&, void*) {}
    virtual bool isValid(const WorldSoundHandle&) { return false; }
    // The event recorded with that owner key, or an empty handle.
    virtual WorldSoundHandle findByOwner(const void*) { return {}; }
    // The position the event follows each update; null stops that.
    virtual void follow(const WorldSoundHandle&, const Point3*) {}
    // Starts with release when finished and the event's own fade-in.
    virtual void start(const WorldSoundHandle&) {}
    // Stops with the event's own fade-out.
    virtual void stop(const WorldSoundHandle&) {}
    virtual bool isPlaying(const WorldSoundHandle&) { return false; }
    virtual void setParameter(const WorldSoundHandle&, const char*, float) {}

protected:
    ~WorldSoundEvents() = default;
};

extern WorldSoundEvents* gWorldSoundEvents;
