// A world of characters with collideables: the pool, a world stepping at a chosen rate,
// the brute-force spatial manager, and the world script with the character types and the
// module "hits.pvm" (written by the assembler), whose classes count their callbacks:
//
//   class Counter : ChCollideable {        // and RodCounter : ChCollideableRod, which adds
//     onInit () { gOnInit += 1; }          //   onHit (ChCollideableRod, WorldObject, Point3 p,
//     onShutdown () { gOnShutdown += 1; }  //          Point3 n) { gHit += 1; gRodPoint = p;
//     onProcess () { gProcess += 1; gHook.process (); }      //   gRodNormal = n; }
//     onActivate () { gActivate += 1; }    //   onStopHit () { gStopHit += 1; }
//     onDeactivate () { gDeactivate += 1; }
//     int onHitChar (ChCollideable c, varptr t, Point3 a, Point3 b, Point3 v) {
//       gHitChar += 1; gP1 = a; gP2 = b; gP3 = v; gHook.hit (); return gResult; }
//     int onHitObj (...) { gHitObj += 1; gP1 = a; gP2 = b; gP3 = v; gHook.hit (); return gResult; }
//   }
//   class Quiet : ChCollideable {}         class Stranger : WorldObject {}
//
// gHook ("HitHook") runs the test's functions from inside the calls. Characters are built
// from a CharacterDataWriter over a tree of "Root", "Hand" (0, 0.5, 1) and "LHand"
// (0, -0.5, 1), pooled and added to the world, floating where they are put.
#pragma once

#include "Framework/Point3.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldBase.h"
#include "World/WorldScript.h"
#include "character/ChData.h"
#include "character/ChWorldPackage.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class CharacterBase;
class PSymbolTable;
class ChData;

namespace collideabletest {

// A raw animation of the tree moving "Hand" from (0, 0, 0) to (2, 0, 0) over its second.
constexpr uint32_t kHandAnimId = 0x9702;

extern std::function<void()> gOnHit;
extern std::function<void()> gOnProcess;

// The module's bytes, and the types it names beyond the world's: the component and
// collideable types and "HitHook" with its global.
std::vector<uint8_t> hitsModuleBytes();
void addHitTypes(PSymbolTable& table);

class StepWorld : public WorldBase {
public:
    void setRate(float stepsPerSecond)
    {
        // As the world computes them from its rate.
        stepTime_ = 1.0f / stepsPerSecond;
        stepsPerSecond_ = 1.0f / stepTime_;
    }
    void setStepTime(float t)
    {
        stepTime_ = t;
        stepsPerSecond_ = t > 0.0f ? 1.0f / t : 0.0f;
    }
};

class CollideableWorld : public ::testing::Test {
protected:
    using W = testsupport::CharacterDataWriter;
    using Set = testsupport::PropertyBookWriter::Set;

    void SetUp() override;
    void TearDown() override;

    // A writer over the tree with the book, one sphere of radius r on the root at (x, y, z)
    // when r > 0.
    static void addSphere(W& writer, float x, float y, float z, float r, uint16_t mask = 1, int16_t bone = 0);
    // Builds a pooled character from the writer at the position and adds it to the world;
    // null when it does not build.
    CharacterBase* build(W& writer, const Point3& at, const TypedObjectClass* type = nullptr);
    // The world's active objects processed `steps` times.
    void step(int steps = 1);
    // Unnamed integer entries, as "SphereSet" takes them.
    static void addIndices(Set& set, std::initializer_list<int> indices);

    int32_t global(const char* name);
    void setGlobal(const char* name, int32_t value);
    Point3 point(const char* name);

    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    testsupport::TempTree tree;
    StepWorld world;
    SpatialDataMgr spatial;
    SpatialDataMgr* previousSpatial = nullptr;
    WorldScript script;
    ChWorldPackage package;
    testsupport::PropertyBookWriter book;
    std::vector<std::unique_ptr<ChData>> data;
};

} // namespace collideabletest
