// The 19 built-in functions that every symbol table offers. Each works on the call block
// of its call, writes its result (if any) into the result slot's value and pops the block.
// The adapter is the executing context's adapter, the table the context's owner table.
#pragma once

#include "parser/PSymbol.h"

class BuiltInSymbol : public PWrappedFunction {
public:
    enum Id {
        kPrint, kEmit, kTypeName, kSetParserName, kClear, kDump, kSqrt, kSin, kCos, kAtan,
        kAtan2, kExists, kMin, kMax, kAbs, kFMin, kFMax, kFAbs, kBlend, kCount
    };

    // With a null name, the built-in's static signature; else null.
    const PMethodDescriptor* findMethod(const char* name) override;

    Id id() const { return id_; }
    // The script name, and whether the built-in carries flag 0x80.
    static const char* nameOf(Id id);
    static bool isMath(Id id);

protected:
    explicit BuiltInSymbol(Id id) : PWrappedFunction(kBuiltIn | kProtected | kFunction), id_(id) {}

private:
    Id id_;
};

// Prints each argument, from the last pushed to the first, then "\n".
class PPrintSymbol final : public BuiltInSymbol {
public:
    PPrintSymbol() : BuiltInSymbol(kPrint) {}
    void execute(int index, PVMContext& context) override;
};

// "print" without the final "\n".
class PEmitSymbol final : public BuiltInSymbol {
public:
    PEmitSymbol() : BuiltInSymbol(kEmit) {}
    void execute(int index, PVMContext& context) override;
};

// The name of the argument's script type.
class PGetTypeNameSymbol final : public BuiltInSymbol {
public:
    PGetTypeNameSymbol() : BuiltInSymbol(kTypeName) {}
    void execute(int index, PVMContext& context) override;
};

// Renames the table.
class PSetNameSymbol final : public BuiltInSymbol {
public:
    PSetNameSymbol() : BuiltInSymbol(kSetParserName) {}
    void execute(int index, PVMContext& context) override;
};

// Removes symbols: every unprotected one, or the named ones. Removed symbols are unlinked
// at once but deleted only when the table is cleared, since linked code may still refer
// to them.
class PClearTableSymbol final : public BuiltInSymbol {
public:
    PClearTableSymbol() : BuiltInSymbol(kClear) {}
    void execute(int index, PVMContext& context) override;
};

// Dumps every symbol, or the named ones.
class PDumpTableSymbol final : public BuiltInSymbol {
public:
    PDumpTableSymbol() : BuiltInSymbol(kDump) {}
    void execute(int index, PVMContext& context) override;
};

class PSqrtSymbol final : public BuiltInSymbol {
public:
    PSqrtSymbol() : BuiltInSymbol(kSqrt) {}
    void execute(int index, PVMContext& context) override;
};

class PSinSymbol final : public BuiltInSymbol {
public:
    PSinSymbol() : BuiltInSymbol(kSin) {}
    void execute(int index, PVMContext& context) override;
};

class PCosSymbol final : public BuiltInSymbol {
public:
    PCosSymbol() : BuiltInSymbol(kCos) {}
    void execute(int index, PVMContext& context) override;
};

class PAtanSymbol final : public BuiltInSymbol {
public:
    PAtanSymbol() : BuiltInSymbol(kAtan) {}
    void execute(int index, PVMContext& context) override;
};

// atan2 (first, second).
class PAtan2Symbol final : public BuiltInSymbol {
public:
    PAtan2Symbol() : BuiltInSymbol(kAtan2) {}
    void execute(int index, PVMContext& context) override;
};

// 1.0 when the table has a symbol of that name, else 0.0.
class PExistsSymbol final : public BuiltInSymbol {
public:
    PExistsSymbol() : BuiltInSymbol(kExists) {}
    void execute(int index, PVMContext& context) override;
};

class PMinSymbol final : public BuiltInSymbol {
public:
    PMinSymbol() : BuiltInSymbol(kMin) {}
    void execute(int index, PVMContext& context) override;
};

class PMaxSymbol final : public BuiltInSymbol {
public:
    PMaxSymbol() : BuiltInSymbol(kMax) {}
    void execute(int index, PVMContext& context) override;
};

class PAbsSymbol final : public BuiltInSymbol {
public:
    PAbsSymbol() : BuiltInSymbol(kAbs) {}
    void execute(int index, PVMContext& context) override;
};

class PFMinSymbol final : public BuiltInSymbol {
public:
    PFMinSymbol() : BuiltInSymbol(kFMin) {}
    void execute(int index, PVMContext& context) override;
};

class PFMaxSymbol final : public BuiltInSymbol {
public:
    PFMaxSymbol() : BuiltInSymbol(kFMax) {}
    void execute(int index, PVMContext& context) override;
};

class PFAbsSymbol final : public BuiltInSymbol {
public:
    PFAbsSymbol() : BuiltInSymbol(kFAbs) {}
    void execute(int index, PVMContext& context) override;
};

// With 2n + 1 arguments (n weights, n values, a target): the target's type blends the
// values into the target, when every weight isA "float" and every value is of exactly the
// target's type.
class PBlendSymbol final : public BuiltInSymbol {
public:
    PBlendSymbol() : BuiltInSymbol(kBlend) {}
    void execute(int index, PVMContext& context) override;
};

// The built-in symbol objects of one table, constructed with it.
class PBuiltInBlock {
public:
    PBuiltInBlock();
    PBuiltInBlock(const PBuiltInBlock&) = delete;
    PBuiltInBlock& operator=(const PBuiltInBlock&) = delete;

    BuiltInSymbol& at(int id) { return *entries_[id]; }

private:
    PPrintSymbol print_;
    PEmitSymbol emit_;
    PGetTypeNameSymbol typeName_;
    PSetNameSymbol setName_;
    PClearTableSymbol clear_;
    PDumpTableSymbol dump_;
    PSqrtSymbol sqrt_;
    PSinSymbol sin_;
    PCosSymbol cos_;
    PAtanSymbol atan_;
    PAtan2Symbol atan2_;
    PExistsSymbol exists_;
    PMinSymbol min_;
    PMaxSymbol max_;
    PAbsSymbol abs_;
    PFMinSymbol fmin_;
    PFMaxSymbol fmax_;
    PFAbsSymbol fabs_;
    PBlendSymbol blend_;
    BuiltInSymbol* const entries_[BuiltInSymbol::kCount];
};
