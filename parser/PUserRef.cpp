/*
 * Implements script references, values that forward calls, casts, conversions and text output to
 * an object they do not own. The type side answers method, cast and conversion queries from the
 * referenced type, so an index looked up there is one the target understands. Binding, copying and
 * converting between references end in setTarget, which unbinds rather than accept a chain that
 * loops. A target must outlive the references to it or be unbound first, since no code here learns
 * of its destruction. pvMakeReferenceType looks a type up by name before making one.
 */
#include "parser/PUserRef.h"

#include "Framework/String.h"
#include "parser/PBaseTypes.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserArray.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVariablePointer.h"

#include <cstring>
#include <string>

// constinit rules out a dynamic initialiser, so other static objects can use the singleton during
// start-up without depending on initialisation order.
constinit TypePUserRefSuper gTypePUserRefSuper;

namespace {

constexpr int kIsValidIndex = 4;
// Longest chain of references followed when binding; real chains are as deep as the
// reference types nest.
constexpr int kMaxChain = 64;

// Gives null both for a null value and for a value of another class, so callers need a single
// check.
const PUserRefVariable* referenceOf(const PVariable* value)
{
    return dynamic_cast<const PUserRefVariable*>(value);
}

} // namespace

// PUserRefSuper and TypePUserRefSuper

ParserType* PUserRefSuper::getScriptType() const
{
    return &gTypePUserRefSuper;
}

ParserType* TypePUserRefSuper::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePUserRefSuper::getName() const
{
    return "UserRefSuper";
}

int TypePUserRefSuper::getInstanceSize() const
{
    return static_cast<int>(sizeof(PUserRefSuper));
}

PVariable* TypePUserRefSuper::construct(void* memory) const
{
    return pvConstruct<PUserRefSuper>(memory);
}

// PUserRefType

PUserRefType::PUserRefType(ParserType* referencedType)
    : referencedType_(referencedType), nesting_(1 + pvTypeNesting(referencedType))
{
    // The same text is the lookup key in pvMakeReferenceType. The two must change together, or
    // existing types would no longer be found.
    const std::string name = std::string(referencedType->getName()) + "-ref";
    name_.assignText(name.c_str());
}

void PUserRefType::release()
{
    delete this;
}

bool PUserRefType::canCastTo(const ParserType* type) const
{
    return referencedType_->canCastTo(type);
}

ParserType* PUserRefType::getBaseType() const
{
    return &gTypePUserRefSuper;
}

const char* PUserRefType::getName() const
{
    return name_.text();
}

int PUserRefType::getInstanceSize() const
{
    return static_cast<int>(sizeof(PUserRefVariable));
}

// The value keeps a non-const pointer to its type, hence the cast; the type must outlive the
// values made from it.
PVariable* PUserRefType::construct(void* memory) const
{
    return pvConstruct<PUserRefVariable>(memory, const_cast<PUserRefType*>(this));
}

// callMethod hands indices to the target unchanged, so the descriptors have to come from the
// referenced type without renumbering.
const PMethodDescriptor* PUserRefType::findMethod(const char* name) const
{
    return referencedType_->findMethod(name);
}

const PMethodDescriptor* PUserRefType::findMethodByIndex(int index) const
{
    return referencedType_->findMethodByIndex(index);
}

bool PUserRefType::canConvertTo(const ParserType* type, bool isExplicit) const
{
    return referencedType_->isA(type) || referencedType_->canCastTo(type)
        || referencedType_->canConvertTo(type, isExplicit) || pvIsType(type, gTypePVariablePointer, "varptr");
}

ParserType* PUserRefType::getValueBaseType() const
{
    return referencedType_->getBaseType();
}

// A value that is no reference counts as unbound. With a bound left and an unbound right side the
// result is 1, and -1 the other way round.
int PUserRefType::compare(const PVariable* left, const PVariable* right) const
{
    const PUserRefVariable* a = referenceOf(left);
    const PUserRefVariable* b = referenceOf(right);
    PVariable* x = a ? a->target() : nullptr;
    PVariable* y = b ? b->target() : nullptr;
    if (x && y)
        return referencedType_->compare(x, y);
    return x ? 1 : (y ? -1 : 0);
}

// PUserRefVariable

ParserType* PUserRefVariable::getScriptType() const
{
    return type_;
}

// The type moves with the target because casts and method lookups read the referenced type from
// type_. Values that are not references are ignored.
void PUserRefVariable::copyFrom(const PVariable& other)
{
    const PUserRefVariable* from = referenceOf(&other);
    if (!from || from == this)
        return;
    type_ = from->type_;
    setTarget(from->target_);
}

// Walks the chain from the new target before storing it. If a refers to b and b is now given a,
// the walk goes from a to b, meets this reference and unbinds it.
void PUserRefVariable::setTarget(PVariable* target)
{
    const PVariable* link = target;
    for (int steps = 0; link; ++steps) {
        // The step limit also ends a loop that does not pass through this reference. A chain of 64
        // links is still accepted; a 65th unbinds.
        if (link == this || steps == kMaxChain) {
            target_ = nullptr;
            return;
        }
        const PUserRefVariable* reference = referenceOf(link);
        link = reference ? reference->target_ : nullptr;
    }
    target_ = target;
}

// Asks the declared referenced type, not the target's own class. The isA test comes first so that
// the target is returned without a cast.
PVariable* PUserRefVariable::targetAs(const ParserType* type) const
{
    if (!target_)
        return nullptr;
    ParserType* referenced = type_->referencedType();
    if (referenced->isA(type))
        return target_;
    if (referenced->canCastTo(type))
        return target_->castTo(const_cast<ParserType*>(type));
    return nullptr;
}

// Both paths must leave the stack as a real call would, otherwise the script's later operands
// would be read from the wrong places.
void PUserRefVariable::callUnbound(int index, PVMContext& context)
{
    // An accessor has no call block: the interpreter expects its member on top.
    if (const PMethodDescriptor* method = type_->findMethodByIndex(index); method && method->isAccessor()) {
        context.push(nullptr);
        return;
    }
    PVMCallBlock call(context);
    if (index == kIsValidIndex)
        call.setResultInt(0);
    call.finish();
}

// When the target is itself a reference, the call passes down the chain until it reaches an object
// or an unbound link.
void PUserRefVariable::callMethod(int index, PVMContext& context)
{
    if (target_)
        target_->callMethod(index, context);
    else
        callUnbound(index, context);
}

void PUserRefVariable::callMethodDirect(int index, PVMContext& context)
{
    if (target_)
        target_->callMethodDirect(index, context);
    else
        callUnbound(index, context);
}

PVariable* PUserRefVariable::castTo(ParserType* type)
{
    return target_ ? target_->castTo(type) : nullptr;
}

// The first matching relation wins. In the copy, cast and convert branches an unbound reference
// leaves the destination as it was.
void PUserRefVariable::convertTo(ParserType* type, PVariable& destination)
{
    if (!type)
        return;
    ParserType* referenced = type_->referencedType();
    if (referenced->isA(type)) {
        if (target_)
            destination.copyFrom(*target_);
    } else if (referenced->canCastTo(type)) {
        if (PVariable* cast = target_ ? target_->castTo(type) : nullptr)
            destination.copyFrom(*cast);
    } else if (referenced->canConvertTo(type, true)) {
        if (target_)
            target_->convertTo(type, destination);
    } else if (type->isA(&gTypePUserRefSuper)) {
        // The destination's own referenced type decides what it may refer to; a target that does
        // not fit, or none, unbinds it.
        if (auto* other = dynamic_cast<PUserRefVariable*>(&destination))
            other->setTarget(targetAs(other->type_->referencedType()));
    } else if (pvIsType(type, gTypePVariablePointer, "varptr")) {
        // An unbound reference passes null on, so the pointer is cleared rather than left on its
        // former object.
        if (auto* pointer = dynamic_cast<PVariablePointer*>(&destination))
            pointer->setTarget(target_);
    }
}

// found stays null unless a branch matches, so an unsuitable object clears the old binding instead
// of keeping it.
void PUserRefVariable::bindReference(PVariable* object)
{
    ParserType* referenced = type_->referencedType();
    PVariable* found = nullptr;
    if (object) {
        ParserType* type = object->getScriptType();
        if (type->isA(referenced)) {
            found = object;
        } else if (type->canCastTo(referenced)) {
            // A reference answers canCastTo for its referenced type, so it can be handled here
            // too; its castTo goes to its target and gives null when unbound.
            found = object->castTo(referenced);
        } else if (type->isA(&gTypePUserRefSuper)) {
            if (const PUserRefVariable* other = referenceOf(object))
                found = other->targetAs(referenced);
        } else if (pvIsType(type, gTypePVariablePointer, "varptr")) {
            const auto* pointer = dynamic_cast<const PVariablePointer*>(object);
            if (PVariable* pointee = pointer ? pointer->target() : nullptr) {
                ParserType* pointeeType = pointee->getScriptType();
                if (pointeeType->isA(referenced))
                    found = pointee;
                else if (pointeeType->canCastTo(referenced))
                    found = pointee->castTo(referenced);
            }
        }
    }
    setTarget(found);
}

int PUserRefVariable::toString(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    if (!target_) {
        copyString(buffer, static_cast<size_t>(size), "Ref: Unitialized");
        return static_cast<int>(std::strlen(buffer));
    }
    copyString(buffer, static_cast<size_t>(size), "Ref: ");
    const int prefix = static_cast<int>(std::strlen(buffer));
    // With size 10 the prefix takes 5 characters and the target gets the remaining 5 bytes. With
    // size 6 there is room for the terminator alone, so the target is not asked.
    if (prefix < size - 1)
        return prefix + target_->toString(buffer + prefix, size - prefix);
    return prefix;
}

void PUserRefVariable::dump(PVAdapter& adapter)
{
    adapter.printf("%s (PUserRefVariable with base type %s.)\n", type_->getName(), type_->referencedType()->getName());
    if (target_)
        target_->dump(adapter);
}

// Making reference types

PTypeSymbol* pvMakeReferenceType(PSymbolTable* table, ParserType* type)
{
    // The new type adds one to the nesting, so a type already at the limit cannot be referenced.
    if (!table || !type || !type->getName() || pvTypeNesting(type) >= PUserArrayType::kMaxNesting)
        return nullptr;
    const std::string name = std::string(type->getName()) + "-ref";
    // Reusing the entry keeps one type object per name, which matters because types are compared
    // by address elsewhere. A symbol of another kind does not count as a match.
    if (auto* existing = dynamic_cast<PTypeSymbol*>(table->find(name.c_str())))
        return existing;
    auto* reference = new PUserRefType(type);
    PTypeSymbol* symbol = table->addType(reference);
    if (!symbol) {
        reference->release();
        return nullptr;
    }
    symbol->addFlags(PSymbol::kModuleMade);
    return symbol;
}
