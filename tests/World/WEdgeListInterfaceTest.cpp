// Edge lists through their script type: rebinding from a world object value, an edge's
// ends and normal through a turned transform, flags, and clipping a point onto an edge
// with the margins that keep, clamp or leave it.
#include "World/WEdgeListInterface.h"

#include "Framework/PropertyBook.h"
#include "World/WEdgeList.h"
#include "World/WTrigger.h"
#include "World/WorldObjectInterface.h"
#include "tests/World/PlacedTypesWorld.h"
#include "tests/support/PropertyBookWriter.h"

#include <limits>
#include <memory>

namespace worldtest {
namespace {

using E = WEdgeListInterface;
using W = testsupport::PropertyBookWriter;

// Holds the book that the edge list is loaded from, along with the bytes under that book. Both
// must outlive the list, so they are members rather than locals of list().
class EdgeListTypes : public PlacedTypesTest {
protected:
    // The world comes down first and the book goes after it, so nothing in the base teardown can
    // meet a property set that is already freed.
    void TearDown() override
    {
        PlacedTypesTest::TearDown();
        book_.reset();
    }
    // An edge list of the one edge at the transform, in the world.
    WEdgeList* list(const Point3& from, const Point3& to, const XForm3& transform)
    {
        W writer;
        W::Set& level = writer.addSet("__PRDLevel__");
        W::Set& edges = level.addTemplate("Ledge", "edges").addSet("aEdges");
        edges.addSet("e0").addPoint3("pt0", from.x, from.y, from.z).addPoint3("pt1", to.x, to.y, to.z);
        image_ = writer.build();
        PropertyBookTables tables;
        EXPECT_TRUE(PropertyBook::locateTables(image_.data(), uint32_t(image_.size()), tables));
        // The book is constructed inside the bytes of image_ rather than in a copy, so image_ must
        // not be changed or released while book_ is in use.
        book_.reset(PropertyBook::constructInPlace(image_.data(), uint32_t(image_.size()), 0, tables));
        if (!book_)
            return nullptr;
        book_->unlinkDynamic();
        auto* edgeList = static_cast<WEdgeList*>(gTypedObjectPool.allocate(&WEdgeList::sClass));
        if (!edgeList)
            return nullptr;
        edgeList->init(book_->findSet("__PRDLevel__")->getPropertySet("edges"));
        // The edges are loaded in the list's own space. The transform is applied on top of them,
        // so the tests give local ends and expect world ones.
        edgeList->setTransform(transform);
        return edgeList;
    }
    static XForm3 at(const Point3& position)
    {
        XForm3 t;
        t.setIdentity();
        t.row[3] = position;
        return t;
    }

    // Declared before book_, so that on destruction the book goes first and its bytes last.
    testsupport::Bytes image_;
    std::unique_ptr<PropertyBook> book_;
};

void expectPoint(const PPoint3& value, float x, float y, float z)
{
    const Point3 p = value.get();
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

TEST_F(EdgeListTypes, EdgeDataInTheWorldAndOutputsKeptForABadIndex)
{
    XForm3 turned = at(Point3(5, 0, 0));
    // A quarter turn about z: row 0 is where local x goes and row 1 where local y goes. The end
    // (2, 0, 0) becomes (5, 0, 0) + 2 * (0, 1, 0) = (5, 2, 0). The local normal (0, 1, 0) becomes
    // row 1 and takes no translation.
    turned.row[0] = Point3(0, 1, 0);
    turned.row[1] = Point3(-1, 0, 0);
    WEdgeList* edges = list(Point3(0, 0, 0), Point3(2, 0, 0), turned);
    ASSERT_NE(edges, nullptr);
    ASSERT_EQ(edges->getEdgeCount(), 1);
    Bound<E> value(edges);
    PPoint3 start, end, normal;
    calls.call(value, E::kGetEdgeData, PInt(0), start, end, normal);
    expectPoint(start, 5, 0, 0);
    expectPoint(end, 5, 2, 0);
    expectPoint(normal, -1, 0, 0);
    // With one edge, 1 is the first index past the end. The outputs start with different values,
    // so a stray write to one of them shows.
    for (const int32_t index : {1, -1, std::numeric_limits<int32_t>::max()}) {
        PPoint3 a(7, 7, 7), b(8, 8, 8), n(9, 9, 9);
        calls.call(value, E::kGetEdgeData, PInt(index), a, b, n);
        expectPoint(a, 7, 7, 7);
        expectPoint(b, 8, 8, 8);
        expectPoint(n, 9, 9, 9);
    }
    calls.call(value, E::kSetEdgeFlags, PInt(0x41));
    EXPECT_EQ(calls.intResult(value, E::kGetEdgeFlags, -7), 0x41);
}

TEST_F(EdgeListTypes, ClipPointKeepsTheMarginTheUpperBoundWinsOnAShortEdge)
{
    WEdgeList* edges = list(Point3(0, 0, 0), Point3(4, 0, 0), at(Point3(10, 0, 0)));
    ASSERT_NE(edges, nullptr);
    Bound<E> value(edges);
    struct Case {
        float margin;
        int32_t index;
        Point3 expected;
    };
    // In the world the edge runs from x = 10 to 14, so the point at 10.5 lies 0.125 along it.
    // Margin 1 allows 0.25 to 0.75 and raises it to 0.25, which is x = 11. Margin 3 raises it to
    // 0.75, then the upper bound of 0.25 brings it back to 11. The y of 2 is lost because the
    // result lies on the edge.
    const Case cases[] = {
        {1.0f, 0, Point3(11, 0, 0)},
        // Margins 3 from both ends of 4 overlap: the upper clamp applies last.
        {3.0f, 0, Point3(11, 0, 0)},
        // An edge no longer than the margin, or no such edge: the point stays.
        {4.0f, 0, Point3(10.5f, 2, 0)},
        {1.0f, 5, Point3(10.5f, 2, 0)},
        {1.0f, -1, Point3(10.5f, 2, 0)},
        {1.0f, std::numeric_limits<int32_t>::max(), Point3(10.5f, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        // The clip writes into its argument, so each case needs a fresh point.
        PPoint3 point(10.5f, 2, 0);
        calls.call(value, E::kClipPoint, point, PFloat(c.margin), PInt(c.index));
        expectPoint(point, c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST_F(EdgeListTypes, SetFromWorldObjectRebindsToEdgeListsAndUnbindsOtherwise)
{
    WEdgeList* edges = list(Point3(0, 0, 0), Point3(4, 0, 0), at(Point3(0, 0, 0)));
    auto* trigger = make<WTrigger>();
    ASSERT_TRUE(edges && trigger);
    E value;
    calls.call(value, E::kSetFromWorldObject, Bound<WorldObjectInterface>(edges));
    EXPECT_EQ(value.getEdgeList(), edges);
    // A world object of another class clears the binding made above instead of leaving the old
    // edge list in place.
    calls.call(value, E::kSetFromWorldObject, Bound<WorldObjectInterface>(trigger));
    EXPECT_FALSE(value.isValid());
    // Bound again first, so that the empty value that follows has a binding to clear.
    calls.call(value, E::kSetFromWorldObject, Bound<WorldObjectInterface>(edges));
    calls.call(value, E::kSetFromWorldObject, WorldObjectInterface());
    EXPECT_FALSE(value.isValid());
    // A stale edge list leaves the outputs.
    Stale<E, WEdgeList> gone;
    PPoint3 a(7, 7, 7), b, n;
    calls.call(gone, E::kGetEdgeData, PInt(0), a, b, n);
    expectPoint(a, 7, 7, 7);
}

} // namespace
} // namespace worldtest
