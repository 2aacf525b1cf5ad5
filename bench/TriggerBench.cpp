// Triggers and value fields against the bare work they are made of (bench/BenchCompare.h).
//
// TriggerStep: process of 16 box triggers (10 x 10 x 4, report entering and leaving) spread
// over a 100 x 100 floor among 512 objects with collision spheres of radius 0.5, settled
// (every occupant stays, so no event is raised), against the same 16 spatial manager
// overlapSphere calls with the triggers' masks and an isInside test of each object found.
// ValueField: WValueField::calcValue at a point inside 8 nested spheres of a float-valued
// script class, against the same search, sort and blend arithmetic over a plain array of
// {centre, radius, value}. Before the timing, 20 runs of each project side under the
// allocation counter must allocate nothing.
//
// The level (a book in a bundle mounted in memory, the level module in a temporary folder)
// is entered through the world package, as the tests do.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/ValueFieldMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WTrigger.h"
#include "World/WValueField.h"
#include "World/WorldBase.h"
#include "World/WorldNameTable.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

// Enters a level of 16 triggers, 512 bodies and 8 field nodes, then times the engine's work on it
// against hand-written equivalents. setUp must succeed first: it fills the globals that the four
// timed functions read, and it gives the field nodes and the plain array the same centres, radii
// and values. main then checks that both sides of the value field agree and that the project's
// sides do not allocate, and only after that runs the comparison. Teardown runs in main after a
// failed check as well as after a timed run.
constexpr uint32_t kLevelId = 0x7b01;
constexpr int kTriggers = 16;
constexpr int kBodies = 512;
constexpr int kNodes = 8;

class BenchBody final : public WorldObject {
public:
    // A body created while no world exists gets its collision sphere but is not added to any
    // world. The collision info receives the address of the body's own transform.
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        auto* info = new WCollisionInfo(&transform_);
        info->setSphere(Sphere{0.0f, 0.0f, 0.0f, 0.25f}, true);
        setCollisionInfo(info);
        if (gWorld)
            gWorld->addObject(this);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
// The name "BenchBody" is what levelBook gives as the native class of "Hero", so the two strings
// must stay the same.
TypedObjectClass BenchBody::sClass(int32_t(sizeof(BenchBody)), &constructTypedObject<BenchBody>, "BenchBody",
                                   "WorldObject");

// Room for the bodies and triggers (slot sizes of the 32-bit layout).
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, 1024}, {512, 128}, {19456, 20}, {0, 0}};

class BenchWorld final : public WorldBase {
public:
    void initPool() override { gTypedObjectPool.init(kTable); }
};

// Row 3 of the matrix holds the translation; the other rows stay identity, so nothing placed with
// this is rotated or scaled.
XForm3 placedAt(float x, float y, float z)
{
    XForm3 t;
    t.setIdentity();
    t.row[3].set(x, y, z);
    return t;
}

// Members are destroyed in reverse order of declaration, so the temporary folder with the level
// module outlives the script, the world and the package.
struct Rig {
    testsupport::TempTree tree;
    WorldScript script;
    BenchWorld world;
    CameraMgr camera;
    ControllerMgr controller;
    WorldPackage package;
    std::unique_ptr<testsupport::RomBundle> rom;
};

// Filled by setUp with pointers looked up by name; nothing in this program deletes them directly.
std::vector<WTrigger*> gTriggers;
WValueField* gField = nullptr;
// gOut is the script object that calcValue writes into, and gOutF is its member "f". Both are
// resolved once in setUp, so the timed function does no lookup of its own.
PVariable* gOut = nullptr;
PVariable* gOutF = nullptr;
Point3 gProbe(3.0f, 4.0f, 2.0f);

// The plain side of the value field: the same nodes.
struct PlainNode {
    Point3 centre;
    float radius;
    float value;
};
std::array<PlainNode, kNodes> gPlain;
float gPlainResult = 0.0f;

bool triggerStep()
{
    bool ok = true;
    // process stands to the left of &&, so the remaining triggers still run after one has returned
    // something other than kProcessStay.
    for (WTrigger* t : gTriggers)
        ok = t->process() == kProcessStay && ok;
    int inside = 0;
    for (const WTrigger* t : gTriggers)
        inside += t->getInsideCount();
    doNotOptimize(inside);
    return ok && inside > 0;
}

// Does the trigger's search in two stages: a sphere query around its bounds, then a test of each
// found position against the real shape, since the sphere also reaches outside the box. The result
// array lives on the stack, so this side adds no allocation of its own.
bool bareQueries()
{
    std::array<WorldObject*, WTrigger::kMaxInside> found;
    int inside = 0;
    for (const WTrigger* t : gTriggers) {
        const int n = gSpatialDataMgr->overlapSphere(t->getWorldBoundsCentre(), t->getBoundsRadius(), found.data(),
                                                     WTrigger::kMaxInside, 0xBFFFFF7Fu, WOF_STATIC_GEOMETRY);
        for (int i = 0; i < n; ++i)
            inside += t->isInside(found[size_t(i)]->getPosition()) ? 1 : 0;
    }
    doNotOptimize(inside);
    return inside > 0;
}

bool fieldValue()
{
    gField->calcValue(gProbe, gOut);
    const float f = *gOutF->floatValue();
    doNotOptimize(f);
    return f > 0.0f;
}

// Gathers the nodes that contain the probe, sorted from smallest to largest volume, then blends
// outward from the smallest. With the nodes of setUp, node 0 has depth 10 - 5.385 = 4.615 and
// weight 4 * 4.615 / 20 = 0.923, and the other weights are capped at 1. The result is 0.923 * 10 +
// 0.077 * 20, about 10.77.
bool plainValue()
{
    struct Entry {
        float value, volume, weight;
    };
    Entry entries[kNodes];
    int count = 0;
    for (const PlainNode& node : gPlain) {
        const Point3 d = gProbe - node.centre;
        const float distance = d.length();
        if (distance > node.radius)
            continue;
        const float depth = node.radius - distance;
        // Also drops a probe exactly on the surface, where the depth is 0; written as a negation,
        // the test rejects a NaN depth too.
        if (!(depth > 0.0f))
            continue;
        // The factor is 4/3 pi, the volume of a sphere.
        const float volume = 4.1887903f * node.radius * node.radius * node.radius;
        int at = 0;
        // Finds the insertion point behind entries of equal or smaller volume, so nodes of equal
        // volume keep their order in the array.
        while (at < count && !(entries[at].volume > volume))
            ++at;
        if (at == kNodes)
            continue;
        // Shifts the larger entries up by one, from the end so that none is overwritten before it
        // is copied. If the array were full, the largest would fall off.
        for (int k = std::min(count, kNodes - 1); k > at; --k)
            entries[k] = entries[k - 1];
        count = std::min(count + 1, kNodes);
        const float span = 2.0f * node.radius;
        // The weight rises linearly from 0 at the surface to 1 at a depth of half the radius and
        // stays there further in. A span below 0.001 gets full weight, which avoids dividing by
        // nearly nothing.
        entries[at] = {node.value, volume, span < 0.001f ? 1.0f : std::min(1.0f, 4.0f * depth / span)};
    }
    float r = entries[0].weight * entries[0].value + (1.0f - entries[0].weight) * entries[1].value;
    // Each further entry contributes only what the weight of the one before it leaves over. The
    // largest node's own weight is never used: it is the base the others blend into.
    for (int k = 1; k <= count - 2; ++k)
        r = entries[k].weight * r + (1.0f - entries[k].weight) * entries[k + 1].value;
    doNotOptimize(r);
    gPlainResult = r;
    // Fewer than 8 containing nodes counts as a failure, because the two sides would then not be
    // doing the same amount of work.
    return count == kNodes && r > 0.0f;
}

// Maps three script classes to native ones and adds their templates. The names T0 to T15, B0 to
// B511 and N0 to N7 are the keys by which setUp finds the objects again.
testsupport::Bytes levelBook()
{
    return testsupport::levelBook([](testsupport::PropertyBookWriter::Set& t,
                                     testsupport::PropertyBookWriter::Set& i) {
        i.addClassInfo("TestTrigger", {"level"}, "WTrigger");
        i.addClassInfo("Hero", {"level"}, "BenchBody");
        i.addClassInfo("FogValue", {"level"}, "WValueFieldNode");
        for (int k = 0; k < kTriggers; ++k)
            t.addTemplate("TestTrigger", "T" + std::to_string(k));
        for (int k = 0; k < kBodies; ++k)
            t.addTemplate("Hero", "B" + std::to_string(k));
        // The values 10, 20, up to 80 are repeated in setUp for the plain array; change both
        // together or the agreement check in main fails.
        for (int k = 0; k < kNodes; ++k)
            testsupport::tagProperties(
                t.addTemplate("FogValue", "N" + std::to_string(k)).addFloat("f", 10.0f * float(k + 1)));
    });
}

// Gives null both when the name is unknown and when the object has another type, so callers need a
// single check.
template <class T>
T* named(const std::string& name)
{
    return dynamic_cast<T*>(gWorldNameTable.find(name.c_str()));
}

// The order matters: the resource and file managers are started, the module is written and the
// bundle is mounted before the level is entered, and objects can be found by name only after that.
// Returns false with a message on the first thing missing.
bool setUp(Rig& rig)
{
    gResourceTypeRegistry.provideType(gRTPropertyBook);
    gResourceTypeRegistry.linkAll();
    gResourceManager.init();
    startFileManager();
    gFileManager.addSearchRoot(rig.tree.enginePath("").c_str());
    const testsupport::PVMAssembler::Module module = testsupport::levelModule();
    rig.tree.write("Level.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    testsupport::BundleWriter bundle;
    bundle.addType("PropertyBook", PropertyBook::kVersion);
    bundle.addResource(kLevelId, "PropertyBook", levelBook());
    rig.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    if (!*rig.rom || !rig.package.enterWorld(kLevelId)) {
        std::fprintf(stderr, "TriggerBench: the level book was not entered\n");
        return false;
    }
    rig.package.startPlay(true);

    // Bodies on a 100 x 100 floor by a fixed pseudo-random walk, triggers on a 4 x 4 grid.
    uint32_t seed = 12345;
    // Yields a value from 0 up to but not including 1: the shift leaves 24 bits, which a float
    // holds exactly, and they are divided by 2 to the 24th.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int k = 0; k < kBodies; ++k) {
        auto* body = named<BenchBody>("B" + std::to_string(k));
        if (!body) {
            std::fprintf(stderr, "TriggerBench: body %d is missing\n", k);
            return false;
        }
        body->setTransform(placedAt(100.0f * next(), 100.0f * next(), 0.5f + 2.0f * next()));
    }
    for (int k = 0; k < kTriggers; ++k) {
        auto* t = named<WTrigger>("T" + std::to_string(k));
        if (!t) {
            std::fprintf(stderr, "TriggerBench: trigger %d is missing\n", k);
            return false;
        }
        // Column is k % 4 and row is k / 4, so trigger 5 lands at (37.5, 37.5). Centres are 25
        // apart, which keeps the 10-wide boxes from overlapping.
        t->setTransform(placedAt(12.5f + 25.0f * float(k % 4), 12.5f + 25.0f * float(k / 4), 0.0f));
        t->setPrimitive(WTrigger::kBox, Point3(10, 10, 4));
        t->setTriggerFlags(WTrigger::kEnabled | WTrigger::kReportEnter | WTrigger::kReportLeave);
        gTriggers.push_back(t);
    }
    // Settle: every body inside becomes an occupant.
    rig.package.step(rig.world.getStepTime());
    rig.package.step(rig.world.getStepTime());

    auto* symbol = dynamic_cast<PTypeSymbol*>(rig.script.table().find("FogValue"));
    ParserType* fog = symbol ? symbol->type() : nullptr;
    // The field is found through the script type, so a missing symbol, a symbol of another kind
    // and a type without a field all end in the same error below.
    gField = fog ? gValueFieldMgr.findField(fog) : nullptr;
    if (!gField) {
        std::fprintf(stderr, "TriggerBench: no field of \"FogValue\"\n");
        return false;
    }
    for (int k = 0; k < kNodes; ++k) {
        auto* node = named<WValueFieldNode>("N" + std::to_string(k));
        // Radii run from 10 to 45 in steps of 5 while the centres move by only 0.5, so each sphere
        // lies wholly inside the next.
        const float radius = 10.0f + 5.0f * float(k);
        // Centres a little apart, so each volume's depth at the probe differs.
        const Point3 centre(0.5f * float(k), 0.0f, 0.0f);
        node->setPrimitive(3, radius, 0.0f, 0.0f);
        node->setXForm(placedAt(centre.x, centre.y, centre.z));
        gPlain[size_t(k)] = {centre, radius, 10.0f * float(k + 1)};
    }
    // Static, because gOut is built in this memory and is still used after setUp returns.
    static std::max_align_t storage[16];
    gOut = fog->construct(storage);
    auto* instance = static_cast<PUserStructVariable*>(gOut);
    gOutF = instance->getMember(instance->scriptClass()->findMethod("f")->index);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 0;
    {
        Rig rig;
        if (!setUp(rig)) {
            std::fprintf(stderr, "TriggerBench: the level did not load\n");
            return 1;
        }
        int occupants = 0;
        for (const WTrigger* t : gTriggers)
            occupants += t->getInsideCount();
        std::printf("%d triggers, %d bodies, %d occupants; %d nested nodes\n\n", kTriggers, kBodies, occupants,
                    kNodes);
        // Runs once before the read below, so that gOutF holds a computed value.
        fieldValue();
        const float ours = *gOutF->floatValue();
        // plainValue must be called first, since it sets the gPlainResult used in the second half
        // of the condition. The tolerance allows for rounding differences between the two
        // calculations.
        if (!plainValue() || std::fabs(ours - gPlainResult) > 1e-3f) {
            std::fprintf(stderr, "TriggerBench: the field gives %f, the plain blend %f\n", ours, gPlainResult);
            status = 1;
        } else if (!benchcompare::allocatesNothing("TriggerStep", triggerStep)
            || !benchcompare::allocatesNothing("ValueField", fieldValue)) {
            status = 1;
        } else {
            std::printf("TriggerStep, ValueField: no heap allocation in 20 runs (value %.4f)\n\n", ours);
            status |= benchcompare::run("Triggers and value fields against their bare work", "bare",
                                        {{"TriggerStep", triggerStep, bareQueries},
                                         {"ValueField", fieldValue, plainValue}},
                                        options);
        }
        // The object was constructed in static storage, so its destructor is called by hand and
        // nothing is deleted. This comes before the script modules are unloaded, while the
        // object's script class is still loaded.
        gOut->~PVariable();
        rig.package.stopPlay();
        rig.package.leaveWorld();
        rig.rom.reset();
        gWorldNameTable.forgetAll();
        rig.script.unloadModules();
        stopFileManager();
    }
    return status;
}
