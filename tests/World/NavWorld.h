// Fixtures of the navigation tests: graphs made from level books written by
// tests/support/LevelWriter in a world with the global pool, and box walls that the scene
// filter sees.
#pragma once

#include "Framework/PropertyBook.h"
#include "SpatialWorld.h"
#include "World/WNavGraph.h"
#include "tests/support/LevelWriter.h"

#include <memory>
#include <vector>

namespace worldtest {

using testsupport::NavNodeSpec;

class NavTest : public SpatialTest {
protected:
    void TearDown() override;

    // The "Graph" template of a book of the nodes; null when the book does not load.
    const PropertySet* graphTemplate(const std::vector<NavNodeSpec>& nodes);
    // A graph made from the nodes, in the world, optionally placed first.
    WNavGraph* makeGraph(const std::vector<NavNodeSpec>& nodes, const Point3* position = nullptr);
    // A box of the half sizes at the centre; scene-collidable unless told otherwise.
    SpatialObj* addWall(const Point3& centre, const Point3& half, bool sceneCollidable = true);

    std::vector<testsupport::Bytes> images_;
    std::vector<std::unique_ptr<PropertyBook>> books_;
};

} // namespace worldtest
