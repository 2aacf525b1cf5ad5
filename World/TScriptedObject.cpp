/*
 * Ties a pooled object to an instance of a script class, built in bytes inside the object itself,
 * and to a list of data objects it owns. Building runs in a fixed order: drop the old instance,
 * construct, bind it to the object, apply properties, look up the handler index. Messages pass
 * through the native handler, then in the dispatch path the script, and descend through the data
 * objects unless the result is -1. A busy count shared by ScriptCall and freeWhenIdle puts off a
 * free requested while a dispatch is running.
 */
#include "World/TScriptedObject.h"

#include "Framework/PropertyBook.h"
#include "World/TObjectInterface.h"
#include "World/TypedObjectPool.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldScript.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PUserStructType.h"
#include "parser/ParserType.h"

#include <cstring>
#include <utility>

// Checks only the common variable type at compile time; the size of a particular script class is
// known at run time, so the storage size is checked or passed along where an instance is built.
static_assert(sizeof(PUserStructVariable) <= TScriptedObject::kScriptInstanceSize);

TypedObjectClass TScriptedObject::sClass(static_cast<int32_t>(sizeof(TScriptedObject)), nullptr, "TScriptedObject",
                                         "TypedObject");
TypedObjectClass TDataObject::sClass(static_cast<int32_t>(sizeof(TDataObject)), &constructTypedObject<TDataObject>,
                                     "TDataObject", "TScriptedObject");

TScriptedObject::TScriptedObject() = default;

TScriptedObject::~TScriptedObject()
{
    destroyScriptInstance();
    // A data object freed on its own leaves its owner's list, so the owner never frees it
    // again. (In a world object the parent is no owner; its list does not hold the object.)
    if (TypedObject* owner = parent_.get())
        if (auto* scripted = dynamic_cast<TScriptedObject*>(owner))
            scripted->dataObjects_.remove(this);
    // The array is taken first: each data object's destructor looks for itself in it.
    PtrArray owned(std::move(dataObjects_));
    // This object still carries its id here, because the pool writes the next serial only after
    // the destructor returns, so each data object's parent_ still resolves to it.
    for (int i = 0; i < owned.count; ++i)
        gTypedObjectPool.free(owned.at<TScriptedObject>(i));
}

void TScriptedObject::destroyScriptInstance()
{
    if (!scriptInstance_)
        return;
    PVariable* instance = scriptInstance_;
    // Cleared before the destructor runs, so code reached from there finds no instance and cannot
    // destroy it twice. The bytes belong to this object, hence a destructor call and no delete.
    scriptInstance_ = nullptr;
    instance->~PVariable();
}

void TScriptedObject::initFromTemplate(const PropertySet* templateSet)
{
    // Kept even when no instance gets built, since getName reads it. Only the pointer is stored,
    // so the set must outlive its use here.
    template_ = templateSet;
    const PropertyEntry* naming = templateSet ? templateSet->getNamingEntry() : nullptr;
    if (!naming || !gWorldScript)
        return;
    // The new instance goes into the same bytes, so the old one must be destroyed first.
    clearScriptInstance();
    PVariable* instance = gWorldScript->constructFromPropertySet(naming, scriptStorage_, sizeof scriptStorage_);
    if (!instance)
        return;
    adoptScriptInstance(instance);
    gWorldScript->applyPropertySet(naming, *instance);
    // If the instance was dropped while its properties were applied, the handler index is left as
    // that change set it.
    if (scriptInstance_ != instance)
        return;
    findMessageHandler();
}

void TScriptedObject::adoptScriptInstance(PVariable* instance)
{
    scriptInstance_ = instance;
    // A class's view of another native base is that base object (or the instance
    // itself), which is no object reference and must not be written as one.
    PVariable* view = instance->castTo(&gTypeTObjectInterface);
    if (view && view->getScriptType() && view->getScriptType()->isA(&gTypeTObjectInterface))
        if (auto* binding = dynamic_cast<TObjectInterface*>(view))
            binding->setObject(this);
}

void TScriptedObject::findMessageHandler()
{
    const ParserType* type = scriptInstance_ ? scriptInstance_->getScriptType() : nullptr;
    const PMethodDescriptor* handler = type ? type->findMethod("onMessage") : nullptr;
    messageHandler_ = handler ? handler->index : -1;
}

void TScriptedObject::clearScriptInstance()
{
    destroyScriptInstance();
    // The index belongs to the class of the dropped instance and would select the wrong method on
    // another.
    messageHandler_ = -1;
}

// The old instance is gone before the name is looked up, so a false return leaves the object with
// none. The template is not touched.
bool TScriptedObject::createScriptInstanceOf(const char* className)
{
    clearScriptInstance();
    const auto* symbol = gWorldScript && className ? dynamic_cast<const PTypeSymbol*>(gWorldScript->table().find(className))
                                                   : nullptr;
    const ParserType* type = symbol ? symbol->type() : nullptr;
    // With 64 bytes of storage, a size of 64 is accepted, while 65 or 0 is refused.
    if (!type || type->getInstanceSize() <= 0 || size_t(type->getInstanceSize()) > sizeof scriptStorage_)
        return false;
    PVariable* instance = type->construct(scriptStorage_);
    if (!instance)
        return false;
    adoptScriptInstance(instance);
    findMessageHandler();
    return true;
}

void TScriptedObject::postInit()
{
    for (int i = 0; i < dataObjects_.count; ++i)
        dataObjects_.at<TScriptedObject>(i)->postInit();
}

const char* TScriptedObject::getName() const
{
    return template_ ? template_->getStringProp("Name", nullptr) : nullptr;
}

int TScriptedObject::handleMessageNoScript(WorldMessageData* message)
{
    const int result = onMessage(message);
    // A -1 from this object keeps the message from its data objects; a -1 from a data object stops
    // only its own branch, and its siblings still get the message.
    if (result == -1)
        return result;
    for (int i = 0; i < dataObjects_.count; ++i)
        dataObjects_.at<TScriptedObject>(i)->handleMessageNoScript(message);
    return result;
}

int TScriptedObject::dispatchMessage(WorldMessageInterface& message)
{
    // Declared first so that it ends last: a free requested by a handler waits until the walk
    // below is over.
    const ScriptCall call(*this);
    int result = onMessage(message.record());
    // Tested after the native handler, which may have changed the instance. The script has the
    // final say: native -1 and script 0 gives 0, and the message goes on to the data objects.
    if (scriptInstance_ && messageHandler_ >= 0 && gWorldScript)
        result = pvInvokeInt(scriptInstance_, messageHandler_, gWorldScript->context(), 1, &message);
    if (result == -1)
        return result;
    for (int i = 0; i < dataObjects_.count; ++i)
        dataObjects_.at<TScriptedObject>(i)->dispatchMessage(message);
    return result;
}

int TScriptedObject::sendMessage(WorldMessageData* message, bool wrap)
{
    if (!wrap)
        return handleMessageNoScript(message);
    WorldMessageInterface value(message);
    return dispatchMessage(value);
}

int TScriptedObject::onMessage(WorldMessageData*)
{
    return 0;
}

TScriptedObject::ScriptCall::ScriptCall(TScriptedObject& object) : object_(object)
{
    ref_.set(&object);
    ++object.busy_;
}

TScriptedObject::ScriptCall::~ScriptCall()
{
    // Once the slot is freed, object_ may name a dead or reused slot, so even the busy count must
    // not be touched.
    if (!ref_.isValid())
        return;
    // With two nested calls and a free pending, the inner end takes the count from 2 to 1 and
    // leaves the object; the outer end reaches 0 and frees it.
    if (--object_.busy_ > 0 || !object_.freePending_)
        return;
    gTypedObjectPool.free(&object_);
}

void TScriptedObject::freeWhenIdle(TypedObject* object)
{
    // A slot already freed (shutdown frees data objects before their owners) holds no
    // object to ask; the pool's free deals with it.
    auto* scripted = dynamic_cast<TScriptedObject*>(gTypedObjectPool.liveObjectAt(object));
    // The count is kept per object, so an idle data object is freed at once even while its owner
    // is busy.
    if (scripted && scripted->busy_ > 0) {
        scripted->freePending_ = true;
        return;
    }
    if (object)
        gTypedObjectPool.free(object);
}

void TScriptedObject::addDataObject(TScriptedObject* object)
{
    if (!object)
        return;
    // Both links are needed: the list lets the owner free the object, and the parent reference
    // lets the object leave the list when it is freed first.
    pushPointer(dataObjects_, object);
    object->setParent(this);
}

TScriptedObject* TScriptedObject::getDataObject(int index) const
{
    return index >= 0 && index < dataObjects_.count ? dataObjects_.at<TScriptedObject>(index) : nullptr;
}

TScriptedObject* TScriptedObject::findDataObject(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < dataObjects_.count; ++i) {
        TScriptedObject* object = dataObjects_.at<TScriptedObject>(i);
        const char* own = object->getName();
        // Data objects without a template or a name are passed over. Only direct data objects are
        // searched, not theirs in turn.
        if (own && std::strcmp(own, name) == 0)
            return object;
    }
    return nullptr;
}

TScriptedObject* TScriptedObject::findDataObjectOfType(const ParserType* type) const
{
    if (!type)
        return nullptr;
    for (int i = 0; i < dataObjects_.count; ++i) {
        TScriptedObject* object = dataObjects_.at<TScriptedObject>(i);
        const PVariable* instance = object->scriptInstance_;
        const ParserType* own = instance ? instance->getScriptType() : nullptr;
        if (own && own->isA(type))
            return object;
    }
    return nullptr;
}

TScriptedObject* TScriptedObject::findDataObjectOfClass(const TypedObjectClass* record) const
{
    for (int i = 0; i < dataObjects_.count; ++i) {
        TScriptedObject* object = dataObjects_.at<TScriptedObject>(i);
        // A null record matches nothing, because isKindOf returns false for it.
        if (object->isKindOf(record))
            return object;
    }
    return nullptr;
}

void TDataObject::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
}
