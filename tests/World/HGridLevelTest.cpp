// The default grid under a level read from a bundle file whose edge lists come before the
// level template: the level resets the grid after they were filed, and they must still be
// found, and leave nothing behind.
#include "LevelWorld.h"

#include "Framework/BundleManager.h"
#include "World/HGrid.h"
#include "World/WEdgeList.h"

#include <string>

namespace worldtest {
namespace {

using HGridLevel = LevelWorld;

TEST_F(HGridLevel, EdgeListsPlacedBeforeTheLevelAreFoundThroughTheGrid)
{
    auto* grid = dynamic_cast<HGrid*>(gSpatialDataMgr);
    ASSERT_NE(grid, nullptr);
    const testsupport::Bytes book = levelBook([](Writer::Set& templates, Writer::Set& classInfo) {
        levelInfo(classInfo);
        classInfo.addClassInfo("Ledge", {"level"}, "WEdgeList");
        for (int i = 0; i < 3; ++i) {
            const float x = 10.0f + 20.0f * float(i);
            Writer::Set& edges = templates.addTemplate("Ledge", "ledge0" + std::to_string(i)).addSet("aEdges");
            edges.addSet("e0").addPoint3("pt0", x, 0, 1).addPoint3("pt1", x + 2, 0, 1);
        }
        templates.addTemplate("TestLevel", "Level1");
    });
    bundle.addResource(0x7388, "PropertyBook", book);
    const testsupport::Bytes bytes = bundle.build();
    tree.write("Bundles/Grid.bd9", std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(gBundleManager.mountBundle("bundles\\grid.bd9"), nullptr);
    ASSERT_TRUE(package.enterWorld(0x7388));
    package.startPlay(true);

    const std::vector<WEdgeList*> lists = objectsOf<WEdgeList>();
    ASSERT_EQ(lists.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        WorldObject* found[4] = {};
        const float x = 11.0f + 20.0f * float(i);
        ASSERT_EQ(grid->overlapCircle(Point3(x, 0.5f, 0), 1.0f, found, 4, WOF_NO_MOVER_COLLISION, 0), 1) << i;
        EXPECT_NE(found[0]->gridEntry, nullptr);
        EXPECT_EQ(found[0], lists[size_t(i)]) << i;
    }
    // Moving them afterwards re-files entries that belong to them alone.
    for (WEdgeList* list : lists)
        list->setFlags(WOF_SOLID);
    WorldObject* found[4] = {};
    EXPECT_EQ(grid->overlapCircle(Point3(31.0f, 0.5f, 0), 1.0f, found, 4, WOF_SOLID, 0), 1);
    package.stopPlay();
    package.leaveWorld();
    EXPECT_TRUE(objectsOf<WEdgeList>().empty());
    EXPECT_EQ(grid->freeEntryCount(), HGrid::kPoolEntries);
    EXPECT_EQ(grid->occupiedLevels(), 0u);
}

} // namespace
} // namespace worldtest
