// The table of sounds that scripts started through "SoundEffect" values. The application
// stops them all whenever it switches packages and at shutdown. One global instance,
// `gScriptSoundTable`; its records come with the sound script types.
#pragma once

class ScriptSoundTable {
public:
    // Stops every script-started sound and clears its record.
    void stopAll();
};

extern ScriptSoundTable gScriptSoundTable;
