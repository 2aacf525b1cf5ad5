/*
 * Brings a level up from its template, calls its script hooks and takes its sounds down at the
 * end. init depends on its order: the setters run by the template look the level up in gWorld, the
 * ground object is made from the resources they stored, and the sound names are read from the
 * script instance. Script members are found through one binding, made on first need and kept in
 * members_, which serves the arrays and the handlers alike. The second half is the script type
 * whose setters reach the current level through gWorld.
 */
#include "World/WLevel.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "graphics/GrConfig.h"
#include "graphics/LightMgr.h"
#include "graphics/RenderContent.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WStaticMesh.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"
#include "World/WorldScript.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PUserArray.h"
#include "parser/PUserStructType.h"
#include "parser/PVMCallBlock.h"

#include <iterator>

TypedObjectClass WLevel::sClass(static_cast<int32_t>(sizeof(WLevel)), &constructTypedObject<WLevel>, "WLevel",
                                "TScriptedObject");

namespace {

// Compared by pointer in the binding cache: one table for every level.
const char* const kMemberNames[WLevel::kMemberCount] = {"soundProjects", "soundEventGroups", "onInit",
                                                        "onClose",       "onBeginFrame",     "onEndFrame"};

// The name arrays as the sound device takes them.
std::vector<const char*> textsOf(const std::vector<String>& names)
{
    // The pointers belong to the strings in `names`, so the result is good only while that vector
    // and its strings stay unchanged.
    std::vector<const char*> texts;
    texts.reserve(names.size());
    for (const String& name : names)
        texts.push_back(name.c_str());
    return texts;
}

} // namespace

WLevel::~WLevel()
{
    // The reverb and the events end before the projects and groups are unloaded. The name lists
    // are members and still alive in the destructor body, so the pointer arrays made from them
    // hold through the call.
    gSoundDevice.stopReverb();
    gSoundDevice.destroyAllEvents(0.0f);
    const std::vector<const char*> projects = textsOf(soundProjects_);
    const std::vector<const char*> groups = textsOf(soundEventGroups_);
    gSoundDevice.unloadLevelSounds(projects.data(), static_cast<int>(projects.size()), groups.data(),
                                   static_cast<int>(groups.size()));
    if (gSpatialDataMgr)
        gSpatialDataMgr->clear();
    // Another level may have taken the place in its own init already; only this level's own entry
    // is cleared.
    if (gWorld && gWorld->getLevelObject() == this)
        gWorld->setLevelObject(nullptr);
}

void WLevel::init(const PropertySet* templateSet)
{
    // 1. The setters that the template's properties run find this level.
    if (gWorld)
        gWorld->setLevelObject(this);
    // 2.
    initFromTemplate(templateSet);
    // 3.
    if (gSpatialDataMgr)
        gSpatialDataMgr->reset();
    // 4.
    createGroundObject();
    // 5.
    readNames(kSoundProjects, soundProjects_);
    // readNames needs the script instance from step 2, and both lists must be filled before
    // loadSounds, which passes on whatever they hold, empty lists included.
    readNames(kSoundEventGroups, soundEventGroups_);
    // 6.
    loadSounds();
}

void WLevel::postInit()
{
    TScriptedObject::postInit();
    callMember(kOnInit);
}

void WLevel::createGroundObject()
{
    // Emptied first, so that an early return below leaves no reference to an earlier ground
    // object.
    groundObject_ = WorldObjectRef{};
    if (!groundShape_ && !collisionMesh_)
        return;
    // Without a pool slot for it the level has no ground object.
    auto* ground = static_cast<WStaticMesh*>(gTypedObjectPool.allocate(&WStaticMesh::sClass));
    if (!ground)
        return;
    groundObject_.set(ground);
    // A level with only a collision mesh skips this block and gets a ground object without a
    // shape. Without a render configuration object the group mask is 0.
    if (RenderContent* shape = asRenderContent(groundShape_)) {
        ground->setShape(shape);
        ground->setGroupOverloadMask(gGrConfig ? gGrConfig->groupMaskFromNames("rg_Ground") : 0);
    }
    if (collisionMesh_) {
        ground->createCollisionInfo(collisionMesh_.get(), true);
        ground->setFlags(WOF_SCENE_COLLIDABLE);
    }
    // Added last, when the shape, the group mask, the collision info and the flag are in place.
    if (gWorld)
        gWorld->addObject(ground);
}

// While members_ is null each call tries the binding again, so a call made before gWorldScript
// exists gives -1 without spoiling later ones. The enumerator is the position in kMemberNames, so
// the two must keep one order: kOnInit is 2, and entry 2 is "onInit".
int WLevel::getMember(Member member)
{
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kMemberNames, kMemberCount, nullptr, "Level");
    return members_ ? members_->index(member) : -1;
}

void WLevel::callMember(Member member)
{
    PVariable* instance = getScriptInstance();
    const int index = getMember(member);
    // gWorldScript is tested here as well because getMember can answer from the cached members_
    // without it.
    if (instance && index >= 0 && gWorldScript)
        PVariable::invoke(instance, index, gWorldScript->context());
}

void WLevel::readNames(Member member, std::vector<String>& names)
{
    auto* instance = dynamic_cast<PUserStructVariable*>(getScriptInstance());
    const int index = getMember(member);
    // A missing instance, one that is no user structure, an undefined member and a member that is
    // no array all end as null here, and the list stays as it was.
    auto* array = instance && index >= 0 ? dynamic_cast<PUserArrayVariable*>(instance->getMember(index)) : nullptr;
    if (!array)
        return;
    for (int i = 0; i < array->count(); ++i) {
        PVariable* element = array->element(i);
        // Comparing the type object is what permits the static_cast. Other elements are passed
        // over: an array of "a", 3, "b" appends two names. Duplicates are kept.
        if (element && element->getScriptType() == &gTypePString)
            names.emplace_back(static_cast<PString*>(element)->text());
    }
}

void WLevel::loadSounds()
{
    // These are the same two lists that the destructor unloads, so they must not change between
    // the load here and the unload there.
    const std::vector<const char*> projects = textsOf(soundProjects_);
    const std::vector<const char*> groups = textsOf(soundEventGroups_);
    gSoundDevice.loadLevelSounds(projects.data(), static_cast<int>(projects.size()), groups.data(),
                                 static_cast<int>(groups.size()));
}

void WLevel::setGroundShape(ResourceId id)
{
    // This replaces the reference only. A ground object that already exists keeps its shape, since
    // the shape is handed over in createGroundObject; the same holds for the collision mesh below.
    gResourceManager.getResource(id, groundShape_);
}

void WLevel::setCollisionMesh(ResourceId id)
{
    gResourceManager.getResource(id, collisionMesh_);
}

void WLevel::setRenderConfig(ResourceId id)
{
    // The new reference is stored before loadPasses runs, so a renderer that asks this level for
    // its configuration gets the new one. Without a renderer the reference is still kept.
    gResourceManager.getResource(id, renderConfig_);
    if (gWorldRenderer)
        gWorldRenderer->loadPasses();
}

void WLevel::addLightFile(ResourceId id)
{
    // The renderer is tested before the resource is requested, so nothing is loaded when there is
    // no light manager to take the set.
    if (!isValidResourceId(id) || !gWorldRenderer)
        return;
    // `set` is obtained from the book, so this reference has to be held until loadLightSet has
    // returned.
    ResourceRef ref;
    gResourceManager.getResource(id, ref);
    // Anything but a property book with a set loads nothing.
    const PropertyBook* book = asPropertyBook(ref);
    const PropertySet* set = book && book->getNumSets() > 0 ? book->getSet(0) : nullptr;
    if (set)
        gWorldRenderer->lightMgr().loadLightSet(*set, 0, 0xFFFFFFFFu, 0);
    ref.release();
}

// "LevelInterface"

namespace {

using namespace PMethodTable;
using L = WLevelInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kIntArgument[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloatArgument[] = {&gTypePFloat, &gTypeInvalid};

constexpr PMethodEntry kLevelMethods[] = {
    {"setGroundShape", method(L::kSetGroundShape, kNone, kIntArgument, kOne)},
    {"addLightFile", method(L::kAddLightFile, kNone, kIntArgument, kOne)},
    {"setCollisionMesh", method(L::kSetCollisionMesh, kNone, kIntArgument, kOne)},
    {"setRenderConfig", method(L::kSetRenderConfig, kNone, kIntArgument, kOne)},
    {"setWorldScale", method(L::kSetWorldScale, kNone, kFloatArgument, kOne)},
    {"setGravity", method(L::kSetGravity, kNone, kFloatArgument, kOne)},
};
static_assert(pvRowsRunInOrder(kLevelMethods, L::kSetGroundShape) &&
              std::size(kLevelMethods) == L::kMethodEnd - L::kSetGroundShape);

// The methods act on the world's current level whether or not the value is bound, and do
// nothing while no level is loaded.
template <void (WLevel::*Set)(ResourceId)>
void levelResource(L&, const PVMCallBlock& call)
{
    WLevel* level = gWorld ? gWorld->getLevelObject() : nullptr;
    const int32_t* id = call.argInt(0);
    if (level && id)
        (level->*Set)(static_cast<ResourceId>(*id));
}

// "setWorldScale" and "setGravity".
void nothing(L&, const PVMCallBlock&) {}

// Entry n serves kSetGroundShape + n: with the first at 0x10c, 0x10e is setCollisionMesh. The two
// `nothing` entries keep the table as long as the enum, as the method table's assert requires of
// its rows.
constexpr WorldMethod<L> kLevelBodies[] = {
    levelResource<&WLevel::setGroundShape>, levelResource<&WLevel::addLightFile>,
    levelResource<&WLevel::setCollisionMesh>, levelResource<&WLevel::setRenderConfig>, nothing, nothing,
};

} // namespace

constinit TypeWLevelInterface gTypeWLevelInterface{"LevelInterface", &gTypeTScriptedObjectInterface, kLevelMethods,
                                                   12};

ParserType* WLevelInterface::getScriptType() const
{
    return &gTypeWLevelInterface;
}

void WLevelInterface::callMethod(int index, PVMContext& context)
{
    // Indices that this table does not take, such as the inherited ones below kSetGroundShape, go
    // to the base.
    if (!runWorldMethod(*this, kLevelBodies, kSetGroundShape, index, context))
        TScriptedObjectInterface::callMethod(index, context);
}
