// The table of sounds that scripts started through "SoundEffect" values: 16 records, each
// holding copies of its sound's 3D vectors and the sound's handle. The application stops
// them all whenever it switches packages and at shutdown. One global instance,
// `gScriptSoundTable`.
//
// A script handle is the record index in bits 0-3 and the play token from bit 4 up; -1
// is none. A handle is current while its token is the owner of the record's sound and
// that sound is still valid, so a record reused by a later play stops matching the old
// handles.
#pragma once

#include "Framework/Point3.h"
#include "Framework/SoundDevice.h"

#include <cstdint>

class ScriptSoundTable {
public:
    static constexpr int kRecordCount = 16;
    // Tokens wrap below this, so that a handle stays a non-negative int.
    static constexpr int32_t kTokenLimit = 1 << 27;

    struct Record {
        Point3 position;
        Point3 velocity;
        Point3 orientation;
        SoundEventHandle sound;
    };

    // Creates the event (not started) in the highest free record, with copies of the
    // vectors given (zero for the others; null ones give the event none). The new script
    // handle, or -1 when every record holds a live sound or the event cannot be made.
    int32_t play(const char* name, const Point3* position, const Point3* velocity, const Point3* orientation);
    // Starts a current handle's sound, released when stopped, with its own fade-in.
    void start(int32_t handle);
    // Stops the handle's sound with its own fade-out and clears the record, when the
    // handle's token still owns it.
    void stop(int32_t handle);
    // Stops every live sound with its own fade-out and clears its record.
    void stopAll();

    bool isCurrent(int32_t handle) const;
    // The record of a current handle, else null.
    Record* currentRecord(int32_t handle);
    // Current, alive and playing without error.
    bool isPlaying(int32_t handle);

    Record records[kRecordCount];
    int32_t playCounter = 0;

private:
    static void* ownerOf(int32_t token);
};

extern ScriptSoundTable gScriptSoundTable;
