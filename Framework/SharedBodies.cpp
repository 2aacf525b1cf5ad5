/*
 * Out-of-line bodies for the shared do-nothing operations and the trap.
 */
#include "Framework/SharedBodies.h"

#include "platform/system/System.h"

void doNothing() {}

void doNothingCopy() {}

void trapNoArgs()
{
    platform::breakIntoDebugger();
}
