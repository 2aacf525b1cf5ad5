// Feeds arbitrary bytes to a navigation graph as its level book: the first template of
// "__PRDLevel__" (or the book's first set) is loaded into a graph in the world, which is
// searched from its first node to its last until the search ends, slice by slice, and
// asked for the node nearest its first one; then the graph is freed with its nodes.
#include "Framework/PropertyBook.h"
#include "World/AStarPathFinder.h"
#include "World/TypedObjectPool.h"
#include "World/WNavGraph.h"
#include "World/WorldBase.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct NavRig {
    NavRig() { gTypedObjectPool.init(nullptr); }

    WorldBase world;
    AStarPathFinder finder;
    PtrArray path;
};

const PropertySet* graphTemplate(const PropertyBook& book)
{
    const PropertySet* level = book.findSet("__PRDLevel__");
    for (int i = 0; level && i < level->getNumEntries(); ++i)
        if (const PropertySet* set = level->getPropertySetByIndex(i))
            return set;
    return book.getNumSets() > 0 ? book.getSet(0) : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NavRig rig;
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::vector<uint8_t> image(data, data + size);
    std::unique_ptr<PropertyBook> book = fuzzBook(image);
    if (!book)
        return 0;
    auto* graph = static_cast<WNavGraph*>(gTypedObjectPool.allocate(&WNavGraph::sClass));
    if (!graph)
        return 0;
    graph->init(graphTemplate(*book));
    const int count = graph->getNavNodeCount();
    if (count > 0) {
        WNavNode* first = graph->getNavNode(0);
        bool done = false;
        while (rig.finder.findPath(graph, first, graph->getNavNode(count - 1), rig.path, done, 0, 0) && !done) {
        }
        rig.finder.findNearestNode(graph, first->position, 0.5f, 1.0f);
    }
    rig.world.removeObject(graph);
    gTypedObjectPool.free(graph);
    return 0;
}
