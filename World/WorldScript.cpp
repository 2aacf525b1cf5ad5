/*
 * Keeps the world's script state: loaded script modules cached by name, the level's class table,
 * and timers that call script functions or native callbacks. Loading a level's class info pulls in
 * its modules through the name cache and then looks up the reference type used to hand world
 * objects to scripts. Native classes are resolved later, on first request, through a cache
 * parallel to the class info. Timers live in one array where a positive id means live and a
 * negative id means removed. The per-frame tick is the only place that erases single records, so
 * functions it fires may install and remove timers freely.
 */
#include "World/WorldScript.h"

#include "Framework/PropertyBook.h"
#include "World/NamedObjectRef.h"
#include "World/TScriptedObject.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObjectInterface.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

constinit WorldScript* gWorldScript = nullptr;

WorldScript::WorldScript()
{
    setName("<World>");
    gWorldScript = this;
}

// The global is cleared only if it still points here, because a later instance takes it over in
// its constructor.
WorldScript::~WorldScript()
{
    // The base destructor unloads the modules; the cache only has to forget them.
    clearModuleCache();
    if (gWorldScript == this)
        gWorldScript = nullptr;
}

// Builds the cache key: lower case, cut to kModuleNameLength characters, with a trailing ".pvm"
// dropped, so "Door.PVM" and "door" both give "door". A null name gives an empty key. The cut
// comes before the suffix test, so names that agree in their first kModuleNameLength characters
// share a key.
String WorldScript::moduleKey(const char* name)
{
    char key[kModuleNameLength + 1] = {};
    size_t length = 0;
    for (; name && name[length] && length < kModuleNameLength; ++length)
        key[length] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[length])));
    if (length >= 4 && std::strcmp(key + length - 4, ".pvm") == 0)
        key[length - 4] = '\0';
    return String(key);
}

// Expects a key from moduleKey, since the hash itself is case-sensitive. Arithmetic wraps at 32
// bits; "ab" gives 97 * 132 = 12804, then 12804 * 4323 + 98 * 132 = 55364628. The cast to signed
// char makes bytes above 127 hash alike whether or not plain char is signed.
uint32_t WorldScript::hashModuleName(const char* key)
{
    uint32_t hash = 0;
    for (const char* c = key; *c; ++c)
        hash = hash * 4323u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)) * 132);
    return hash;
}

// Returns the cached module for any spelling that gives the same key, otherwise loads it. The base
// loader receives the name as the caller wrote it, not the key. A failed load leaves no entry, so
// the next request tries again.
PModule* WorldScript::loadModule(const char* name)
{
    if (!name)
        return nullptr;
    String key = moduleKey(name);
    const uint32_t hash = hashModuleName(key.c_str());
    std::unique_ptr<ModuleNode>* link = &moduleCache_[hash % kModuleBuckets];
    // Different keys can share a bucket or even a hash, so the string comparison decides; the hash
    // test merely spares most of those comparisons.
    for (ModuleNode* node = link->get(); node; node = node->next.get())
        if (node->hash == hash && std::strcmp(node->name.c_str(), key.c_str()) == 0)
            return node->module;

    // Entered before the load, at the bucket's head, and taken out again on failure.
    auto node = std::make_unique<ModuleNode>();
    node->hash = hash;
    node->name = std::move(key);
    node->next = std::move(*link);
    *link = std::move(node);
    PModule* const module = PScript::loadModule(name);
    if (!module) {
        std::unique_ptr<ModuleNode> failed = std::move(*link);
        *link = std::move(failed->next);
        return nullptr;
    }
    (*link)->module = module;
    return module;
}

// The name cache goes first because its nodes hold plain pointers to the modules being unloaded.
// Emptying classCache_ while classInfo_ stays set makes class lookups return null until
// loadLevelClassInfo sizes it again.
void WorldScript::unloadModules()
{
    clearModuleCache();
    PScript::unloadModules();
    classCache_.clear();
    // Clearing the table released it.
    worldObjectRefType_ = nullptr;
}

void WorldScript::clearModuleCache()
{
    for (std::unique_ptr<ModuleNode>& bucket : moduleCache_)
        while (bucket)  // one node at a time: no recursion down a long chain
            bucket = std::move(bucket->next);
}

int WorldScript::cachedModuleCount() const
{
    int count = 0;
    for (const std::unique_ptr<ModuleNode>& bucket : moduleCache_)
        for (const ModuleNode* node = bucket.get(); node; node = node->next.get())
            ++count;
    return count;
}

// Drops the timers and the level's class tables but leaves the modules loaded. Timer numbering
// runs on; onWorldReset is what restarts it.
void WorldScript::freeLevelData()
{
    timers_.clear();
    timers_.shrink_to_fit();
    worldObjectRefType_ = nullptr;
    classInfo_ = nullptr;
    classCache_.clear();
    classCache_.shrink_to_fit();
}

// Keeps the pointer, so the set has to outlive its use here, up to freeLevelData or the next load.
// A null set empties the class table. A module that fails to load does not stop the others.
void WorldScript::loadLevelClassInfo(const PropertySet* classInfo)
{
    classInfo_ = classInfo;
    // One slot per class entry, in the same order, so an index from findIndex addresses both.
    classCache_.assign(classInfo ? static_cast<size_t>(classInfo->getNumEntries()) : 0, nullptr);
    const int classes = classInfo ? classInfo->getNumEntries() : 0;
    for (int i = 0; i < classes; ++i) {
        const PropertySet* entry = classInfo->getEntry(i)->getSet();
        const PropertySet* modules = entry ? entry->getPropertySet("PVMs") : nullptr;
        for (int m = 0; modules && m < modules->getNumEntries(); ++m)
            if (const char* name = modules->getEntry(m)->getString())
                loadModule(name);
    }
    // Looked up after the modules are in, so the table is searched as they leave it. If the symbol
    // is absent or is no type, the reference type stays null and makeWorldObjectRef returns null.
    auto* worldObject = dynamic_cast<PTypeSymbol*>(table().find("WorldObject"));
    PTypeSymbol* reference = worldObject ? getNamedObjectRefType(&table(), worldObject->type()) : nullptr;
    worldObjectRefType_ = reference ? static_cast<NamedObjectRefType*>(reference->type()) : nullptr;
}

// Resolves a level class to its native class through the entry's "CType" property, on first
// request. Null in the cache stands for both "not asked yet" and "not found", so a failed lookup
// is repeated on the next call.
const TypedObjectClass* WorldScript::findLevelClass(const char* className)
{
    const int index = classInfo_ && className ? classInfo_->findIndex(className) : -1;
    if (index < 0 || static_cast<size_t>(index) >= classCache_.size())
        return nullptr;
    // A reference to the slot, so the assignment below fills the cache.
    const TypedObjectClass*& cached = classCache_[static_cast<size_t>(index)];
    if (cached)
        return cached;
    const PropertySet* entry = classInfo_->getEntry(index)->getSet();
    const PropertySet* properties = entry ? entry->getPropertySet("Properties") : nullptr;
    const char* nativeClass = properties ? properties->getStringProp("CType", nullptr) : nullptr;
    cached = nativeClass ? gTypedObjectPool.findClass(nativeClass) : nullptr;
    return cached;
}

// Only reads the cache: null for a class that findLevelClass has not resolved yet, even if the
// level has it.
const TypedObjectClass* WorldScript::cachedLevelClass(const char* className) const
{
    const int index = classInfo_ && className ? classInfo_->findIndex(className) : -1;
    return index >= 0 && static_cast<size_t>(index) < classCache_.size() ? classCache_[static_cast<size_t>(index)]
                                                                         : nullptr;
}

// Constructs the reference in the caller's memory, which must be large enough for the reference
// type. An object that is not a NamedObject gives a reference set to null, not a null result.
PVariable* WorldScript::makeWorldObjectRef(void* memory, TypedObject* object)
{
    if (!worldObjectRefType_ || !memory)
        return nullptr;
    auto* reference = static_cast<NamedObjectRef*>(worldObjectRefType_->construct(memory));
    reference->setObject(dynamic_cast<NamedObject*>(object));
    return reference;
}

namespace {

// The index of the method that the script class overrides below the base class of that
// name (the class itself when its chain has none), or -1.
int32_t overrideBelow(ParserType* type, const char* name, const char* baseClassName)
{
    const auto* scriptClass = dynamic_cast<const PUserStructType*>(type);
    if (!scriptClass || !name)
        return -1;
    ParserType* base = baseClassName ? scriptClass->findClassByName(baseClassName) : nullptr;
    if (!base)
        base = type;
    // The method index is taken from the base, so a method the base lacks gives -1 even when the
    // script class declares it.
    const PMethodDescriptor* method = base->findMethod(name);
    int own = -1;
    if (!method || !scriptClass->findOverride(method->index, dynamic_cast<const PUserStructType*>(base), &own))
        return -1;
    return own;
}

// What a binding's indices depend on beyond its names: which names keep only overrides,
// and below which base class ("1.0.1:Base"); empty when no kind is 1.
std::string bindingVariant(int count, const uint8_t* kinds, const char* baseClassName)
{
    std::string variant;
    // Without a kind of 1 the base class has no influence on the indices, so calls that differ
    // only in base name can share one map.
    if (!kinds || std::none_of(kinds, kinds + count, [](uint8_t kind) { return kind == 1; }))
        return variant;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            variant += '.';
        variant += kinds[i] == 1 ? '1' : '0';
    }
    variant += ':';
    variant += baseClassName ? baseClassName : "";
    return variant;
}

} // namespace

// Maps names to member indices for a script class and keeps the map on the class's symbol, so
// later calls with the same names and variant get the same map. Entries of kind 1 hold the index
// of an override below the base class, or -1 when there is none.
const PMethodIndexMap* WorldScript::bindClassMembers(ParserType* type, const char* const* names, int count,
                                                     const uint8_t* kinds, const char* baseClassName)
{
    auto* symbol = type && type->getName() ? dynamic_cast<PTypeSymbol*>(table().find(type->getName())) : nullptr;
    // The type must be the one the table holds under its name; otherwise the map would be stored
    // on the symbol of a different class.
    if (!symbol || symbol->type() != type || count < 0 || (count > 0 && !names))
        return nullptr;
    const std::string variant = bindingVariant(count, kinds, baseClassName);
    if (PMethodIndexMap* cached = symbol->findMethodIndexMap(names, count, variant.c_str()))
        return cached;
    PMethodIndexMap* map = PMethodIndexMap::create(names, count, variant.c_str());
    if (!map)
        return nullptr;
    symbol->addMethodIndexMap(map);
    for (int i = 0; kinds && i < count; ++i)
        if (kinds[i] == 1)
            map->setIndex(i, overrideBelow(type, names[i], baseClassName));
    return map;
}

const PMethodIndexMap* WorldScript::bindClassMembersOf(const TScriptedObject* object, const char* const* names,
                                                       int count, const uint8_t* kinds, const char* baseClassName)
{
    PVariable* instance = object ? object->getScriptInstance() : nullptr;
    return instance ? bindClassMembers(instance->getScriptType(), names, count, kinds, baseClassName) : nullptr;
}

// Ids start again at 1. Timers should be cleared by then, or a new timer could share an id with an
// old one, and removal goes by id alone.
void WorldScript::onWorldReset()
{
    nextTimerId_ = 1;
}

void WorldScript::clearTimers()
{
    timers_.clear();
}

// Without a world no time passes for the timers.
float WorldScript::worldStepTime()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

// Gives the record the next id, whatever it held before, and returns it. Growing may move the
// array, so references to records do not survive this call.
int32_t WorldScript::appendTimer(const WorldScriptTimer& timer)
{
    // Asks for room for four more records at a time, as from 4 to 8, instead of leaving growth to
    // the vector.
    if (timers_.size() == timers_.capacity())
        timers_.reserve(timers_.capacity() + 4);
    timers_.push_back(timer);
    timers_.back().id = nextTimerId_++;
    return timers_.back().id;
}

namespace {

// The fields every kind of timer sets.
WorldScriptTimer timerOf(int32_t kind, float period, float elapsed, bool once)
{
    WorldScriptTimer timer;
    timer.period = period;
    timer.elapsed = elapsed;
    timer.once = once;
    timer.kind = kind;
    return timer;
}

} // namespace

// The starting elapsed time counts towards the first firing: a period of 5 with 3 elapsed first
// fires after 2 more.
int32_t WorldScript::installTimer(const PFuncSymbol* function, float period, float elapsed, bool once)
{
    WorldScriptTimer timer = timerOf(WorldScriptTimer::kPlain, period, elapsed, once);
    timer.function = function;
    return appendTimer(timer);
}

int32_t WorldScript::installFloatTimer(const PFuncSymbol* function, float argument, float period, float elapsed,
                                       bool once)
{
    WorldScriptTimer timer = timerOf(WorldScriptTimer::kFloat, period, elapsed, once);
    timer.function = function;
    timer.floatArgument = argument;
    return appendTimer(timer);
}

int32_t WorldScript::installIntTimer(const PFuncSymbol* function, int32_t argument, float period, float elapsed,
                                     bool once)
{
    WorldScriptTimer timer = timerOf(WorldScriptTimer::kInt, period, elapsed, once);
    timer.function = function;
    timer.intArgument = argument;
    return appendTimer(timer);
}

// The object is looked up again at each firing; when the reference no longer yields one, fire
// retires the timer.
int32_t WorldScript::installObjectTimer(const PFuncSymbol* function, TypedObject* object, float period,
                                        float elapsed, bool once)
{
    WorldScriptTimer timer = timerOf(WorldScriptTimer::kObject, period, elapsed, once);
    timer.function = function;
    timer.object.set(object);
    return appendTimer(timer);
}

int32_t WorldScript::installScriptableObjectTimer(const PFuncSymbol* function, TScriptedObject* object,
                                                  float period, float elapsed, bool once)
{
    // An object without a script instance gets no timer. The 0 returned is an id that removeTimer
    // and isTimerActive ignore.
    if (!object || !object->getScriptInstance())
        return 0;
    WorldScriptTimer timer = timerOf(WorldScriptTimer::kScriptable, period, elapsed, once);
    timer.function = function;
    timer.object.set(object);
    return appendTimer(timer);
}

int32_t WorldScript::installNativeTimer(WorldTimerCallback callback, TypedObject* object, float period,
                                        float elapsed, bool once)
{
    // A period shorter than the current step becomes 0, which fires once on every tick. It shares
    // kObject with the script timers; the callback is what tells them apart in fire.
    WorldScriptTimer timer =
        timerOf(WorldScriptTimer::kObject, period < worldStepTime() ? 0.0f : period, elapsed, once);
    timer.callback = callback;
    timer.object.set(object);
    return appendTimer(timer);
}

// Ids at or below 0 are refused: negating a removed timer's id would bring it back.
void WorldScript::removeTimer(int32_t id)
{
    if (id <= 0)
        return;
    for (WorldScriptTimer& timer : timers_)
        if (timer.id == id) {
            // Only the sign changes. Erasing here would shift the records under a tick that is in
            // progress; the next tick to reach the record erases it.
            timer.id = -id;
            return;
        }
}

// A one-shot timer still counts as active while its own function runs, since tick retires it after
// the call.
bool WorldScript::isTimerActive(int32_t id) const
{
    if (id <= 0)
        return false;
    for (const WorldScriptTimer& timer : timers_)
        if (timer.id == id)
            return true;
    return false;
}

// By index, re-reading the record after every call: a fired function may install or
// remove timers, and installing can move the array. Timers installed during the walk
// are not stepped until the next tick.
void WorldScript::tick()
{
    const float step = worldStepTime();
    // Fixed at the start to keep new timers out of this walk, and lowered with each erase. With
    // three timers and the first removed, it drops to 2 and index 0 is visited again, now holding
    // the second.
    size_t count = timers_.size();
    size_t i = 0;
    while (i < count && i < timers_.size()) {
        if (timers_[i].id < 0) {
            timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
            --count;
            continue;
        }
        WorldScriptTimer& timer = timers_[i];
        timer.elapsed += step;
        if (timer.elapsed >= timer.period) {
            // A timer fires at most once per tick, and at most half a period is carried over. With
            // a period of 1 and 2.8 elapsed, 1.8 is left and cut to 0.5, so a long frame causes no
            // burst of catch-up calls.
            timer.elapsed -= timer.period;
            if (timer.elapsed > timer.period * 0.5f)
                timer.elapsed = timer.period * 0.5f;
            fire(i);
            if (i >= timers_.size())  // the call cleared the timers
                break;
            // The function may have removed its own timer; negating that id again would bring the
            // timer back.
            if (timers_[i].once && timers_[i].id > 0)
                timers_[i].id = -timers_[i].id;
        }
        ++i;
    }
}

// Calls the timer's target with the argument its kind asks for. Object kinds whose target is gone
// are marked removed instead, which is done on the stored record because the local one is a copy.
void WorldScript::fire(size_t index)
{
    // Copies: the call may move the array.
    const WorldScriptTimer timer = timers_[index];
    switch (timer.kind) {
    case WorldScriptTimer::kPlain:
        callFunction(timer.function, 0);
        break;
    case WorldScriptTimer::kObject:
        if (TypedObject* object = timer.object.get()) {
            if (timer.callback) {
                timer.callback(object);
            } else {
                WorldObjectInterface value;
                value.setObject(object);
                callFunctionFloat(timer.function, 1, &value);
            }
        } else if (timers_[index].id > 0) {
            timers_[index].id = -timers_[index].id;
        }
        break;
    case WorldScriptTimer::kScriptable: {
        // The script instance is fetched at each firing, as the object may have lost the one it
        // had when the timer was installed.
        auto* object = dynamic_cast<TScriptedObject*>(timer.object.get());
        if (PVariable* instance = object ? object->getScriptInstance() : nullptr)
            callFunction(timer.function, 1, instance);
        else if (timers_[index].id > 0)
            timers_[index].id = -timers_[index].id;
        break;
    }
    case WorldScriptTimer::kFloat: {
        PFloat value(timer.floatArgument);
        callFunction(timer.function, 1, &value);
        break;
    }
    case WorldScriptTimer::kInt: {
        PInt value(timer.intArgument);
        callFunction(timer.function, 1, &value);
        break;
    }
    default:
        break;
    }
}
