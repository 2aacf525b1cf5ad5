/*
 * Builds navigation graphs and box walls for the tests. Node specs are written to a book image,
 * the book is constructed inside those bytes, and its "Graph" set initialises a WNavGraph. Both
 * image and book stay in the fixture until teardown, because the returned set belongs to the book.
 */
#include "NavWorld.h"

namespace worldtest {

void NavTest::TearDown()
{
    // The world goes first, then the books, and last the bytes that the books were constructed in.
    SpatialTest::TearDown();
    books_.clear();
    images_.clear();
}

const PropertySet* NavTest::graphTemplate(const std::vector<NavNodeSpec>& nodes)
{
    images_.push_back(testsupport::navGraphBook(nodes));
    testsupport::Bytes& image = images_.back();
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables))
        return nullptr;
    std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
    if (!book)
        return nullptr;
    book->unlinkDynamic();
    const PropertySet* level = book->findSet("__PRDLevel__");
    books_.push_back(std::move(book));
    return level ? level->getPropertySet("Graph") : nullptr;
}

// When the template is missing, the failure is recorded and the graph comes back without having
// been initialised.
WNavGraph* NavTest::makeGraph(const std::vector<NavNodeSpec>& nodes, const Point3* position)
{
    const PropertySet* set = graphTemplate(nodes);
    EXPECT_NE(set, nullptr);
    auto* graph = allocate<WNavGraph>();
    EXPECT_NE(graph, nullptr);
    if (!graph || !set)
        return graph;
    if (position)
        graph->transform().row[3] = *position;
    graph->init(set);
    return graph;
}

SpatialObj* NavTest::addWall(const Point3& centre, const Point3& half, bool sceneCollidable)
{
    SpatialObj* wall = add(sceneCollidable ? WOF_SCENE_COLLIDABLE : WOF_SOLID, centre);
    WCollisionInfo* info = wall->giveInfo<WCollisionInfo>();
    Bounds3 box;
    // The box is in the wall's own space: a half size of 0.2 gives -0.2 to 0.2.
    box.min = Point3(-half.x, -half.y, -half.z);
    box.max = half;
    info->setBox(box, true);
    wall->onTransformChanged(nullptr);
    return wall;
}

} // namespace worldtest
