// Objects that carry a script instance: every object a level places is one.
//
// A scripted object keeps the template property set it was made from, an instance of the
// script class the template names (built in the object's own storage by the world
// script), the data objects attached to it (which it owns and frees), a reference to its
// owner or parent, and the index of its script class's "onMessage" method. Messages go
// first to the native handler, then to the script's handler, then to the data objects
// (World/WorldMessageData.h).
//
// Main thread only.
#pragma once

#include "Framework/String.h"
#include "World/TypedObject.h"

#include <cstddef>
#include <cstdint>

class ParserType;
class PropertySet;
class PVariable;
class WorldMessageInterface;
struct WorldMessageData;

class TScriptedObject : public TypedObject {
public:
    // Room for the instance of any world script class.
    static constexpr size_t kScriptInstanceSize = 64;

    // An empty object: no script instance, template, data objects or parent, handler -1.
    TScriptedObject();
    // Destroys the script instance, frees every data object back to the pool and the
    // array. An object that is still a data object of a live owner leaves its list.
    ~TScriptedObject() override;

    // The virtual operations, in slot order after getClassInfo.

    // 2. Keeps the template; builds in the object's storage the instance of the script
    // class that the template set's naming entry's tag names (after one '~' or '?'),
    // binds its "TypedObject" view to this object, applies the template's properties to
    // it and looks its "onMessage" up. Without a world script, a naming entry or a class
    // of that name the object stays without an instance and the handler index stays -1.
    virtual void initFromTemplate(const PropertySet* templateSet);
    // 3. Class-specific initialisation right after allocation; concrete classes call
    // initFromTemplate first.
    virtual void init(const PropertySet* templateSet) = 0;
    // 4. The data objects' postInit, in order.
    virtual void postInit();
    // 5. The template's string property "Name", or null.
    virtual const char* getName() const;
    // 6. onMessage; -1 is returned at once, else every data object's handleMessageNoScript
    // (their results ignored) and onMessage's result.
    virtual int handleMessageNoScript(WorldMessageData* message);
    // 7. onMessage with the value's record, then the script's "onMessage" with the value
    // (its result replaces the native one); -1 is returned at once, else every data
    // object's dispatchMessage (their results ignored) and the result.
    virtual int dispatchMessage(WorldMessageInterface& message);
    // 8. Without wrap handleMessageNoScript; with wrap dispatchMessage of a "WorldMessage"
    // value that wraps the record without owning it.
    virtual int sendMessage(WorldMessageData* message, bool wrap);
    // 9. The native handler: 0 by default; -1 consumes the message.
    virtual int onMessage(WorldMessageData* message);

    // Data objects. Walks go by index and read the count again at each step.
    void addDataObject(TScriptedObject* object);
    int getDataObjectCount() const { return dataObjects_.count; }
    // Null for an index outside 0 .. count - 1.
    TScriptedObject* getDataObject(int index) const;
    // The first whose getName equals the text byte for byte.
    TScriptedObject* findDataObject(const char* name) const;
    // The first whose script instance's type is, or derives from, the type.
    TScriptedObject* findDataObjectOfType(const ParserType* type) const;
    // The first that isKindOf the class.
    TScriptedObject* findDataObjectOfClass(const TypedObjectClass* record) const;

    // Stores the owner's pointer and current id ({null, 0} for none).
    void setParent(TypedObject* owner) { parent_.set(owner); }
    const WorldObjectRef& getParent() const { return parent_; }

    // A call into the object's script under way: freeing the object waits for the last such
    // call to end, so a script may end its own object. The scope notices an object freed
    // another way meanwhile and then touches nothing.
    class ScriptCall {
    public:
        explicit ScriptCall(TScriptedObject& object);
        ~ScriptCall();
        ScriptCall(const ScriptCall&) = delete;
        ScriptCall& operator=(const ScriptCall&) = delete;

    private:
        TScriptedObject& object_;
        WorldObjectRef ref_;
    };
    bool isBusy() const { return busy_ > 0; }
    bool isFreePending() const { return freePending_; }
    // Frees the object to the pool now, or, while a call into its script is under way (a
    // scripted object's), when the last one ends. Null does nothing.
    static void freeWhenIdle(TypedObject* object);

    const PropertySet* getTemplate() const { return template_; }
    // The script instance, or null when none was built.
    PVariable* getScriptInstance() const { return scriptInstance_; }
    int getMessageHandlerIndex() const { return messageHandler_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    // The object's property set, for classes that take one from their own data.
    void setTemplate(const PropertySet* set) { template_ = set; }
    // For classes that make their own script instance: drops the instance (handler -1);
    // builds one of the named script class of the world script, binds its "TypedObject"
    // view to this object and looks its "onMessage" up. False (no instance) without a
    // world script or a class of that name that fits.
    void clearScriptInstance();
    bool createScriptInstanceOf(const char* className);

    WorldObjectRef parent_;

private:
    void destroyScriptInstance();
    // Keeps the built instance and binds it (the view, then the handler).
    void adoptScriptInstance(PVariable* instance);
    void findMessageHandler();

    alignas(void*) unsigned char scriptStorage_[kScriptInstanceSize];
    PVariable* scriptInstance_ = nullptr;
    const PropertySet* template_ = nullptr;
    PtrArray dataObjects_;
    int32_t messageHandler_ = -1;
    int32_t busy_ = 0;
    bool freePending_ = false;
};

// The plain scripted object a template attaches to its owner as a component.
class TDataObject : public TScriptedObject {
public:
    // initFromTemplate.
    void init(const PropertySet* templateSet) override;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
