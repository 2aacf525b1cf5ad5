// The binding pattern: how a native class is exposed to scripts.
//
// A native class X gets a binding class (a PVariable named XInterface or XJunction) that
// stands for an X and runs its methods, and a type class TypeXInterface with one static
// type object naming the script type, its base type, its methods and, for a singleton
// manager, its script global:
//
//   class XInterface : public PVariable {
//   public:
//       enum Method { kGetLevel = PMethodIndex::kBindingBase, kSetLevel, kMethodEnd };
//       ParserType* getScriptType() const override { return &gTypeXInterface; }
//       bool isValid() const override { return x_ != nullptr; }
//       void callMethod(int index, PVMContext& context) override
//       {
//           PVMCallBlock call(context);
//           switch (index) {
//           case kGetLevel: call.setResultInt(x_ ? x_->level : 0); break;
//           case kSetLevel: if (const int32_t* v = call.argInt(0)) x_->level = *v; break;
//           default: PVariable::callMethod(index, context); return;  // base binding
//           }
//           call.finish();
//       }
//   };
//   class TypeXInterface final : public TypePBinding<XInterface> { using TypePBinding::TypePBinding; };
//   constinit TypeXInterface gTypeXInterface{"X", &gTypePVariable, kXMethods, 16};
//
// A derived binding numbers its methods on from its base binding's kMethodEnd, names the
// base binding's type object as its base type, and hands unknown indices to the base
// binding's callMethod, so the member-access protocol is reached last. A member accessor
// (descriptor flag PMethodDescriptor::kAccessor) makes no call block: callMethod pushes the
// member object itself (context.push(&member)) and returns.
#pragma once

#include "parser/PMethodDescriptor.h"
#include "parser/ParserType.h"
#include "parser/PVariable.h"

#include <cstddef>
#include <cstdint>
#include <span>

// One method of a binding: its script name and the descriptor findMethod returns.
struct PMethodEntry {
    const char* name;
    PMethodDescriptor descriptor;
};

// True when the rows' indices run from `first` in row order without gaps: compiled modules
// link against the codes, so a binding checks its table with a static_assert.
template <size_t N>
constexpr bool pvRowsRunInOrder(const PMethodEntry (&rows)[N], int32_t first)
{
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].descriptor.index != first + static_cast<int32_t>(i))
            return false;
    }
    return true;
}

// Exact-name and index lookups in one method table (no fallback to a base type); null when
// the table has no such method.
const PMethodDescriptor* pvFindMethodIn(std::span<const PMethodEntry> methods, const char* name);
const PMethodDescriptor* pvFindMethodByIndexIn(std::span<const PMethodEntry> methods, int index);

// What every binding type shares: the name, the base type, the method table (searched by
// exact name, then the base type's findMethod), the optional global and the compiled size.
class TypePBindingBase : public TypePVariable {
public:
    constexpr TypePBindingBase(const char* name, ParserType* baseType, std::span<const PMethodEntry> methods,
                               int compiledSize, const char* globalName = nullptr)
        : name_(name), globalName_(globalName), baseType_(baseType), methods_(methods), compiledSize_(compiledSize)
    {
    }

    ParserType* getBaseType() const override { return baseType_; }
    const char* getName() const override { return name_; }
    // A type that leaves the global to its base passes the base's very name pointer, or
    // null; only a pointer of its own makes a second global.
    const char* getGlobalName() const override { return globalName_; }
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    int getCompiledSize() const override { return compiledSize_; }

    std::span<const PMethodEntry> methods() const { return methods_; }

private:
    const char* name_;
    const char* globalName_;
    ParserType* baseType_;
    std::span<const PMethodEntry> methods_;
    int compiledSize_;
};

// The type class of binding class B: instances are B objects built in place by B's default
// constructor.
template <class Binding>
class TypePBinding : public TypePBindingBase {
public:
    using TypePBindingBase::TypePBindingBase;

    int getInstanceSize() const override { return static_cast<int>(sizeof(Binding)); }
    PVariable* construct(void* memory) const override { return pvConstruct<Binding>(memory); }
};
