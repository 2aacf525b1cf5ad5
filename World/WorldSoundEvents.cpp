/*
 * Adapts the sound device to the interface that world objects play their sounds through. Handles
 * are turned into the device's own type on the way in and back into the plain type on the way out,
 * so callers need no sound device header. The adapter has no fields: what identifies an event
 * travels in the caller's handle.
 */
#include "World/WorldSoundEvents.h"

#include "Framework/SoundDevice.h"

namespace {

SoundEventHandle toDevice(const WorldSoundHandle& handle)
{
    SoundEventHandle out;
    // The cast holds only for a pointer that started as a SoundEventInstance, as those stored by
    // fromDevice do.
    out.instance = static_cast<SoundEventInstance*>(handle.instance);
    out.serial = handle.serial;
    out.owner = handle.owner;
    return out;
}

WorldSoundHandle fromDevice(const SoundEventHandle& handle)
{
    return {handle.instance, handle.serial, handle.owner};
}

// The events of the sound device.
class DeviceSoundEvents final : public WorldSoundEvents {
public:
    WorldSoundHandle create(const char* name, const Point3* position) override
    {
        return fromDevice(gSoundDevice.createEvent(name, position, nullptr, nullptr));
    }
    void setOwner(WorldSoundHandle& handle, void* owner) override
    {
        SoundEventHandle device = toDevice(handle);
        device.setOwner(owner);
        // The device changes a converted copy, so the owner has to be copied back or the caller's
        // handle would keep its old key.
        handle.owner = device.owner;
    }
    bool isValid(const WorldSoundHandle& handle) override { return toDevice(handle).isValid(); }
    WorldSoundHandle findByOwner(const void* owner) override
    {
        return fromDevice(gSoundDevice.findEventByOwner(owner));
    }
    void follow(const WorldSoundHandle& handle, const Point3* position) override
    {
        // The instance is dereferenced here without going through gSoundDevice, so a stale or
        // empty handle must be stopped first.
        if (isValid(handle))
            static_cast<SoundEventInstance*>(handle.instance)->set3DAttributePointers(position, nullptr, nullptr);
    }
    // A negative fade time is the event's own.
    void start(const WorldSoundHandle& handle) override { gSoundDevice.startEvent(toDevice(handle), true, -1.0f); }
    void stop(const WorldSoundHandle& handle) override { gSoundDevice.stopEvent(toDevice(handle), -1.0f); }
    bool isPlaying(const WorldSoundHandle& handle) override { return gSoundDevice.isEventPlaying(toDevice(handle)); }
    const char* getName(const WorldSoundHandle& handle) override
    {
        return isValid(handle) ? static_cast<SoundEventInstance*>(handle.instance)->eventName : nullptr;
    }
    void setParameter(const WorldSoundHandle& handle, const char* name, float value) override
    {
        if (isValid(handle))
            static_cast<SoundEventInstance*>(handle.instance)->setParameter(name, value);
    }
};

DeviceSoundEvents gDeviceSoundEvents;

} // namespace

WorldSoundEvents* gWorldSoundEvents = &gDeviceSoundEvents;
