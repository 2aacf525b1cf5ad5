// Navigation in a level played from real files: a graph template and a box wall in a level
// book, entered and played, the graph found by its name, searched and asked for the
// nearest node around the wall; stopping play deletes it with its nodes.
#include "LevelWorld.h"

#include "Framework/PropertyBook.h"
#include "World/AStarPathFinder.h"
#include "World/WCollisionInfo.h"
#include "World/WNavGraph.h"
#include "World/WorldNameTable.h"
#include "tests/support/LevelWriter.h"

#include <string>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 100;

// A scene-collidable box: "ptCentre" places it, "ptHalf" sizes it.
class NavWall : public WorldObject {
public:
    // The position is set before the collision info is made and the object joins the world, so the
    // world receives a wall that already has its place, box and scene flag. Without a world the
    // wall is still complete but is not added.
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        transform_.setIdentity();
        transform_.row[3] = templateSet->getPoint3Prop("ptCentre", Point3(0, 0, 0));
        const Point3 half = templateSet->getPoint3Prop("ptHalf", Point3(1, 1, 1));
        // The info is given the address of the wall's own transform and is owned by info_; the
        // base class gets only a raw pointer.
        info_ = std::make_unique<WCollisionInfo>(&transform_);
        Bounds3 box;
        box.min = Point3(-half.x, -half.y, -half.z);
        box.max = half;
        info_->setBox(box, true);
        setCollisionInfo(info_.get());
        flags_ |= WOF_SCENE_COLLIDABLE;
        if (gWorld)
            gWorld->addObject(this);
    }
    // Members are destroyed after this body runs, so the raw pointer is cleared before info_ frees
    // what it points to.
    ~NavWall() override { setCollisionInfo(nullptr); }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    std::unique_ptr<WCollisionInfo> info_;
};

// The class info in the level book asks for "TestNavWall", so the two spellings must agree.
TypedObjectClass NavWall::sClass(int32_t(sizeof(NavWall)), &constructTypedObject<NavWall>, "TestNavWall",
                                 "WorldObject");

// Joins the node names in path order with single spaces, as in "S D G"; an empty path gives an
// empty string.
std::string names(const PtrArray& path)
{
    std::string text;
    for (int i = 0; i < path.count; ++i)
        text += std::string(i ? " " : "") + path.at<WNavNode>(i)->name.c_str();
    return text;
}

using NavigationLevelTest = LevelWorld;

TEST_F(NavigationLevelTest, AGraphInALevelIsSearchedAroundTheScene)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        i.addClassInfo("NavGraph", {"level"}, "WNavGraph");
        i.addClassInfo("Wall", {"level"}, "TestNavWall");
        t.addTemplate("TestLevel", "Level1");
        // S spells its links with the graph's name in front and the other nodes use bare names.
        // Both routes below leave S through such a link, so both spellings have to resolve.
        testsupport::addNavGraph(t, "NavGraph", "Paths",
                                 {{"S", 0, 0, 0, 0, {{"Paths.M", 0}, {"Paths.D", 2}}},
                                  {"M", 10, 0, 0, 1, {{"S", 0}, {"G", 0}}},
                                  {"D", 10, 30, 0, 0, {{"S", 2}, {"G", 2}, {"E", 0}}},
                                  {"G", 20, 0, 0, 0, {{"M", 0}, {"D", 2}, {"E", 0}}},
                                  {"E", 20, 30, 0, 0, {{"D", 0}, {"G", 0}}}});
        // Between the point (13, 0.5) and M, its nearest node.
        t.addTemplate("Wall", "Wall1").addPoint3("ptCentre", 11.5f, 0, 0).addPoint3("ptHalf", 0.2f, 3, 3);
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    package.step(world.getStepTime());

    auto* graph = dynamic_cast<WNavGraph*>(gWorldNameTable.find("Paths"));
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->getNavNodeCount(), 5);
    EXPECT_FALSE(graph->hasFlags(WOF_ACTIVE));

    AStarPathFinder finder;
    PtrArray path;
    bool done = false;
    WNavNode* s = graph->findNavNode("S");
    WNavNode* g = graph->findNavNode("G");
    ASSERT_TRUE(finder.findPath(graph, s, g, path, done, 0, 0));
    EXPECT_TRUE(done);
    // By distance the way through M is shorter, 10 + 10 = 20 against about 31.6 + 31.6 = 63.2
    // through D, so this result shows that the search weighs more than length.
    EXPECT_EQ(names(path), "S D G");
    // Only the sixth argument differs from the first search. The S-D and D-G links were written
    // with 2, and with 2 passed here the route goes through M.
    ASSERT_TRUE(finder.findPath(graph, s, g, path, done, 2, 0));
    EXPECT_EQ(names(path), "S M G");
    ASSERT_TRUE(finder.findPath(graph, s, graph->findNavNode("E"), path, done, 0, 0));
    EXPECT_EQ(names(path), "S D E");

    // M is about 3.04 away and G about 7.02, but the wall fills x from 11.3 to 11.7 and cuts the
    // line to M, so G is the answer.
    EXPECT_EQ(finder.findNearestNode(graph, Point3(13, 0.5f, 0), 0.3f, 0.5f), g);
    // This point lies on M's side of the wall, about 1.1 from M, so the nearest node is also the
    // one returned.
    EXPECT_EQ(finder.findNearestNode(graph, Point3(9, 0.5f, 0), 0.3f, 0.5f), graph->findNavNode("M"));
    EXPECT_FALSE(isSceneLineClear(Point3(13, 0.5f, 0), Point3(10, 0, 0)));

    package.stopPlay();
    package.leaveWorld();
    EXPECT_EQ(gWorldNameTable.find("Paths"), nullptr);
}

} // namespace
} // namespace worldtest
