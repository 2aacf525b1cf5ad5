// The script context of the GUI: one compiled module loaded by name, with the GUI
// script types registered in its table so that the module can use them. Every
// interface that names a script owns one; the GUI manager's current script is the
// one on whose behalf GUI code runs. Bindings of script functions hold their script
// weakly (gui/GuiScriptRef.h), so destroying a script leaves them unbound.
#pragma once

#include "Framework/String.h"
#include "gui/bindings/GuiScriptTypes.h"
#include "parser/PScript.h"

#include <memory>

class GuiObject;
class PFuncSymbol;
class PSymbolTable;
class PVariable;

class GuiScript : public PScript {
public:
    // The most arguments the call forms pass.
    static constexpr int kMaxArguments = 4;

    GuiScript() = default;
    // The manager's current script becomes null when it is this one.
    ~GuiScript() override;

    // The virtual operations, in slot order after PScript's.

    // 3. Loads the module once: the name (when given) becomes the script's name; a module
    // file that does not exist under it (or with ".pvm") is tried by the asset provider's
    // alternative name, but only while the manager has a current script; the GUI types are
    // registered and the module is loaded with this script current. False when already
    // loaded or when nothing loads.
    virtual bool load(const char* moduleName);
    // 4. The GUI script types into the script's table.
    virtual void registerGuiTypes();
    // 5, 6. Calls of a function with at most kMaxArguments arguments, run to their end;
    // nothing (0.0) while the script is not loaded.
    virtual float fCallFunction(const PFuncSymbol* function, int count, PVariable* const* arguments);
    virtual void vCallFunction(const PFuncSymbol* function, int count, PVariable* const* arguments);
    // The same with a "GuiObject" result: the node it holds, or null.
    GuiObject* oCallFunction(const PFuncSymbol* function, int count, PVariable* const* arguments);

    const char* getModuleName() const { return name_.c_str(); }
    bool isLoaded() const { return loaded_; }
    // What weak references hold: expires with the script.
    const std::shared_ptr<const void>& life() const { return life_; }

private:
    void callInto(const PFuncSymbol* function, PVariable* result, int count, PVariable* const* arguments);

    String name_;
    bool loaded_ = false;
    std::shared_ptr<const void> life_ = std::make_shared<int>(0);
};

