/*
 * Destroys the interfaces in the derived destructor, before the base destructor starts.
 */
#include "game/QVGuiScreen.h"

QVGuiScreen::~QVGuiScreen()
{
    destroyInterfaces();
}
