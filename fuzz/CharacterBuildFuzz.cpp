// Builds a character from each input that loads as character data (the fixture's skeleton
// and animations mounted once), activates every state, steps it three times, then five more
// with every track's mirroring ramping to 1, and runs each
// of its collision, bone, reference-point, variable and sweep queries; then runs each
// command of the data once, plays every action, enables every transition group, asks the
// routes to every action, plays every action 60 steps on its layer, sampling its layers'
// current tracks each step, and steps each of its controllers on a neutral and on a full
// pad and on each button alone, asking every input test of the data of it. Last, in a
// fixed room (a floor, walls and a ramp of a collision mesh, a moving solid box, a
// cloth-contact sphere and an edge list), the mover walks, flies and follows a link three
// steps each with the image's radii, through both collision passes. Between, every
// procedural animation is started and the character stepped, the trackers asked and
// steered, the IKs locked and sent to a target out of reach. Its components are
// switched on after the build, beside a second character of the same data, with the
// world script holding the collideable classes "Hitter" and "RodHitter" (whose hit
// callbacks answer 1), and each sphere set estimates its reach over every action; the
// effects are placed, steered, chosen again and restarted under a mirrored track, then
// switched off and stepped until they ran out.
#include "Framework/PropertyBook.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WEdgeList.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldSoundEvents.h"
#include "Framework/FileManager.h"
#include "World/WorldScript.h"
#include "character/ChAnimController.h"
#include "character/Ch3PointIK.h"
#include "character/ChCollideableSphereSet.h"
#include "character/ChComponent.h"
#include "character/ChWorldPackage.h"
#include "parser/POperator.h"
#include "character/ChAnimLayer.h"
#include "character/ChComponent.h"
#include "character/ChFx.h"
#include "character/ChMover.h"
#include "character/ChPointTracker.h"
#include "character/ChTrackInst.h"
#include "graphics/KDTree.h"
#include "graphics/RenderContent.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChState.h"
#include "character/ChTransitionGroupInst.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/CharacterFixture.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

volatile float gSink;

void sink(float v)
{
    gSink = gSink + v;
}

void sink(const Point3& p)
{
    sink(p.x + p.y + p.z);
}

class StepWorld : public WorldBase {
public:
    StepWorld()
    {
        stepTime_ = 1.0f / 60.0f;
        stepsPerSecond_ = 60.0f;
    }
    WorldStepInput& block() { return stepInput_; }
};

// Sounds that never exist: the commands' slots stay empty.
class SilentEvents final : public WorldSoundEvents {
public:
    WorldSoundHandle create(const char*, const Point3*) override { return {}; }
    void setOwner(WorldSoundHandle&, void*) override {}
    bool isValid(const WorldSoundHandle&) override { return false; }
    WorldSoundHandle findByOwner(const void*) override { return {}; }
    void follow(const WorldSoundHandle&, const Point3*) override {}
    void start(const WorldSoundHandle&) override {}
    void stop(const WorldSoundHandle&) override {}
    bool isPlaying(const WorldSoundHandle&) override { return false; }
    const char* getName(const WorldSoundHandle&) override { return nullptr; }
    void setParameter(const WorldSoundHandle&, const char*, float) override {}
};

// A placed object of the room: a shape given to it, taking cloth colliders.
class RoomObj : public WorldObject {
public:
    void init(const PropertySet*) override {}
    // Owned by the object from here on.
    WCollisionInfo* give(WCollisionInfo* info)
    {
        setCollisionInfo(info);
        return info;
    }
    void addColliders(const ColliderList& colliders) override
    {
        for (uint32_t i = 0; i < colliders.count * 2; ++i)
            sink(colliders.points[i]);
    }
    void place(const Point3& p)
    {
        XForm3 t;
        t.setIdentity();
        t.row[3] = p;
        setTransform(t);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass RoomObj::sClass(int32_t(sizeof(RoomObj)), &constructTypedObject<RoomObj>, "FuzzRoomObj",
                                 "WorldObject");

// A floor 10 x 10 at z 0, walls at x and y = +-5, a ramp rising along +y from (0, 0) to
// z 1, with edge flags on the ramp; surface flags 2.
std::unique_ptr<KDTree> roomMesh()
{
    testsupport::CollisionMeshInput mesh;
    auto quad = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d,
                    uint8_t surface) {
        const uint32_t v = uint32_t(mesh.vertices.size());
        for (const auto& p : {a, b, c, d})
            mesh.vertices.push_back({p, {0, 0, 1}});
        mesh.triangles.push_back({{v, v + 1, v + 2}, surface});
        mesh.triangles.push_back({{v, v + 2, v + 3}, surface});
    };
    quad({-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}, 0);
    quad({5, -5, -1}, {5, 5, -1}, {5, 5, 4}, {5, -5, 4}, 0);
    quad({-5, -5, -1}, {-5, -5, 4}, {-5, 5, 4}, {-5, 5, -1}, 0);
    quad({-5, 5, -1}, {-5, 5, 4}, {5, 5, 4}, {5, 5, -1}, 0);
    quad({-5, -5, -1}, {5, -5, -1}, {5, -5, 4}, {-5, -5, 4}, 0);
    quad({0, 0, 0}, {3, 0, 0}, {3, 1.7f, 1}, {0, 1.7f, 1}, 0xE0);
    mesh.materialFlags = {2};
    const testsupport::Bytes image = testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh));
    PartBuffer buffer(allocPartBuffer(uint32_t(image.size())));
    std::memcpy(buffer.get(), image.data(), image.size());
    std::unique_ptr<KDTree> tree(KDTree::constructInPlace(ResourceImage(std::move(buffer), uint32_t(image.size()))));
    if (!tree)
        std::abort();
    tree->unlinkDynamic();
    return tree;
}

// One ledge across the room's middle.
struct Ledge {
    testsupport::Bytes image;
    std::unique_ptr<PropertyBook> book;
    const PropertySet* set = nullptr;

    Ledge()
    {
        testsupport::PropertyBookWriter writer;
        testsupport::PropertyBookWriter::Set& level = writer.addSet("__PRDLevel__");
        level.addTemplate("Ledge", "edges")
            .addSet("aEdges")
            .addSet("e0")
            .addPoint3("pt0", 1, -3, 0.8f)
            .addPoint3("pt1", 1, 3, 0.8f);
        image = writer.build();
        PropertyBookTables tables;
        if (!PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables))
            std::abort();
        book.reset(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
        if (!book)
            std::abort();
        book->unlinkDynamic();
        set = book->findSet("__PRDLevel__")->getPropertySet("edges");
    }
};

// The effect the seeds name, "\\fx\\spark.emf.prd": an emitter without particles, which needs
// no device.
testsupport::Bytes effectBundle()
{
    testsupport::EffectImageSpec spec;
    testsupport::storeU8(spec.params, testsupport::emitterParams::kDrawKind, 4);
    testsupport::storeU16(spec.params, testsupport::emitterParams::kMaxParticles, 0);
    testsupport::BundleWriter bundle;
    bundle.addType("WispenFile", 17);
    testsupport::BundleResource& r = bundle.addResource(0x7f01, "WispenFile", testsupport::effectImage(spec));
    r.folder = "fx";
    r.name = "spark";
    r.extension = "emf";
    return bundle.build();
}

// class Hitter : ChCollideable { int onHitChar (...) { return 1; } int onHitObj (...) { return 1; } }
// class RodHitter : ChCollideableRod { the same; onHit (...) {} onStopHit () {} }
std::vector<uint8_t> hitterModule()
{
    using P = testsupport::PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto point3 = a.nativeType("Point3");
    const auto varptr = a.nativeType("varptr");
    const auto collideable = a.nativeType("ChCollideable", 8);
    const auto rod = a.nativeType("ChCollideableRod", 8);
    const auto worldObject = a.nativeType("WorldObject", 12);
    const std::vector<P::Type> report = {collideable, varptr, point3, point3, point3};
    const auto one = a.intConstant(1);
    a.enter(a.frame({})).ret();
    for (auto [name, base] : {std::pair{"Hitter", collideable}, std::pair{"RodHitter", rod}}) {
        P::ClassDecl c;
        c.name = name;
        c.baseType = c.nativeBase = base;
        c.methods.push_back({"onHitChar", intType, report});
        c.methods.push_back({"onHitObj", intType, report});
        const bool isRod = base == rod;
        if (isRod) {
            c.methods.push_back({"onHit", P::kNoType, {rod, worldObject, point3, point3}});
            c.methods.push_back({"onStopHit", P::kNoType, {}});
        }
        const auto self = a.classType(c);
        std::vector<P::Type> args = {self};
        args.insert(args.end(), report.begin(), report.end());
        for (const char* method : {"onHitChar", "onHitObj"}) {
            const auto entry = a.label();
            a.function(P::methodName(name, method), entry, P::signature(intType, args));
            a.place(entry).enter(a.frame({})).constant(one).returnValue();
        }
        if (isRod) {
            const auto hit = a.label();
            a.function(P::methodName(name, "onHit"), hit,
                       P::signature(P::kNoType, {self, rod, worldObject, point3, point3}));
            a.place(hit).enter(a.frame({})).ret();
            const auto stop = a.label();
            a.function(P::methodName(name, "onStopHit"), stop, P::signature(P::kNoType, {self}));
            a.place(stop).enter(a.frame({})).ret();
        }
    }
    return a.finish().bytes;
}

struct Mounted {
    testsupport::ResourceTestScope scope;
    testsupport::TempTree tree;
    WorldScript script;
    std::unique_ptr<testsupport::RomBundle> rom;
    std::unique_ptr<testsupport::RomBundle> effects;
    StepWorld world;
    SilentEvents events;
    SpatialDataMgr spatial;
    std::unique_ptr<KDTree> mesh;
    Ledge ledge;
    RoomObj* box = nullptr;

    Mounted()
    {
        gWorldSoundEvents = &events;
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        provideGraphicsResourceTypes();
        initCharacterSystem();
        rom = std::make_unique<testsupport::RomBundle>(testsupport::fixtureBundle(nullptr));
        effects = std::make_unique<testsupport::RomBundle>(effectBundle());
        if (!*rom || !*effects || !gTypedObjectPool.init(nullptr))
            std::abort();
        gSpatialDataMgr = &spatial;
        mesh = roomMesh();
        RoomObj* room = place(WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE, Point3());
        room->give(new WCollisionInfo(&room->getTransform()))->setMesh(mesh.get(), true);
        // A solid box the ground mode rides and the object pass pushes against.
        box = place(WOF_SOLID | WOF_SCENE_COLLIDABLE, Point3(2, 1, 0));
        Bounds3 bounds;
        bounds.min.set(-1, -1, -0.2f);
        bounds.max.set(1, 1, 0);
        box->give(new WCollisionInfo(&box->getTransform()))->setBox(bounds, true);
        RoomObj* cloth = place(WOF_CLOTH_CONTACT | WOF_SOLID, Point3(2.5f, 1, 0.5f));
        Sphere sphere;
        sphere.radius2 = 0.25f;
        cloth->give(new WCollisionInfo(&cloth->getTransform()))->setSphere(sphere, true);
        auto* edges = static_cast<WEdgeList*>(gTypedObjectPool.allocate(&WEdgeList::sClass));
        if (!edges)
            std::abort();
        edges->init(ledge.set);
        startFileManager();
        if (!gFileManager.addSearchRoot(tree.enginePath("").c_str()))
            std::abort();
        const std::vector<uint8_t> module = hitterModule();
        tree.write("Hitters.pvm", std::string(module.begin(), module.end()));
        script.table().linkBuiltIns();
        ChWorldPackage package;
        package.registerScriptTypes(script.table());
        if (!script.loadModule("hitters"))
            std::abort();
    }
    // The room's objects go before the world, the mesh and the edge list's book they use.
    ~Mounted()
    {
        gTypedObjectPool.shutdown();
        script.unloadModules();
        stopFileManager();
        gSpatialDataMgr = nullptr;
    }
    RoomObj* place(uint32_t flags, const Point3& at)
    {
        auto* object = static_cast<RoomObj*>(gTypedObjectPool.allocate(&RoomObj::sClass));
        if (!object)
            std::abort();
        object->setFlagsWord(object->getFlags() | flags);
        object->place(at);
        world.addObject(object);
        return object;
    }
};

// Three steps in each mode in the room, the box moving and turning under the character.
void moveInRoom(CharacterBase& c, Mounted& mounted)
{
    ChMover* mover = c.getMover();
    if (!mover)
        return;
    XForm3 walk;
    walk.setIdentity();
    walk.setRotationZ(0.05f);
    walk.row[3].set(0.0f, 0.1f, -0.02f);
    mover->setVelocity(Point3(0.5f, 1.0f, -1.0f));
    mover->getGroundMode()->setKnockback(Point3(1, 0, 0), 0.5f, 0.25f);
    for (int step = 0; step < 3; ++step) {
        XForm3 t;
        t.setIdentity();
        t.setRotationZ(0.1f * float(step));
        t.row[3].set(2.0f + 0.1f * float(step), 1.0f, 0.0f);
        mounted.box->setTransform(t);
        mover->update(walk);
        sink(c.getPosition());
    }
    mover->setMode(mover->getAirborneMode());
    mover->getAirborneMode()->setMaxElevation(0.5f);
    mover->getAirborneMode()->setDrag(1.0f);
    for (int step = 0; step < 3; ++step) {
        mover->update(walk);
        sink(mover->getAirborneMode()->getElevation());
    }
    const XForm3 offset = walk;
    mover->linkTo(mounted.box, 2, c.getNodeCount() - 1, 0.05f, &offset);
    for (int step = 0; step < 3; ++step) {
        mover->update(walk);
        sink(c.getPosition());
    }
    mover->unlink();
    mover->update(walk);
    sink(c.getPosition());
}

void query(CharacterBase& c)
{
    WCollisionInfo& info = *c.getCollisionInfo();
    Point3 centre;
    c.getCollisionCentre(centre);
    Point3 n, p, push;
    uint32_t word = 0;
    float t = 0.0f;
    const Point3 dirs[] = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, -1)};
    for (const Point3& d : dirs) {
        const Point3 from = centre - d * 5.0f;
        if (info.rayTest(from, d, 10.0f, &t, &n, &word, ~0u, 0, false))
            sink(t + float(word));
        if (info.sweepSphereTest(from, d, 0.3f, 10.0f, &t, &p, &n, &word, 1, 2, true))
            sink(p);
    }
    if (info.testSphere(centre, 0.5f, n, p, push, &word, ~0u))
        sink(push);
    XForm3 axes;
    axes.setIdentity();
    if (info.testOrientedBox(centre, Point3(0.3f, 0.3f, 0.3f), axes, n, p, push, &word, ~0u))
        sink(push);
    if (info.testCapsule(centre, 0.4f, 0.9f, n, p, push, &word))
        sink(push);
    if (info.testCharacter(centre, Point3(0.3f, 0.3f, 0.9f), axes, n, p, push, &word))
        sink(push);
    int part = -1;
    if (info.testCone(centre - Point3(3, 0, 0), Point3(1, 0, 0), 0.5f, 6.0f, &part, ~0u))
        sink(float(part));
    for (int i = -2; i <= c.getNodeCount() + 1; ++i) {
        Point3 at;
        c.getNodePosition(i, at);
        sink(at);
        XForm3 m;
        sink(c.getNodeWorldTransform(i, m) + float(c.getMirrorNode(i)));
        c.getLayerNodeTransform(0, i, m);
        sink(m.row[3]);
    }
    for (int i = -1; i <= c.getSphereCount(); ++i) {
        Point3 v;
        c.getSphereVelocity(i, v);
        sink(v);
        c.getSphereLocalCentre(i, v);
        sink(v);
        float best = 3.4028235e38f;
        sink(float(c.sweepSphereAgainstCharacter(i, ~0u, 1.0f, c, best, &v)));
    }
    Point3 v;
    c.getFocusOffset(v);
    sink(v);
    c.getAverageRootVel(v);
    sink(v);
    c.worldToModel(centre, v);
    sink(v);
    for (int i = 0; i < c.getVariableCount(); ++i)
        if (const auto* value = dynamic_cast<const ChValue*>(c.getVariable(i)))
            sink(value->getFloat() + float(value->getInt()));
    sink(c.findClosestObj(~0u, 0, 5.0f, 0.5f, 64) ? 1.0f : 0.0f);
    sink(c.findClosestEdge(5.0f, ~0u, 0, -1.0f, 1.0f, 0.5f, 0.0f, nullptr, nullptr, nullptr, 32) ? 1.0f : 0.0f);
}

void runCommands(CharacterBase& c, ChCommandList commands)
{
    for (const ChActionCommand* command : commands)
        if (command)
            c.executeCommand(*command);
}

void runTransitionCommands(CharacterBase& c, ChTransitionList transitions)
{
    for (const ChTransition* t : transitions)
        if (t)
            runCommands(c, t->commands);
}

// Each command the data holds, once; the data outlives the character.
void runEveryCommand(CharacterBase& c, const ChData& d)
{
    for (const ChLayerDef& layer : d.getLayers())
        runCommands(c, layer.initialCommands);
    for (const ChStateDef& state : d.getStates()) {
        runCommands(c, state.enterCommands);
        runCommands(c, state.leaveCommands);
        runCommands(c, state.timedCommands);
    }
    for (const ChAction& action : d.getActions()) {
        runCommands(c, action.startCommands);
        runCommands(c, action.endCommands);
        runTransitionCommands(c, action.transitions);
    }
    for (const ChTransitionGroup& group : d.getTransitionGroups())
        runTransitionCommands(c, group.transitions);
    for (const ChReactionTable& table : d.getReactionTables())
        for (const ChReactionEntry* entry : table.entries)
            if (entry) {
                runCommands(c, entry->commands);
                sink(float(c.playReaction(entry->name)));
            }
}

// Every action played with its own start commands, every group enabled, every route asked.
void playEverything(CharacterBase& c, const ChData& d)
{
    ChAnimController& anim = c.getAnimController();
    for (const ChAction& action : d.getActions())
        sink(float(anim.playAction(&action, 0.25f, 0.1f, action.startCommands)));
    for (size_t i = 0; i < d.getTransitionGroups().size(); ++i)
        c.getTransitionGroups()[i].enable();
    for (const ChAction& action : d.getActions()) {
        sink(anim.findRoute(&action) ? 1.0f : 0.0f);
        anim.triggerTransitionTo(&action);
    }
}

// Each action 60 steps on its layer, every layer's current track sampled each step.
void runEveryAction(CharacterBase& c, const ChData& d)
{
    ChAnimController& anim = c.getAnimController();
    std::vector<QuatXForm> poses(size_t(d.getBoneCount() > 0 ? d.getBoneCount() : 1));
    for (const ChAction& action : d.getActions()) {
        sink(float(anim.playAction(&action, 0.0f, 0.0f, {})));
        for (int step = 0; step < 60; ++step) {
            c.process();
            for (size_t l = 0; l < d.getLayers().size(); ++l) {
                ChTrackInst* track = c.getLayers()[l].getCurrentTrack();
                if (!track)
                    continue;
                QuatXForm root;
                track->sample(root, poses.data());
                sink(root.position.x + poses[0].rotation.w + track->getPhase());
            }
        }
    }
}

void askInputTests(const ChControllerBase& controller, const ChPadInput& pad, ChTransitionList transitions)
{
    for (const ChTransition* t : transitions)
        if (t)
            for (const ChTransitionCondition* condition : t->conditions)
                if (condition)
                    for (const ChInputTest& test : condition->tests)
                        sink(float(controller.isInputHeld(test, pad, t->flags)) +
                             float(controller.isInputPressed(test, pad, ChControllerBase::kTestMirrors)));
}

// Each controller active in turn on pad 0, neutral then with everything pressed.
void driveControllers(CharacterBase& c, const ChData& d, StepWorld& world)
{
    ChPadInput full{};
    full.buttons = 0x3FFFFu;
    full.flags = 1;
    full.leftX = full.leftY = full.rightX = 1.0f;
    full.rightY = -1.0f;
    for (float& v : full.motionA)
        v = 1.0f;
    for (float& v : full.motionB)
        v = -1.0f;
    full.motionValueA = full.motionValueB = 1.0f;
    c.setPlayerIndex(0);
    // Each button alone, then released, on every controller.
    std::vector<ChPadInput> pads = {ChPadInput{}, full};
    for (int b = 0; b < 18; ++b) {
        ChPadInput one{};
        one.buttons = 1u << b;
        pads.push_back(one);
        pads.push_back(ChPadInput{});
    }
    for (int i = 0; i < c.getControllerCount(); ++i) {
        c.setActiveController(i);
        ChControllerBase* controller = c.getController(i);
        for (const ChPadInput& pad : pads) {
            world.block().ports[0] = pad;
            c.process();
            for (const ChAction& action : d.getActions())
                askInputTests(*controller, pad, action.transitions);
            for (const ChTransitionGroup& group : d.getTransitionGroups())
                askInputTests(*controller, pad, group.transitions);
            Point3 dir;
            controller->getMoveDir(dir);
            sink(dir);
            sink(controller->getMoveSpeed());
        }
    }
    world.block().ports[0] = ChPadInput{};
    c.setPlayerIndex(-1);
}

// Every active track mirrored over a few steps: the pose built halfway and fully mirrored.
void stepMirrored(CharacterBase& c, const ChData& d)
{
    for (size_t l = 0; l < d.getLayers().size(); ++l)
        for (ChTrackInst* t = c.getLayers()[l].getNewestTrack(); t; t = t->getOlder())
            t->setMirror(1.0f, 4.0f / 60.0f);
    for (int step = 0; step < 5; ++step)
        c.process();
}

// Every procedural animation started at half weight and stepped, each kind's settings
// changed as scripts change them, then stopped.
void runProcAnims(CharacterBase& c)
{
    for (int i = 0; i < c.getProcAnimCount(); ++i)
        c.startProcAnim(c.getProcAnim(i), 0.05f);
    for (int step = 0; step < 3; ++step) {
        c.process();
        for (int i = 0; i < c.getProcAnimCount(); ++i) {
            ChProcAnim* anim = c.getProcAnim(i);
            sink(anim->getWeight());
            if (auto* tracker = dynamic_cast<ChPointTracker*>(anim)) {
                sink(tracker->canTrack(Point3(3, 4, 1), 1.0f) ? tracker->getYaw() : tracker->getPitch());
                tracker->setTrackerMode(step);
                tracker->setAutoTarget(step == 1);
                tracker->setSmoothness(0.5f);
            } else if (auto* ik = dynamic_cast<Ch3PointIK*>(anim)) {
                XForm3 turned;
                turned.setIdentity();
                turned.setRotationZ(0.5f * float(step));
                ik->setEndOrientation(turned);
                ik->setEndLock(step != 0);
                ik->setTargetPoint(Point3(0.5f * float(step), 40.0f * float(step == 2), 1.0f));
                sink(ik->getBendCosine());
            }
        }
    }
    for (int i = 0; i < c.getProcAnimCount(); ++i)
        c.stopProcAnim(c.getProcAnim(i), 0.0f);
    c.process();
}

// Every component on; the effects placed, steered and chosen again, restarted under a
// mirrored track; every component off, and the effects stepped until they ran out.
void toggleComponents(CharacterBase& c)
{
    for (int i = 0; i < c.getComponentCount(); ++i)
        c.getComponent(i)->activate();
    c.process();
    ChTrackInst* mirrored = c.getData()->getLayers().empty() ? nullptr : c.getLayers()[0].getNewestTrack();
    if (mirrored)
        mirrored->setMirror(1.0f, 0.0f);
    for (int i = 0; i < c.getComponentCount(); ++i) {
        auto* fx = dynamic_cast<ChFx*>(c.getComponent(i));
        if (!fx)
            continue;
        sink(float(fx->getEffectIndex()));
        fx->selectEffectByName("\\FX\\SPARK.EMF.PRD");
        if (auto* attached = dynamic_cast<ChAttachedFx*>(fx)) {
            Point3 p(1, 2, 3);
            attached->setPosition(p);
            attached->setDirection(Point3(0, 0, 0));
            attached->setDirection(Point3(0, 0, 3));
            attached->getPosition(p);
            sink(p);
        }
        ChCommandOwnerScope owner(c.getAnimController(), mirrored);
        fx->activate();
        fx->setSelectedIndex(i + 1);
        fx->activate();
    }
    c.process();
    c.updateCollisionBounds();
    for (int i = 0; i < c.getComponentCount(); ++i)
        c.getComponent(i)->deactivate();
    for (int step = 0; step < 3; ++step)
        c.process();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Mounted mounted;
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::unique_ptr<ChData> loaded(ChData::createFromImage(testsupport::partImage(testsupport::Bytes(data, data + size))));
    if (!loaded)
        return 0;
    loaded->unlinkDynamic();
    // Pooled, as the world's objects are: references to it are checked against the pool.
    struct Free {
        void operator()(CharacterBase* c) const { gTypedObjectPool.free(c); }
    };
    std::unique_ptr<CharacterBase, Free> character(
        static_cast<CharacterBase*>(gTypedObjectPool.allocate(&CharacterBase::sClass)));
    if (!character)
        std::abort();
    XForm3 at;
    at.setIdentity();
    at.row[3].set(2, 1, 0);
    character->setMasterScale(1.5f);
    if (!character->buildFromData(loaded.get(), nullptr, &at, false))
        return 0;
    // A second character of the data beside the first, for the collideables to meet.
    std::unique_ptr<CharacterBase, Free> other(
        static_cast<CharacterBase*>(gTypedObjectPool.allocate(&CharacterBase::sClass)));
    if (!other)
        std::abort();
    at.row[3].set(2.3f, 1.2f, 0);
    if (other->buildFromData(loaded.get(), nullptr, &at, false))
        mounted.world.addObject(other.get());
    mounted.world.addObject(character.get());
    for (int i = 0; ChComponent* component = character->getComponent(i); ++i)
        component->activate();
    for (int i = 0; ChState* state = character->getState(i); ++i)
        state->adjust(1, 0);
    for (int step = 0; step < 3; ++step) {
        character->process();
        query(*character);
    }
    stepMirrored(*character, *loaded);
    runProcAnims(*character);
    toggleComponents(*character);
    runEveryCommand(*character, *loaded);
    playEverything(*character, *loaded);
    runEveryAction(*character, *loaded);
    driveControllers(*character, *loaded, mounted.world);
    query(*character);
    moveInRoom(*character, mounted);
    for (int i = 0; ChComponent* component = character->getComponent(i); ++i)
        if (auto* set = dynamic_cast<ChCollideableSphereSet*>(component))
            for (const ChAction& action : loaded->getActions())
                for (int steps = 0; steps < 4; ++steps)
                    sink(set->estimateReach(const_cast<ChSequence*>(action.sequence), 0.1f, 0.9f, steps));
    for (int i = 0; ChComponent* component = character->getComponent(i); ++i)
        component->deactivate();
    character.reset();
    other.reset();
    return 0;
}
