/*
 * Gives scripts integer handles for sounds held in a fixed array of records. A play picks a free
 * record, creates the event and marks it with a fresh token as its owner. Later calls split the
 * handle into record and token and act only while that token still owns the record's sound.
 */
#include "Framework/ScriptSoundTable.h"

ScriptSoundTable gScriptSoundTable;

namespace {

int indexOf(int32_t handle)
{
    return handle & (ScriptSoundTable::kRecordCount - 1);
}

// Handle 35 is token 2 in record 3, since 35 >> 4 is 2 and 35 & 15 is 3.
int32_t tokenOf(int32_t handle)
{
    return handle >> 4;
}

} // namespace

// The owner value of a sound is its token.
void* ScriptSoundTable::ownerOf(int32_t token)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(token));
}

int32_t ScriptSoundTable::play(const char* name, const Point3* position, const Point3* velocity,
                               const Point3* orientation)
{
    int index = kRecordCount - 1;
    while (index >= 0 && records[index].sound.instance && records[index].sound.isValid())
        --index;
    if (index < 0)
        return -1;
    Record& record = records[index];
    record.position = position ? *position : Point3();
    record.velocity = velocity ? *velocity : Point3();
    record.orientation = orientation ? *orientation : Point3();
    record.sound = gSoundDevice.createEvent(name, position ? &record.position : nullptr,
                                            velocity ? &record.velocity : nullptr,
                                            orientation ? &record.orientation : nullptr);
    if (!record.sound.isValid()) {
        record.sound = {};
        return -1;
    }
    const int32_t token = playCounter;
    // The largest handle is 15 + (2^27 - 1) * 16, exactly the largest int32_t.
    playCounter = (playCounter + 1) % kTokenLimit;
    record.sound.setOwner(ownerOf(token));
    return index + token * kRecordCount;
}

bool ScriptSoundTable::isCurrent(int32_t handle) const
{
    if (handle < 0)
        return false;
    const SoundEventHandle& sound = records[indexOf(handle)].sound;
    // Token 0 gives a null owner, as a cleared record has, so the sound's validity must be tested
    // too.
    return sound.owner == ownerOf(tokenOf(handle)) && sound.isValid();
}

ScriptSoundTable::Record* ScriptSoundTable::currentRecord(int32_t handle)
{
    return isCurrent(handle) ? &records[indexOf(handle)] : nullptr;
}

bool ScriptSoundTable::isPlaying(int32_t handle)
{
    const Record* record = currentRecord(handle);
    return record && record->sound.instance->isPlaying();
}

void ScriptSoundTable::start(int32_t handle)
{
    if (const Record* record = currentRecord(handle))
        gSoundDevice.startEvent(record->sound, true, -1.0f);
}

void ScriptSoundTable::stop(int32_t handle)
{
    if (handle < 0)
        return;
    Record& record = records[indexOf(handle)];
    // Validity is not asked here: stopEvent checks it, and a sound that has already ended still
    // gets its record cleared.
    if (!record.sound.instance || record.sound.owner != ownerOf(tokenOf(handle)))
        return;
    gSoundDevice.stopEvent(record.sound, -1.0f);
    record.sound = {};
}

void ScriptSoundTable::stopAll()
{
    for (Record& record : records) {
        if (record.sound.instance && record.sound.isValid())
            gSoundDevice.stopEvent(record.sound, -1.0f);
        record.sound = {};
    }
}
