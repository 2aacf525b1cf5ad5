// A script context: one symbol table, the interpreter context of that table and the
// modules loaded into it. The world script, the GUI scripts and the front-end shell are
// PScript subclasses; native code calls the functions of a context by name.
//
// Modules are found through the module cache (parser/PModuleCache.h), linked into the
// table and kept; each module's initialiser runs once, when it is loaded. Names of modules
// come from data and go through the file manager's checked entry.
//
// Main thread only.
#pragma once

#include "Framework/String.h"
#include "Framework/VirtualBase.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMContext.h"

#include <cstddef>
#include <cstdint>

class PModule;
class PFuncSymbol;
class PropertyEntry;
class PVariable;

class PScript : public VirtualBase {
public:
    // An empty table ("<unnamed>"), the context initialised for it with the default
    // adapter, no modules.
    PScript();
    // unloadModules; then the context and the table go.
    ~PScript() override;
    PScript(const PScript&) = delete;
    PScript& operator=(const PScript&) = delete;

    // The virtual operations, in slot order after the destructor.

    // 1. Links the built-ins (once), finds the module file `name` or else `name`.pvm, links
    // it, keeps it and runs its initialiser to its end; the module, or null. A missing file
    // gives null without a message. A failed link (the linker prints its "Error: " lines)
    // and an initialiser that yields (the module is destroyed again) are reported through
    // the assertion handler as "Unable to load module: <name>" and give null. While the
    // script's name begins with "<" it becomes the name of the module loaded.
    virtual PModule* loadModule(const char* name);
    // Clears the context, destroys every module and clears the table, so that the next
    // load links the built-ins again.
    virtual void unloadModules();

    // The script's name is its table's.
    const char* name() const { return table_.name(); }
    void setName(const char* name) { table_.setName(name); }
    PSymbolTable& table() { return table_; }
    PVMContext& context() { return context_; }
    // The loaded modules in load order; i in 0 .. moduleCount() - 1.
    int moduleCount() const { return modules_.count; }
    PModule* module(int i) const { return modules_.at<PModule>(i); }

    // The function of that name defined by a module, flagged as referenced by native code;
    // null for a missing name or a symbol that is no such function.
    PFuncSymbol* findFunction(const char* name);

    // Calls of a script function, run to its end on the script's context with the given
    // arguments (at most `count` of them are passed); the call block is gone afterwards
    // and an emptied stack is back in its pool. callFunction gives the call no result
    // slot, callFunctionFloat and callFunctionInt a local "float" (0.0) and "int" (0) whose
    // value they return, callFunctionInto the caller's result object. A null function or
    // one without an entry pushes and runs nothing; a function that yields is taken back
    // (PVMContext::unwindTo). Both give the default: 0, 0.0, the result untouched.
    template <class... Arguments>
    void callFunction(const PFuncSymbol* function, int count, Arguments*... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        callWith(function, nullptr, clampCount(count, sizeof...(Arguments)), list);
    }
    template <class... Arguments>
    float callFunctionFloat(const PFuncSymbol* function, int count, Arguments*... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        return callWithFloat(function, clampCount(count, sizeof...(Arguments)), list);
    }
    template <class... Arguments>
    int32_t callFunctionInt(const PFuncSymbol* function, int count, Arguments*... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        return callWithInt(function, clampCount(count, sizeof...(Arguments)), list);
    }
    template <class... Arguments>
    void callFunctionInto(const PFuncSymbol* function, PVariable* result, int count, Arguments*... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        callWith(function, result, clampCount(count, sizeof...(Arguments)), list);
    }

    // Property entries are read through the installed entry reader (parser/PPropertyReader.h;
    // a table with the property-book types installs the books' one); without one nothing
    // is built or applied.
    //
    // Builds, in `memory` of `size` bytes (at kPVariableAlign), an instance of the type
    // that the tagged entry's tag names in the script's table (after one leading "~" or
    // "?"); null for an entry that is not tagged (one only named included), a tag that
    // names no type, or a type whose instance does not fit. The caller destroys it with
    // ~PVariable.
    PVariable* constructFromPropertySet(const PropertyEntry* entry, void* memory, size_t size);
    // Configures the object from the entry on the script's context (the object's
    // setFromProperty).
    void applyPropertySet(const PropertyEntry* entry, PVariable& object);

private:
    static int clampCount(int count, size_t given)
    {
        return count < static_cast<int>(given) ? count : static_cast<int>(given);
    }
    // Runs the call; true when the function returned.
    bool callWith(const PFuncSymbol* function, PVariable* result, int count, PVariable* const* arguments);
    float callWithFloat(const PFuncSymbol* function, int count, PVariable* const* arguments);
    int32_t callWithInt(const PFuncSymbol* function, int count, PVariable* const* arguments);
    // Reports a module that did not load.
    static void reportFailure(const char* name);

    PSymbolTable table_;
    PVMContext context_;
    PtrArray modules_;
};
