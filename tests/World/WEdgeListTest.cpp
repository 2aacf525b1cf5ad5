// Edge lists: loading from a template, the bounds that let overlap queries find them, the
// edge reads and clips, the two edge searches and the mover-driven process.
#include "SpatialWorld.h"

#include "Framework/PropertyBook.h"
#include "World/WEdgeList.h"
#include "World/WMover.h"
#include "tests/Framework/MathExpect.h"
#include "tests/support/PropertyBookWriter.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace worldtest {
namespace {

using W = testsupport::PropertyBookWriter;
using Ends = std::array<float, 6>;

// Counts its steps.
class StepMover : public WMover {
public:
    // Stands in for real movement, so a test can tell how often the list ran its mover.
    int process() override
    {
        ++steps;
        return 1;
    }
    int steps = 0;
    // A class record of its own lets the object pool allocate this type as it does any other world
    // object.
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

::testing::AssertionResult at(const Point3& p, float x, float y, float z)
{
    return near3(p, Point3(x, y, z), 1e-5f);
}

// Builds edge lists from property sets written in memory. The book and its bytes are members
// because the set handed to init lies inside them.
class WEdgeListTest : public SpatialTest {
protected:
    // A template "edges" whose "aEdges" holds one set per edge; `extra` adds malformed ones.
    const PropertySet* edgeTemplate(const std::vector<Ends>& edges,
                                    const std::function<void(W::Set&)>& extra = nullptr)
    {
        W writer;
        W::Set& level = writer.addSet("__PRDLevel__");
        W::Set& list = level.addTemplate("Ledge", "edges");
        W::Set& set = list.addSet("aEdges");
        int i = 0;
        for (const Ends& e : edges)
            set.addSet("e" + std::to_string(i++)).addPoint3("pt0", e[0], e[1], e[2]).addPoint3("pt1", e[3], e[4], e[5]);
        // Runs after the well-formed edges are added, so malformed entries come behind them in the
        // set.
        if (extra)
            extra(set);
        image_ = writer.build();
        PropertyBookTables tables;
        if (!PropertyBook::locateTables(image_.data(), uint32_t(image_.size()), tables))
            return nullptr;
        book_.reset(PropertyBook::constructInPlace(image_.data(), uint32_t(image_.size()), 0, tables));
        if (!book_)
            return nullptr;
        book_->unlinkDynamic();
        // The set belongs to book_, so the pointer is good until the next call of this method or
        // TearDown.
        return book_->findSet("__PRDLevel__")->getPropertySet("edges");
    }

    // A list made from the edges, in the world.
    WEdgeList* made(const std::vector<Ends>& edges, const std::function<void(W::Set&)>& extra = nullptr)
    {
        const PropertySet* set = edgeTemplate(edges, extra);
        EXPECT_NE(set, nullptr);
        auto* list = allocate<WEdgeList>();
        EXPECT_NE(list, nullptr);
        // The guard keeps a failed allocation or template from crashing here. The expectations
        // above have already recorded the failure.
        if (list && set)
            list->init(set);
        return list;
    }

    void TearDown() override
    {
        // World objects may still refer to the book during the base teardown, so the book is
        // released after it.
        SpatialTest::TearDown();
        book_.reset();
    }

    // The corner: (0,0,0)-(2,0,0) and (2,0,0)-(2,2,0).
    const std::vector<Ends> corner = {{0, 0, 0, 2, 0, 0}, {2, 0, 0, 2, 2, 0}};

    // Must stay ahead of book_: members are destroyed in reverse order, and the book lives in
    // these bytes.
    testsupport::Bytes image_;
    std::unique_ptr<PropertyBook> book_;
};

// Names its base class by string. The record gives the pool the size and the constructor it needs
// for allocate<StepMover>().
TypedObjectClass StepMover::sClass(int32_t(sizeof(StepMover)), &constructTypedObject<StepMover>, "TestStepMover",
                                   "WMover");

TEST_F(WEdgeListTest, LoadsEdgesWithTheirNormalsAndASphereAroundThem)
{
    // The third edge is 0.0005 long, under the least length of 0.001.
    WEdgeList* list = made({corner[0], corner[1], {5, 5, 5, 5, 5, 5.0005f}});
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getEdgeCount(), 2);  // the degenerate one is dropped
    // The normal is the edge's direction turned a quarter to the left in the xy plane: +x gives
    // +y, and +y gives -x. Swapping pt0 and pt1 would therefore turn it round.
    EXPECT_TRUE(at(list->getEdge(0).normal, 0, 1, 0));
    EXPECT_TRUE(at(list->getEdge(1).normal, -1, 0, 0));
    EXPECT_TRUE(list->hasFlags(WOF_NO_MOVER_COLLISION));
    EXPECT_TRUE(list->hasFlags(WOF_IN_WORLD));  // it joined the world itself

    const WCollisionInfo* info = list->getCollisionInfo();
    ASSERT_EQ(info, &list->getEdgeInfo());
    EXPECT_EQ(info->getKind(), WCollisionInfo::kSubclass);
    // The centre is the mean of all four ends, not the middle of their box: x = (0 + 2 + 2 + 2) /
    // 4 = 1.5 and y = 2 / 4 = 0.5. The shared corner counts twice. The radius reaches the farthest
    // end, (0, 0, 0): sqrt(1.5 * 1.5 + 0.5 * 0.5) = 1.5811.
    EXPECT_TRUE(at(info->getLocalCentre(), 1.5f, 0.5f, 0));
    EXPECT_FLOAT_EQ(info->getBoundingRadius(), 1.5811388f);
    EXPECT_TRUE(at(list->getBoundsCentre(), 1.5f, 0.5f, 0));
    EXPECT_FLOAT_EQ(list->getBoundsRadius(), 1.5811388f);
    EXPECT_TRUE(at(list->getWorldCentre(), 1.5f, 0.5f, 0));

    WorldObject* found[4] = {};
    // 1.5 from the centre, within 1.58 + 0.5. The overlap tests the bounding sphere, so no edge
    // has to be that close.
    EXPECT_EQ(gSpatialDataMgr->overlapCircle(Point3(3, 0.5f, 0), 0.5f, found, 4, WOF_NO_MOVER_COLLISION, 0), 1);
    EXPECT_EQ(found[0], list);
    // Edges are searched, never hit.
    float distance = -1;
    // This ray would cross edge 0 at (1, 0, 0), 3 units along and well within its length of 10.
    EXPECT_FALSE(gSpatialDataMgr->rayCast(Point3(1, -3, 0), Point3(0, 1, 0), distance, nullptr, nullptr, nullptr, 10,
                                          nullptr, ~0u, 0, false));
    EXPECT_FALSE(gSpatialDataMgr->sweepSphere(Point3(1, -3, 0), Point3(0, 1, 0), 0.5f, distance, nullptr, nullptr,
                                              nullptr, nullptr, 10, nullptr, ~0u, 0, false));
}

TEST_F(WEdgeListTest, OnlyDegenerateOrMalformedEdgesLeaveNoCollisionInfo)
{
    // Each entry fails in its own way: a string where a set belongs, a missing pt1, a pt1 that is
    // an integer, and a pt1 set without its z. They must be skipped, not read as zeros.
    WEdgeList* list = made({{5, 5, 5, 5, 5, 5.0005f}}, [](W::Set& set) {
        set.addString("text", "not an edge");
        set.addSet("noEnd").addPoint3("pt0", 0, 0, 0);
        set.addSet("intEnd").addPoint3("pt0", 0, 0, 0).addInt("pt1", 3);
        set.addSet("shortPoint").addPoint3("pt0", 0, 0, 0).addSet("pt1").addFloat("x", 1).addFloat("y", 1);
    });
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getEdgeCount(), 0);
    EXPECT_EQ(list->getCollisionInfo(), nullptr);
    WorldObject* found[4] = {};
    // Neither the wide radius nor the full flag mask finds the list, because without collision
    // info it has no bounds to overlap.
    EXPECT_EQ(gSpatialDataMgr->overlapSphere(Point3(5, 5, 5), 100, found, 4, ~0u, 0), 0);
    // Both searches must also cope with an empty list and with null outputs.
    EXPECT_FALSE(list->findNearestEdge(Point3(5, 5, 5), 1, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(list->findFacingEdge(Point3(5, 5, 5), 1, Point3(0, 1, 0), 0, 0, -10, 10, 0, nullptr, nullptr,
                                      nullptr));
}

// The squared length of an edge of 0.001 is not below the threshold: it stays.
TEST_F(WEdgeListTest, AnEdgeOfExactlyTheLeastLengthIsKept)
{
    WEdgeList* list = made({{0, 0, 0, 0.001f, 0, 0}, {0, 0, 0, 0.0009f, 0, 0}});
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getEdgeCount(), 1);
    // Compared exactly, to show that the survivor is the 0.001 edge and not the 0.0009 one.
    EXPECT_EQ(list->getEdge(0).pt1.x, 0.001f);
}

TEST_F(WEdgeListTest, EdgeDataThroughTheTransformAndNothingForABadIndex)
{
    WEdgeList* list = made(corner);
    ASSERT_NE(list, nullptr);
    XForm3 t;
    t.setIdentity();
    // With 1 and 0 this is a quarter turn, not the identity: local (x, y) goes to (-y, x). Edge 1
    // ends at (2, 2, 0), which turns to (-2, 2, 0) and moves by (10, 0, 1) to (8, 2, 1).
    t.setRotationZCosSin(1, 0);
    t.row[3].set(10, 0, 1);
    list->setTransform(t);
    Point3 pt0, pt1, normal;
    list->getEdgeData(1, &pt0, &pt1, &normal);
    EXPECT_TRUE(at(pt0, 10, 2, 1));
    EXPECT_TRUE(at(pt1, 8, 2, 1));
    EXPECT_TRUE(at(normal, 0, -1, 0));
    // A null output is skipped, so a caller can ask for the normal alone.
    list->getEdgeData(0, nullptr, nullptr, &normal);
    EXPECT_TRUE(at(normal, -1, 0, 0));
    // The list has two edges, so 2 is the first index past the end.
    for (int index : {-1, 2, 1000}) {
        Point3 a(7, 7, 7), b(7, 7, 7), n(7, 7, 7);
        list->getEdgeData(index, &a, &b, &n);
        EXPECT_TRUE(at(a, 7, 7, 7));
        EXPECT_TRUE(at(b, 7, 7, 7));
        EXPECT_TRUE(at(n, 7, 7, 7));
    }
}

// The lower bound is applied first and the upper last, so an edge shorter than two margins
// takes the point to 1 - m/|d|.
TEST_F(WEdgeListTest, ClipPointKeepsTheMarginAndTheUpperBoundWins)
{
    WEdgeList* list = made({{0, 0, 0, 4, 0, 0}});
    ASSERT_NE(list, nullptr);
    struct Case {
        Point3 in;
        float margin;
        int index;
        Point3 out;
    };
    // The point is projected onto the edge, then its fraction is clamped to [m/4, 1 - m/4]. With
    // margin 1, x = 0.5 gives 0.125, raised to 0.25 and so x = 1. x = 5 gives 1.25, cut to 0.75
    // and so x = 3. x = 2.5 is inside the range and only loses its y and z.
    const Case cases[] = {
        {{0.5f, 2, 0}, 1, 0, {1, 0, 0}},
        {{5, 0, 0}, 1, 0, {3, 0, 0}},
        {{2.5f, -1, 3}, 1, 0, {2.5f, 0, 0}},
        {{0.5f, 2, 0}, 3, 0, {1, 0, 0}},   // [0.75, 0.25]: the upper bound holds
        {{3.5f, 2, 0}, 3, 0, {1, 0, 0}},
        {{0.5f, 2, 0}, 4, 0, {0.5f, 2, 0}},  // not longer than the margin
        {{0.5f, 2, 0}, 1, 2, {0.5f, 2, 0}},  // no such edge
        {{0.5f, 2, 0}, 1, -1, {0.5f, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << ", " << c.in.y << " margin " << c.margin << " index " << c.index);
        Point3 p = c.in;
        list->clipPoint(p, c.margin, c.index);
        EXPECT_TRUE(at(p, c.out.x, c.out.y, c.out.z));
    }
    // A moved list moves the result with it.
    XForm3 t;
    t.setIdentity();
    t.row[3].set(0, 10, 5);
    list->setTransform(t);
    // In the list's space this is (0.5, 2, 0), the first case above. Its result (1, 0, 0) moves
    // back to (1, 10, 5).
    Point3 p(0.5f, 12, 5);
    list->clipPoint(p, 1, 0);
    EXPECT_TRUE(at(p, 1, 10, 5));
}

TEST_F(WEdgeListTest, NearestEdgeMeasuresEndsFromJustInsideThem)
{
    // The query point used first is nearest to the corner both edges share, so true distances
    // would tie. Measuring from 0.001 inside each end lets one edge win.
    WEdgeList* list = made(corner);
    ASSERT_NE(list, nullptr);
    Point3 normal, point, push;
    int index = -1;
    // Edge 0 measures 0.100601 from (1.999, 0, 0), edge 1 0.100201 from (2, 0.001, 0).
    ASSERT_TRUE(list->findNearestEdge(Point3(2.3f, -0.1f, 0), 0.5f, 1.0f, &normal, &point, &push, &index));
    EXPECT_EQ(index, 1);
    // The reported point is the real end, not the inset one used for measuring.
    EXPECT_TRUE(at(point, 2, 0, 0));
    EXPECT_TRUE(at(normal, -1, 0, 0));
    // (G - H) = (-0.3, 0.101, 0) scaled to the depth 0.5 - sqrt(0.100201).
    const float distance = std::sqrt(0.100201f);
    const float scale = (0.5f - distance) / distance;
    // The push points from the query towards the edge and is as long as the overlap: 0.5 - 0.3165
    // = 0.1835, which gives about (-0.174, 0.059, 0).
    EXPECT_TRUE(near3(push, Point3(-0.3f * scale, 0.101f * scale, 0), 1e-4f));

    // Beside edge 0's middle, the capsule's axis through the edge: push (r, 0, 0).
    ASSERT_TRUE(list->findNearestEdge(Point3(1, 0, 0.5f), 0.5f, 1.0f, &normal, &point, &push, &index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(at(point, 1, 0, 0));
    // The horizontal distance is zero here, so there is no direction to scale. A fixed one along x
    // with the full radius takes its place.
    EXPECT_TRUE(at(push, 0.5f, 0, 0));
    EXPECT_TRUE(at(normal, 0, 1, 0));

    // Within the list's sphere but no edge within the radius; and beyond r + the radius.
    EXPECT_FALSE(list->findNearestEdge(Point3(1, 1, 0), 0.5f, 1.0f, &normal, &point, &push, &index));
    // Straight above the centre by 3.1, just more than 1.581 + 0.5 + 1.0 = 3.081.
    EXPECT_FALSE(list->findNearestEdge(Point3(1.5f, 0.5f, 3.1f), 0.5f, 1.0f, &normal, &point, &push, &index));
    // 2.5 to the side of the centre, more than 1.581 + 0.5 = 2.081.
    EXPECT_FALSE(list->findNearestEdge(Point3(4.0f, 0.5f, 0), 0.5f, 1.0f, &normal, &point, &push, &index));
}

TEST_F(WEdgeListTest, FacingEdgeFromBehindNeedsBothSides)
{
    WEdgeList* list = made(corner);
    ASSERT_NE(list, nullptr);
    // Edge 0's normal is +y, so a point at y = -0.5 looking along +y faces the edge from its back.
    const Point3 from(1, -0.5f, 0), forward(0, 1, 0);
    Point3 normal, point;
    int index = -1;
    EXPECT_FALSE(list->findFacingEdge(from, 1, forward, 0.5f, 0.5f, -1, 1, 0, &normal, &point, &index));
    list->setEdgeFlags(WEdgeList::kTwoSided);
    ASSERT_TRUE(list->findFacingEdge(from, 1, forward, 0.5f, 0.5f, -1, 1, 0, &normal, &point, &index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(at(point, 1, 0, 0));
    // The normal is still the stored one. It is not flipped towards the side the search came from.
    EXPECT_TRUE(at(normal, 0, 1, 0));
    // Cleared so that the searches below pass or fail as one-sided ones.
    list->setEdgeFlags(0);

    // From the front (the normal's side), facing the edge.
    ASSERT_TRUE(list->findFacingEdge(Point3(1, 0.5f, 0), 1, Point3(0, -1, 0), 0.5f, 0.5f, -1, 1, 0, &normal, &point,
                                     &index));
    EXPECT_EQ(index, 0);
    // Facing away.
    EXPECT_FALSE(list->findFacingEdge(Point3(1, 0.5f, 0), 1, Point3(0, 1, 0), 0.5f, 0.5f, -1, 1, 0, &normal, &point,
                                      &index));
    // An end outside the height range.
    EXPECT_FALSE(list->findFacingEdge(Point3(1, 0.5f, 0), 1, Point3(0, -1, 0), 0.5f, 0.5f, 0.1f, 1, 0, &normal,
                                      &point, &index));
    // The edges lie at height 0. The range before this one starts above it and this one stops
    // below it, so both limits are tested.
    EXPECT_FALSE(list->findFacingEdge(Point3(1, 0.5f, 0), 1, Point3(0, -1, 0), 0.5f, 0.5f, -1, -0.1f, 0, &normal,
                                      &point, &index));
    // The end margin keeps the point off the ends; a short edge gives its middle.
    ASSERT_TRUE(list->findFacingEdge(Point3(0.1f, 0.5f, 0), 1, Point3(0, -1, 0), 0.5f, 0.5f, -1, 1, 0.3f, &normal,
                                     &point, &index));
    // The nearest point on the edge is x = 0.1, which the margin moves to 0.3.
    EXPECT_TRUE(at(point, 0.3f, 0, 0));
    // Two margins of 1.5 do not fit in a length of 2. Unlike clipPoint, which would give x = 0.5,
    // the search takes the middle. That lies 1.03 from the query at a cosine of 0.486 to the
    // forward direction: outside the 1 and 0.5 used above, inside the 1.2 and 0.4 used here.
    ASSERT_TRUE(list->findFacingEdge(Point3(0.1f, 0.5f, 0), 1.2f, Point3(0, -1, 0), 0.4f, 0.4f, -1, 1, 1.5f, &normal,
                                     &point, &index));
    EXPECT_TRUE(at(point, 1, 0, 0));
    // Out of reach of the list.
    EXPECT_FALSE(list->findFacingEdge(Point3(1, 5, 0), 1, Point3(0, -1, 0), 0.5f, 0.5f, -1, 1, 0, &normal, &point,
                                      &index));
}

TEST_F(WEdgeListTest, ProcessRunsOnlyAMoverAsLinkData)
{
    WEdgeList* list = made(corner);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->process(), kProcessDeactivate);  // the base's bits

    // Link data that is not a mover: the list must neither run it nor send it a message, and its
    // result stays as with no link data.
    auto* data = allocate<Counting>();
    ASSERT_NE(data, nullptr);
    list->setLinkData(data);
    EXPECT_EQ(list->process(), kProcessDeactivate);
    EXPECT_EQ(data->messages, 0);

    auto* mover = allocate<StepMover>();
    ASSERT_NE(mover, nullptr);
    // From here on data is dangling and must not be read.
    list->setLinkData(mover);  // frees the data object
    XForm3 t;
    t.setIdentity();
    t.row[3].set(0, 0, 4);
    list->setTransform(t);
    EXPECT_EQ(list->process(), kProcessStay);
    // One call of process on the list steps the mover once.
    EXPECT_EQ(mover->steps, 1);
    EXPECT_TRUE(at(list->getWorldCentre(), 1.5f, 0.5f, 4));  // the centre follows
}

TEST_F(WEdgeListTest, IsAWorldObjectClassByName)
{
    // Looked up by name, as a level does when it builds a class from its class info. The base must
    // already be resolved to the record of WorldObject.
    const TypedObjectClass* record = gTypedObjectPool.findClass("WEdgeList");
    ASSERT_EQ(record, &WEdgeList::sClass);
    EXPECT_EQ(record->baseClass, &WorldObject::sClass);
}

} // namespace
} // namespace worldtest
