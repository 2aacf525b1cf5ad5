// Navigation graphs and their nodes through the script types: nodes by index and by the
// last part of a dotted name in any case, links by exact name (the last one wins) and by
// index, links to no node and nameless nodes, node comparison, and node values outliving
// their graph.
#include "World/WNavGraphInterface.h"

#include "World/WNavGraph.h"
#include "tests/World/MethodCalls.h"
#include "tests/World/NavWorld.h"

#include <limits>

namespace worldtest {
namespace {

using G = WNavGraphInterface;
using N = NavNodeInterface;

class NavTypes : public NavTest {
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        // A, B, C and an unnamed node each link A; A links B (1), C (2), B (4) and Z, which
        // is no node.
        graph = makeGraph({{"A", 1, 2, 3, 0, {{"B", 1}, {"C", 2}, {"B", 4}, {"Z", 5}, {"A", 0}}},
                           {"B", 4, 5, 6, 0, {{"A", 0}}},
                           {"C", 0, 0, 0, 0, {{"A", 0}}},
                           {"", 0, 0, 0, 0, {{"A", 0}}}});
        ASSERT_NE(graph, nullptr);
        ASSERT_EQ(graph->getNavNodeCount(), 4);
        value.setObject(graph);
    }
    // The node the graph value finds by the name (null when none).
    WNavNode* byName(const char* name)
    {
        N result;
        calls.run(value, G::kGetNavNodeByName, result, PString(name));
        return result.getNode();
    }
    // A value pointed at the graph's node.
    struct Node : N {
        Node(WNavGraph* graph, int index) { bind(graph, graph->getNavNode(index)); }
    };
    Node node(int index) { return Node(graph, index); }

    WNavGraph* graph = nullptr;
    G value;
    MethodCalls calls;
};

TEST_F(NavTypes, NodesByIndexAndByTheLastPartOfTheirNameInAnyCase)
{
    EXPECT_EQ(calls.intResult(value, G::kGetNumNodes, -7), 4);
    EXPECT_EQ(byName("Graph.b"), graph->getNavNode(1));
    EXPECT_EQ(byName("a.b.C"), graph->getNavNode(2));
    EXPECT_EQ(byName("a"), graph->getNavNode(0));
    // Nameless nodes match no name, not even an empty one: the result is left.
    for (const char* name : {"", "Graph.", "Z"}) {
        Node result = node(0);
        calls.run(value, G::kGetNavNodeByName, result, PString(name));
        EXPECT_EQ(result.getNode(), graph->getNavNode(0)) << name;
    }
    for (const int32_t index : {-1, 4, std::numeric_limits<int32_t>::max()}) {
        Node result = node(2);
        calls.run(value, G::kGetNavNodeByIndex, result, PInt(index));
        EXPECT_EQ(result.getNode(), graph->getNavNode(2)) << index;
    }
    N third;
    calls.run(value, G::kGetNavNodeByIndex, third, PInt(3));
    EXPECT_EQ(third.getNode(), graph->getNavNode(3));
    EXPECT_EQ(calls.textResult(third, N::kGetName), "");
    calls.call(value, G::kTemporaryVariable, PInt(42));
    EXPECT_EQ(graph->getTemporaryVariable(), 42);
}

TEST_F(NavTypes, LinksByExactNameTheLastMatchAndByIndex)
{
    Node a = node(0);
    ASSERT_EQ(graph->getNavNode(0)->linkCount, 4);  // the link to itself is dropped
    EXPECT_EQ(calls.intResult(a, N::kGetLinkFlagsByName, -7, PString("B")), 4);
    EXPECT_EQ(calls.intResult(a, N::kGetLinkFlagsByName, -7, PString("b")), -7);
    EXPECT_EQ(calls.intResult(a, N::kGetLinkFlagsByName, -7, PString("Z")), -7);
    calls.call(a, N::kSetLinkFlagsByName, PString("B"), PInt(8));
    for (const auto& [index, flags] : {std::pair{0, 8}, {1, 2}, {2, 8}, {3, 5}})
        EXPECT_EQ(calls.intResult(a, N::kGetLinkFlagsByIndex, -7, PInt(index)), flags) << index;
    calls.call(a, N::kSetLinkFlagsByIndex, PInt(1), PInt(3));
    calls.call(a, N::kSetLinkFlagsByIndex, PInt(4), PInt(3));
    EXPECT_EQ(graph->getNavNode(0)->links[1].flags, 3u);
    EXPECT_EQ(calls.intResult(a, N::kGetLinkFlagsByIndex, -7, PInt(-1)), -7);

    N linked;
    calls.run(a, N::kGetLinkedNodeByName, linked, PString("C"));
    EXPECT_EQ(linked.getNode(), graph->getNavNode(2));
    calls.run(a, N::kGetLinkedNodeByName, linked, PString(""));
    EXPECT_EQ(linked.getNode(), graph->getNavNode(2)) << "no match leaves the result";
    calls.run(a, N::kGetLinkedNodeByIndex, linked, PInt(0));
    EXPECT_EQ(linked.getNode(), graph->getNavNode(1));
    // The link to Z reaches no node: the result is unbound. Past the links: left.
    calls.run(a, N::kGetLinkedNodeByIndex, linked, PInt(3));
    EXPECT_FALSE(linked.isValid());
    linked.copyFrom(node(1));
    calls.run(a, N::kGetLinkedNodeByIndex, linked, PInt(4));
    EXPECT_EQ(linked.getNode(), graph->getNavNode(1));
}

TEST_F(NavTypes, NodeFieldsAndAPositionThatIsNotFiniteIsRefused)
{
    Node b = node(1);
    EXPECT_EQ(calls.intResult(b, N::kIsValid, -7), 1);
    EXPECT_EQ(calls.textResult(b, N::kGetName), "B");
    calls.call(b, N::kSetFlags, PInt(0x11));
    EXPECT_EQ(calls.intResult(b, N::kGetFlags, -7), 0x11);
    calls.call(b, N::kSetPosition, PPoint3(7, 8, 9));
    calls.call(b, N::kSetPosition, PPoint3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    calls.call(b, N::kSetPosition, PPoint3(0, std::numeric_limits<float>::infinity(), 0));
    const Point3 p = calls.pointResult(b, N::kGetPosition, Point3());
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(p.y, 8.0f);
    EXPECT_EQ(p.z, 9.0f);
}

TEST_F(NavTypes, ComparedByNodeWithUnboundValuesOnEitherSide)
{
    const Node a = node(0), alsoA = node(0), b = node(1);
    const N none;
    EXPECT_EQ(gTypeNavNodeInterface.compare(&a, &alsoA), 0);
    EXPECT_EQ(gTypeNavNodeInterface.compare(&a, &b), 1);
    EXPECT_EQ(gTypeNavNodeInterface.compare(&none, &a), 1);
    EXPECT_EQ(gTypeNavNodeInterface.compare(&a, &none), -1);
    EXPECT_EQ(gTypeNavNodeInterface.compare(&none, &none), 0);
    EXPECT_FALSE(gTypeNavNodeInterface.isNamedOrScalarType());
    EXPECT_EQ(gTypeNavNodeInterface.getCompiledSize(), 8);
}

TEST_F(NavTypes, NodeValuesAreUnboundOnceTheirGraphIsGone)
{
    Node b = node(1);
    N copy;
    copy.copyFrom(b);
    EXPECT_EQ(copy.getNode(), graph->getNavNode(1));
    world.removeObject(graph);
    gTypedObjectPool.free(graph);
    // The node records are deleted: nothing reads them.
    EXPECT_EQ(calls.intResult(b, N::kIsValid, -7), 0);
    EXPECT_EQ(calls.textResult(b, N::kGetName), "left");
    EXPECT_EQ(calls.intResult(copy, N::kGetLinkFlagsByIndex, -7, PInt(0)), -7);
    calls.call(copy, N::kSetFlags, PInt(1));
    N afterwards;
    afterwards.copyFrom(b);
    EXPECT_FALSE(afterwards.isValid());
    const N none;
    EXPECT_EQ(gTypeNavNodeInterface.compare(&b, &none), 0);
    EXPECT_EQ(calls.intResult(value, G::kGetNumNodes, -7), -7);
}

} // namespace
} // namespace worldtest
