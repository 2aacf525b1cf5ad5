// Navigation graphs: nodes and links loaded from "NavNodeHelper" entries, the links resolved
// by name, the graph's place in the world and its bounds.
#include "NavWorld.h"

#include "tests/Framework/MathExpect.h"

#include <string>

namespace worldtest {
namespace {

using WNavGraphTest = NavTest;

// The names of the nodes a node's links reach ("-" for a link without a node).
std::string linkTargets(const WNavNode& node)
{
    std::string text;
    for (int i = 0; i < node.linkCount; ++i) {
        if (i)
            text += ' ';
        text += node.links[i].node ? node.links[i].node->name.c_str() : "-";
    }
    return text;
}

TEST_F(WNavGraphTest, LoadsTheNodesThatHaveLinks)
{
    NavNodeSpec lower{"A", 1, 2, 3, 4, {{"Graph.B", 2}, {"A", 0}, {"C", 0}}};
    lower.entryName = "navnodehelper";
    NavNodeSpec other{"X", 0, 0, 0, 0, {{"A", 0}}};
    other.entryName = "NavNodeHelper2";
    // Only the entry's name counts, not its tag.
    NavNodeSpec tagged{"T", 0, 0, 0, 0, {{"A", 0}}};
    tagged.entryName = "Helper";
    tagged.entryTag = "NavNodeHelper";
    NavNodeSpec nine{"N", 0, 0, 0, 0, {}};
    for (const char* t : {"A", "B", "A", "B", "A", "B", "A", "B", "Unnamed"})
        nine.links.push_back({t, 0});
    WNavGraph* graph = makeGraph({lower,
                                  {"B", 0, 0, 0, 0, {{"A", 0}}},
                                  {"C", 0, 0, 0, 0, {}, true},
                                  nine,
                                  other,
                                  tagged,
                                  {"", 5, 0, 0, 0, {{"A", 7}}}});
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->getNavNodeCount(), 4);  // C has no links, X and T are no helpers
    EXPECT_EQ(graph->getNavNodeCapacity(), 8);  // seven entries rounded up

    const WNavNode& a = *graph->getNavNode(0);
    EXPECT_STREQ(a.name.c_str(), "A");
    EXPECT_TRUE(near3(a.position, Point3(1, 2, 3), 0));
    EXPECT_EQ(a.flags, 4u);
    // "Graph.B" by its last part; the link to itself skipped; C dropped, so its link has no node.
    EXPECT_EQ(linkTargets(a), "B -");
    EXPECT_EQ(a.links[0].flags, 2u);
    EXPECT_EQ(a.links[1].node, nullptr);

    const WNavNode& n = *graph->getNavNode(2);
    EXPECT_EQ(n.linkCount, 8);  // the ninth is not read
    EXPECT_EQ(linkTargets(n), "A B A B A B A B");

    const WNavNode& unnamed = *graph->getNavNode(3);
    EXPECT_TRUE(unnamed.name.empty());
    EXPECT_EQ(linkTargets(unnamed), "A");
    EXPECT_EQ(unnamed.links[0].flags, 7u);

    for (int i = 0; i < graph->getNavNodeCount(); ++i)
        EXPECT_EQ(graph->indexOfNode(graph->getNavNode(i)), i);
    EXPECT_EQ(graph->indexOfNode(nullptr), -1);
    EXPECT_EQ(graph->findNavNode("C"), nullptr);
    EXPECT_EQ(graph->findNavNode(""), nullptr);
}

TEST_F(WNavGraphTest, CapacityIsTheEntryCountRoundedUpToFour)
{
    const struct {
        int entries;
        int capacity;
    } cases[] = {{1, 4}, {4, 4}, {5, 8}, {9, 12}};
    for (const auto& c : cases) {
        std::vector<NavNodeSpec> nodes;
        for (int i = 0; i < c.entries; ++i)
            nodes.push_back({"P" + std::to_string(i), float(i), 0, 0, 0, {{"P0", 0}, {"P1", 0}}});
        WNavGraph* graph = makeGraph(nodes);
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->getNavNodeCapacity(), c.capacity) << c.entries << " entries";
        EXPECT_EQ(graph->getNavNodeCount(), c.entries);
    }
}

// Wrong types, links only to itself, empty and repeated names: nothing breaks and the first
// node of a name is the one linked.
TEST_F(WNavGraphTest, MalformedNodesLoadWhatTheyCan)
{
    const testsupport::Bytes image = [] {
        for (testsupport::BookSeed& seed : testsupport::navGraphFuzzSeeds())
            if (seed.fileName == "wrong_types.prd")
                return seed.bytes;
        return testsupport::Bytes{};
    }();
    images_.push_back(image);
    PropertyBookTables tables;
    ASSERT_TRUE(PropertyBook::locateTables(images_.back().data(), uint32_t(image.size()), tables));
    books_.emplace_back(PropertyBook::constructInPlace(images_.back().data(), uint32_t(image.size()), 0, tables));
    ASSERT_NE(books_.back(), nullptr);
    books_.back()->unlinkDynamic();
    auto* typed = allocate<WNavGraph>();
    typed->init(books_.back()->findSet("__PRDLevel__")->getPropertySet("Graph"));
    // B's "mLinks" is a string: dropped. C's "mLink" is an int (a link to no node), its
    // "ptPosition" a float (the origin).
    ASSERT_EQ(typed->getNavNodeCount(), 2);
    EXPECT_EQ(linkTargets(*typed->getNavNode(0)), "-");
    const WNavNode& c = *typed->getNavNode(1);
    EXPECT_STREQ(c.name.c_str(), "C");
    EXPECT_TRUE(near3(c.position, Point3(0, 0, 0), 0));
    EXPECT_EQ(linkTargets(c), "-");

    WNavGraph* graph = makeGraph({{"Self", 0, 0, 0, 0, {{"Self", 0}, {"Graph.Self", 0}}},
                                  {"", 1, 0, 0, 0, {{"", 0}, {"Twin", 0}}},
                                  {"Twin", 2, 0, 0, 0, {{"", 0}}},
                                  {"Twin", 3, 0, 0, 0, {{"Twin", 0}, {"Self", 0}}}});
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->getNavNodeCount(), 3);  // Self links only itself
    const WNavNode* firstTwin = graph->getNavNode(1);
    EXPECT_TRUE(graph->getNavNode(0)->name.empty());
    EXPECT_EQ(graph->getNavNode(0)->links[1].node, firstTwin);
    EXPECT_EQ(linkTargets(*graph->getNavNode(0)), "- Twin");  // an empty name reaches nothing
    EXPECT_EQ(linkTargets(*graph->getNavNode(1)), "-");
    // The second Twin's link to "Twin" is its own name, skipped; Self is gone.
    EXPECT_EQ(linkTargets(*graph->getNavNode(2)), "-");
    EXPECT_EQ(graph->findNavNode("Twin"), firstTwin);
}

TEST_F(WNavGraphTest, JoinsTheWorldInactiveWithTheNodesSphereAsItsBounds)
{
    const std::vector<NavNodeSpec> nodes = {{"A", 0, 0, 0, 0, {{"B", 0}}},
                                            {"B", 10, 0, 0, 0, {{"C", 0}}},
                                            {"C", 0, 10, 0, 0, {{"A", 0}}}};
    const Point3 origin(0, 0, 0), moved(100, 0, 0);
    for (const Point3* position : {&origin, &moved}) {
        SCOPED_TRACE(position->x);
        WNavGraph* graph = makeGraph(nodes, position);
        ASSERT_NE(graph, nullptr);
        EXPECT_TRUE(graph->hasFlags(WOF_IN_WORLD));
        EXPECT_FALSE(graph->hasFlags(WOF_ACTIVE));
        EXPECT_TRUE(graph->hasFlags(WOF_MOVED));  // queued for the spatial manager
        Point3 centre;
        graph->getTransform().transformPoint(graph->getBoundsCentre(), centre);
        EXPECT_TRUE(near3(centre, Point3(3.61803389f, 2.76393199f, 0), 1e-5f));
        EXPECT_FLOAT_EQ(graph->getBoundsRadius(), 8.09016991f);
    }
    // Nothing is processed: a step of the world leaves the graphs alone.
    world.processObjects();
    int inWorld = 0;
    for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
        inWorld += dynamic_cast<WNavGraph*>(o) != nullptr;
    EXPECT_EQ(inWorld, 2);
}

TEST_F(WNavGraphTest, AGraphOutOfTheWorldOrWithoutNodesKeepsNoBounds)
{
    WNavGraph* empty = makeGraph({{"C", 0, 0, 0, 0, {}, true}});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getNavNodeCount(), 0);
    EXPECT_EQ(empty->getBoundsRadius(), -1.0f);

    auto* outside = allocate<WNavGraph>();
    ASSERT_NE(outside, nullptr);
    outside->loadNodes(graphTemplate({{"A", 0, 0, 0, 0, {{"B", 0}}}, {"B", 4, 0, 0, 0, {{"A", 0}}}}));
    outside->updateBounds();
    EXPECT_EQ(outside->getNavNodeCount(), 2);
    EXPECT_EQ(outside->getBoundsRadius(), -1.0f);
    outside->setTemporaryVariable(42);
    EXPECT_EQ(outside->getTemporaryVariable(), 42);
    gTypedObjectPool.free(outside);  // the nodes go with it (LSan)
}

} // namespace
} // namespace worldtest
