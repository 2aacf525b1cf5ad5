// Named entries of a symbol table: variables, native globals, types and functions.
#pragma once

#include "Framework/String.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PVAllocator.h"
#include "parser/PVMContext.h"
#include "parser/PVariable.h"

#include <cstdint>

class ParserType;
class PVAdapter;
class PSymbolTable;

// A table entry. Symbols are allocated through the script allocator.
class PSymbol : public IListNode<PSymbol, 0>, public PVAllocated {
public:
    enum Flags : uint32_t {
        kBuiltIn = 0x1,            // never deleted by clearing
        kProtected = 0x2,          // types and built-ins
        kNativeReferenced = 0x4,   // referenced by native code
        kType = 0x8,
        kVariable = 0x10,
        kFunction = 0x20,
        kMathBuiltIn = 0x80,       // set on the twelve computing built-ins; nothing reads it
        kModuleMade = 0x200,       // types that modules make, some native globals
        kModuleFunction = 0x800,   // function defined by a module
    };

    explicit PSymbol(uint32_t flags = 0) : flags_(flags) {}
    PSymbol(const PSymbol&) = delete;
    PSymbol& operator=(const PSymbol&) = delete;

    // The virtual operations, in slot order.
    // 0.
    virtual ~PSymbol() = default;
    // 1. The PVariable the symbol stands for; null for the base.
    virtual PVariable* getValue();
    // 2. A method of what the symbol stands for; null for the base.
    virtual const PMethodDescriptor* findMethod(const char* name);
    // 3. Prints "Symbol \"%s\" has hash value 0x%lx.\n" with name and hash.
    virtual void dump(PVAdapter& adapter);

    const char* name() const { return name_.c_str(); }
    uint32_t hash() const { return hash_; }
    uint32_t flags() const { return flags_; }
    bool hasFlags(uint32_t bits) const { return (flags_ & bits) == bits; }
    void addFlags(uint32_t bits) { flags_ |= bits; }
    void clearFlags(uint32_t bits) { flags_ &= ~bits; }

private:
    friend class PSymbolTable;

    uint32_t hash_ = 0;
    uint32_t flags_;
    String name_;
};

// The base of the two variable symbols: slots 4 and 5.
class PVarSymbolBase : public PSymbol {
public:
    // 4. Makes the value fresh.
    virtual void reset() = 0;
    // 5. The value's script type.
    virtual ParserType* getValueType() = 0;

protected:
    PVarSymbolBase() : PSymbol(kVariable) {}
};

// A variable that holds its own value, built by its type's construct in storage of the
// type's native instance size.
class PVarSymbol final : public PVarSymbolBase {
public:
    explicit PVarSymbol(ParserType* type);
    ~PVarSymbol() override;

    PVariable* getValue() override { return value_; }
    // The value type's findMethod.
    const PMethodDescriptor* findMethod(const char* name) override;
    // The value's dump.
    void dump(PVAdapter& adapter) override;
    // Destroys the value (without freeing) and constructs a fresh one of the same type in
    // place.
    void reset() override;
    ParserType* getValueType() override;

private:
    ParserType* type_;
    void* storage_;
    PVariable* value_;
};

// A variable standing for an existing native object, which it does not own.
class PGlobalVarSymbol final : public PVarSymbolBase {
public:
    explicit PGlobalVarSymbol(PVariable* object) : object_(object) {}

    PVariable* getValue() override { return object_; }
    const PMethodDescriptor* findMethod(const char* name) override;
    void dump(PVAdapter& adapter) override;
    void reset() override {}
    ParserType* getValueType() override;

private:
    PVariable* object_;
};

// A cached resolution of a fixed list of method names to this type's method indices, for
// native callers that call the same script methods on objects of a type every frame.
// The map keeps its own copy of the names, so a caller's table that is freed, and whose
// memory then holds another table, can never find this map. A caller that rewrites the
// indices by a rule of its own (setIndex) names the rule in a variant text, which is part
// of what the map was made for.
class PMethodIndexMap {
public:
    // Copies the names (a null name stays null) and the variant (null: none). Null for a
    // negative count, for names missing with a positive count, or when the heap fails.
    // Free with destroy.
    static PMethodIndexMap* create(const char* const* names, int count, const char* variant = nullptr);
    static void destroy(PMethodIndexMap* map);

    // The map's own copy of the names.
    const char* const* names() const { return names_; }
    int count() const { return count_; }
    // Whether the map was made for these names and this variant: the same count and equal
    // texts, byte for byte, one by one (null and "" are no variant alike).
    bool matches(const char* const* names, int count, const char* variant = nullptr) const;
    // The method index of name i, or -1 when the type has no such method.
    int32_t index(int i) const { return indices()[i]; }
    // Rewrites the index of name i (a binding that keeps only overriding methods).
    void setIndex(int i, int32_t index) { indices()[i] = index; }

private:
    friend class PTypeSymbol;

    PMethodIndexMap(const char* const* names, int count, const char* variant)
        : names_(names), variant_(variant), count_(count)
    {
    }
    int32_t* indices() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* indices() const { return reinterpret_cast<const int32_t*>(this + 1); }

    PMethodIndexMap* next_ = nullptr;
    const char* const* names_;  // in the map's own block, behind the indices
    const char* variant_;       // likewise; never null
    int32_t count_;
};

// A type entry: the type object and its cache of method-index maps. Deleting it releases
// the type (which frees a type made at run time) and frees the maps.
class PTypeSymbol final : public PSymbol {
public:
    explicit PTypeSymbol(ParserType* type) : PSymbol(kType | kProtected), type_(type) {}
    ~PTypeSymbol() override;

    ParserType* type() const { return type_; }

    // The cached map made for equal names and variant (PMethodIndexMap::matches: texts,
    // not pointers); null when none is cached.
    PMethodIndexMap* findMethodIndexMap(const char* const* names, int count, const char* variant = nullptr) const;
    // Links the map in front of the cache (the symbol then owns it) and fills each index
    // from the type's findMethod: the descriptor's index, or -1 when there is none.
    void addMethodIndexMap(PMethodIndexMap* map);

private:
    ParserType* type_;
    PMethodIndexMap* maps_ = nullptr;
};

// A function that is a script value: its wrapper is what the symbol's getValue gives, and
// calling the wrapper (any index) runs the function.
class PWrappedFunction : public PSymbol {
public:
    class PFSWrapper final : public PVariable {
    public:
        explicit PFSWrapper(PWrappedFunction* owner) : owner_(owner) {}

        // gTypeInvalid.
        ParserType* getScriptType() const override;
        // Takes the other wrapper's owner symbol.
        void copyFrom(const PVariable& other) override;
        // Calls the owner symbol's execute with the same index and context; without an
        // owner the call block is popped and nothing happens.
        void callMethod(int index, PVMContext& context) override;

        PWrappedFunction* owner() const { return owner_; }

    private:
        PWrappedFunction* owner_;
    };

    PVariable* getValue() override { return &wrapper_; }
    // 4. Runs the function on the call block on the context's stack; the block is popped
    // to its result slot when the function ends.
    virtual void execute(int index, PVMContext& context) = 0;

protected:
    explicit PWrappedFunction(uint32_t flags) : PSymbol(flags), wrapper_(this) {}

private:
    PFSWrapper wrapper_;
};

// A function defined by a module: the entry point into linked code and its signature, both
// set and cleared by the module that defines it.
class PFuncSymbol final : public PWrappedFunction {
public:
    PFuncSymbol() : PWrappedFunction(kModuleFunction | kFunction) {}

    // With a null name, the signature; else null.
    const PMethodDescriptor* findMethod(const char* name) override;
    // Prints "This is a variable function definition."
    void dump(PVAdapter& adapter) override;
    // A nested run of the function on the context (the interpreter's); a function without
    // an entry pops its call block and does nothing.
    void execute(int index, PVMContext& context) override;

    PVMCodePtr entry() const { return entry_; }
    const PMethodDescriptor* signature() const { return signature_; }
    void setEntry(PVMCodePtr entry, const PMethodDescriptor* signature)
    {
        entry_ = entry;
        signature_ = signature;
    }

private:
    PVMCodePtr entry_ = nullptr;
    const PMethodDescriptor* signature_ = nullptr;
};
