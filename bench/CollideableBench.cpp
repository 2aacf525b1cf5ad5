// Times the collideables' step, side by side in one run (bench/BenchCompare.h): 64
// characters in an 8 x 8 grid, 0.9 apart, each with 8 collision spheres (r 0.3) and an enabled
// sphere set over all of them whose script class counts every "onHitChar" and answers 0
// (so nothing is remembered and every touching pair is tested each step):
// ChCollideableSphereSet::process of the 64, against the same work over plain arrays (the
// bounds, a brute-force overlap over the 64 bounds, the coarse test and the swept sphere
// pairs from the previous to the current centres by areSpheresApart and
// segmentDistance2ToOrigin, with the group masks). Goal: a ratio of 2 or less (ours also
// calls the script once a hit, 112 times a run). Second, 64 rods of length 5 along each character's
// +X: ChCollideableRod::process against bare SpatialDataMgr::rayCast calls with an
// SPSimpleFilter ignoring the owner. Goal: 1.3. Before timing, both project sides run 20
// times under an allocation counter once the hit lists have grown: any heap allocation
// fails the program. Every run checks its count of hits against the bare side's.
#include "Framework/FileManager.h"
#include "Framework/Intersect.h"
#include "Framework/ResourceType.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldScript.h"
#include "character/ChCollideableRod.h"
#include "character/ChCollideableSphereSet.h"
#include "character/ChData.h"
#include "character/ChGroundMode.h"
#include "character/ChMover.h"
#include "character/ChWorldPackage.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Also sizes the object pool and the candidate array in bareSets. The grid is laid out with a
// literal 8 as its row length, so 64 fills eight rows; another count changes the number of
// touching neighbours.
constexpr int kCharacters = 64;
constexpr int kSpheres = 8;
// Joins two things written apart: the node tree resource in the bundle and the nodeTreeId in the
// character data. Both must carry the same value for the character to find its skeleton.
constexpr uint32_t kTreeId = 0x9721;
// Goes into the rod's property set and into the bare rayCast alike; the hit counts of the two
// sides can only be compared while both lengths are equal.
constexpr float kRodLength = 5.0f;

using benchcompare::allocatesNothing;
using benchcompare::doNotOptimize;

// Derives from WorldBase to set the step fields directly: a fixed step of 1/60 s and its
// reciprocal, 60, which must change together.
class BenchWorld : public WorldBase {
public:
    BenchWorld()
    {
        stepTime_ = 1.0f / 60.0f;
        stepsPerSecond_ = 1.0f / stepTime_;
    }
};

// class BenchHit : ChCollideable { int onHitChar (...) { gHits += 1; return 0; } }
std::vector<uint8_t> benchModule()
{
    using P = testsupport::PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto point3 = a.nativeType("Point3");
    const auto varptr = a.nativeType("varptr");
    const auto collideable = a.nativeType("ChCollideable", 8);
    // The parameters of onHitChar, used twice: as they stand in the class declaration, and after
    // self in the function's signature. Sharing one list keeps the two in agreement.
    const std::vector<P::Type> report = {collideable, varptr, point3, point3, point3};
    P::ClassDecl c;
    c.name = "BenchHit";
    c.baseType = c.nativeBase = collideable;
    c.methods.push_back({"onHitChar", intType, report});
    const auto self = a.classType(c);
    const auto hits = a.global("gHits", intType);
    const auto zero = a.intConstant(0);
    const auto one = a.intConstant(1);
    // The first code in the module returns at once. The method's body is placed behind its own
    // label, so running the module from its start doesn't touch gHits.
    a.enter(a.frame({})).ret();
    const auto entry = a.label();
    std::vector<P::Type> args = {self};
    args.insert(args.end(), report.begin(), report.end());
    a.function(P::methodName("BenchHit", "onHitChar"), entry, P::signature(intType, args));
    a.place(entry).enter(a.frame({}));
    // The add-assign leaves a value on the stack; drop(1) removes it so that the zero pushed next
    // is what the method returns.
    a.global(hits).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.constant(zero).returnValue();
    return a.finish().bytes;
}

// Everything both sides read, built once by build and then left alone. The raw pointers to
// characters, sets and rods own nothing: the characters come from gTypedObjectPool and hold their
// components. Only the filters and the character data are owned here.
struct Rig {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::TempTree tree;
    BenchWorld world;
    SpatialDataMgr spatial;
    WorldScript script;
    ChWorldPackage package;
    testsupport::PropertyBookWriter book;
    std::unique_ptr<ChData> data;
    std::vector<CharacterBase*> characters;
    std::vector<ChCollideableSphereSet*> sets;
    std::vector<ChCollideableRod*> rods;
    // Points at the script global's own integer, so a run reads the counter without a symbol
    // lookup. Stays null if the lookup fails, which main checks before any run.
    int32_t* hits = nullptr;
    // The bare side: per character its bound and its spheres' world centres and radii.
    std::vector<Point3> boundCentres;
    std::vector<float> boundRadii;
    // One flat array over all characters: sphere s of character c is at c * kSpheres + s, so
    // sphere 2 of character 3 is entry 26. The w of a centre carries the sphere's radius.
    std::vector<Point3> centres;
    std::vector<Point3> previous;
    // One mask per sphere of the shared character data, not per character, hence indexed by the
    // sphere number alone.
    std::vector<uint16_t> masks;
    std::vector<std::unique_ptr<SPSimpleFilter>> filters;
    std::vector<Point3> rodOrigins;
};

Rig& rig()
{
    // Constructed at the first call and kept at one address, which matters because gSpatialDataMgr
    // is pointed at a member. The run functions take no argument, so they reach their data through
    // here.
    static Rig r;
    return r;
}

bool build(Rig& r)
{
    // The order below matters: types and pool come first, then the spatial manager, the files, the
    // script module, the character data and last the characters that use them all. The first
    // failure returns false and main gives up.
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    // The default table's 20 character-sized slots are too few for the grid.
    static const TypedObjectPool::SizeEntry kTable[] = {{256, 256}, {512, 128}, {19456, kCharacters + 8}, {65536, 4}, {0, 0}};
    // With kCharacters + 8 the table has 72 character-sized slots, 8 beyond the grid. This must
    // precede the allocate calls further down.
    if (!gTypedObjectPool.init(kTable))
        return false;
    // The bare rods query r.spatial directly, so the global has to name the same manager before
    // characters are built; otherwise the two sides would look at different worlds.
    gSpatialDataMgr = &r.spatial;
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1, Quat(), Point3());
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", nodes.build());
    r.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    startFileManager();
    if (!gFileManager.addSearchRoot(r.tree.enginePath("").c_str()))
        return false;
    const std::vector<uint8_t> module = benchModule();
    r.tree.write("Bench.pvm", std::string(module.begin(), module.end()));
    // The built-ins and the package's native types enter the symbol table before the module loads,
    // because BenchHit derives from the native ChCollideable.
    r.script.table().linkBuiltIns();
    r.package.registerScriptTypes(r.script.table());
    if (!r.script.loadModule("bench"))
        return false;
    PSymbol* hits = r.script.table().find("gHits");
    r.hits = hits && hits->getValue() ? hits->getValue()->intValue() : nullptr;

    auto& hit = r.book.addSet("HitSet");
    // Mask 1 is the bit that bareSets tests by hand as masks & 1u; change one and the other must
    // follow.
    hit.addString("ScriptObjType", "BenchHit").addInt("Mask", 1).addInt("MaxCharHit", -1);
    auto& list = hit.addSet("SphereSet");
    for (int i = 0; i < kSpheres; ++i) {
        testsupport::PropertyBookWriter::Entry e;
        e.type = testsupport::PropertyBookWriter::kInt;
        e.integer = i;
        list.add(e);
    }
    // Mask -1 has all bits set, the same as the 0xFFFFFFFF that bareRods passes. RodNode names the
    // single node of the tree built above.
    r.book.addSet("RodSet").addFloat("DefRodLength", kRodLength).addString("RodNode", "Root").addInt("Mask", -1);
    testsupport::CharacterDataWriter writer;
    writer.boneCount = 1;
    writer.nodeTreeId = kTreeId;
    writer.height = 1.8f;
    writer.radius = 0.05f;
    writer.book = &r.book;
    // Spheres alternate between x -0.25 and 0.25 and climb from z 0.2 to 1.6. Between neighbours
    // along X, facing spheres are 0.9 - 0.5 = 0.4 apart in x and 0.2 in z, about 0.45, less than
    // the 0.6 of two radii: they touch. Along Y the gap is 0.9, so they don't. Eight rows of 7
    // touching neighbours, seen from both ends, give the 112 hits.
    for (int i = 0; i < kSpheres; ++i) {
        testsupport::CharacterDataWriter::Sphere s;
        s.centre[0] = i % 2 ? 0.25f : -0.25f;
        s.centre[2] = 0.2f * float(i + 1);
        s.radius = 0.3f;
        writer.addSphere(s);
    }
    writer.addComponent({"Hit", "ChCollideableSphereSet", "HitSet"});
    writer.addComponent({"Rod", "ChCollideableRod", "RodSet"});
    r.data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!r.data)
        return false;
    r.data->unlinkDynamic();
    for (int c = 0; c < kCharacters; ++c) {
        auto* character = static_cast<CharacterBase*>(gTypedObjectPool.allocate(&CharacterBase::sClass));
        XForm3 at;
        at.setIdentity();
        // Column c % 8 along X and row c / 8 along Y: character 10 stands at (1.8, 0.9, 0).
        at.row[3].set(0.9f * float(c % 8), 0.9f * float(c / 8), 0.0f);
        if (!character || !character->buildFromData(r.data.get(), nullptr, &at, false))
            return false;
        character->getMover()->setMode(nullptr);
        r.world.addObject(character);
        // The casts give null for a missing component or one of another class, and build then
        // fails instead of timing fewer collideables than the bare side.
        auto* set = dynamic_cast<ChCollideableSphereSet*>(character->findComponent("Hit"));
        auto* rod = dynamic_cast<ChCollideableRod*>(character->findComponent("Rod"));
        if (!set || !rod)
            return false;
        set->activate();
        rod->activate();
        r.characters.push_back(character);
        r.sets.push_back(set);
        r.rods.push_back(rod);
    }
    // Two steps: the previous centres are the current ones, the spheres and bounds current.
    for (int i = 0; i < 2; ++i)
        for (CharacterBase* c : r.characters)
            c->process();
    // Copied from the data in sphere order, to line up with the sphere index t in bareSets.
    for (const ChCollisionSphere& sphere : r.data->getCollisionSpheres())
        r.masks.push_back(sphere.mask);
    for (CharacterBase* c : r.characters) {
        // The bare arrays are a snapshot taken once. They match the characters only while these
        // stay put, so the runs process the collideables and never the characters themselves.
        Point3 centre;
        c->getCharacterCollisionInfo().getWorldCentre(centre);
        r.boundCentres.push_back(centre);
        r.boundRadii.push_back(c->getCharacterCollisionInfo().getBoundingRadius());
        for (int i = 0; i < kSpheres; ++i) {
            r.centres.push_back(c->getSpheres()[i]);
            r.previous.push_back(c->getPreviousSpheres()[i]);
        }
        auto filter = std::make_unique<SPSimpleFilter>();
        filter->addIgnored(c);
        r.filters.push_back(std::move(filter));
        r.rodOrigins.push_back(c->getPosition());
    }
    return true;
}

// The bare swept pairs of every character: the pairs found.
int bareSets(Rig& r)
{
    // Counts ordered pairs: A touching B and B touching A are two, because each character's set
    // reports its own hits to the script.
    int found = 0;
    for (int own = 0; own < kCharacters; ++own) {
        const Point3& bound = r.boundCentres[size_t(own)];
        const float r2 = r.boundRadii[size_t(own)] * r.boundRadii[size_t(own)];
        int candidates[kCharacters];
        int count = 0;
        for (int other = 0; other < kCharacters; ++other) {
            const float sum = r.boundRadii[size_t(own)] + r.boundRadii[size_t(other)];
            if ((r.boundCentres[size_t(other)] - bound).length2() < sum * sum)
                candidates[count++] = other;
        }
        // A character overlaps its own bound and so is among its own candidates; fewer than two
        // means that nobody else is near.
        if (count < 2)
            continue;
        for (int k = 0; k < count; ++k) {
            const int other = candidates[k];
            const float o2 = r.boundRadii[size_t(other)] * r.boundRadii[size_t(other)];
            if (other == own || areSpheresApart(r2, o2, (r.boundCentres[size_t(other)] - bound).length2()))
                continue;
            float best = FLT_MAX;
            int pair = -1;
            for (int s = 0; s < kSpheres; ++s) {
                const Point3& p1 = r.centres[size_t(own * kSpheres + s)];
                const Point3& p0 = r.previous[size_t(own * kSpheres + s)];
                // How far from its previous centre the sphere can extend during the step: the
                // length of its motion plus its radius. For a character at rest this is just 0.3.
                const float reach = (p1 - p0).length() + p1.w;
                for (int t = 0; t < kSpheres; ++t) {
                    if ((r.masks[size_t(t)] & 1u) == 0)
                        continue;
                    const Point3& q1 = r.centres[size_t(other * kSpheres + t)];
                    const Point3& q0 = r.previous[size_t(other * kSpheres + t)];
                    const float apart = reach + q1.w;
                    // A cheap rejection before the segment test: the previous centres are compared
                    // with own reach plus the other's radius and the other's motion, all squared
                    // so that no further root is needed.
                    if (areSpheresApart(apart * apart, (q0 - q1).length2(), (p0 - q0).length2()))
                        continue;
                    float at;
                    // Swept test in relative terms: the offset between the two centres runs from
                    // p0 - q0 to p1 - q1, and its nearest approach to the origin is their least
                    // distance in the step. For touching neighbours at rest that is 0.2 squared
                    // units against 0.36.
                    const float d2 = segmentDistance2ToOrigin(p0 - q0, p1 - q1, at);
                    const float sum = p1.w + q1.w;
                    if (d2 < best && d2 < sum * sum) {
                        best = d2;
                        pair = t;
                    }
                }
            }
            // Adds one at most for each other character, however many sphere pairs meet, since
            // best keeps just the nearest pair.
            found += pair >= 0;
        }
    }
    return found;
}

int expectedPairs()
{
    // Computed at the first call, which must come after build. main calls it before the allocation
    // check and the timing, so neither includes this work.
    static const int pairs = bareSets(rig());
    return pairs;
}

bool runSets()
{
    Rig& r = rig();
    // The script counter is never reset, so a run is judged by how much it grew.
    const int before = *r.hits;
    for (ChCollideableSphereSet* set : r.sets)
        set->process();
    return *r.hits - before == expectedPairs();
}

bool runBareSets()
{
    const int found = bareSets(rig());
    doNotOptimize(found);
    return found == expectedPairs();
}

int bareRods(Rig& r)
{
    int hitting = 0;
    for (int c = 0; c < kCharacters; ++c) {
        float distance = 0.0f;
        Point3 normal;
        WorldObject* object = nullptr;
        // rayCast's result adds one for a hit. The filter leaves out the owner, in whose position
        // the ray starts.
        hitting += r.spatial.rayCast(r.rodOrigins[size_t(c)], Point3(1, 0, 0), distance, &normal, nullptr, &object,
                                     kRodLength, r.filters[size_t(c)].get(), 0xFFFFFFFFu, 0, false);
    }
    return hitting;
}

int expectedRods()
{
    static const int hitting = bareRods(rig());
    return hitting;
}

bool runRods()
{
    int hitting = 0;
    for (ChCollideableRod* rod : rig().rods) {
        rod->process();
        hitting += rod->isHitting();
    }
    return hitting == expectedRods();
}

bool runBareRods()
{
    const int hitting = bareRods(rig());
    doNotOptimize(hitting);
    return hitting == expectedRods();
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!build(rig()) || !rig().hits) {
        std::fprintf(stderr, "the characters could not be built\n");
        return 1;
    }
    // Equal counts of zero would pass each run's check without testing anything, so an empty scene
    // is refused here. These calls also fill the cached expectations.
    if (expectedPairs() == 0 || expectedRods() == 0) {
        std::fprintf(stderr, "nothing touches (%d pairs, %d rods hitting): the bench measures nothing\n",
                     expectedPairs(), expectedRods());
        return 1;
    }
    if (!allocatesNothing("ChCollideableSphereSet::process", runSets) ||
        !allocatesNothing("ChCollideableRod::process", runRods))
        return 1;
    const int result = benchcompare::run(
        "64 characters' enabled sphere sets of 8 spheres and 64 rods, a step of each, against the same swept pairs "
        "over plain arrays and bare rayCast calls",
        "bare", {{"SphereSets64", runSets, runBareSets}, {"Rods64", runRods, runBareRods}}, options);
    gTypedObjectPool.shutdown();
    stopFileManager();
    return result;
}
