// The fuzz corpus in fuzz/corpus/Level is written by this test when LEVEL_FUZZ_SEED_DIR
// names a folder; every run checks that each seed enters (or fails to) as the writer
// meant, and that what enters plays two steps and stops.
#include "LevelWorld.h"

#include "World/WActor.h"
#include "World/WEdgeList.h"
#include "World/Projectile.h"
#include "World/WLevel.h"
#include "World/WOccluder.h"
#include "World/WPortal.h"
#include "World/WSector.h"
#include "World/WorldEffect.h"
#include "tests/support/LevelWriter.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace worldtest {
namespace {

using LevelFuzzSeeds = LevelWorld;

TEST_F(LevelFuzzSeeds, EnterAsWrittenAndPlay)
{
    const char* folder = std::getenv("LEVEL_FUZZ_SEED_DIR");
    for (const testsupport::BookSeed& seed : testsupport::levelFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        bundle = testsupport::BundleWriter{};
        bundle.addType("PropertyBook", 260);
        addBook(testsupport::kLevelFuzzId, seed.bytes);
        mount();
        EXPECT_EQ(package.enterWorld(testsupport::kLevelFuzzId), seed.loads);
        if (seed.loads) {
            package.startPlay(true);
            package.step(world.getStepTime());
            package.step(world.getStepTime());
            EXPECT_EQ(world.getStepCounter(), 2u);
            // Every malformed class info still builds what it can; here the level itself
            // only where its class resolves to WLevel.
            const bool levelBuilt = world.getLevelObject() != nullptr;
            const bool expectLevel = seed.fileName == "level.prd" || seed.fileName == "module_missing.prd" ||
                                     seed.fileName == "no_pvms.prd" || seed.fileName == "effects.prd";
            EXPECT_EQ(levelBuilt, expectLevel);
            if (seed.fileName == "edge_lists.prd") {
                // Every template makes its list; only the valid one has edges to be found by.
                const std::vector<WEdgeList*> lists = objectsOf<WEdgeList>();
                EXPECT_EQ(lists.size(), 5u);
                int withEdges = 0;
                for (const WEdgeList* list : lists)
                    withEdges += list->getCollisionInfo() != nullptr;
                EXPECT_EQ(withEdges, 1);
            }
            if (seed.fileName == "effects.prd") {
                // Definition-less effects free themselves, except the child of a projectile,
                // which is never active; projectiles never join the world.
                for (const WorldEffect* e : objectsOf<WorldEffect>()) {
                    EXPECT_FALSE(e->hasFlags(WOF_ACTIVE));
                    EXPECT_NE(dynamic_cast<const Projectile*>(e->getParentObject()), nullptr);
                }
                EXPECT_TRUE(objectsOf<Projectile>().empty());
            }
            if (seed.fileName == "sectors.prd") {
                // Only the portal naming two distinct sectors is wired; an occluder joins the
                // portals it names (not a sector named there) and its parent sector.
                int wired = 0;
                for (const WPortal* p : objectsOf<WPortal>()) {
                    const bool door = std::strcmp(p->name().c_str(), "Door") == 0;
                    EXPECT_EQ(p->sector0() != nullptr, door) << p->name().c_str();
                    wired += p->sector0() ? 1 : 0;
                }
                EXPECT_EQ(wired, 1);
                for (const WSector* s : objectsOf<WSector>())
                    EXPECT_EQ(s->portals().count, 1);
                for (const WOccluder* o : objectsOf<WOccluder>()) {
                    const bool inB = std::strcmp(o->name().c_str(), "InB") == 0;
                    EXPECT_EQ(o->joinedPortals().count, inB ? 0 : 1);
                    EXPECT_EQ(o->joinedSector() != nullptr, inB);
                    EXPECT_EQ((o->occluderFlags() & WOccluder::kHidesPortals) != 0, inB);
                }
            }
            if (seed.fileName == "actors.prd") {
                EXPECT_EQ(objectsOf<WActor>().size(), 4u);
                EXPECT_EQ(global("gAInit"), 1);
                EXPECT_EQ(global("gAProc"), 2);
                EXPECT_EQ(global("gExStart"), 1);
            }
            package.stopPlay();
            package.leaveWorld();
        }
        rom.reset();
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
} // namespace worldtest
