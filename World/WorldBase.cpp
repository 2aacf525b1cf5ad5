#include "World/WorldBase.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/ValueFieldMgr.h"
#include "World/WLevel.h"
#include "World/WorldCoroutine.h"
#include "World/WorldNameTable.h"
#include "World/WorldPackage.h"
#include "World/WorldRenderer.h"
#include "World/WorldScript.h"
#include "graphics/dx9/DX9Device.h"
#include "parser/PPropertyReader.h"

#include <cstring>

WorldBase* gWorld = nullptr;

namespace {

constexpr uint32_t kResetSeed = 0xbabeface;
constexpr ResourceId kNoResource = 0xFFFFFFFF;

bool classIsA(const TypedObjectClass* record, const TypedObjectClass* base)
{
    for (; record; record = record->baseClass)
        if (record == base)
            return true;
    return false;
}

} // namespace

void clearStepInput(WorldStepInput& block)
{
    std::memset(static_cast<void*>(&block), 0, sizeof block);
}

int32_t WorldDataBase::stepRateFor(uint32_t refreshRate)
{
    return refreshRate > 50 ? 60 : 50;
}

bool WorldDataBase::loadLevelData(uint32_t levelId)
{
    // 1.
    stepRate_ = stepRateFor(gDX9Device.refreshRate());
    stepTime_ = 1.0f / static_cast<float>(stepRate_);
    stepsPerSecond_ = 1.0f / stepTime_;
    worldScale_ = 1000.0f;
    levelFlag_ = 1;
    // 2. The two ids that name no resource give a world without a level.
    if (!gResourceManager.getResource(levelId, level_))
        return levelId == 0 || levelId == kNoResource;
    // 3. A resource of another kind has neither table.
    const PropertyBook* book = asPropertyBook(level_);
    const PropertySet* templates = book ? book->findSet("__PRDLevel__") : nullptr;
    const PropertySet* classInfo = book ? book->findSet("__PRDLevelClassInfo__") : nullptr;
    if (!templates || !classInfo)
        return false;
    templates_ = templates;
    // 4. What is cached stays loaded while the level is.
    const BundleDependency* first = nullptr;
    const int count = gResourceManager.getDependencies(levelId, first);
    for (int i = 0; i < count && first; ++i)
        if (ResourceBase* needed = gResourceManager.findResource(first[i].needs))
            dependencies_.emplace_back(needed);
    // 5.
    if (gWorldScript)
        gWorldScript->loadLevelClassInfo(classInfo);
    return true;
}

void WorldDataBase::unloadLevelData()
{
    templates_ = nullptr;
    dependencies_.clear();
    level_.release();
    stepTime_ = 0.0f;
    stepsPerSecond_ = 0.0f;
    stepRate_ = 0;
    worldScale_ = 0.0f;
    levelFlag_ = 0;
}

WorldBase::WorldBase()
{
    gWorld = this;
    clearStepInput(stepInput_);
}

WorldBase::~WorldBase()
{
    // Cleanup functions that run now find no world to start coroutines in.
    if (gWorld == this)
        gWorld = nullptr;
    destroyCoroutines();
    unloadLevelData();
}

WorldCoroutine* WorldBase::startCoroutine(const char* functionName, PVariable* argument)
{
    auto coroutine = std::make_unique<WorldCoroutine>();
    if (!coroutine->start(functionName, argument))
        return nullptr;
    coroutines_.push_back(std::move(coroutine));
    return coroutines_.back().get();
}

int WorldBase::findCoroutine(const WorldCoroutine* coroutine) const
{
    for (size_t i = 0; i < coroutines_.size(); ++i)
        if (coroutines_[i].get() == coroutine)
            return static_cast<int>(i);
    return -1;
}

WorldCoroutine* WorldBase::listedCoroutine(const WorldCoroutine* coroutine, uint32_t serial) const
{
    const int index = coroutine ? findCoroutine(coroutine) : -1;
    WorldCoroutine* listed = index >= 0 ? coroutines_[static_cast<size_t>(index)].get() : nullptr;
    return listed && listed->serial() == serial ? listed : nullptr;
}

void WorldBase::destroyCoroutine(size_t index)
{
    // Out of the array before it goes: its cleanup may start or kill coroutines.
    std::unique_ptr<WorldCoroutine> coroutine = std::move(coroutines_[index]);
    coroutines_.erase(coroutines_.begin() + static_cast<std::ptrdiff_t>(index));
    coroutine.reset();
}

void WorldBase::destroyCoroutines()
{
    // Taken off the list first: a cleanup function may start or kill coroutines.
    std::vector<std::unique_ptr<WorldCoroutine>> list = std::move(coroutines_);
    coroutines_.clear();
    list.clear();
}

void WorldBase::addObject(WorldObject* object)
{
    // Linking twice would make the lists loop.
    if (!object || object->hasFlags(WOF_IN_WORLD))
        return;
    WorldObject::appendToWorldList(objectList_, object);
    if (!object->getParent().isValid() && !object->hasFlags(WOF_ACTIVE)) {
        WorldObject::appendActive(activeList_, object);
        object->flags_ |= WOF_IN_WORLD | WOF_ACTIVE;
    } else {
        object->flags_ |= WOF_IN_WORLD;
    }
    if (gSpatialDataMgr)
        gSpatialDataMgr->insertObject(object);
    object->onAddedToWorld();
}

void WorldBase::removeObject(WorldObject* object)
{
    if (!object)
        return;
    object->removeAllChildren();
    const bool inWorld = object->hasFlags(WOF_IN_WORLD);
    object->flags_ &= ~WOF_IN_WORLD;
    if (gSpatialDataMgr)
        gSpatialDataMgr->removeObject(object);
    if (inWorld)
        WorldObject::unlinkFromWorldList(objectList_, object);
    if (object->hasFlags(WOF_ACTIVE)) {
        WorldObject* parent = object->getParentObject();
        if (parent && parent->hasFlags(WOF_IN_WORLD)) {
            object->detach();
            removeFromActiveList(object);
        } else if (!parent) {
            removeFromActiveList(object);
        }
        // Under a parent outside the world it stays on the parent's active children.
    }
    if (object->renderNode_ && gWorldRenderer)
        gWorldRenderer->releaseRenderNode(object->renderNode_);
}

void WorldBase::addToActiveList(WorldObject* object)
{
    if (!object || object->hasFlags(WOF_ACTIVE))
        return;
    WorldObject::appendActive(activeList_, object);
    object->flags_ |= WOF_ACTIVE;
}

void WorldBase::removeFromActiveList(WorldObject* object)
{
    // Only an object on this list: a child's active links belong to its parent's list.
    if (!object || !object->hasFlags(WOF_ACTIVE) || object->getParentObject())
        return;
    WorldObject::unlinkActive(activeList_, object);
    object->flags_ &= ~WOF_ACTIVE;
}

void WorldBase::processObjects()
{
    WorldObjectWalk walk(WorldObjectWalk::kActive, activeList_.first);
    while (WorldObject* object = walk.take()) {
        WorldObjectRef ref;
        ref.set(object);
        const int bits = object->hasFlags(WOF_KILL_PENDING) ? kProcessFree : object->process();
        // An object freed during its own process has nothing left to apply to.
        if (!(bits & (kProcessDeactivate | kProcessRemove | kProcessFree)) || !ref.isValid())
            continue;
        if (bits & kProcessDeactivate)
            removeFromActiveList(object);
        if (bits & (kProcessRemove | kProcessFree))
            removeObject(object);
        if (bits & kProcessFree)
            gTypedObjectPool.free(object);
    }
}

void WorldBase::initPool()
{
    gTypedObjectPool.init(nullptr);
}

void WorldBase::reset()
{
    activeList_ = WorldObjectList{};
    objectList_ = WorldObjectList{};
    stepCounter_ = 0;
    worldTime_ = 0.0f;
    inputHeld_ = false;
    playTime_ = 0.0f;
    for (WorldObjectRef& port : portObjects_)
        port = WorldObjectRef{};
    destroyCoroutines();
    reloadRequest_ = 0;
    clearStepInput(stepInput_);
    levelObject_ = nullptr;
    randomSeed_ = kResetSeed;
    random_.seed(randomSeed_);
    initPool();
    gWorldNameTable.forgetAll();
    if (gWorldScript)
        gWorldScript->onWorldReset();
}

void WorldBase::instantiateAll()
{
    if (!templates_)
        return;
    const int count = templates_->getNumEntries();
    for (int i = 0; i < count; ++i)
        if (const PropertySet* templateSet = templates_->getPropertySetByIndex(i))
            instantiate(templateSet, nullptr, nullptr);
}

namespace {

// The template's class name (its naming entry's tag without one leading '~' or '?'), or
// false when it has none.
bool templateClassName(const PropertySet* templateSet, char (&tag)[kPMaxTagLength + 1], const char*& name)
{
    const PropertyEntry* naming = templateSet ? templateSet->getNamingEntry() : nullptr;
    const PPropertyReader* reader = pvPropertyReader();
    if (!naming || !reader || !reader->isTagged(*naming) || !pvCopyTag(*reader, *naming, tag))
        return false;
    name = tag[0] == '~' || tag[0] == '?' ? tag + 1 : tag;
    return name[0] != '\0';
}

// The sub-template kind of an entry: '~' or '?' for a nested set whose tag begins so and
// names a class, 0 for anything else (points and other nested sets are properties).
char subTemplateKind(const PropertyEntry* entry)
{
    if (!entry || !entry->getSet() || entry->getTagLength() < 2)
        return 0;
    const char first = entry->getTagText()[0];
    return first == '~' || first == '?' ? first : 0;
}

} // namespace

TypedObject* WorldBase::instantiate(const PropertySet* templateSet, WorldObject* parent, TypedObject* owner)
{
    // 1.
    char tag[kPMaxTagLength + 1];
    const char* className = nullptr;
    if (!templateClassName(templateSet, tag, className) || !gWorldScript)
        return nullptr;
    // 2. A child must be a world object (its links are world-object fields), and a level
    // has one level object: the first would never be closed.
    const TypedObjectClass* record = gWorldScript->findLevelClass(className);
    if (!record || !classIsA(record, &TScriptedObject::sClass))
        return nullptr;
    if (parent && !classIsA(record, &WorldObject::sClass))
        return nullptr;
    if (levelObject_ && classIsA(record, &WLevel::sClass))
        return nullptr;
    // 3.
    auto* object = static_cast<TScriptedObject*>(gTypedObjectPool.allocate(record));
    if (!object)
        return nullptr;
    WorldObjectRef self;
    self.set(object);
    // 4.
    if (parent)
        parent->addChild(static_cast<WorldObject*>(object));
    else if (owner)
        object->setParent(owner);
    // 5.
    object->init(templateSet);
    // 6. Each step checks the object still lives: an init may free what it made.
    const int count = templateSet->getNumEntries();
    for (int i = 0; i < count && self.isValid(); ++i) {
        const PropertyEntry* entry = templateSet->getEntry(i);
        const char kind = subTemplateKind(entry);
        if (kind == '~') {
            if (classIsA(record, &WorldObject::sClass))
                instantiate(entry->getSet(), static_cast<WorldObject*>(object), nullptr);
        } else if (kind == '?') {
            TypedObject* part = instantiate(entry->getSet(), nullptr, object);
            if (part && self.isValid())
                object->addDataObject(static_cast<TScriptedObject*>(part));
        }
    }
    // 7.
    return self.get();
}

void WorldBase::postInitLevel()
{
    if (levelObject_)
        levelObject_->postInit();
    // By the world-list links; a postInit that frees its successor moves the walk on.
    WorldObjectWalk walk(WorldObjectWalk::kWorld, objectList_.first);
    while (WorldObject* object = walk.take())
        object->postInit();
}

void WorldBase::setPortObject(int port, TypedObject* object)
{
    if (object)
        for (WorldObjectRef& entry : portObjects_)
            if (entry.object == object) {
                entry = WorldObjectRef{};
                break;
            }
    // Only the eight ports exist.
    if (port >= 0 && port < kPortCount)
        portObjects_[port].set(object);
}

TypedObject* WorldBase::getPortObject(int port) const
{
    return port >= 0 && port < kPortCount ? portObjects_[port].get() : nullptr;
}

void WorldBase::step(const WorldStepInput& input)
{
    stepInput_ = input;
    stepTime_ = input.stepTime;
    stepsPerSecond_ = stepTime_ != 0.0f ? 1.0f / stepTime_ : 1.0f;
    preStep();
    processObjects();
    postStep();
}

void WorldBase::preStep()
{
    // 1.
    if (reloadRequest_) {
        reloadRequest_ = 0;
        if (gWorldPackage)
            gWorldPackage->reloadLevel(level_ ? level_->getId() : 0);
    }
    // 2.
    if (levelObject_)
        levelObject_->onBeginFrame();
    // 3.
    if (gWorldScript)
        gWorldScript->tick();
    // 4. By index: a coroutine may start or kill others.
    for (size_t i = 0; i < coroutines_.size();) {
        if (coroutines_[i]->tick(stepTime_))
            ++i;
        else
            destroyCoroutine(i);
    }
    // 5.
    if (stepInput_.pauseCode == WorldStepInput::kHoldInput)
        inputHeld_ = true;
    else if (stepInput_.pauseCode == WorldStepInput::kReleaseInput)
        inputHeld_ = false;
}

void WorldBase::postStep()
{
    ++stepCounter_;
    worldTime_ = stepTime_ * static_cast<float>(stepCounter_);
    if (!inputHeld_)
        playTime_ += stepTime_;
    if (levelObject_)
        levelObject_->onEndFrame();
}

void WorldBase::unload()
{
    // 1.
    if (gWorldScript)
        gWorldScript->clearTimers();
    if (gWorldRenderer)
        gWorldRenderer->endFrame();
    // 2.
    while (WorldObject* object = objectList_.first) {
        removeObject(object);
        gTypedObjectPool.free(object);
    }
    // 3.
    if (WLevel* level = levelObject_) {
        level->onClose();
        levelObject_ = nullptr;
        gTypedObjectPool.free(level);
    }
    // 4.
    gWorldNameTable.clear();
    // 6 before 5: a coroutine's cleanup runs script whose object values read their ids
    // from the pool's block.
    destroyCoroutines();
    // 5.
    gValueFieldMgr.clear();
    gTypedObjectPool.shutdown();
    // 7.
    stepCounter_ = kStepCounterIdle;
    for (WorldObjectRef& port : portObjects_)
        port = WorldObjectRef{};
}
