// The world and character script types under arbitrary calls. Each input is linked as a
// module into the world script's table (the world's types, the character system's and the
// game's "QVWorldScript" registered) and run through the module harness
// (fuzz/FuzzModuleRun.h); then every method of every type is called natively on an
// unbound, a stale and a bound value. Arguments and results are values of the declared
// types with numbers, names and bindings taken from the input: objects of a small world (a
// data object owning two others, a named value-field node, a field, an actor with a
// two-node shape and its sequencer, one object of each placed class outside the world, a
// navigation graph's nodes, a character with a part of every family: controllers, mover
// and modes, states, both variable kinds, each effect kind and every other registered
// component, procedural animations), freed ones, part values of any class (bound, or stale
// by a rebuild of their character), a live and a finished coroutine, messages whose sender
// is a freed object, nodes of a freed graph, the camera modes of a controller that has
// them and of one gone. No call may crash or leave anything on the context's stack.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "World/CameraMgr.h"
#include "World/CameraScriptInterface.h"
#include "World/TObjectInterface.h"
#include "World/TScriptedObject.h"
#include "World/TypedObjectPool.h"
#include "World/AnimSequenceInterface.h"
#include "World/Projectile.h"
#include "World/WActor.h"
#include "World/WCollider.h"
#include "World/WEdgeList.h"
#include "World/WLight.h"
#include "World/WMover.h"
#include "World/WNavGraph.h"
#include "World/WNavGraphInterface.h"
#include "World/WOccluder.h"
#include "World/WPortal.h"
#include "World/WReflector.h"
#include "World/WSector.h"
#include "World/WSky.h"
#include "World/WSoundElement.h"
#include "World/WStaticMesh.h"
#include "World/WTransform.h"
#include "World/WTrigger.h"
#include "World/WorldEffect.h"
#include "World/WCamController.h"
#include "World/WChaseCam.h"
#include "World/WCoRoutineInterface.h"
#include "World/WScriptCam.h"
#include "World/WTrackCam.h"
#include "World/WValueField.h"
#include "World/WorldBase.h"
#include "World/WorldCoroutine.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldNameTable.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "character/ChAIController.h"
#include "character/ChComponent.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/ChPartInterface.h"
#include "character/ChPlayerController.h"
#include "character/ChProcAnim.h"
#include "character/ChState.h"
#include "character/ChTypedObj.h"
#include "character/ChVariable.h"
#include "character/ChWorldPackage.h"
#include "character/CharacterBase.h"
#include "fuzz/FuzzModuleRun.h"
#include "fuzz/FuzzReach.h"
#include "game/GameStateJunctions.h"
#include "game/QVCommonState.h"
#include "game/bindings/QVWorldScriptInterface.h"
#include "parser/POperator.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"
#include "parser/PStringBuffer.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/PartImage.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class Quiet final : public PVAdapter {
public:
    void print(const char*) override {}
    void printf(const char*, ...) override {}
};

// yield_result spin () { yield_result y; for (;;) yield y; }   cleanup () {}
// class Hero : ScriptedObject { int hp; }   class FogValue : NamedObject { float f; }
testsupport::PVMAssembler::Module rigModule()
{
    using P = testsupport::PVMAssembler;
    P a;
    const auto yieldType = a.nativeType("yield_result");
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    P::ClassDecl hero;
    hero.name = "Hero";
    hero.baseType = hero.nativeBase = a.nativeType("ScriptedObject", 12);
    hero.data = {{"hp", intType, {}}};
    a.classType(hero);
    P::ClassDecl fog;
    fog.name = "FogValue";
    fog.baseType = fog.nativeBase = a.nativeType("NamedObject", 12);
    fog.data = {{"f", floatType, {}}};
    a.classType(fog);
    const auto spin = a.label();
    const auto cleanup = a.label();
    a.function("spin", spin, P::signature(yieldType));
    a.function("cleanup", cleanup, P::signature(P::kNoType));
    a.enter(a.frame({})).ret();
    const auto f = a.frame({yieldType});
    a.place(spin).enter(f);
    const auto loop = a.here();
    a.local(f, 0).yield().drop(1).jump(loop);
    a.place(cleanup).enter(a.frame({})).ret();
    return a.finish();
}

// A game's controller: the track, script and chase cameras under their names.
class GameCamController final : public WCamControllerBase {
public:
    ~GameCamController() override { dropModes(); }
    const char* getModeName(const CamControllerMode* mode) const override
    {
        return mode == &track ? "Track" : mode == &script ? "Script" : mode == &chase ? "Chase" : nullptr;
    }
    CamControllerMode* findMode(const char* name) override
    {
        const std::string n = name ? name : "";
        return n == "Track" ? &track : n == "Script" ? static_cast<CamControllerMode*>(&script)
                                     : n == "Chase"  ? &chase
                                                     : nullptr;
    }
    WTrackCam track;
    WScriptCam script;
    WChaseCam chase;
};

class GameCameraMgr final : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override { return std::make_unique<GameCamController>(); }
};

// The actors' shape: a node tree, nothing to draw.
class TreeShape final : public CullableContent {
public:
    explicit TreeShape(NodeTree* tree) : tree_(tree) {}
    ResourceType* getType() const override
    {
        static ResourceType kind("FuzzTreeShape", 1);
        return &kind;
    }
    void prepare() override {}
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override { return out; }
    NodeTree* getNodeTree() override { return tree_; }
    uint32_t getInstanceFlags() override { return kOwnPose; }

private:
    NodeTree* tree_;
};

NodeTree* twoNodeTree()
{
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1);
    nodes.addNode("Arm", 0, Quat(), Point3(0.25f, 0.0f, 0.0f));
    NodeTree* tree = NodeTree::constructInPlace(testsupport::partImage(nodes.build()));
    if (!tree)
        std::abort();
    tree->unlinkDynamic();
    return tree;
}

constexpr ResourceId kHeroTree = 0x7e01;
constexpr ResourceId kSpark = 0x7e02;

// The hero's tree and effect: "Root", "Hand", "LHand", "Head"; particles that need no
// device.
testsupport::Bytes heroBundle()
{
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1);
    nodes.addNode("Hand", 0, Quat(), Point3(0.0f, 0.5f, 1.0f));
    nodes.addNode("LHand", 0, Quat(), Point3(0.0f, -0.5f, 1.0f));
    nodes.addNode("Head", 0, Quat(), Point3(0.0f, 0.0f, 1.7f));
    testsupport::EffectImageSpec spark;
    testsupport::storeU8(spark.params, testsupport::emitterParams::kDrawKind, 4);
    testsupport::storeU16(spark.params, testsupport::emitterParams::kMaxParticles, 0);
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("WispenFile", 17);
    bundle.addResource(kHeroTree, "NodeTree", nodes.build());
    testsupport::BundleResource& effect = bundle.addResource(kSpark, "WispenFile", testsupport::effectImage(spark));
    effect.folder = "fx";
    effect.name = "spark";
    effect.extension = "emf";
    return bundle.build();
}

// A character with a part of every family; components of every creatable registered
// type (the effect kinds with their sets).
testsupport::Bytes heroData(testsupport::PropertyBookWriter& book)
{
    using W = testsupport::CharacterDataWriter;
    W w;
    w.book = &book;
    w.boneCount = 4;
    w.nodeTreeId = kHeroTree;
    w.name = "Hero";
    w.height = 1.8f;
    w.radius = 0.4f;
    w.referenceBone = "Root";
    w.mirror.partners = {-1, 2, 1, -1};
    w.mirror.recordIndices = {-1, 0, 0, -1};
    w.mirror.selfIndices = {-1, -1, -1, -1};
    w.mirror.records = {{0, {0, 0, 0, 1}, 0}};
    auto& fx = book.addSet("FxSet");
    fx.addSet("FxDefGroup").addString("", "\\fx\\spark.emf.prd").addString("", "\\fx\\none.emf.prd");
    fx.addString("AttachmentNode", "Hand");
    fx.addInt("FxFollowFlag", 1);
    auto& trail = fx.addSet("AttachmentNodeGroup");
    trail.addString("", "Head").addString("", "Hand");
    book.addSet("ValueSet").addFloat("v", 1.5f);
    book.addSet("VectorSet").addFloat("x", 1.0f).addFloat("y", 2.0f).addFloat("z", 3.0f);
    book.addSet("LookSet").addString("LeverNode", "Root").addString("AimNode", "Head");
    book.addSet("ReachSet").addString("BaseNode", "Root").addString("JointNode", "Hand").addString("EndNode", "Head");
    w.addVariable({"Speed", "ChValue", "ValueSet"});
    w.addVariable({"Aim", "ChVector", "VectorSet"});
    w.addController({"Pad", "ChPlayerController", ""});
    w.addController({"Brain", "ChAIController", ""});
    w.addProcAnim({"Look", "ChPointTracker", "LookSet"});
    w.addProcAnim({"Reach", "Ch3PointIK", "ReachSet"});
    int n = 0;
    for (int i = 0; i < gChTypeRegistry.getCount(); ++i) {
        const ChTypeRecord* r = gChTypeRegistry.getRecord(i);
        if (r->factory && gChTypeRegistry.isKindOf(r, &ChComponent::sType))
            w.addComponent({"Part" + std::to_string(n++), r->name, "FxSet"});
    }
    for (const char* name : {"Idle", "Alert"}) {
        W::State state;
        state.name = name;
        w.addState(state);
    }
    const W::SequenceId still = w.addAnimSequence("Still", 0);
    W::Action fire;
    fire.name = "Fire";
    fire.sequence = still;
    fire.start = {w.componentCommand("Part0", 1)};
    w.addAction(fire);
    W::Layer layer;
    layer.name = "Base";
    layer.bones = {0};
    layer.initialAction = "Fire";
    w.addLayer(layer);
    return w.build();
}

// A world whose pending reload an input can cancel.
class FuzzWorld : public WorldBase {
public:
    void cancelReload() { reloadRequest_ = 0; }
};

// The world, its script and services for the whole run.
struct Rig {
    Rig()
    {
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        gResourceTypeRegistry.linkAll();
        gResourceManager.init();
        startFileManager();
        gFileManager.addSearchRoot(tree.enginePath("").c_str());
        const testsupport::PVMAssembler::Module module = rigModule();
        tree.write("Rig.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        provideGraphicsResourceTypes();
        initCharacterSystem();
        rom = std::make_unique<testsupport::RomBundle>(heroBundle());
        script.table().linkBuiltIns();
        package.registerScriptTypes(script.table());
        // The game's world service "QVWorldScript": over a world and renderer that are not
        // the game's its player, renderer and level methods find nothing to act on; the
        // others act on the rig's world, spatial manager and cameras.
        script.table().addType(&gTypeQVWorldScriptInterface);
        // The game state's junctions, "gCommon" and "gProfileMgr" among them.
        registerGameStateTypes(script.table());
        if (!*rom || !gTypedObjectPool.init(TypedObjectPool::kDefaultTable) || !script.loadModule("rig"))
            std::abort();
        // The hero's controller kinds, used here so that their types are linked in and
        // registered.
        for (const ChTypeRecord* controller : {&ChPlayerController::sType, &ChAIController::sType})
            if (!controller->factory)
                std::abort();
        const testsupport::Bytes image = heroData(book);
        heroData_.reset(ChData::createFromImage(testsupport::partImage(image)));
        if (!heroData_)
            std::abort();
        heroData_->unlinkDynamic();
        for (PSymbol* symbol = script.table().next(nullptr); symbol; symbol = script.table().next(symbol))
            if (auto* type = dynamic_cast<PTypeSymbol*>(symbol))
                if (auto* binding = dynamic_cast<TypePBindingBase*>(type->type()))
                    types.push_back(binding);
    }

    testsupport::TempTree tree;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::PropertyBookWriter book;
    std::unique_ptr<ChData> heroData_;
    WorldScript script;
    FuzzWorld world;
    ChWorldPackage package;
    GameCameraMgr cameras;
    std::unique_ptr<NodeTree> nodeTree{twoNodeTree()};
    TreeShape shape{nodeTree.get()};
    std::vector<TypePBindingBase*> types;
    // A graph of a named node, one named only in case, a nameless one and one linking a
    // node that does not exist.
    testsupport::Bytes navImage = testsupport::navGraphBook({{"A", 1, 2, 3, 0, {{"B", 1}, {"Z", 2}, {"A", 4}}},
                                                             {"B", 0, 0, 0, 0, {{"A", 0}, {"a", 0}}},
                                                             {"a", 0, 0, 0, 1, {{"B", 0}}},
                                                             {"", 0, 0, 0, 0, {{"A", 0}}}});
    std::unique_ptr<PropertyBook> navBook = bookOf(navImage);

    static std::unique_ptr<PropertyBook> bookOf(testsupport::Bytes& image)
    {
        PropertyBookTables tables;
        if (!PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables))
            std::abort();
        std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
        if (!book)
            std::abort();
        book->unlinkDynamic();
        return book;
    }
    const PropertySet* graphSet() const { return navBook->findSet("__PRDLevel__")->getPropertySet("Graph"); }
};

Rig* gRig = nullptr;

// The placed classes the world's script types bind, one object each.
const TypedObjectClass* const kPlacedClasses[] = {
    &WStaticMesh::sClass, &WSky::sClass,        &WTrigger::sClass,      &WSector::sClass,
    &WPortal::sClass,     &WOccluder::sClass,   &WReflector::sClass,    &WCollider::sClass,
    &WEdgeList::sClass,   &WLight::sClass,      &WNavGraph::sClass,     &WSoundElement::sClass,
    &WTransform::sClass,  &WScriptedMover::sClass, &LinkedMover::sClass, &Projectile::sClass,
    &WorldEffect::sClass,
};

// The objects of one input; all freed at its end.
struct Scene {
    explicit Scene(ChData* heroData) : data(heroData)
    {
        owner = allocate<TDataObject>();
        for (TDataObject*& data : parts) {
            data = allocate<TDataObject>();
            owner->addDataObject(data);
        }
        node = allocate<WValueFieldNode>();
        node->rename("door01");
        field = allocate<WValueField>();
        stale = allocate<TDataObject>();
        gTypedObjectPool.free(stale);
        live = gWorld->startCoroutine("spin", nullptr);
        if (live)
            live->setCleanup("cleanup");
        WorldCoroutine* once = gWorld->startCoroutine("spin", nullptr);
        finished.bind(once);
        if (once)
            once->kill();
        gWorld->preStep();  // the killed one is deleted
    }
    // The placed object of a number, made again when a script freed it.
    TypedObject* placedObject(uint32_t n)
    {
        const size_t i = n % std::size(kPlacedClasses);
        if (!placed[i].isValid()) {
            TypedObject* fresh = gTypedObjectPool.allocate(kPlacedClasses[i]);
            if (!fresh)
                return owner;
            if (auto* graph = dynamic_cast<WNavGraph*>(fresh))
                graph->loadNodes(gRig->graphSet());
            placed[i].set(fresh);
        }
        return placed[i].get();
    }
    // A node value: a live graph's node of the number, or a node of the freed graph.
    void bindNode(NavNodeInterface& value, uint32_t n)
    {
        if (n % 3 == 0) {
            auto* gone = allocate<WNavGraph>();
            gone->loadNodes(gRig->graphSet());
            value.bind(gone, gone->getNavNode(0));
            gTypedObjectPool.free(gone);
            return;
        }
        auto* graph = dynamic_cast<WNavGraph*>(placedObject(10));
        if (!graph)
            return;
        // One past the nodes: unbound.
        const int index = int(n / 3 % uint32_t(graph->getNavNodeCount() + 1));
        value.bind(graph, index < graph->getNavNodeCount() ? graph->getNavNode(index) : nullptr);
    }
    ~Scene()
    {
        gWorld->destroyCoroutines();
        gWorldNameTable.remove(node);
        for (TypedObject* object : std::initializer_list<TypedObject*>{parts[0], parts[1], owner, node, field})
            gTypedObjectPool.free(object);
        for (WorldObjectRef& ref : placed) {
            if (auto* object = dynamic_cast<WorldObject*>(ref.get()); object && object->hasFlags(WOF_IN_WORLD))
                gWorld->removeObject(object);
            if (TypedObject* live = ref.get())
                gTypedObjectPool.free(live);
        }
        // Either may have been attached below the other, and have gone with it.
        for (WorldObjectRef* ref : {&actor, &hero})
            if (TypedObject* live = ref->get())
                gTypedObjectPool.free(live);
    }
    // The character, built again when a script deleted it.
    CharacterBase* character()
    {
        if (!hero.isValid()) {
            auto* fresh = allocate<CharacterBase>();
            if (!fresh->buildFromData(data, nullptr, nullptr, false))
                std::abort();
            hero.set(fresh);
        }
        return static_cast<CharacterBase*>(hero.get());
    }
    // A part of the character by a number: any class, for values of any part type.
    ChTypedObj* part(uint32_t n)
    {
        CharacterBase* c = character();
        ChMover* mover = c->getMover();
        const int fixed = 4;
        const int count = fixed + c->getControllerCount() + c->getComponentCount() + c->getVariableCount()
                        + c->getProcAnimCount() + 1;
        int i = int(n % uint32_t(count));
        if (i < fixed) {
            ChTypedObj* const modes[] = {mover, mover->getGroundMode(), mover->getAirborneMode(), mover->getLinkMode()};
            return modes[i];
        }
        i -= fixed;
        if (i < c->getControllerCount())
            return c->getController(i);
        i -= c->getControllerCount();
        if (i < c->getComponentCount())
            return c->getComponent(i);
        i -= c->getComponentCount();
        if (i < c->getVariableCount())
            return c->getVariable(i);
        i -= c->getVariableCount();
        if (i < c->getProcAnimCount())
            return c->getProcAnim(i);
        return c->getStates();
    }
    // Binds the value to a part of the character and builds the character again: the
    // value is stale.
    void bindStalePart(ChPartInterface& value, uint32_t n)
    {
        value.bind(part(n), character());
        character()->buildFromData(data, nullptr, nullptr, false);
    }
    template <class T>
    static T* allocate()
    {
        auto* object = static_cast<T*>(gTypedObjectPool.allocate(&T::sClass));
        if (!object)
            std::abort();
        return object;
    }
    // A live object by a number: one of the scene's. An actor not in the world goes when
    // a script deletes it: another takes its place.
    TypedObject* object(uint32_t n)
    {
        if (!actor.isValid()) {
            auto* fresh = allocate<WActor>();
            fresh->setContent(shape);
            actor.set(fresh);
        }
        if (n % 9 >= 7)
            return placedObject(n / 9);
        TypedObject* const all[] = {owner, parts[0], parts[1], node, field, actor.object, character()};
        return all[n % 9];
    }
    // Binds the value to an object and frees the object: the value is stale.
    static void bindStale(TObjectInterface& value)
    {
        TDataObject* gone = allocate<TDataObject>();
        value.setObject(gone);
        gTypedObjectPool.free(gone);
    }

    TDataObject* owner = nullptr;
    TDataObject* parts[2] = {};
    WValueFieldNode* node = nullptr;
    WValueField* field = nullptr;
    WorldObjectRef actor;
    WorldObjectRef hero;
    ChData* data;
    RenderContent* shape = nullptr;
    TScriptedObject* stale = nullptr;  // freed
    WorldCoroutine* live = nullptr;
    WCoRoutineInterface finished;
    WorldObjectRef placed[std::size(kPlacedClasses)];
};

// What the scripts launched and spawned into the world goes with the input.
void freeLaunched()
{
    std::vector<WorldObject*> launched;
    for (WorldObject* o = gWorld->objectList().first; o; o = o->getNextInWorld())
        if (dynamic_cast<Projectile*>(o) || dynamic_cast<WorldEffect*>(o))
            launched.push_back(o);
    for (WorldObject* o : launched) {
        gWorld->removeObject(o);
        gTypedObjectPool.free(o);
    }
}

Scene* gScene = nullptr;

const char* const kNames[] = {"", "Hero", "FogValue", "int", "door01", "DOOR01", "cleanup", "spin", "TDataObject",
                              "NamedObject", "WorldObject", "NoSuchClass", "Track", "Script", "Chase", "Hand",
                              "Speed", "Aim", "Pad", "Brain", "Look", "Idle", "Part0", "Fire", "FxSet", "Root"};

// Strings get names, object values bindings, coroutine values a coroutine, messages a
// sender that may have been freed.
void fill(PVariable* value, fuzzmodule::Numbers& numbers)
{
    const uint32_t n = numbers.next();
    if (PStringBuffer* text = value->textValue()) {
        text->assignText(kNames[n % std::size(kNames)]);
    } else if (auto* bound = dynamic_cast<TObjectInterface*>(value)) {
        if (n % 4 == 1)
            Scene::bindStale(*bound);
        else if (n % 4 > 1)
            bound->setObject(gScene->object(n / 4));
    } else if (auto* navNode = dynamic_cast<NavNodeInterface*>(value)) {
        gScene->bindNode(*navNode, n);
    } else if (auto* part = dynamic_cast<ChPartInterface*>(value)) {
        if (n % 4 == 1)
            gScene->bindStalePart(*part, n / 4);
        else if (n % 4 > 1)
            part->bind(gScene->part(n / 4), gScene->character());
    } else if (auto* coroutine = dynamic_cast<WCoRoutineInterface*>(value)) {
        if (n % 3 == 1)
            coroutine->bind(gScene->live);
        else if (n % 3 == 2)
            coroutine->copyFrom(gScene->finished);
    } else if (auto* message = dynamic_cast<WorldMessageInterface*>(value)) {
        if (message->record()) {
            message->record()->sender = dynamic_cast<TScriptedObject*>(gScene->object(n));
            // A plain pointer kept past its object, as a script-held message keeps it.
            message->record()->object = gScene->stale;
        }
    }
}

// A camera-mode value bound to its mode; a stale one from a controller since replaced.
void bindMode(PVariable* value, bool stale)
{
    auto* controller = gCameraMgr ? static_cast<GameCamController*>(gCameraMgr->getController()) : nullptr;
    if (!controller)
        return;
    if (auto* track = dynamic_cast<TrackCamInterface*>(value))
        track->bind(&controller->track);
    else if (auto* script = dynamic_cast<ScriptCamInterface*>(value))
        script->bind(&controller->script);
    else if (auto* chase = dynamic_cast<ChaseCamInterface*>(value))
        chase->bind(&controller->chase);
    else if (auto* sequencer = dynamic_cast<AnimSequencerInterface*>(value)) {
        gScene->object(5);
        sequencer->bind(static_cast<WActor*>(gScene->actor.get()));
        if (stale)  // a new shape rebuilds the controller
            static_cast<WActor*>(gScene->actor.get())->setContent(gScene->shape);
        return;
    } else
        return;
    if (stale)
        gCameraMgr->init();  // the modes of the bound controller are deleted
}

// Every method of the type's chain on a value of each state, directly.
void callEveryMethod(TypePBindingBase& type, PVMContext& context, fuzzmodule::Numbers& numbers)
{
    alignas(std::max_align_t) unsigned char memory[256];
    if (type.getInstanceSize() > int(sizeof memory))
        return;
    for (int state = 0; state < 3; ++state) {
        for (const ParserType* level = &type; level; level = level->getBaseType()) {
            const auto* binding = dynamic_cast<const TypePBindingBase*>(level);
            if (!binding)
                break;
            for (const PMethodEntry& method : binding->methods()) {
                // The game state's common junction cannot be made: its one instance serves.
                PVariable* made = type.construct(memory);
                PVariable* value = made ? made : (&type == &gTypeQVCommonJunction ? &gCommonJunction : nullptr);
                if (!value)
                    continue;
                if (auto* bound = dynamic_cast<TObjectInterface*>(value)) {
                    if (state == 1)
                        Scene::bindStale(*bound);
                    else if (state == 2)
                        bound->setObject(gScene->object(numbers.next()));
                }
                else if (auto* navNode = dynamic_cast<NavNodeInterface*>(value))
                    gScene->bindNode(*navNode, state == 1 ? 0 : numbers.next() * 3 + 1);
                else if (auto* part = dynamic_cast<ChPartInterface*>(value)) {
                    if (state == 1)
                        gScene->bindStalePart(*part, numbers.next());
                    else if (state == 2)
                        part->bind(gScene->part(numbers.next()), gScene->character());
                }
                else if (auto* player = dynamic_cast<PlayerJunction*>(value))
                    player->setRecord(state ? &gCommonState.players[numbers.next() % QVCommonState::kPlayerCount] : nullptr);
                else if (auto* status = dynamic_cast<GameStatusJunction*>(value))
                    status->setRecord(state ? &gCommonState.gameStatus : nullptr);
                else if (auto* coroutine = dynamic_cast<WCoRoutineInterface*>(value))
                    state == 1 ? coroutine->copyFrom(gScene->finished) : coroutine->bind(state ? gScene->live : nullptr);
                else if (state)
                    bindMode(value, state == 1);
                fuzzmodule::Values values(&method.descriptor, numbers, fill);
                PVMContext::setRunBound(fuzzmodule::kCallBound);
                pvCallMethod(value, method.descriptor.index, context, values.result(), values.count(),
                             values.arguments());
                if (context.hasStack())
                    std::abort();  // the call left its block behind
                if (made)
                    made->~PVariable();
            }
        }
    }
    PVMContext::clearRunBound();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    gRig = &rig;
    fuzzReached();
    rig.cameras.init();
    Scene scene(rig.heroData_.get());
    scene.shape = &rig.shape;
    gScene = &scene;
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(image.get(), data, size);
    Quiet quiet;
    fuzzmodule::Numbers numbers(data, size);
    PSymbolTable& table = rig.script.table();
    auto* module = new PModule(&table);
    if (module->link(image.get(), size, quiet))
        fuzzmodule::runBounded(*module, table, quiet, numbers);
    destroyModule(module);
    PVMContext context;
    context.attach(&table);
    for (TypePBindingBase* type : rig.types)
        callEveryMethod(*type, context, numbers);
    context.clear();
    // What "reloadLevel" and "pause" asked for: a reload would end the run's pool.
    rig.world.cancelReload();
    rig.package.setScriptPause(false);
    freeLaunched();
    gScene = nullptr;
    return 0;
}
