/*
 * Defines the shared scripted camera mode, constant-initialized before dynamic initializers run.
 */
#include "game/FixedCamMode.h"

constinit FixedCamMode gFixedCamMode;
