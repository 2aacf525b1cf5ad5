// A recording set of world sound events for tests: events by number, alive until stopped
// or ended by the test, with their names, owner keys, followed positions and starts.
#pragma once

#include "World/WorldSoundEvents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Events by number (the handle's instance is number + 1, its serial the number); an event
// ends when a test says so or it is stopped.
class RecordingSoundEvents final : public WorldSoundEvents {
public:
    struct Event {
        std::string name;
        bool alive = true;
        bool playing = false;
        bool stopped = false;
        void* owner = nullptr;
        const Point3* follows = nullptr;
        float parameter = 0.0f;
    };

    WorldSoundHandle create(const char* name, const Point3*) override
    {
        if (refuse)
            return {};
        events.push_back({name});
        return handleOf(int(events.size()) - 1);
    }
    void setOwner(WorldSoundHandle& handle, void* owner) override
    {
        if (Event* e = eventOf(handle))
            e->owner = owner;
        handle.owner = owner;
    }
    bool isValid(const WorldSoundHandle& handle) override
    {
        const Event* e = eventOf(handle);
        return e && e->alive;
    }
    WorldSoundHandle findByOwner(const void* owner) override
    {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].owner == owner && events[i].alive)
                return handleOf(int(i));
        return {};
    }
    void follow(const WorldSoundHandle& handle, const Point3* position) override
    {
        if (Event* e = eventOf(handle))
            e->follows = position;
    }
    void start(const WorldSoundHandle& handle) override
    {
        if (Event* e = eventOf(handle)) {
            e->playing = true;
            ++starts;
            if (onStart)
                onStart(*e);
        }
    }
    void stop(const WorldSoundHandle& handle) override
    {
        if (Event* e = eventOf(handle)) {
            // Stopping with a fade: the event still reads what it follows for a while.
            EXPECT_EQ(e->follows, nullptr) << e->name;
            e->stopped = true;
            e->playing = false;
            e->alive = false;
        }
    }
    const char* getName(const WorldSoundHandle& handle) override
    {
        const Event* e = eventOf(handle);
        return e && e->alive ? e->name.c_str() : nullptr;
    }
    bool isPlaying(const WorldSoundHandle& handle) override
    {
        const Event* e = eventOf(handle);
        return e && e->playing;
    }
    void setParameter(const WorldSoundHandle& handle, const char*, float value) override
    {
        if (Event* e = eventOf(handle))
            e->parameter = value;
    }

    static WorldSoundHandle handleOf(int index)
    {
        WorldSoundHandle h;
        h.instance = reinterpret_cast<void*>(uintptr_t(index) + 1);
        h.serial = index;
        return h;
    }
    Event* eventOf(const WorldSoundHandle& handle)
    {
        const auto index = reinterpret_cast<uintptr_t>(handle.instance);
        return index >= 1 && index <= events.size() ? &events[index - 1] : nullptr;
    }
    int indexOf(const WorldSoundHandle& handle) const { return int(reinterpret_cast<uintptr_t>(handle.instance)) - 1; }

    std::vector<Event> events;
    bool refuse = false;
    int starts = 0;
    std::function<void(const Event&)> onStart;  // called as an event starts
};

} // namespace testsupport
