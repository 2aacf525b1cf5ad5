// The game's global objects, built in one explicit sequence at the game's start-up row
// (StartupRow::GameGlobals), after every engine object, and each torn down at exit in
// the reverse order.
#pragma once

// Installs the game's steps; the entry function calls it before startFrameworkGlobals.
// False, told on stderr, when the row refuses a step (the game cannot start then).
bool addGameStartupSteps();
