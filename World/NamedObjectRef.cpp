/*
 * Implements script references to named world objects. A reference holds a name, an object
 * reference and a cached pointer to the value that takes its calls; its type holds the target type
 * and answers method and cast questions through it. Calls, casts, conversions and comparisons go
 * through resolve(), which keeps the cached value while the object is valid and otherwise looks
 * the name up in gWorldNameTable. Setting a name only stores it, so a reference may be named
 * before its object exists. getNamedObjectRefType makes the reference type for a target, or finds
 * the one already in the symbol table.
 */
#include "World/NamedObjectRef.h"

#include "World/NamedObject.h"
#include "World/TObjectInterface.h"
#include "World/WorldNameTable.h"
#include "parser/PBaseTypes.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserRef.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMContext.h"
#include "parser/PVariablePointer.h"
#include "Framework/PropertyBook.h"

#include <cstdio>
#include <cstring>

constinit TypeNamedObjectRefSuper gTypeNamedObjectRefSuper;

namespace {

constexpr int kIsValidIndex = 4;

bool isVarPtr(const ParserType* type)
{
    return pvIsType(type, gTypePVariablePointer, "varptr");
}

// The named object a "NamedObject" value (or a value that casts to one) is bound to.
NamedObject* boundNamedObject(PVariable* value)
{
    ParserType* type = value->getScriptType();
    PVariable* binding = nullptr;
    if (type->isA(&gTypeNamedObjectInterface))
        binding = value;
    else if (type->canCastTo(&gTypeNamedObjectInterface))
        binding = value->castTo(&gTypeNamedObjectInterface);
    const auto* named = dynamic_cast<const NamedObjectInterface*>(binding);
    return named ? named->getNamedObject() : nullptr;
}

// "%s-ref", however long the target's name.
String referenceTypeName(const ParserType* target)
{
    String name(target->getName());
    name.append("-ref");
    return name;
}

} // namespace

// NamedObjectRefSuper and TypeNamedObjectRefSuper

ParserType* NamedObjectRefSuper::getScriptType() const
{
    return &gTypeNamedObjectRefSuper;
}

ParserType* TypeNamedObjectRefSuper::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypeNamedObjectRefSuper::getName() const
{
    return "WorldRefSuper";
}

int TypeNamedObjectRefSuper::getInstanceSize() const
{
    return static_cast<int>(sizeof(NamedObjectRefSuper));
}

PVariable* TypeNamedObjectRefSuper::construct(void* memory) const
{
    return pvConstruct<NamedObjectRefSuper>(memory);
}

// NamedObjectRefType

NamedObjectRefType::NamedObjectRefType(ParserType* target) : target_(target), name_(referenceTypeName(target))
{
}

void NamedObjectRefType::release()
{
    delete this;
}

bool NamedObjectRefType::canCastTo(const ParserType* type) const
{
    return target_->canCastTo(type);
}

ParserType* NamedObjectRefType::getBaseType() const
{
    return &gTypeNamedObjectRefSuper;
}

int NamedObjectRefType::getInstanceSize() const
{
    return static_cast<int>(sizeof(NamedObjectRef));
}

PVariable* NamedObjectRefType::construct(void* memory) const
{
    return pvConstruct<NamedObjectRef>(memory, const_cast<NamedObjectRefType*>(this));
}

// Lookup is passed to the target, so the indices found are the target's; callMethod hands them
// unchanged to value_.
const PMethodDescriptor* NamedObjectRefType::findMethod(const char* name) const
{
    return target_->findMethod(name);
}

const PMethodDescriptor* NamedObjectRefType::findMethodByIndex(int index) const
{
    return target_->findMethodByIndex(index);
}

bool NamedObjectRefType::canConvertTo(const ParserType* type, bool isExplicit) const
{
    if (!type)
        return false;
    if (target_->isA(type) || target_->canCastTo(type) || target_->canConvertTo(type, isExplicit))
        return true;
    // For a user reference the target must be, or cast to, the referenced type; being convertible
    // to it is not enough.
    if (const auto* reference = dynamic_cast<const PUserRefType*>(type)) {
        ParserType* referenced = reference->referencedType();
        return target_->isA(referenced) || target_->canCastTo(referenced);
    }
    return isVarPtr(type);
}

ParserType* NamedObjectRefType::getValueBaseType() const
{
    return target_->getBaseType();
}

int NamedObjectRefType::compare(const PVariable* left, const PVariable* right) const
{
    const auto* a = dynamic_cast<const NamedObjectRef*>(left);
    const auto* b = dynamic_cast<const NamedObjectRef*>(right);
    // An unresolved side counts as null and sorts below a resolved one: resolved against
    // unresolved gives 1, the reverse -1, two unresolved 0, whatever their names.
    PVariable* x = a && a->resolve() ? a->value() : nullptr;
    PVariable* y = b && b->resolve() ? b->value() : nullptr;
    if (x && y)
        return target_->compare(x, y);
    return x ? 1 : (y ? -1 : 0);
}

// NamedObjectRef

ParserType* NamedObjectRef::getScriptType() const
{
    return type_;
}

void NamedObjectRef::clear()
{
    name_.clear();
    object_ = WorldObjectRef{};
    value_ = nullptr;
}

NamedObject* NamedObjectRef::object() const
{
    // Every object a reference is set to is a NamedObject.
    return static_cast<NamedObject*>(object_.object);
}

void NamedObjectRef::setObject(NamedObject* object)
{
    if (!object) {
        clear();
        return;
    }
    // The value is left null for the next resolve() to take, so an object without a value of the
    // target type is still accepted here.
    object_.set(object);
    value_ = nullptr;
    name_ = object->getName();
}

// Caches the object's script instance as the target type sees it: the instance itself when its
// type derives from the target, else the result of its cast. The cache is emptied first, so a
// failure leaves no value of the previous object behind.
bool NamedObjectRef::takeValueOf(NamedObject* object) const
{
    value_ = nullptr;
    PVariable* instance = object ? object->getScriptInstance() : nullptr;
    if (!instance)
        return false;
    ParserType* target = type_->target();
    ParserType* type = instance->getScriptType();
    if (type->isA(target))
        value_ = instance;
    else if (type->canCastTo(target))
        value_ = instance->castTo(target);
    return value_ != nullptr;
}

bool NamedObjectRef::resolve() const
{
    // The build is compared before the slot is read: the block of a pool built again may be
    // gone.
    if (object_.isValid() && (value_ || takeValueOf(object())))
        return true;
    // Reached when the object is gone or gives no value of the target type. Both pointers are
    // dropped and the name is tried, so a reference to "door" whose object was removed binds to a
    // new object named "door" at its next use.
    object_ = WorldObjectRef{};
    value_ = nullptr;
    if (name_.empty())
        return false;
    NamedObject* found = gWorldNameTable.find(name_.c_str());
    if (!found || !takeValueOf(found))
        return false;
    // Set only after the value was taken, so a found object that does not fit the target is not
    // kept.
    object_.set(found);
    return true;
}

void NamedObjectRef::bindTo(NamedObject* object, PVariable* value)
{
    name_ = object->getName();
    object_.set(object);
    value_ = value;
}

void NamedObjectRef::copyFrom(const PVariable& other)
{
    const auto* from = dynamic_cast<const NamedObjectRef*>(&other);
    if (!from || from == this)
        return;
    if (from->type_ != type_) {
        // A value of another target type must not sit behind this type's methods.
        bindReference(const_cast<NamedObjectRef*>(from));
        return;
    }
    // With equal types the cached value fits as it is, so nothing is resolved and a name without
    // an object is copied too.
    name_ = from->name_;
    object_ = from->object_;
    value_ = from->value_;
}

// Completes a call that has no object to run on. Only callMethod asks for the validity answer:
// index 4 then returns 0, so a script can test an unresolved reference. Other methods finish with
// no result set here.
void NamedObjectRef::callUnresolved(int index, PVMContext& context, bool answerIsValid)
{
    // An accessor has no call block: the interpreter expects its member on top.
    if (const PMethodDescriptor* method = type_->findMethodByIndex(index); method && method->isAccessor()) {
        context.push(nullptr);
        return;
    }
    PVMCallBlock call(context);
    if (answerIsValid && index == kIsValidIndex)
        call.setResultInt(0);
    call.finish();
}

void NamedObjectRef::callMethod(int index, PVMContext& context)
{
    if (resolve())
        value_->callMethod(index, context);
    else
        callUnresolved(index, context, true);
}

void NamedObjectRef::callMethodDirect(int index, PVMContext& context)
{
    if (resolve())
        value_->callMethodDirect(index, context);
    else
        callUnresolved(index, context, false);
}

PVariable* NamedObjectRef::castTo(ParserType* type)
{
    if (!type || !resolve())
        return nullptr;
    // The cast starts from the whole script instance, since value_ may itself be the result of a
    // cast to the target.
    PVariable* instance = object()->getScriptInstance();
    return instance ? instance->castTo(type) : nullptr;
}

// The first branch that fits the type decides, even if it then copies nothing. An unresolved
// reference leaves the destination alone, except that another reference takes its name and a
// varptr is set to null.
void NamedObjectRef::convertTo(ParserType* type, PVariable& destination)
{
    if (!type || &destination == this)
        return;
    ParserType* target = type_->target();
    if (target->isA(type) || target->canCastTo(type)) {
        if (!resolve())
            return;
        PVariable* instance = object()->getScriptInstance();
        PVariable* source = target->isA(type) ? value_ : (instance ? instance->castTo(type) : nullptr);
        if (source)
            destination.copyFrom(*source);
    } else if (target->canConvertTo(type, true)) {
        if (resolve())
            value_->convertTo(type, destination);
    } else if (type->isA(&gTypeNamedObjectRefSuper)) {
        auto* other = dynamic_cast<NamedObjectRef*>(&destination);
        if (!other)
            return;
        if (!resolve()) {
            // The destination finds the object by the name on its first use.
            other->setName(name());
            return;
        }
        ParserType* otherTarget = other->type_->target();
        PVariable* instance = object()->getScriptInstance();
        if (target->isA(otherTarget))
            other->bindTo(object(), value_);
        else if (instance && instance->getScriptType()->canCastTo(otherTarget) && instance->castTo(otherTarget))
            other->bindTo(object(), instance->castTo(otherTarget));
        else
            other->value_ = nullptr;
    } else if (isVarPtr(type)) {
        if (auto* pointer = dynamic_cast<PVariablePointer*>(&destination))
            pointer->setTarget(resolve() ? value_ : nullptr);
    }
}

void NamedObjectRef::bindReference(PVariable* source)
{
    if (source == this)
        return;
    if (source && isVarPtr(source->getScriptType())) {
        const auto* pointer = dynamic_cast<const PVariablePointer*>(source);
        source = pointer ? pointer->target() : nullptr;
        // Checked again, as the pointer may lead back here: going on with an unresolved reference
        // to itself would reach clear() and lose its name.
        if (source == this)
            return;
    }
    if (!source) {
        clear();
        return;
    }
    if (auto* other = dynamic_cast<NamedObjectRef*>(source)) {
        // The value is taken anew from the object, since the source's cached one fits the source's
        // target type. When that fails, clear() drops this reference's name too, so it will not
        // look for an object later.
        NamedObject* object = other->resolve() ? other->object() : nullptr;
        if (object && takeValueOf(object))
            bindTo(object, value_);
        else
            clear();
        return;
    }
    NamedObject* object = boundNamedObject(source);
    if (object && takeValueOf(object))
        bindTo(object, value_);
    else
        clear();
}

int NamedObjectRef::toString(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    int length = 0;
    if (!resolve()) {
        length = std::snprintf(buffer, static_cast<size_t>(size), "Invalid ref to %s.", type_->target()->getName());
    } else {
        const char* name = object()->getName();
        length = std::snprintf(buffer, static_cast<size_t>(size), "Ref %s object \"%s\", id %x at %p.",
                               type_->target()->getName(), name ? name : "<Unnamed>", object_.id,
                               static_cast<const void*>(object()));
    }
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf returns the length of the full text: 40 characters into a buffer of 16 give 40, and
    // 15 is returned, the characters written before the terminator.
    return length < size ? length : size - 1;
}

void NamedObjectRef::setFromProperty(const PropertyEntry* entry, PVMContext&)
{
    if (const char* text = entry ? entry->getString() : nullptr)
        setName(text);
}

void NamedObjectRef::setName(const char* name)
{
    // Object and value must go with the old name; resolve() would otherwise keep using them while
    // the object is valid.
    object_ = WorldObjectRef{};
    value_ = nullptr;
    name_ = name;
}

// Making reference types

PTypeSymbol* getNamedObjectRefType(PSymbolTable* table, ParserType* target)
{
    if (!table || !target || !target->getName())
        return nullptr;
    const String name = referenceTypeName(target);
    if (PSymbol* existing = table->find(name.c_str())) {
        auto* symbol = dynamic_cast<PTypeSymbol*>(existing);
        const auto* type = symbol ? dynamic_cast<const NamedObjectRefType*>(symbol->type()) : nullptr;
        // A symbol already under this name is reused only if it is a reference to the very same
        // target; anything else gives null.
        return type && type->target() == target ? symbol : nullptr;
    }
    auto* reference = new NamedObjectRefType(target);
    PTypeSymbol* symbol = table->addType(reference);
    // A type the table refuses still belongs to this function and would leak without the release.
    if (!symbol) {
        reference->release();
        return nullptr;
    }
    symbol->addFlags(PSymbol::kModuleMade);
    return symbol;
}
