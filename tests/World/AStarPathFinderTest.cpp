// The path finder over navigation graphs: costs, the search with its exclusions and slices,
// a search that belongs to its graph, the nearest reachable node and the clearance tests.
#include "NavWorld.h"

#include "World/AStarPathFinder.h"
#include "tests/support/AllocationCounter.h"

#include <string>
#include <utility>
#include <vector>

namespace worldtest {
namespace {

// The node names of a path, space-separated.
std::string names(const PtrArray& path)
{
    std::string text;
    for (int i = 0; i < path.count; ++i) {
        if (i)
            text += ' ';
        text += path.at<WNavNode>(i)->name.c_str();
    }
    return text;
}

// S to G through the flagged M or through D at (10, dy, 0); the links to and from D have
// flags 2.
std::vector<NavNodeSpec> detour(float dy)
{
    return {{"S", 0, 0, 0, 0, {{"M", 0}, {"D", 2}}},
            {"M", 10, 0, 0, 1, {{"S", 0}, {"G", 0}}},
            {"D", 10, dy, 0, 0, {{"S", 2}, {"G", 2}}},
            {"G", 20, 0, 0, 0, {{"M", 0}, {"D", 2}}}};
}

// n nodes a unit apart, each linked to its neighbours.
std::vector<NavNodeSpec> line(int n, const std::string& prefix = "L")
{
    std::vector<NavNodeSpec> nodes;
    for (int i = 0; i < n; ++i) {
        NavNodeSpec node{prefix + std::to_string(i), float(i), 0, 0, 0, {}};
        if (i > 0)
            node.links.push_back({prefix + std::to_string(i - 1), 0});
        if (i + 1 < n)
            node.links.push_back({prefix + std::to_string(i + 1), 0});
        nodes.push_back(node);
    }
    return nodes;
}

// Never hits; notes the surface masks it was asked with.
class MaskProbe : public WCollisionInfo {
public:
    using WCollisionInfo::WCollisionInfo;
    bool rayTest(const Point3&, const Point3&, float, float*, Point3*, uint32_t*, uint32_t required,
                 uint32_t excluded, bool) override
    {
        masks.push_back({required, excluded});
        return false;
    }
    bool sweepSphereTest(const Point3&, const Point3&, float, float, float*, Point3*, Point3*, uint32_t*,
                         uint32_t required, uint32_t excluded, bool) override
    {
        masks.push_back({required, excluded});
        return false;
    }
    std::vector<std::pair<uint32_t, uint32_t>> masks;
};

class AStarPathFinderTest : public NavTest {
protected:
    // A search from start to goal by name.
    bool find(WNavGraph* graph, const char* start, const char* goal, uint32_t excludedLinks = 0,
              uint32_t excludedNodes = 0)
    {
        done = false;
        return finder.findPath(graph, graph->findNavNode(start), graph->findNavNode(goal), path, done, excludedLinks,
                               excludedNodes);
    }

    AStarPathFinder finder;
    PtrArray path;
    bool done = false;
};

TEST_F(AStarPathFinderTest, CostIsTheDistanceAndAHundredMoreIntoAFlaggedNode)
{
    WNavNode a, b, flagged;
    b.position.set(3, 4, 0);
    flagged.position.set(3, 4, 0);
    flagged.flags = WNavNode::kExpensive | 0x10;
    EXPECT_FLOAT_EQ(finder.cost(&a, &b), 5.0f);
    EXPECT_FLOAT_EQ(finder.cost(&a, &flagged), 105.0f);
    EXPECT_FLOAT_EQ(finder.cost(&flagged, &a), 5.0f);
}

TEST_F(AStarPathFinderTest, FindsTheCheapestPathWithinTheExclusions)
{
    const struct {
        const char* what;
        float dy;
        uint32_t excludedLinks, excludedNodes;
        const char* path;
    } cases[] = {
        {"a detour of 63 beats the flagged node's 120", 30, 0, 0, "S D G"},
        {"a detour of 122 does not", 60, 0, 0, "S M G"},
        {"links with bit 1 excluded", 30, 2, 0, "S M G"},
        {"links with other bits excluded", 30, 4, 0, "S D G"},
        {"the flagged node excluded", 60, 0, 1, "S D G"},
        {"both excluded: no path", 30, 2, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WNavGraph* graph = makeGraph(detour(c.dy));
        ASSERT_NE(graph, nullptr);
        const bool found = find(graph, "S", "G", c.excludedLinks, c.excludedNodes);
        EXPECT_EQ(found, c.path[0] != '\0');
        if (found) {
            EXPECT_TRUE(done);
            EXPECT_EQ(names(path), c.path);
        }
        EXPECT_FALSE(finder.isSuspended());
    }
}

TEST_F(AStarPathFinderTest, EdgeCasesEndTheSearch)
{
    WNavGraph* graph = makeGraph(detour(30));
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(find(graph, "M", "M"));
    EXPECT_TRUE(done);
    EXPECT_EQ(names(path), "M");
    EXPECT_EQ(finder.getExpandedCount(), 1);

    // Two nodes at one point linked both ways, the goal out of their reach: each must not
    // take the other as parent, or the search would never end.
    WNavGraph* pair = makeGraph({{"P", 1, 1, 0, 0, {{"Q", 0}}},
                                 {"Q", 1, 1, 0, 0, {{"P", 0}}},
                                 {"G", 5, 1, 0, 0, {{"H", 0}}},
                                 {"H", 6, 1, 0, 0, {{"G", 0}}}});
    ASSERT_NE(pair, nullptr);
    path.count = 0;
    EXPECT_FALSE(find(pair, "P", "G"));
    EXPECT_FALSE(finder.isSuspended());
    EXPECT_EQ(path.count, 0);
    ASSERT_TRUE(find(pair, "P", "Q"));
    EXPECT_EQ(names(path), "P Q");

    // Start or goal of another graph, or none: false.
    WNavNode stranger;
    EXPECT_FALSE(finder.findPath(graph, graph->findNavNode("S"), pair->findNavNode("G"), path, done, 0, 0));
    EXPECT_FALSE(finder.findPath(graph, &stranger, graph->findNavNode("G"), path, done, 0, 0));
    EXPECT_FALSE(finder.findPath(graph, nullptr, graph->findNavNode("G"), path, done, 0, 0));
    EXPECT_FALSE(finder.findPath(nullptr, graph->findNavNode("S"), graph->findNavNode("G"), path, done, 0, 0));
}

TEST_F(AStarPathFinderTest, ALongSearchGoesOnInSlices)
{
    WNavGraph* graph = makeGraph(line(300));
    ASSERT_NE(graph, nullptr);
    const struct {
        bool done;
        int nodes;
    } calls[] = {{false, 101}, {false, 201}, {true, 300}};
    for (const auto& call : calls) {
        ASSERT_TRUE(find(graph, "L0", "L299"));
        EXPECT_EQ(done, call.done);
        EXPECT_EQ(path.count, call.nodes);
        EXPECT_EQ(path.at<WNavNode>(0)->name.c_str(), std::string("L0"));
        EXPECT_EQ(finder.isSuspended(), !call.done);
    }
    EXPECT_EQ(path.at<WNavNode>(299)->name.c_str(), std::string("L299"));

    // Once warm the pool gives its records again.
    const size_t records = finder.getRecordPoolSize();
    if (testsupport::AllocationCounter::available()) {
        testsupport::AllocationCounter counter;
        for (int call = 0; call < 3; ++call)
            find(graph, "L0", "L299");
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(finder.getRecordPoolSize(), records);
}

TEST_F(AStarPathFinderTest, ASuspendedSearchBelongsToItsGraph)
{
    WNavGraph* graph = makeGraph(line(300));
    WNavGraph* other = makeGraph(line(3, "O"));
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(find(graph, "L0", "L299"));
    ASSERT_TRUE(finder.isSuspended());
    // Another graph in between: a search of its own.
    ASSERT_TRUE(find(other, "O0", "O2"));
    EXPECT_TRUE(done);
    EXPECT_EQ(names(path), "O0 O1 O2");
    ASSERT_TRUE(find(graph, "L0", "L299"));
    EXPECT_EQ(path.count, 101);

    // Another start on the same graph resumes, as a navigator moving on asks.
    ASSERT_TRUE(find(graph, "L5", "L299"));
    EXPECT_EQ(path.count, 201);
    EXPECT_EQ(path.at<WNavNode>(0)->name.c_str(), std::string("L0"));

    // The graph freed while suspended: the next call, on a new graph, starts afresh and reads
    // nothing of the old nodes.
    world.removeObject(graph);
    gTypedObjectPool.free(graph);
    WNavGraph* again = makeGraph(line(300));
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(find(again, "L0", "L299"));
    EXPECT_FALSE(done);
    EXPECT_EQ(path.count, 101);
    EXPECT_EQ(path.at<WNavNode>(0), again->findNavNode("L0"));
}

TEST_F(AStarPathFinderTest, TheNearestNodeASphereReaches)
{
    EXPECT_EQ(finder.findNearestNode(nullptr, Point3(0, 0, 0), 0.5f, 1.0f), nullptr);

    // Of equal distances the earlier node.
    WNavGraph* graph = makeGraph({{"East", 2, 0, 0, 0, {{"West", 0}}},
                                  {"West", -2, 0, 0, 0, {{"East", 0}}},
                                  {"North", 0, 3, 0, 0, {{"East", 0}}},
                                  {"Far", 0, -9, 0, 0, {{"East", 0}}}});
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(finder.findNearestNode(graph, Point3(0, 0, 0), 0.5f, 1.0f), graph->findNavNode("East"));

    // A wall between the point and both of the nearest: the third, in the open.
    addWall(Point3(-1, 0, 0), Point3(0.1f, 1, 5));
    addWall(Point3(1, 0, 0), Point3(0.1f, 1, 5));
    EXPECT_EQ(finder.findNearestNode(graph, Point3(0, 0, 0), 0.5f, 1.0f), graph->findNavNode("North"));
    addWall(Point3(0, 1.5f, 0), Point3(1, 0.1f, 5));
    addWall(Point3(0, -1.5f, 0), Point3(1, 0.1f, 5));
    EXPECT_EQ(finder.findNearestNode(graph, Point3(0, 0, 0), 0.5f, 1.0f), nullptr);
}

TEST_F(AStarPathFinderTest, OnlyTheEightNearestAreTried)
{
    std::vector<NavNodeSpec> nodes;
    for (int i = 0; i < 9; ++i)
        nodes.push_back({"R" + std::to_string(i), float(9 - i), 0, 0, 0, {{"R0", 0}, {"R1", 0}}});
    nodes.push_back({"Open", 0, 20, 0, 0, {{"R0", 0}}});
    WNavGraph* graph = makeGraph(nodes);
    ASSERT_NE(graph, nullptr);
    addWall(Point3(0.5f, 0, 0), Point3(0.1f, 2, 5));
    // The eight nearest are all behind the wall; "Open", in the clear but tenth by distance,
    // is never tried.
    EXPECT_EQ(finder.findNearestNode(graph, Point3(0, 0, 0), 0.2f, 0.0f), nullptr);
}

TEST_F(AStarPathFinderTest, TheClearanceTestsSeeSceneCollidableObjectsOnly)
{
    // A hit at any distance, for any ray: counts whether it was asked.
    SpatialObj* probe = add(WOF_SCENE_COLLIDABLE, Point3(50, 50, 0));
    RayInfo* info = probe->giveInfo<RayInfo>();
    info->distance = 0.0f;
    EXPECT_TRUE(isSceneLineClear(Point3(0, 0, 0), Point3(0.0005f, 0, 0)));
    EXPECT_TRUE(isSceneSweepClear(Point3(0, 0, 0), Point3(0, 0.0005f, 0), 1.0f, 1.0f));
    EXPECT_EQ(info->asked, 0);
    EXPECT_FALSE(isSceneLineClear(Point3(0, 0, 0), Point3(0.01f, 0, 0)));
    EXPECT_EQ(info->asked, 1);
    world.removeObject(probe);

    // A low wall, 0.08 high: a line at the ground passes over it by the raise.
    addWall(Point3(2, 0, 0.04f), Point3(0.1f, 2, 0.04f));
    const struct {
        const char* what;
        Point3 a, b;
        bool lineClear;
    } cases[] = {
        {"through it", Point3(0, 0, -0.05f), Point3(4, 0, -0.05f), false},
        {"over it by the raise", Point3(0, 0, 0), Point3(4, 0, 0), true},
        {"beside it", Point3(0, 3, -0.05f), Point3(4, 3, -0.05f), true},
        {"stopping short", Point3(0, 0, -0.05f), Point3(1.8f, 0, -0.05f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isSceneLineClear(c.a, c.b), c.lineClear);
    }
    // The sweep is raised by its height: over the wall with a small sphere, not a large one.
    EXPECT_TRUE(isSceneSweepClear(Point3(0, 0, 0), Point3(4, 0, 0), 0.1f, 0.5f));
    EXPECT_FALSE(isSceneSweepClear(Point3(0, 0, 0), Point3(4, 0, 0), 0.45f, 0.5f));
    EXPECT_FALSE(isSceneSweepClear(Point3(0, 0, 0), Point3(4, 0, 0), 0.1f, 0.0f));

    // Both ask for surfaces with bit 0 and exclude none.
    SpatialObj* masked = add(WOF_SCENE_COLLIDABLE, Point3(0, -20, 0));
    MaskProbe* probe2 = masked->giveInfo<MaskProbe>();
    EXPECT_TRUE(isSceneLineClear(Point3(0, -21, 0), Point3(0, -19, 0)));
    EXPECT_TRUE(isSceneSweepClear(Point3(0, -21, 0), Point3(0, -19, 0), 0.5f, 1.0f));
    const std::vector<std::pair<uint32_t, uint32_t>> asked = {{1u, 0u}, {1u, 0u}};
    EXPECT_EQ(probe2->masks, asked);

    // A wall that is not scene-collidable is not seen.
    addWall(Point3(2, 5, 0), Point3(0.1f, 1, 5), false);
    EXPECT_TRUE(isSceneLineClear(Point3(0, 5, 0), Point3(4, 5, 0)));
    EXPECT_TRUE(isSceneSweepClear(Point3(0, 5, 0), Point3(4, 5, 0), 0.5f, 0.0f));
}

} // namespace
} // namespace worldtest
