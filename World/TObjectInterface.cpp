/*
 * Binds script values to pooled objects and runs the script methods called on them. The helpers at
 * the top read object and float arguments and write results; the method bodies use some of them
 * and fetch their object through the value's checked reference, so a stale binding reads as null.
 * Three layers follow, from general to named: a layer has a row table, a body table in the same
 * order and a callMethod that passes indices it does not own to the layer below. The rows, the
 * bodies and the header's enum have to change together.
 */
#include "World/TObjectInterface.h"

#include "World/NamedObject.h"
#include "World/NamedObjectRef.h"
#include "World/TScriptedObject.h"
#include "World/TypedObjectPool.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldScript.h"
#include "parser/PBaseTypes.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PSymbol.h"
#include "parser/PUserArray.h"
#include "parser/PUserStructType.h"
#include "parser/PVariablePointer.h"

#include <cmath>
#include <iterator>

// ---- The frame ---------------------------------------------------------------

TypedObject* objectArgument(PVariable* value)
{
    // A script instance (a search's "varptr" target, or "this") passes its native value.
    if (auto* instance = dynamic_cast<PUserStructVariable*>(value))
        value = instance->nativeObject();
    // A null native value fails this cast and the next one, and so ends as null. A stale binding
    // also returns null here, without reaching the reference case.
    if (auto* bound = dynamic_cast<TObjectInterface*>(value))
        return bound->getObject();
    // The object is read after resolve() succeeds, since a reference finds its object by name.
    if (auto* reference = dynamic_cast<NamedObjectRef*>(value))
        return reference->resolve() ? reference->object() : nullptr;
    return nullptr;
}

WorldObject* referencedWorldObject(PVariable* value)
{
    return objectArgumentAs<WorldObject>(value);
}

bool setResultInstance(const PVMCallBlock& call, const TScriptedObject* object)
{
    auto* result = call.resultAs<PVariablePointer>();
    if (!result)
        return false;
    // A null object still overwrites the target, so a failed lookup does not leave an earlier
    // result in place.
    result->setTarget(object ? object->getScriptInstance() : nullptr);
    return true;
}

bool bindResult(const PVMCallBlock& call, TypedObject* object)
{
    auto* result = call.resultAs<TObjectInterface>();
    if (!result)
        return false;
    // The call is virtual, so a binding class that overrides setObject decides for itself what it
    // accepts.
    result->setObject(object);
    return true;
}

bool finiteFloatArgs(const PVMCallBlock& call, int first, int count, float* out)
{
    // Values are stored as they pass. With count 3 and a NaN in second place, out[0] is already
    // written and out[1] and out[2] are not, so a caller has to drop the whole array on false.
    for (int i = 0; i < count; ++i) {
        const float* value = call.argFloat(first + i);
        if (!value || !std::isfinite(*value))
            return false;
        out[i] = *value;
    }
    return true;
}

bool finitePointArg(const PVMCallBlock& call, int i, Point3& out)
{
    const auto* point = call.argAs<PPoint3>(i);
    if (!point)
        return false;
    // Tested on a local copy, so `out` keeps its old value on failure, unlike the array of
    // finiteFloatArgs.
    const Point3 p = point->get();
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return false;
    out = p;
    return true;
}

namespace {

using namespace PMethodTable;

constexpr ParserType* kNone = &gTypeInvalid;
// Argument lists end with gTypeInvalid, the same type that marks a method without a result.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};

// ---- "TypedObject" -----------------------------------------------------------

using T = TObjectInterface;
constexpr ParserType* const kTypedArgument[] = {&gTypeTObjectInterface, &gTypeInvalid};

constexpr PMethodEntry kTypedObjectMethods[] = {
    {"getTypeName", method(T::kGetTypeName, &gTypePString)},
    {"isKindOf", method(T::kIsKindOf, &gTypePInt, kText, kOne)},
    {"isWorldObject", method(T::kIsWorldObject, &gTypePInt)},
    {"isEqualTo", method(T::kIsEqualTo, &gTypePInt, kTypedArgument, kOne)},
    {"getWorldObject", method(T::kGetWorldObject, &gTypeWorldObjectInterface)},
    {"getId", method(T::kGetId, &gTypePInt)},
};
// Six rows for 0x100 up to 0x106: an enum value added without its row, or a row out of order,
// stops the build.
static_assert(pvRowsRunInOrder(kTypedObjectMethods, T::kGetTypeName) &&
              std::size(kTypedObjectMethods) == T::kMethodEnd - T::kGetTypeName);

void getTypeName(T& self, const PVMCallBlock& call)
{
    if (TypedObject* object = self.getObject())
        call.setResultText(object->getClassInfo()->className);
}

void isKindOf(T& self, const PVMCallBlock& call)
{
    TypedObject* object = self.getObject();
    const char* name = call.argText(0);
    if (!object || !name)
        return;
    // A class name the pool does not know answers 0, while an unbound value or a missing argument
    // leaves the result unwritten.
    const TypedObjectClass* record = gTypedObjectPool.findClass(name);
    call.setResultInt(record && object->isKindOf(record) ? 1 : 0);
}

void isWorldObject(T& self, const PVMCallBlock& call)
{
    const TypedObject* object = self.getObject();
    // Writes 0 for an unbound or stale value too, so the script gets an answer in every case.
    call.setResultInt(object && object->isKindOf(&WorldObject::sClass) ? 1 : 0);
}

void isEqualTo(T& self, const PVMCallBlock& call)
{
    TypedObject* object = self.getObject();
    // The test for null comes first because two unbound values would otherwise compare equal, null
    // against null. Identity is the native pointer, so a script instance and a plain binding of
    // one object are equal.
    call.setResultInt(object && object == objectArgument(call.arg(0)) ? 1 : 0);
}

void getWorldObject(T& self, const PVMCallBlock& call)
{
    // A valid object that is no world object unbinds the result, so no old binding stays.
    if (TypedObject* object = self.getObject())
        bindResult(call, dynamic_cast<WorldObject*>(object));
}

void getId(T& self, const PVMCallBlock& call)
{
    // The 32-bit id as a script int: ids from 2^31 read negative.
    if (const TypedObject* object = self.getObject())
        call.setResultInt(static_cast<int32_t>(object->getId()));
}

// Picked by index minus kGetTypeName: 0x103 gives 3, isEqualTo. The bodies share one signature and
// the assert below compares sizes, so the compiler does not notice two swapped entries.
constexpr WorldMethod<T> kTypedObjectBodies[] = {getTypeName, isKindOf, isWorldObject, isEqualTo, getWorldObject, getId};
static_assert(std::size(kTypedObjectBodies) == std::size(kTypedObjectMethods));

// ---- "ScriptedObject" --------------------------------------------------------

using S = TScriptedObjectInterface;
constexpr ParserType* const kMessageArgument[] = {&gTypeWorldMessageInterface, &gTypeInvalid};

constexpr PMethodEntry kScriptedObjectMethods[] = {
    {"findDataObjectByName", method(S::kFindDataObjectByName, &gTypePVariablePointer, kText, kOne)},
    {"findDataObjectByType", method(S::kFindDataObjectByType, &gTypePVariablePointer, kText, kOne)},
    {"getDataObjectByIndex", method(S::kGetDataObjectByIndex, &gTypePVariablePointer, kInt, kOne)},
    {"getNumDataObjects", method(S::kGetNumDataObjects, &gTypePInt)},
    {"sendMessage", method(S::kSendMessage, &gTypePInt, kMessageArgument, kOne)},
    {"getParent", method(S::kGetParent, &gTypePVariablePointer)},
};
static_assert(pvRowsRunInOrder(kScriptedObjectMethods, S::kFindDataObjectByName) &&
              std::size(kScriptedObjectMethods) == S::kMethodEnd - S::kFindDataObjectByName);

void findDataObjectByName(S& self, const PVMCallBlock& call)
{
    TScriptedObject* object = self.getScriptedObject();
    const char* name = call.argText(0);
    if (object && name)
        setResultInstance(call, object->findDataObject(name));
}

// The script class the name gives in the world script's table, or null.
const ParserType* worldScriptClass(const char* name)
{
    // Without a world script or a name the symbol is null, and the casts below carry that null
    // through.
    PSymbol* symbol = gWorldScript && name ? gWorldScript->table().find(name) : nullptr;
    auto* typeSymbol = dynamic_cast<PTypeSymbol*>(symbol);
    // Accepts script classes alone: a name that stands for another kind of symbol or type gives
    // null.
    return typeSymbol ? dynamic_cast<const PUserStructType*>(typeSymbol->type()) : nullptr;
}

void findDataObjectByType(S& self, const PVMCallBlock& call)
{
    TScriptedObject* object = self.getScriptedObject();
    const ParserType* type = object ? worldScriptClass(call.argText(0)) : nullptr;
    // An unknown class name leaves the result alone; a known class is searched for, and the result
    // is written even when that search gives null.
    if (type)
        setResultInstance(call, object->findDataObjectOfType(type));
}

void getDataObjectByIndex(S& self, const PVMCallBlock& call)
{
    TScriptedObject* object = self.getScriptedObject();
    const int32_t* index = call.argInt(0);
    // The index comes from the script, so both ends are checked before the lookup. With three data
    // objects 0 to 2 pass, while -1 and 3 leave the result unwritten.
    if (object && index && *index >= 0 && *index < object->getDataObjectCount())
        setResultInstance(call, object->getDataObject(*index));
}

void getNumDataObjects(S& self, const PVMCallBlock& call)
{
    if (const TScriptedObject* object = self.getScriptedObject())
        call.setResultInt(object->getDataObjectCount());
}

void sendMessage(S& self, const PVMCallBlock& call)
{
    TScriptedObject* object = self.getScriptedObject();
    auto* message = call.argAs<WorldMessageInterface>(0);
    // An unbound message sends nothing.
    if (object && message && message->isValid())
        call.setResultInt(object->dispatchMessage(*message));
}

void getParent(S& self, const PVMCallBlock& call)
{
    // A parent that is no scripted object casts to null, which sets a null target.
    if (const TScriptedObject* object = self.getScriptedObject())
        setResultInstance(call, dynamic_cast<TScriptedObject*>(object->getParent().get()));
}

// Counted from kFindDataObjectByName: 0x108 minus 0x106 gives 2, getDataObjectByIndex.
constexpr WorldMethod<S> kScriptedObjectBodies[] = {findDataObjectByName, findDataObjectByType, getDataObjectByIndex,
                                                    getNumDataObjects,    sendMessage,          getParent};
static_assert(std::size(kScriptedObjectBodies) == std::size(kScriptedObjectMethods));

// ---- "NamedObject" -----------------------------------------------------------

using N = NamedObjectInterface;

constexpr PMethodEntry kNamedObjectMethods[] = {
    {"setName", method(N::kSetName, kNone, kText, kOne)},
    {"getName", method(N::kGetName, &gTypePString)},
};
static_assert(pvRowsRunInOrder(kNamedObjectMethods, N::kSetName) &&
              std::size(kNamedObjectMethods) == N::kMethodEnd - N::kSetName);

void setName(N& self, const PVMCallBlock& call)
{
    NamedObject* object = self.getNamedObject();
    const char* name = call.argText(0);
    if (object && name)
        object->rename(name);
}

void getName(N& self, const PVMCallBlock& call)
{
    if (const NamedObject* object = self.getNamedObject())
        call.setResultText(object->name().c_str());
}

// runWorldMethod takes its bound from this table's length, so an index past the second body goes
// to the base binding.
constexpr WorldMethod<N> kNamedObjectBodies[] = {setName, getName};

} // namespace

// Each value is {table pointer, object pointer, id}: 12 bytes in 32-bit code.
constinit TypeTObjectInterface gTypeTObjectInterface{"TypedObject", &gTypePVariable, kTypedObjectMethods, 12};
// The second argument names the base type and has to follow the C++ inheritance, as the method
// indices continue from that base.
constinit TypeTScriptedObjectInterface gTypeTScriptedObjectInterface{"ScriptedObject", &gTypeTObjectInterface,
                                                                     kScriptedObjectMethods, 12};
constinit TypeNamedObjectInterface gTypeNamedObjectInterface{"NamedObject", &gTypeTScriptedObjectInterface,
                                                             kNamedObjectMethods, 12};

ParserType* TObjectInterface::getScriptType() const
{
    return &gTypeTObjectInterface;
}

void TObjectInterface::copyFrom(const PVariable& other)
{
    const auto* source = dynamic_cast<const TObjectInterface*>(&other);
    // Rebinds through the checked object instead of copying the stored pair, so a stale source
    // leaves this value unbound, and isTrue() then turns false as well.
    setObject(source ? source->getObject() : nullptr);
}

void TObjectInterface::setObject(TypedObject* object)
{
    ref_.set(object);
}

void TObjectInterface::callMethod(int index, PVMContext& context)
{
    // The last binding layer: an index outside 0x100 to 0x105 belongs to PVariable.
    if (!runWorldMethod(*this, kTypedObjectBodies, kGetTypeName, index, context))
        PVariable::callMethod(index, context);
}

ParserType* TScriptedObjectInterface::getScriptType() const
{
    return &gTypeTScriptedObjectInterface;
}

void TScriptedObjectInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kScriptedObjectBodies, kFindDataObjectByName, index, context))
        TObjectInterface::callMethod(index, context);
}

TScriptedObject* TScriptedObjectInterface::getScriptedObject() const
{
    // The cast is needed because setObject takes any pooled object: a value can be valid and still
    // give null here.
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
    // Calls walk down the layers. For 0x103 the offset here is -9, which as an unsigned number is
    // far beyond the table; the scripted layer sees -3 and refuses too; the typed layer sees 3 and
    // runs isEqualTo.
    if (!runWorldMethod(*this, kNamedObjectBodies, kSetName, index, context))
        TScriptedObjectInterface::callMethod(index, context);
}

void NamedObjectInterface::convertTo(ParserType* type, PVariable& destination)
{
    // Any other target type leaves the destination untouched, matching the test in canConvertTo;
    // the two have to accept the same types.
    if (!pvIsType(type, gTypePString, "string"))
        return;
    if (PStringBuffer* text = destination.textValue()) {
        const NamedObject* object = getNamedObject();
        // The literal lets a script tell a missing object from one whose name is empty.
        text->assignText(object ? object->name().c_str() : "NULL");
    }
}

bool TypeNamedObjectInterface::canConvertTo(const ParserType* type, bool) const
{
    // The second parameter is ignored, so implicit and explicit conversions are allowed alike.
    return pvIsType(type, gTypePString, "string");
}

PTypeSymbol* TypeNamedObjectInterface::makeReferenceType(PSymbolTable* table, ParserType* type)
{
    return getNamedObjectRefType(table, type ? type : this);
}

PUserArrayVariable* boundMemberArray(const TScriptedObject& object, const PMethodIndexMap* members, int member)
{
    // A missing map counts as a missing member: -1 fails the range test below, so getMember never
    // receives a negative index.
    const int index = members ? members->index(member) : -1;
    // An object without a script instance gives null here, which is tested before the member is
    // read.
    auto* instance = dynamic_cast<PUserStructVariable*>(object.getScriptInstance());
    return instance && index >= 0 ? dynamic_cast<PUserArrayVariable*>(instance->getMember(index)) : nullptr;
}
