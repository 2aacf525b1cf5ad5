// A linked script module: the code of a ".pvm" file translated into the interpreter's
// form, its constant objects and the signatures of the functions it defines, all in one
// block from the script allocator, and the function symbols it points into its code.
//
// Linking (PModule::link) checks the file's tag (a wrong tag fails with no message), checks
// the whole file (PModuleReader; a malformed file fails with an "Error: " line), resolves
// its types (creating the classes it declares, parser/PUserStructType.h), globals,
// functions, class members ("Class::member" and "Class::State::member") and member
// references against the symbol table, printing an "Error: " line for each name that does
// not resolve (a step that met one fails the link once all its entries are tried), builds
// the constants and translates the code. What the link registered in the table before it
// failed stays there; when the module is destroyed, the functions it defined are left
// without an entry and every class method that ran its code counts as missing.
//
// A module must be destroyed before its table is cleared or destroyed: its code points at
// the table's symbols and types.
#pragma once

#include "parser/PVAllocator.h"
#include "parser/PVMContext.h"

#include <cstddef>
#include <cstdint>

class PFuncSymbol;
class PSymbolTable;
class PVAdapter;
class PVariable;

class PModule final : public PVAllocated {
public:
    explicit PModule(PSymbolTable* table) : table_(table) {}
    // Destroys the constant objects, takes the entry and signature from every function
    // symbol that still runs this module's code, and frees the block.
    ~PModule();
    PModule(const PModule&) = delete;
    PModule& operator=(const PModule&) = delete;

    // Links the image of `size` bytes into the table; messages go to the adapter. Once.
    bool link(const void* image, size_t size, PVAdapter& adapter);

    PSymbolTable* table() const { return table_; }
    // The first instruction: the module's initialiser. Null before a successful link.
    PVMCodePtr entry() const { return code_; }
    // Instructions of the code, the closing end() not counted.
    uint32_t instructionCount() const { return instructionCount_; }
    // Whether a code position lies in this module's code.
    bool owns(PVMCodePtr position) const;

    int constantCount() const { return constantCount_; }
    // The constant objects, one after the other in the block.
    PVariable* firstConstant() const { return firstConstant_; }
    // Functions the module defines, in the order of its function table.
    int functionCount() const { return functionCount_; }
    PFuncSymbol* function(int i) const { return functions_[i]; }

private:
    friend class PModuleLinker;

    PSymbolTable* table_;
    void* block_ = nullptr;
    size_t blockSize_ = 0;
    PVMCodePtr code_ = nullptr;
    uint32_t instructionCount_ = 0;
    int constantCount_ = 0;
    PVariable* firstConstant_ = nullptr;
    size_t constantBytes_ = 0;  // of the constants, from firstConstant_ (listed while not 0)
    int functionCount_ = 0;
    PFuncSymbol** functions_ = nullptr;
    bool linked_ = false;
};

// Whether the object is one of the constants of a module alive now. Scripts push constants
// themselves, shared by every use of the literal, so native code must not write one (the
// call block hands natives copies).
bool pvIsModuleConstant(const PVariable* object);

// Links a module with its messages on the debugger output; null (the module destroyed)
// when the link fails. The name is the module's, for the caller's reports.
PModule* linkModule(const void* image, size_t size, PSymbolTable* table, const char* name);
// Destroys and frees a module; null is allowed.
void destroyModule(PModule* module);
// The start of the module's code (its initialiser); null for null.
PVMCodePtr getModuleEntry(const PModule* module);
