// An edge list placed by a level read from a bundle file: the world builds it from its
// template, and overlap queries find it by its flag.
#include "LevelWorld.h"

#include "Framework/BundleManager.h"
#include "World/SpatialDataMgr.h"
#include "World/WEdgeList.h"

#include <string>

namespace worldtest {
namespace {

using WEdgeListLevel = LevelWorld;

TEST_F(WEdgeListLevel, ALevelFromABundleFilePlacesAnEdgeListThatOverlapsFind)
{
    const testsupport::Bytes book = levelBook([](Writer::Set& templates, Writer::Set& classInfo) {
        levelInfo(classInfo);
        // Ties the class name "Ledge" to WEdgeList. The template below uses the same name, which
        // is how the level knows what to build.
        classInfo.addClassInfo("Ledge", {"level"}, "WEdgeList");
        Writer::Set& edges = templates.addTemplate("Ledge", "ledge01").addSet("aEdges");
        edges.addSet("e0").addPoint3("pt0", 10, 0, 1).addPoint3("pt1", 12, 0, 1);
        edges.addSet("e1").addPoint3("pt0", 12, 0, 1).addPoint3("pt1", 12, 2, 1);
    });
    bundle.addResource(0x7310, "PropertyBook", book);
    const testsupport::Bytes bytes = bundle.build();
    // Written with other capitals and another separator than the mount below uses, so the mount
    // also has to match the two spellings.
    tree.write("Bundles/Ledges.bd9", std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(gBundleManager.mountBundle("bundles\\ledges.bd9"), nullptr);
    ASSERT_TRUE(package.enterWorld(0x7310));
    package.startPlay(true);  // the templates are built

    const std::vector<WEdgeList*> lists = objectsOf<WEdgeList>();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->getEdgeCount(), 2);
    WorldObject* found[4] = {};
    // The list's centre is (11.5, 0.5, 1), the mean of the four edge ends. The query sits 39 above
    // it and still finds it, so the circle ignores height.
    ASSERT_EQ(gSpatialDataMgr->overlapCircle(Point3(11.5f, 0.5f, 40), 1.0f, found, 4, WOF_NO_MOVER_COLLISION, 0), 1);
    EXPECT_EQ(found[0], lists[0]);
    // The same flag given as the last argument shuts the list out, although the place and the
    // wanted flag still match.
    EXPECT_EQ(gSpatialDataMgr->overlapCircle(Point3(11.5f, 0.5f, 40), 1.0f, found, 4, WOF_NO_MOVER_COLLISION,
                                             WOF_NO_MOVER_COLLISION),
              0);
    // 8.5 from the centre, well beyond the list's radius of about 1.58 plus 1.
    EXPECT_EQ(gSpatialDataMgr->overlapCircle(Point3(20, 0.5f, 0), 1.0f, found, 4, WOF_NO_MOVER_COLLISION, 0), 0);
    package.stopPlay();
    package.leaveWorld();
    EXPECT_TRUE(objectsOf<WEdgeList>().empty());
}

} // namespace
} // namespace worldtest
