// The script context every world and character script runs in: a PScript named
// "<World>". The program builds one (the game builds its own subclass); its constructor
// makes gWorldScript point at it, so engine code reaches the game's overrides.
//
// On top of the script language it keeps a cache of the modules loaded by name (so a
// module named in any letter case, with or without ".pvm", loads once), reads the level's
// class info (the modules to load and the native class of each script class), binds
// native classes to the script methods they call back, and runs the timers that call
// script functions, or native callbacks, at fixed intervals of the world's step time.
//
// Main thread only.
#pragma once

#include "Framework/String.h"
#include "World/TypedObject.h"
#include "parser/PScript.h"

#include <cstdint>
#include <memory>
#include <vector>

class NamedObjectRefType;
class PFuncSymbol;
class PMethodIndexMap;
class ParserType;
class PropertySet;
class TScriptedObject;
struct TypedObjectClass;

// A native timer callback: gets the timer's object, which is alive when it is called.
using WorldTimerCallback = void (*)(TypedObject* object);

// One timer. Kinds: 0 plain, 1 object, 2 the object's script instance, 3 float argument,
// 4 integer argument.
struct WorldScriptTimer {
    static constexpr int32_t kPlain = 0;
    static constexpr int32_t kObject = 1;
    static constexpr int32_t kScriptable = 2;
    static constexpr int32_t kFloat = 3;
    static constexpr int32_t kInt = 4;

    float period = 0.0f;
    float elapsed = 0.0f;
    const PFuncSymbol* function = nullptr;
    WorldTimerCallback callback = nullptr;
    // Positive while alive, negated when removed (the record goes at the next tick).
    int32_t id = 0;
    bool once = false;
    int32_t kind = kPlain;
    WorldObjectRef object;
    union {
        float floatArgument;
        int32_t intArgument = 0;
    };
};

class WorldScript : public PScript {
public:
    static constexpr int kModuleBuckets = 97;
    // Characters of a module name the cache keeps.
    static constexpr int kModuleNameLength = 63;

    // Named "<World>"; becomes gWorldScript.
    WorldScript();
    // Forgets the cache; gWorldScript no longer points here.
    ~WorldScript() override;

    // The virtual operations, in slot order after the destructor.

    // 1. The cached module of that name (its first 63 characters, lower case, a final
    // ".pvm" removed), else the script language's load with the name as given; a failed
    // load leaves no cache entry and gives null.
    PModule* loadModule(const char* name) override;
    // 2. Empties the module cache, unloads the modules and empties the class cache; the
    // world-object reference type goes with the table.
    void unloadModules() override;
    // 3. Frees the timers and forgets the world-object reference type, the class info and
    // its cache (the class info lies in the level's book, which leaving the world frees).
    virtual void freeLevelData();
    // 4. Timer ids start again from 1.
    virtual void onWorldReset();
    // 5. Drops every timer at once.
    virtual void clearTimers();
    // 6. Once per world step: drops removed timers, adds the world's step time to the
    // others and fires those whose period has passed.
    virtual void tick();

    // Keeps the level's "__PRDLevelClassInfo__" set and makes its class cache (one empty
    // entry per entry); for each class, loads the modules named by the string entries of
    // its "PVMs" set, in order; last gets (or makes) the reference type of "WorldObject".
    void loadLevelClassInfo(const PropertySet* classInfo);
    // The native class of a script class (its class-info entry found ignoring case): the
    // registered class that the entry's "Properties"."CType" names. Found records are
    // cached; a failure (null) is looked up again next time.
    const TypedObjectClass* findLevelClass(const char* className);
    // Builds a "WorldObject-ref" value in the memory (the reference type's instance size,
    // at kPVariableAlign) pointing at the object; null without the class info's reference
    // type or memory. The caller destroys it with ~PVariable.
    PVariable* makeWorldObjectRef(void* memory, TypedObject* object);
    const PropertySet* classInfo() const { return classInfo_; }
    // The class cache's record for the class-info entry of that name, without a lookup.
    const TypedObjectClass* cachedLevelClass(const char* className) const;
    NamedObjectRefType* worldObjectRefType() const { return worldObjectRefType_; }

    // The script type's binding of a fixed table of method names, cached on the type's
    // symbol by the names' texts with the kinds and base class (the same table asks once,
    // and a table freed and made again elsewhere finds its binding): per name the type's
    // method index, or
    // -1. With kinds (a byte per name), kind 1 keeps a method only where the script class
    // overrides it below the base class of that name in its class chain (the type itself
    // when there is none), taking the overriding method's index; else -1. Null when the
    // type has no symbol in the table.
    const PMethodIndexMap* bindClassMembers(ParserType* type, const char* const* names, int count,
                                            const uint8_t* kinds, const char* baseClassName);
    // The same for the script type of the object's script instance (null without one).
    const PMethodIndexMap* bindClassMembersOf(const TScriptedObject* object, const char* const* names, int count,
                                              const uint8_t* kinds, const char* baseClassName);

    // Installs a timer and gives its id. `elapsed` is the starting time since the last
    // firing; a once timer fires a single time.
    int32_t installTimer(const PFuncSymbol* function, float period, float elapsed, bool once);
    int32_t installFloatTimer(const PFuncSymbol* function, float argument, float period, float elapsed, bool once);
    int32_t installIntTimer(const PFuncSymbol* function, int32_t argument, float period, float elapsed,
                            bool once);
    // The function gets a "WorldObject" value bound to the object while it lives; the timer
    // goes once the object is gone.
    int32_t installObjectTimer(const PFuncSymbol* function, TypedObject* object, float period, float elapsed,
                               bool once);
    // "installScriptableObjectTimer": the function gets the object's script instance while
    // the object lives; the timer goes once the object is gone. An object without an
    // instance gets no timer (0).
    int32_t installScriptableObjectTimer(const PFuncSymbol* function, TScriptedObject* object, float period,
                                         float elapsed, bool once);
    // As an object timer with a native callback; a period below the world's step time
    // becomes 0 (the timer fires every step).
    int32_t installNativeTimer(WorldTimerCallback callback, TypedObject* object, float period, float elapsed,
                               bool once);
    // Removes the live timer of that id (ids above 0 only).
    void removeTimer(int32_t id);
    // Whether a live timer carries the id (ids above 0 only).
    bool isTimerActive(int32_t id) const;

    int timerCount() const { return static_cast<int>(timers_.size()); }
    const WorldScriptTimer& timer(int i) const { return timers_.at(static_cast<size_t>(i)); }

    // The cache key of a module name (cut, lowered, ".pvm" removed) and its hash.
    static String moduleKey(const char* name);
    static uint32_t hashModuleName(const char* key);
    // Modules in the cache.
    int cachedModuleCount() const;

private:
    struct ModuleNode {
        uint32_t hash = 0;
        String name;
        PModule* module = nullptr;
        std::unique_ptr<ModuleNode> next;
    };

    int32_t appendTimer(const WorldScriptTimer& timer);
    void fire(size_t index);
    void clearModuleCache();
    static float worldStepTime();

    int32_t nextTimerId_ = 1;
    std::vector<WorldScriptTimer> timers_;
    std::unique_ptr<ModuleNode> moduleCache_[kModuleBuckets];
    const PropertySet* classInfo_ = nullptr;
    NamedObjectRefType* worldObjectRefType_ = nullptr;
    std::vector<const TypedObjectClass*> classCache_;
};

// The world script, or null while none exists.
extern WorldScript* gWorldScript;
