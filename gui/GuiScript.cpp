/*
 * Runs one compiled script module for GUI code: load finds the module file, directly or through
 * the asset provider, and loads it with this script as the manager's current one. The typed calls
 * check loaded_ and share callInto, which passes a result holder that they unwrap afterwards.
 * Destruction withdraws the script from the manager, and weak references expire with life_.
 */
#include "gui/GuiScript.h"

#include "Framework/FileManager.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiEvent.h"
#include "gui/GuiManager.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScriptRef.h"
#include "gui/bindings/GuiScriptTypes.h"
#include "parser/PFloat.h"
#include "parser/PSymbolTable.h"

GuiScriptRef::GuiScriptRef(GuiScript* script) : script_(script)
{
    // A null script leaves life_ empty, which counts as expired, so get() gives null.
    if (script)
        life_ = script->life();
}

GuiScript::~GuiScript()
{
    if (gGuiMgr->getCurrentScript() == this)
        gGuiMgr->setCurrentScript(nullptr);
    // While its modules are still linked: the contexts running in it go first.
    gGuiMgr->forgetCoRoutineScript(this);
}

namespace {
// A module file under the name as given or with ".pvm", as the module load tries them.
bool moduleFileExists(FileManager* files, const char* name)
{
    if (!files)
        return false;
    FileInfo info;
    if (files->getDataFileInfo(name, info))
        return true;
    String withExtension(name);
    withExtension.append(".pvm");
    return files->getDataFileInfo(withExtension.c_str(), info);
}
}

bool GuiScript::load(const char* moduleName)
{
    if (loaded_)
        return false;
    // The name is stored before the file is looked for, so after a failed load a call with null
    // tries the same name again.
    if (moduleName)
        name_.assignText(moduleName);
    table().linkBuiltIns();
    if (name_.empty())
        return false;
    GuiAssetProvider* const provider = gGuiMgr->getAssetProvider();
    FileManager* const files = provider ? provider->fileManager() : &gFileManager;
    if (!moduleFileExists(files, name_.c_str())) {
        if (!gGuiMgr->getCurrentScript() || !provider)
            return false;
        char alternative[256];
        if (!provider->resolveName(name_.c_str(), alternative, sizeof alternative, 0)
            || !moduleFileExists(files, alternative))
            return false;
        // From here getModuleName() reports the alternative name, not the one asked for.
        name_.assignText(alternative);
    }
    registerGuiTypes();
    GuiScript* const previous = gGuiMgr->getCurrentScript();
    gGuiMgr->setCurrentScript(this);
    const bool loadedNow = loadModule(name_.c_str()) != nullptr;
    // Restored whether or not the module loaded, so that a load started from another script
    // returns with that script current.
    gGuiMgr->setCurrentScript(previous);
    loaded_ = loadedNow;
    return loadedNow;
}

void GuiScript::registerGuiTypes() { registerGuiScriptTypes(table()); }

void GuiScript::callInto(const PFuncSymbol* function, PVariable* result, int count, PVariable* const* arguments)
{
    PVariable* list[kMaxArguments] = {};
    // Surplus arguments are dropped: a count of 6 passes the first four. Unused entries of the
    // list stay null, since the call below takes four pointers whatever the count.
    if (count > kMaxArguments)
        count = kMaxArguments;
    for (int i = 0; i < count && arguments; ++i)
        list[i] = arguments[i];
    callFunctionInto(function, result, count, list[0], list[1], list[2], list[3]);
}

void GuiScript::vCallFunction(const PFuncSymbol* function, int count, PVariable* const* arguments)
{
    if (loaded_)
        callInto(function, nullptr, count, arguments);
}

float GuiScript::fCallFunction(const PFuncSymbol* function, int count, PVariable* const* arguments)
{
    if (!loaded_)
        return 0.0f;
    PFloat result(0.0f);
    callInto(function, &result, count, arguments);
    return result.value;
}

GuiObject* GuiScript::oCallFunction(const PFuncSymbol* function, int count, PVariable* const* arguments)
{
    if (!loaded_)
        return nullptr;
    GuiObjectJunction result;
    callInto(function, &result, count, arguments);
    return result.getObject();
}
