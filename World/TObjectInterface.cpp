#include "World/TObjectInterface.h"

#include "World/NamedObject.h"
#include "World/NamedObjectRef.h"
#include "World/TScriptedObject.h"
#include "World/WorldObject.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

namespace {

ParserType* const kTextArgument[] = {&gTypePString, &gTypeInvalid};
const uint8_t kOneArgument[] = {1, 0};

constexpr PMethodEntry kNamedObjectMethods[] = {
    {"setName", {NamedObjectInterface::kSetName, 0, &gTypeInvalid, kTextArgument, kOneArgument}},
    {"getName", {NamedObjectInterface::kGetName, 0, &gTypePString, nullptr, nullptr}},
};

} // namespace

// Each value is {table pointer, object pointer, id}: 12 bytes in 32-bit code.
constinit TypeTObjectInterface gTypeTObjectInterface{"TypedObject", &gTypePVariable, {}, 12};
constinit TypeTScriptedObjectInterface gTypeTScriptedObjectInterface{"ScriptedObject", &gTypeTObjectInterface, {}, 12};
constinit TypeNamedObjectInterface gTypeNamedObjectInterface{"NamedObject", &gTypeTScriptedObjectInterface,
                                                             kNamedObjectMethods, 12};

ParserType* TObjectInterface::getScriptType() const
{
    return &gTypeTObjectInterface;
}

void TObjectInterface::copyFrom(const PVariable& other)
{
    const auto* source = dynamic_cast<const TObjectInterface*>(&other);
    setObject(source && source->isValid() ? source->ref_.object : nullptr);
}

void TObjectInterface::setObject(TypedObject* object)
{
    ref_.set(object);
}

ParserType* TScriptedObjectInterface::getScriptType() const
{
    return &gTypeTScriptedObjectInterface;
}

TScriptedObject* TScriptedObjectInterface::getScriptedObject() const
{
    return dynamic_cast<TScriptedObject*>(getObject());
}

ParserType* NamedObjectInterface::getScriptType() const
{
    return &gTypeNamedObjectInterface;
}

NamedObject* NamedObjectInterface::getNamedObject() const
{
    return dynamic_cast<NamedObject*>(getObject());
}

void NamedObjectInterface::callMethod(int index, PVMContext& context)
{
    if (index != kSetName && index != kGetName) {
        TScriptedObjectInterface::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    if (NamedObject* object = getNamedObject()) {
        if (index == kSetName) {
            if (const char* name = call.argText(0))
                object->rename(name);
        } else {
            call.setResultText(object->name().c_str());
        }
    }
    call.finish();
}

PTypeSymbol* TypeNamedObjectInterface::makeReferenceType(PSymbolTable* table, ParserType* type)
{
    return getNamedObjectRefType(table, type ? type : this);
}

WorldObject* referencedWorldObject(PVariable* value)
{
    if (auto* reference = dynamic_cast<NamedObjectRef*>(value))
        return reference->resolve() ? dynamic_cast<WorldObject*>(reference->object()) : nullptr;
    if (auto* bound = dynamic_cast<TObjectInterface*>(value))
        return dynamic_cast<WorldObject*>(bound->getObject());
    return nullptr;
}
