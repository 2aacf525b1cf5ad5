#include "Framework/ScriptSoundTable.h"

ScriptSoundTable gScriptSoundTable;

// No record can hold a sound until the sound script types fill the table.
void ScriptSoundTable::stopAll()
{
}
