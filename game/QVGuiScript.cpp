/*
 * Adds the current package's script types to the table the base registration fills.
 */
#include "game/QVGuiScript.h"

#include "Framework/Package.h"
#include "Framework/PackageApp.h"

void QVGuiScript::registerGuiTypes()
{
    GuiScript::registerGuiTypes();
    if (gApp && gApp->currentPackage)
        gApp->currentPackage->registerScriptTypes(table());
}
