// The brute-force spatial queries over the world's object list: ray casts and sweeps with
// their maxima, filters and stop flag, the overlap tests, the ground ray, the visible nodes
// with their depths, and the moved list.
#include "World/SPFilter.h"
#include "World/VisibleRecord.h"
#include "World/WorldRenderer.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrView.h"
#include "tests/support/AllocationCounter.h"
#include "SpatialWorld.h"

#include <cmath>
#include <functional>
#include <string>

namespace worldtest {

namespace {

// All hitters of a test write into the one `maxima` list, so its order is the order in which the
// walk asked them, across objects.
class SpatialDataMgrTest : public SpatialTest {
protected:
    // An object whose collision info hits at `distance` (none: never), recording the maxima.
    RayInfo* hitter(uint32_t flags, std::optional<float> distance)
    {
        RayInfo* info = add(flags)->giveInfo<RayInfo>();
        info->distance = distance;
        info->maxima = &maxima;
        return info;
    }
    // A sphere shape of `radius` at the position.
    SpatialObj* sphere(const Point3& at, float radius, uint32_t flags = 0x800)
    {
        SpatialObj* object = add(flags, at);
        object->giveSphere(radius);
        return object;
    }

    std::vector<float> maxima;
};

// The ray and the sweep run the same walk; each case runs through both.
struct Query {
    const char* what;
    // One signature for both queries, so a test can loop over them. Outputs that only one of them
    // has, such as the sphere's centre, stay inside the lambda.
    std::function<bool(float& distance, WorldObject** object, SPFilter* filter, bool stop)> run;
};

// The lambdas capture by value because they outlive this function's locals. Both run from the
// origin along +X with a maximum of 10.
std::vector<Query> rayAndSweep()
{
    const Point3 origin(0, 0, 0), dir(1, 0, 0);
    return {
        {"ray",
         [=](float& distance, WorldObject** object, SPFilter* filter, bool stop) {
             Point3 normal;
             uint32_t surface = 0;
             return gSpatialDataMgr->rayCast(origin, dir, distance, &normal, &surface, object, 10.0f, filter, 1, 0,
                                             stop);
         }},
        {"sweep",
         [=](float& distance, WorldObject** object, SPFilter* filter, bool stop) {
             Point3 centre, normal;
             const bool hit = gSpatialDataMgr->sweepSphere(origin, dir, 0.5f, distance, &centre, &normal, nullptr,
                                                           object, 10.0f, filter, 1, 0, stop);
             // The sphere starts at the origin and moves along the unit X axis, so its centre at
             // contact has an x equal to the distance travelled. A miss promises no centre, hence
             // the `!hit`.
             EXPECT_TRUE(!hit || centre.x == distance);
             return hit;
         }},
    };
}

} // namespace

// Walks hits at 5, 3 and 3 and then a miss. The first is asked with the maximum 10, the second
// with 5, the third with 3; a hit at exactly the maximum still counts, so the third object
// replaces the second as the answer.
TEST_F(SpatialDataMgrTest, HitsShrinkTheMaximumAndTheLastOfEqualHitsWins)
{
    RayInfo* a = hitter(0x8000, 5.0f);
    RayInfo* b = hitter(0x8000, 3.0f);
    RayInfo* c = hitter(0x8000, 3.0f);
    add(0x1);  // no collision info: not a candidate
    RayInfo* missing = hitter(0x8000, std::nullopt);
    // hitter returns the collision info and not the object, so the object is taken from the
    // world's list, which keeps the order of adding.
    const WorldObject* third = world.objectList().first->getNextInWorld()->getNextInWorld();
    for (const Query& query : rayAndSweep()) {
        SCOPED_TRACE(query.what);
        maxima.clear();
        float distance = -1.0f;
        WorldObject* object = nullptr;
        ASSERT_TRUE(query.run(distance, &object, nullptr, false));
        EXPECT_EQ(object, third);
        EXPECT_EQ(distance, 3.0f);
        EXPECT_EQ(maxima, (std::vector<float>{10.0f, 5.0f, 3.0f, 3.0f}));  // the last is the miss's

        // With the stop flag the first object hit in list order, not the nearest.
        maxima.clear();
        // The walk ends at the first object, so it is the only one asked and the maximum it sees
        // is still 10.
        ASSERT_TRUE(query.run(distance, &object, nullptr, true));
        EXPECT_EQ(object, world.objectList().first);
        EXPECT_EQ(distance, 5.0f);
        EXPECT_EQ(maxima, std::vector<float>{10.0f});
    }
    // Once by the ray and once by the sweep. The two runs with the stop flag ended before reaching
    // it.
    EXPECT_EQ(missing->asked, 2);
    (void)a, (void)b, (void)c;
}

// The nearer object at 2 would win if it were asked. The camera filter turns down its 0x1000 flag
// and accepts 0x800, so the answer is the one at 4.
TEST_F(SpatialDataMgrTest, ARefusingFilterKeepsTheShapeFromBeingAsked)
{
    RayInfo* near = hitter(0x1000, 2.0f);
    RayInfo* far = hitter(0x800, 4.0f);
    SPStdCamFilter camera;
    for (const Query& query : rayAndSweep()) {
        SCOPED_TRACE(query.what);
        float distance = -1.0f;
        WorldObject* object = nullptr;
        ASSERT_TRUE(query.run(distance, &object, &camera, false));
        EXPECT_EQ(distance, 4.0f);
        EXPECT_EQ(object, world.objectList().last);
    }
    EXPECT_EQ(near->asked, 0);
    // One call from the ray and one from the sweep; the zero above shows that the filter runs
    // before the shape and not on its result.
    EXPECT_EQ(far->asked, 2);
}

TEST_F(SpatialDataMgrTest, NothingHitLeavesTheObjectNull)
{
    for (const Query& query : rayAndSweep()) {
        SCOPED_TRACE(query.what);
        float distance = -1.0f;
        // A non-null value that is never dereferenced: the null found afterwards can only have
        // been written by the query. The distance is the opposite case, where the -1 has to
        // survive a miss.
        WorldObject* object = reinterpret_cast<WorldObject*>(&distance);
        EXPECT_FALSE(query.run(distance, &object, nullptr, false));  // empty world
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(distance, -1.0f);
    }
    hitter(0x8000, 11.0f);  // beyond the maximum
    for (const Query& query : rayAndSweep()) {
        float distance = -1.0f;
        WorldObject* object = nullptr;
        EXPECT_FALSE(query.run(distance, &object, nullptr, false)) << query.what;
        EXPECT_EQ(object, nullptr);
    }
}

// Without a world there is no object list to walk.
TEST(SpatialDataMgr, NothingIsFoundWithoutAWorld)
{
    // The test uses no fixture, so it relies on no world having been left in the global by another
    // test.
    ASSERT_EQ(gWorld, nullptr);
    float distance = -1.0f;
    WorldObject* object = reinterpret_cast<WorldObject*>(&distance);
    EXPECT_FALSE(gSpatialDataMgr->rayCast(Point3(), Point3(1, 0, 0), distance, nullptr, nullptr, &object, 10.0f,
                                          nullptr, 1, 0, false));
    EXPECT_EQ(object, nullptr);
    // Made non-null again, because the ray cast has just cleared it and the sweep's own write
    // would not show.
    object = reinterpret_cast<WorldObject*>(&distance);
    EXPECT_FALSE(gSpatialDataMgr->sweepSphere(Point3(), Point3(1, 0, 0), 1.0f, distance, nullptr, nullptr, nullptr,
                                              &object, 10.0f, nullptr, 1, 0, false));
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(gSpatialDataMgr->castRayDown(Point3(), &object, &distance, nullptr, nullptr, 1));
    WorldObject* out[2] = {};
    EXPECT_EQ(gSpatialDataMgr->overlapSphere(Point3(), 5.0f, out, 2, ~0u, 0), 0);
    EXPECT_EQ(gSpatialDataMgr->overlapCircle(Point3(), 5.0f, out, 2, ~0u, 0), 0);
    EXPECT_EQ(gSpatialDataMgr->overlapBox(Bounds3{Point3(-1, -1, -1), Point3(1, 1, 1)}, out, 2, ~0u, 0), 0);
    // Never built from a view; with no objects to test against it, the collection has to end with
    // an empty array all the same.
    GrFrustum frustum;
    VisibleRecordArray visible;
    gSpatialDataMgr->collectVisible(frustum, visible);
    EXPECT_EQ(visible.count(), 0);
    Bounds3 bounds;
    EXPECT_FALSE(gSpatialDataMgr->getWorldBounds(bounds));
}

TEST_F(SpatialDataMgrTest, BoxOverlapTestsTheCandidateSphereThenEachAxis)
{
    const Bounds3 box{Point3(-1, -1, -1), Point3(1, 1, 1)};
    struct Case {
        const char* what;
        Point3 at;
        bool listed;
    };
    const Case cases[] = {
        {"within the half size plus the radius on x", {1.4f, 0, 0}, true},
        {"beyond it on x", {1.6f, 0, 0}, false},
        // 3 x 1.96 = 5.88 > (0.5 + sqrt 3)^2 = 4.982, though each axis alone would pass.
        {"off the corner", {1.4f, 1.4f, 1.4f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpatialObj* object = sphere(c.at, 0.5f);
        WorldObject* out[4] = {};
        EXPECT_EQ(gSpatialDataMgr->overlapBox(box, out, 4, 0x800, 0), c.listed ? 1 : 0);
        EXPECT_EQ(out[0], c.listed ? object : nullptr);
        // Each case has to see its own shape alone, since the expected count is 1 or 0.
        world.removeObject(object);
    }
}

// A long thin box shape turned a quarter about z reaches the query box along y only once
// its half extents go through the rotation's absolute values.
TEST_F(SpatialDataMgrTest, BoxOverlapTurnsTheShapesHalfExtents)
{
    // The radius is just above the half diagonal, about 2.005, so it encloses the bar at any turn.
    // With the query box's 1.732 it reaches 3.742, more than the 2.5 between the centres, so the
    // sphere test passes both times and the axes decide.
    class Bar : public WCollisionInfo {
    public:
        explicit Bar(const XForm3* t) : WCollisionInfo(t)
        {
            halfExtents_.set(2.0f, 0.1f, 0.1f);
            boundingRadius_ = 2.01f;
        }
    };
    SpatialObj* object = add(0x800, Point3(0, 2.5f, 0));
    object->giveInfo<Bar>();
    const Bounds3 box{Point3(-1, -1, -1), Point3(1, 1, 1)};
    WorldObject* out[2] = {};
    // Unturned, the bar reaches 0.1 along y and the box 1, which together fall short of the
    // distance of 2.5.
    EXPECT_EQ(gSpatialDataMgr->overlapBox(box, out, 2, 0x800, 0), 0);
    XForm3 turned;
    turned.setIdentity();
    turned.setRotationZ(1.5707964f);
    // The new matrix replaces the whole transform, so the position has to be given again. The turn
    // puts the long half extent of 2 along y, and 2 + 1 is more than 2.5.
    turned.row[3] = Point3(0, 2.5f, 0);
    object->setTransform(turned);
    EXPECT_EQ(gSpatialDataMgr->overlapBox(box, out, 2, 0x800, 0), 1);
    EXPECT_EQ(out[0], object);
}

// The circle ignores height, so it finds the shape at z 100 that the sphere misses. Touching is
// not overlapping: at a distance of 2 with radii 1 and 1 neither query lists the other shape, and
// moving the centre by 0.01 to a distance of 1.99 brings it in.
TEST_F(SpatialDataMgrTest, SphereAndCircleOverlaps)
{
    SpatialObj* high = sphere({0, 0, 100}, 1.0f);
    SpatialObj* apart = sphere({2, 0, 0}, 1.0f);  // touching a radius 1 query at the origin
    WorldObject* out[4] = {};
    EXPECT_EQ(gSpatialDataMgr->overlapSphere(Point3(), 1.0f, out, 4, 0x800, 0), 0);
    ASSERT_EQ(gSpatialDataMgr->overlapCircle(Point3(), 1.0f, out, 4, 0x800, 0), 1);
    EXPECT_EQ(out[0], high);
    EXPECT_EQ(gSpatialDataMgr->overlapSphere(Point3(0.01f, 0, 0), 1.0f, out, 4, 0x800, 0), 1);
    EXPECT_EQ(out[0], apart);

    // The masks: any-of must meet, excluded must not.
    EXPECT_EQ(gSpatialDataMgr->overlapCircle(Point3(), 1.0f, out, 4, 0x400, 0), 0);
    EXPECT_EQ(gSpatialDataMgr->overlapCircle(Point3(), 1.0f, out, 4, 0x800, 0x800), 0);
}

// Five shapes overlap but there is room for three: the first three in the order of adding are
// written, and the fourth slot stays null to show that nothing went past the capacity.
TEST_F(SpatialDataMgrTest, OverlapsStopAtTheCapacityAndWriteNothingWithout)
{
    std::vector<SpatialObj*> objects;
    for (int i = 0; i < 5; ++i)
        objects.push_back(sphere({float(i) * 0.1f, 0, 0}, 0.5f));
    add(0x800);  // no collision info
    WorldObject* out[5] = {};
    ASSERT_EQ(gSpatialDataMgr->overlapSphere(Point3(), 2.0f, out, 3, 0x800, 0), 3);
    EXPECT_EQ(out[0], objects[0]);
    EXPECT_EQ(out[1], objects[1]);
    EXPECT_EQ(out[2], objects[2]);
    EXPECT_EQ(out[3], nullptr);

    const Bounds3 box{Point3(-1, -1, -1), Point3(1, 1, 1)};
    // A negative capacity has to act like zero. The one-element array would show a write made
    // before the capacity was looked at.
    for (int capacity : {0, -1}) {
        WorldObject* none[1] = {};
        EXPECT_EQ(gSpatialDataMgr->overlapSphere(Point3(), 2.0f, none, capacity, 0x800, 0), 0);
        EXPECT_EQ(gSpatialDataMgr->overlapCircle(Point3(), 2.0f, none, capacity, 0x800, 0), 0);
        EXPECT_EQ(gSpatialDataMgr->overlapBox(box, none, capacity, 0x800, 0), 0);
        EXPECT_EQ(none[0], nullptr);
    }
    // A null array gives 0 even though the capacity is positive and shapes do overlap.
    EXPECT_EQ(gSpatialDataMgr->overlapSphere(Point3(), 2.0f, nullptr, 3, 0x800, 0), 0);
    EXPECT_EQ(gSpatialDataMgr->overlapBox(box, nullptr, 3, 0x800, 0), 0);
}

// The ray starts at z 5 and the ground is hit 4 below, so the height reported is 5 - 4 = 1, a z
// coordinate and not the distance. The ground is asked with a maximum of 10000.
TEST_F(SpatialDataMgrTest, CastRayDownFindsTheSceneGroundBelow)
{
    RayInfo* other = hitter(0x8000, 1.0f);  // not scene-collidable: not asked
    RayInfo* ground = hitter(0x800, 4.0f);
    const Point3 start(0, 0, 5);
    WorldObject* object = nullptr;
    float height = 0.0f;
    Point3 normal;
    uint32_t surface = 0;
    ASSERT_TRUE(gSpatialDataMgr->castRayDown(start, &object, &height, &normal, &surface, 1));
    EXPECT_EQ(height, 1.0f);
    EXPECT_EQ(object, world.objectList().last);
    EXPECT_EQ(normal.z, 1.0f);
    EXPECT_EQ(surface, 0x7u);
    EXPECT_EQ(other->asked, 0);
    EXPECT_EQ(maxima, std::vector<float>{10000.0f});

    // Every output may be null.
    EXPECT_TRUE(gSpatialDataMgr->castRayDown(start, nullptr, nullptr, nullptr, 1));
    EXPECT_TRUE(gSpatialDataMgr->castRayDown(start, nullptr, nullptr, nullptr, nullptr, 1));
    ASSERT_TRUE(gSpatialDataMgr->castRayDown(start, &height, nullptr, nullptr, 1));
    EXPECT_EQ(height, 1.0f);

    // Past the maximum of 10000, so the cast misses. The object is cleared, but the height keeps
    // its -7: a caller has to look at the return value before using it.
    ground->distance = 20000.0f;
    height = -7.0f;
    EXPECT_FALSE(gSpatialDataMgr->castRayDown(start, &object, &height, nullptr, nullptr, 1));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(height, -7.0f);
}

// Eye at the origin looking along +Y, a right angle of view, aspect 1, depths 1 to 100.
TEST_F(SpatialDataMgrTest, CollectVisibleListsRenderableObjectsInViewWithTheirDepth)
{
    // The depth checked below is measured along the view axis, here simply the object's y.
    GrView view;
    view.setPerspective(1.5707964f, 1.0f, 100.0f, 1.0f);
    view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1));
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());

    struct Case {
        const char* what;
        Point3 at;
        bool listed;
        float depth;
    };
    // With a radius of 1, a centre at 100.5 still reaches back to 99.5, inside the far plane at
    // 100, and its depth is given as 100.5 without clamping. A centre at 101.5 reaches only 100.5
    // and is dropped.
    const Case cases[] = {
        {"inside", {0, 10, 0}, true, 10.0f},
        {"across the far plane", {0, 100.5f, 0}, true, 100.5f},
        {"beyond the far plane", {0, 101.5f, 0}, false, 0.0f},
        {"behind the eye", {0, -10, 0}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpatialObj* object = add(WOF_RENDERABLE, c.at);
        object->setBounds(Point3(), 1.0f);
        VisibleRecordArray out;
        gSpatialDataMgr->collectVisible(frustum, out);
        ASSERT_EQ(out.count(), c.listed ? 1 : 0);
        EXPECT_EQ(object->nodesMade, 1);  // fetched before the frustum test
        if (c.listed) {
            EXPECT_EQ(out[0].node, object->getRenderNode());
            EXPECT_EQ(out[0].depth, c.depth);
        }
        world.removeObject(object);
    }

    // A node that reports a sphere of its own gives its centre's depth.
    SpatialObj* own = add(WOF_RENDERABLE, Point3(0, 10, 0));
    own->setBounds(Point3(), 1.0f);
    VisibleRecordArray out;
    gSpatialDataMgr->collectVisible(frustum, out);
    ASSERT_EQ(out.count(), 1);
    // The first collection had to come before this, because it is what makes the node. The object
    // itself stays at y 10, so a depth of 12 can come only from the node's own centre.
    static_cast<TestNode*>(own->getRenderNode())->ownCentre = Point3(0, 12, 0);
    out.clear();
    gSpatialDataMgr->collectVisible(frustum, out);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out[0].depth, 12.0f);
    world.removeObject(own);
}

TEST_F(SpatialDataMgrTest, CollectVisibleSkipsWhatHasNoNodeOrNoBounds)
{
    GrView view;
    view.setPerspective(1.5707964f, 1.0f, 100.0f, 1.0f);
    view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1));
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());

    SpatialObj* hidden = add(0, Point3(0, 10, 0));  // not renderable: its node is not made
    hidden->setBounds(Point3(), 1.0f);
    SpatialObj* none = add(WOF_RENDERABLE, Point3(0, 10, 0));
    none->setBounds(Point3(), 1.0f);
    // This object refuses to make a node although it is renderable and in view, so the collection
    // has to pass over a fetch that yields none.
    none->makesNode = false;
    SpatialObj* unbounded = add(WOF_RENDERABLE, Point3(0, 10, 0));  // radius -1
    std::vector<SpatialObj*> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(add(WOF_RENDERABLE, Point3(float(i), 20, 0)));
        seen.back()->setBounds(Point3(), 1.0f);
    }
    VisibleRecordArray out;
    gSpatialDataMgr->collectVisible(frustum, out);
    ASSERT_EQ(out.count(), 5);
    EXPECT_EQ(out.capacity(), 8);  // grown by 4 at a time
    // Records come in the order the objects were added, which lets each be matched by index.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i].node, seen[size_t(i)]->getRenderNode());
    EXPECT_EQ(hidden->nodesMade, 0);
    EXPECT_EQ(none->nodesMade, 0);
    EXPECT_EQ(unbounded->nodesMade, 1);  // made, then found outside
    EXPECT_TRUE(unbounded->hasFlags(WOF_HAS_RENDER_NODE));

    // The records are appended to what the array holds; the renderer empties it.
    gSpatialDataMgr->collectVisible(frustum, out);
    EXPECT_EQ(out.count(), 10);
    // The ten records no longer fit in 8, and one more step of 4 is enough.
    EXPECT_EQ(out.capacity(), 12);
    EXPECT_EQ(out[5].node, seen[0]->getRenderNode());

    // Emptied, the array keeps its storage; the nodes are made once.
    out.clear();
    gSpatialDataMgr->collectVisible(frustum, out);
    EXPECT_EQ(out.count(), 5);
    EXPECT_EQ(out.capacity(), 12);
    for (SpatialObj* object : seen)
        EXPECT_EQ(object->nodesMade, 1);
}

// The node of an object is made once and kept at the newest end; a node that lights itself
// catches up by the frames it was not seen times the step time.
TEST_F(SpatialDataMgrTest, GetRenderNodeMakesOnceAndCatchesUpTheLighting)
{
    world.setStepTime(0.25f);
    SpatialObj* lit = add(WOF_RENDERABLE);
    // The two objects differ in this node flag alone, and only this one's node is given lighting
    // steps.
    lit->nodeFlags = 1;
    SpatialObj* plain = add(WOF_RENDERABLE);
    WorldRenderer& renderer = *gWorldRenderer;

    RenderObject* node = renderer.getRenderNode(lit);
    ASSERT_NE(node, nullptr);
    auto* testNode = static_cast<TestNode*>(node);
    // A new node has missed no frames, so its first step is zero.
    EXPECT_EQ(testNode->lighting, std::vector<float>{0.0f});
    EXPECT_EQ(node->lastFrame, int32_t(renderer.getFrameCounter()));
    EXPECT_EQ(renderer.nodes().last, node);
    RenderObject* other = renderer.getRenderNode(plain);
    EXPECT_EQ(renderer.nodes().last, other);

    EXPECT_EQ(renderer.getRenderNode(lit), node);  // seen this frame: nothing changes
    EXPECT_EQ(renderer.nodes().last, other);
    EXPECT_EQ(testNode->lighting.size(), 1u);

    // Three frames pass without the node being fetched, so the next fetch has 3 x 0.25 = 0.75
    // seconds to catch up.
    renderer.advanceFrameCounter();
    renderer.advanceFrameCounter();
    renderer.advanceFrameCounter();
    EXPECT_EQ(renderer.getRenderNode(lit), node);
    EXPECT_EQ(testNode->lighting, (std::vector<float>{0.0f, 0.75f}));
    // Fetched in a newer frame, the node moves past the other to the newest end. The fetch
    // repeated within one frame above left the order alone.
    EXPECT_EQ(renderer.nodes().last, node);
    EXPECT_EQ(lit->nodesMade, 1);
    EXPECT_TRUE(static_cast<TestNode*>(other)->lighting.empty());

    // Leaving the world releases the node: the next fetch makes a new one.
    world.removeObject(lit);
    EXPECT_FALSE(lit->hasFlags(WOF_HAS_RENDER_NODE));
    EXPECT_EQ(renderer.nodes().first, other);
    EXPECT_EQ(renderer.nodes().last, other);
    world.removeObject(plain);
    EXPECT_TRUE(renderer.nodes().isEmpty());
}

// The list holds a, b, c, d; taking out b puts d in its slot and gives a, d, c. Code that uses the
// list therefore cannot count on the order of moving once an object has been removed.
TEST_F(SpatialDataMgrTest, RemoveObjectMovesTheLastEntryIntoItsPlace)
{
    SpatialObj* a = add(0);
    SpatialObj* b = add(0);
    SpatialObj* c = add(0);
    SpatialObj* d = add(0);
    // Empties whatever adding the objects has put on the list, so that it holds just the four
    // entries made below, in a known order.
    gSpatialDataMgr->processMoved();
    for (SpatialObj* object : {a, b, c, d})
        object->onTransformChanged(nullptr);
    world.removeObject(b);
    // A reference to the live list, so the count read after the query further down is the current
    // one.
    const PtrArray& moved = gSpatialDataMgr->movedList();
    ASSERT_EQ(moved.count, 3);
    EXPECT_EQ(moved[0], a);
    EXPECT_EQ(moved[1], d);
    EXPECT_EQ(moved[2], c);
    EXPECT_FALSE(b->hasFlags(WOF_MOVED));

    // Every query takes the list in first.
    WorldObject* out[1];
    // Called only for its effect on the moved list; what it finds does not matter here.
    gSpatialDataMgr->overlapSphere(Point3(), 1.0f, out, 1, 0x800, 0);
    EXPECT_EQ(moved.count, 0);
    EXPECT_FALSE(c->hasFlags(WOF_MOVED));
}

// The queries are meant to run each frame without touching the heap. Everything that allocates
// once, such as making nodes and growing the array, is done before the counter starts.
TEST_F(SpatialDataMgrTest, QueriesAllocateNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in sanitized builds";
    hitter(0x8800, 4.0f)->maxima = nullptr;  // the record would allocate
    // The spheres have bounds for the visible collection and a shape for the overlaps, so one set
    // of objects serves all the queries.
    for (int i = 0; i < 6; ++i)
        sphere({float(i), 0, 0}, 0.5f, 0x808)->setBounds(Point3(), 1.0f);
    GrView view;
    view.setPerspective(1.5707964f, 1.0f, 100.0f, 1.0f);
    view.lookAt(Point3(0, -10, 0), Point3(0, 0, 0), Point3(0, 0, 1));
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());
    VisibleRecordArray visible;
    gSpatialDataMgr->collectVisible(frustum, visible);  // makes the nodes, grows the array
    ASSERT_EQ(visible.count(), 6);

    // Has to come after the collection above: started earlier, it would count the six nodes and
    // the array's growth.
    testsupport::AllocationCounter counter;
    float distance;
    WorldObject* object;
    WorldObject* out[8];
    const Bounds3 box{Point3(-1, -1, -1), Point3(1, 1, 1)};
    // Adds up the results of all the queries, so that the check at the end can tell a run that
    // found something from one where each returned early and therefore allocated nothing.
    int found = 0;
    for (int round = 0; round < 3; ++round) {
        found += gSpatialDataMgr->rayCast(Point3(), Point3(1, 0, 0), distance, nullptr, nullptr, &object, 10.0f,
                                          nullptr, 1, 0, false);
        found += gSpatialDataMgr->sweepSphere(Point3(), Point3(1, 0, 0), 0.5f, distance, nullptr, nullptr,
                                              nullptr, &object, 10.0f, nullptr, 1, 0, false);
        found += gSpatialDataMgr->castRayDown(Point3(0, 0, 5), &distance, nullptr, nullptr, 1);
        found += gSpatialDataMgr->overlapBox(box, out, 8, 0x800, 0);
        found += gSpatialDataMgr->overlapSphere(Point3(), 3.0f, out, 8, 0x800, 0);
        found += gSpatialDataMgr->overlapCircle(Point3(), 3.0f, out, 8, 0x800, 0);
        // Without this the records would pile up from round to round, 6 to 12 to 18, and growing
        // the array would allocate. Clearing keeps the storage.
        visible.clear();
        gSpatialDataMgr->collectVisible(frustum, visible);
        found += visible.count();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(found, 0);
}

} // namespace worldtest
