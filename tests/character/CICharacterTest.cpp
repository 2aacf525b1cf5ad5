// The character's collision info against its spheres and body, the body contact geometry,
// the reference points, velocities, the sphere-pair sweep and the searches.
#include "World/SpatialDataMgr.h"
#include "World/WEdgeList.h"
#include "World/WorldBase.h"
#include "character/ChContactGeometry.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "fuzz/FuzzBook.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace testsupport;

namespace {

using W = CharacterDataWriter;
// Builds small characters from in-memory data and checks the geometry answers of their collision
// info, reference points, sphere velocities and searches against numbers worked out by hand. The
// fixture puts a two-bone node tree in a resource bundle, fills a character data writer with two
// spheres, and its build step turns that into a placed, scaled character that has been processed
// once. Tests that need other spheres replace the shared writer before they build, so each
// character reflects the writer's state at that moment. The searches swap the global spatial
// manager for one that answers from a list, which leaves filtering by distance, angle and type to
// the character.
constexpr uint32_t kTreeId = 0x7501;

// Opens the protected step timing of WorldBase. Both fields are written together because one is
// the reciprocal of the other: 1/60 gives 60 steps per second, and a step of zero would divide by
// zero.
class StepWorld : public WorldBase {
public:
    void setStepTime(float t)
    {
        stepTime_ = t;
        stepsPerSecond_ = 1.0f / t;
    }
};

// The third argument of each node is its offset from its parent, so the pelvis sits at (0, 0.5, 1)
// in model space. A character of scale 2 therefore has it at (0, 1, 2) from its own position, the
// number that the reference point test relies on.
Bytes treeImage()
{
    NodeTreeWriter w;
    w.addNode("Root", -1, Quat(), Point3());
    w.addNode("Pelvis", 0, Quat(), Point3(0, 0.5f, 1));
    return w.build();
}

void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

// Characters are locals of the tests, while the bundle, the world and the character data are
// members, so the characters are gone before anything they were built from is destroyed. The
// resource scope is declared first and thus torn down last.
class CICharacterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The node tree type and the bundle that holds the tree must be in place before a test
        // calls build, since the character data names its tree only by id.
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", treeImage());
        rom = std::make_unique<RomBundle>(bundle.build());
        world.setStepTime(1.0f / 60.0f);
        // The standard fixture: two spheres on the root bone (identity).
        writer.boneCount = 2;
        writer.nodeTreeId = kTreeId;
        writer.height = 1.8f;
        writer.radius = 0.4f;
        // Half of the height 1.8, so the body stands with its lower end at the character's
        // position. At scale 2 the body has its centre at z 1.8, radius 0.8 and vertical half
        // extent 1.8.
        writer.centre[2] = 0.9f;
        // The tests call this sphere A and the next one B. At scale 2 and position (10, 0, 0), A
        // lies at (10, 0, 1) with radius 1 and B at (10, 0, 3) with radius 0.5; their masks 1 and
        // 2 let a query pick either one.
        addSphere(0, 0, 0.5f, 0.5f, 1);
        addSphere(0, 0, 1.5f, 0.25f, 2);
    }

    // Appends to the shared writer without clearing it. A test that wants just its own spheres
    // must assign a new writer first and then set the bone count and tree id again, as that
    // assignment drops them too.
    void addSphere(float x, float y, float z, float r, uint16_t mask, int16_t bone = 0)
    {
        W::Sphere s;
        s.centre[0] = x;
        s.centre[1] = y;
        s.centre[2] = z;
        s.radius = r;
        s.mask = mask;
        s.bone = bone;
        writer.addSphere(s);
    }

    // A character built at `at` with the scale, stepped once.
    std::unique_ptr<CharacterBase> build(const Point3& at, float scale)
    {
        // Serialises the writer as it stands now, so later changes to it do not reach a character
        // already built. Null comes back when the image cannot be loaded or the build fails, and
        // the tests assert on it before going on.
        ChData* d = ChData::createFromImage(partImage(writer.build()));
        if (!d)
            return nullptr;
        d->unlinkDynamic();
        // The fixture takes ownership here, before the build can fail, so the data is freed on the
        // early return as well and stays alive for as long as a test holds the character.
        data.emplace_back(d);
        auto c = std::make_unique<CharacterBase>();
        // The scale is set ahead of the build and the transform carries translation alone, with an
        // identity rotation. That keeps the character's forward axis on +Y and makes world numbers
        // equal to position plus scale times model offset.
        c->setMasterScale(scale);
        XForm3 t;
        t.setIdentity();
        t.row[3] = at;
        if (!c->buildFromData(d, nullptr, &t, false))
            return nullptr;
        // Nothing to stand on here: these characters float where they are put.
        c->getMover()->getGroundMode()->setGravityEnabled(false);
        // This first step is one half of what a sphere velocity or a sweep needs: a test moves the
        // character and processes it again to have both a previous and a current centre.
        c->process();
        return c;
    }

    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    StepWorld world;
    W writer;
    // Holds the data of each character a test builds, since some tests build two.
    std::vector<std::unique_ptr<ChData>> data;
};

} // namespace

TEST_F(CICharacterTest, RaysMeetTheSelectedSpheres)
{
    auto c = build(Point3(10, 0, 0), 2.0f);
    ASSERT_NE(c, nullptr);
    WCollisionInfo& info = *c->getCollisionInfo();
    const Point3 dir(1, 0, 0);
    // Distance and index are compared only when a hit is expected; the miss rows leave them at
    // zero as filler.
    struct Row {
        const char* what;
        Point3 origin;
        float maxDistance;
        uint32_t required, excluded;
        bool hit;
        float distance;
        uint32_t index;
    };
    // Each distance is the way to the centre less half the chord. From x 5 the centres are 5 away;
    // at 0.9 off A's axis the half chord is sqrt(1 - 0.81) = 0.43589, giving 4.56411, and at 0.4
    // off B it is sqrt(0.25 - 0.16) = 0.3, giving 4.7. A maximum of 4.5 falls just short of the
    // first. An excluded bit wins over a required one.
    const Row rows[] = {
        {"0.9 from A", Point3(5, 0.9f, 1), 100.0f, 1, 0, true, 4.56410933f, 0},
        {"1.1 from A", Point3(5, 1.1f, 1), 100.0f, 1, 0, false, 0, 0},
        {"A beyond the maximum", Point3(5, 0.9f, 1), 4.5f, 1, 0, false, 0, 0},
        {"B", Point3(5, 0.4f, 3), 100.0f, 2, 0, true, 4.69999981f, 1},
        {"B excluded", Point3(5, 0.4f, 3), 100.0f, 2, 2, false, 0, 0},
        {"no sphere of mask 4", Point3(5, 0.4f, 3), 100.0f, 4, 0, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        float distance = -1.0f;
        Point3 normal;
        uint32_t index = 99;
        ASSERT_EQ(info.rayTest(row.origin, dir, row.maxDistance, &distance, &normal, &index, row.required,
                               row.excluded, false),
                  row.hit);
        if (!row.hit)
            continue;
        EXPECT_FLOAT_EQ(distance, row.distance);
        EXPECT_EQ(index, row.index);
        // The entry point is found far from the centre: its direction holds to 1e-6.
        if (row.index == 0) {
            // The entry point minus the centre, divided by the radius 1, is (-0.43589, 0.9, 0).
            EXPECT_NEAR(normal.x, -0.435890585f, 1e-6f);
            EXPECT_NEAR(normal.y, 0.899999738f, 1e-6f);
            EXPECT_NEAR(normal.z, 0.0f, 1e-6f);
        }
    }
    // A sweep grows the sphere by its radius: 1.1 from A hits with radius 0.2.
    float distance = 0.0f;
    Point3 centre;
    uint32_t index = 9;
    EXPECT_TRUE(info.sweepSphereTest(Point3(5, 1.1f, 1), dir, 0.2f, 100.0f, &distance, &centre, nullptr, &index, 1,
                                     0, false));
    EXPECT_EQ(index, 0u);
    // The reported centre is that of the moving sphere at the moment of contact, not that of the
    // sphere it hit, so it is the origin carried along the ray by the distance.
    EXPECT_NEAR(centre.x, 5.0f + distance, 1e-5f);
}

// Guards the conversion between world and model units at scales below one, where mixing the two
// makes a bound too small rather than too generous. The sphere at z 1.6 with radius 0.2 becomes
// one at z 0.8 with radius 0.1, so a ray from x -5 enters it after 4.9.
TEST_F(CICharacterTest, TheBoundIsComparedInTheQuerysUnits)
{
    // At half scale the bound kept in world units must not reject the divided query.
    writer = W();
    writer.boneCount = 2;
    writer.nodeTreeId = kTreeId;
    writer.height = 1.8f;
    writer.radius = 0.4f;
    addSphere(0, 0, 1.6f, 0.2f, 1);
    auto c = build(Point3(0, 0, 0), 0.5f);
    ASSERT_NE(c, nullptr);
    float distance = 0.0f;
    ASSERT_TRUE(c->getCollisionInfo()->rayTest(Point3(-5, 0, 0.8f), Point3(1, 0, 0), 100.0f, &distance, nullptr,
                                               nullptr, 1, 0, false));
    EXPECT_FLOAT_EQ(distance, 4.9000001f);
    // A scale of 0.001 or below meets nothing; the model-space query does not divide.
    c->setMasterScale(0.001f);
    EXPECT_FALSE(c->getCollisionInfo()->rayTest(Point3(-5, 0, 0), Point3(1, 0, 0), 100.0f, nullptr, nullptr, nullptr,
                                                ~0u, 0, false));
    Point3 n, p, push;
    EXPECT_FALSE(c->getCollisionInfo()->testSphere(Point3(), 5.0f, n, p, push, nullptr, ~0u));
    EXPECT_FALSE(c->getCollisionInfo()->testCapsule(Point3(), 5.0f, 5.0f, n, p, push, nullptr));
    Point3 model;
    // With the character at the origin and scale 0.001 the point comes back unchanged; at scale 2,
    // below, the same point is halved.
    c->worldToModel(Point3(1, 2, 3), model);
    expectPoint(model, 1, 2, 3);
    c->setMasterScale(2.0f);
    c->worldToModel(Point3(1, 2, 3), model);
    expectPoint(model, 0.5f, 1, 1.5f);
}

TEST_F(CICharacterTest, SpheresAndCapsulesPushOut)
{
    auto c = build(Point3(10, 0, 0), 2.0f);
    ASSERT_NE(c, nullptr);
    WCollisionInfo& info = *c->getCollisionInfo();
    Point3 n, p, push;
    uint32_t index = 9;
    // The centres are 1.5 apart and the radii add up to 2, so the push is the missing 0.5 along
    // the normal, which points from the character's sphere to the tested one. The contact point
    // lies on the surface of A, at x 11.
    ASSERT_TRUE(info.testSphere(Point3(11.5f, 0, 1), 1.0f, n, p, push, &index, 1));
    expectPoint(n, 1, 0, 0);
    expectPoint(p, 11, 0, 1);
    expectPoint(push, 0.5f, 0, 0);
    EXPECT_EQ(index, 0u);
    // Coinciding centres give no direction to push along. The result falls back to +X with the
    // full sum of the radii, 1 + 1 = 2.
    ASSERT_TRUE(info.testSphere(Point3(10, 0, 1), 1.0f, n, p, push, &index, 1));
    expectPoint(push, 2, 0, 0);
    EXPECT_FALSE(info.testSphere(Point3(11.5f, 0, 1), 1.0f, n, p, push, &index, 4));

    uint32_t word = 9;
    // This test uses the body and not the spheres: radius 0.8 + 0.5 against a distance of 1 leaves
    // a push of 0.3.
    ASSERT_TRUE(info.testCapsule(Point3(11, 0, 1.8f), 0.5f, 1.0f, n, p, push, &word));
    expectPoint(push, 0.299999952f, 0, 0);
    expectPoint(n, 1, 0, 0);
    expectPoint(p, 11, 0, 1.8f);  // the own centre plus the unit normal, at its z
    EXPECT_EQ(word, 0u);
    // The centres are 2.9 apart in z, just over the sum of the vertical half extents 1.8 + 1, so
    // the bodies miss although they overlap seen from above.
    EXPECT_FALSE(info.testCapsule(Point3(11, 0, 4.7f), 0.5f, 1.0f, n, p, push, &word));
    // The box body: the capsule against the scaled box on the character's axes.
    c->setCollisionShape(1);
    // Extents are given in model units and scaled by 2, so the box reaches 0.5 along X. With the
    // capsule radius 0.6 and a distance of 1 the overlap is 0.1.
    c->setBoxExtents(Point3(0.25f, 0.25f, 0.9f));
    ASSERT_TRUE(info.testCapsule(Point3(11, 0, 1.8f), 0.6f, 1.0f, n, p, push, &word));
    expectPoint(n, 1, 0, 0);
    EXPECT_FLOAT_EQ(push.x, 0.1f);
}

TEST_F(CICharacterTest, CylinderAgainstBox)
{
    struct Row {
        Point3 centre;
        bool hit;
        Point3 normal;
        float depth;
    };
    // The box spans 0.5 to each side in X and Y and the cylinder's radius is 0.5. Outside, the
    // depth is the radius less the distance to the closest point: 0.5 - 0.3 = 0.2 at a face, and
    // 0.5 - 0.42426 = 0.07574 at the corner. Inside, the nearest face decides: (0.1, 0.3) is 0.2
    // from the Y face, so 0.2 + 0.5 = 0.7. The misses are 2.1 apart in z against 2, and 0.7 from
    // the face against 0.5.
    const Row rows[] = {
        {Point3(0.8f, 0, 1), true, Point3(1, 0, 0), 0.199999988f},
        {Point3(0.8f, 0.8f, 1), true, Point3(0.707106829f, 0.707106829f, 0), 0.0757359266f},
        {Point3(0.1f, 0.3f, 1), true, Point3(0, 1, 0), 0.699999988f},
        {Point3(-0.8f, 0, 1), true, Point3(-1, 0, 0), 0.199999988f},
        // On the corner neither is clamped: the tie goes to Y.
        {Point3(0.5f, 0.5f, 1), true, Point3(0, 1, 0), 0.5f},
        {Point3(0.3f, 0, 3.1f), false, Point3(), 0},
        {Point3(1.2f, 0, 1), false, Point3(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.centre.x << " " << row.centre.y << " " << row.centre.z);
        Point3 n, closest, push;
        uint32_t word = 9;
        ASSERT_EQ(cylinderBoxContact(row.centre, Point3(0, 0, 1), 0.5f, 1.0f, Point3(0.5f, 0.5f, 1),
                                     Point3(1, 0, 0), Point3(0, 1, 0), n, closest, push, &word),
                  row.hit);
        if (!row.hit)
            continue;
        expectPoint(n, row.normal.x, row.normal.y, row.normal.z);
        expectPoint(push, row.normal.x * row.depth, row.normal.y * row.depth, 0);
        EXPECT_EQ(word, 0u);
    }
}

// The box's nearest vertical edge is at (0.8, 0.8), 0.28284 from the sphere's centre, so a radius
// of 0.3 overlaps by 0.01716, or 0.01213 on each axis. Testing the axes one at a time would report
// a much deeper overlap. The normal points toward the box while the push runs against it, unlike
// in the sphere test.
TEST_F(CICharacterTest, BoxesMeetSpheresAtTheirCorners)
{
    writer = W();
    writer.boneCount = 2;
    writer.nodeTreeId = kTreeId;
    writer.height = 0.2f;
    writer.radius = 0.1f;
    addSphere(0.6f, 0.6f, 0.1f, 0.3f, 1);
    auto c = build(Point3(0, 0, 0), 1.0f);
    ASSERT_NE(c, nullptr);
    XForm3 axes;
    axes.setIdentity();
    Point3 n, p, push;
    uint32_t index = 9;
    ASSERT_TRUE(c->getCollisionInfo()->testOrientedBox(Point3(1.3f, 1.3f, 0.1f), Point3(0.5f, 0.5f, 0.5f), axes, n,
                                                       p, push, &index, 1));
    expectPoint(p, 0.8f, 0.8f, 0.1f);
    expectPoint(n, 0.707106769f, 0.707106769f, 0);
    expectPoint(push, -0.0121321175f, -0.0121321175f, 0);
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(c->getCollisionInfo()->testOrientedBox(Point3(1.3f, 1.3f, 0.1f), Point3(0.5f, 0.5f, 0.5f), axes, n,
                                                        p, push, &index, 2));
}

TEST_F(CICharacterTest, CharactersBoxBodiesAndCones)
{
    auto c = build(Point3(10, 0, 0), 2.0f);
    ASSERT_NE(c, nullptr);
    WCollisionInfo& info = *c->getCollisionInfo();
    XForm3 axes;
    axes.setIdentity();
    Point3 n, p, push;
    // Capsule body (radius 0.8 at (10, 0, 1.8)) against a box 0.5 wide at x 11.
    ASSERT_TRUE(info.testCharacter(Point3(11.2f, 0, 1.8f), Point3(0.5f, 0.5f, 1), axes, n, p, push, nullptr));
    expectPoint(n, 1, 0, 0);  // from this character toward the box
    // The capsule reaches x 10.8 and the box's near face is at 10.7.
    EXPECT_NEAR(push.x, 0.1f, 1e-5f);
    // Box body: upright cylinders of the larger half extents.
    c->setCollisionShape(1);
    c->setBoxExtents(Point3(0.25f, 0.5f, 0.9f));
    ASSERT_TRUE(info.testCharacter(Point3(11.5f, 0, 1.8f), Point3(0.5f, 0.25f, 1), axes, n, p, push, nullptr));
    EXPECT_FLOAT_EQ(push.x, 0.0f);  // touching: distance 1.5 = 1.0 + 0.5
    EXPECT_FALSE(info.testCharacter(Point3(11.6f, 0, 1.8f), Point3(0.5f, 0.25f, 1), axes, n, p, push, nullptr));
    // Seen from above these overlap, but the centres are 3.2 apart in z and the half heights add
    // up to just 1.8 + 1.
    EXPECT_FALSE(info.testCharacter(Point3(11, 0, 5.0f), Point3(0.5f, 0.25f, 1), axes, n, p, push, nullptr));
    // A cone along +X from x 5 reaches B only when its mask is asked.
    int index = -1;
    EXPECT_TRUE(info.testCone(Point3(5, 0, 3), Point3(1, 0, 0), 0.1f, 10.0f, &index, 3));
    EXPECT_EQ(index, 1);
    // Mask 1 leaves A alone, whose top at z 2 stays one unit below the cone's axis at z 3.
    EXPECT_FALSE(info.testCone(Point3(5, 0, 3), Point3(1, 0, 0), 0.01f, 10.0f, &index, 1));
}

TEST_F(CICharacterTest, ReferencePointsAndVelocities)
{
    writer.centreBone = "Pelvis";
    auto c = build(Point3(5, 0, 0), 2.0f);
    ASSERT_NE(c, nullptr);
    Point3 p;
    c->getCollisionCentre(p);
    // The scaled pelvis offset (0, 1, 2) and the scaled body centre (0, 0, 1.8) add up, then the
    // position is added. The local form leaves out the position, and the focus offset is the
    // bone's part alone.
    expectPoint(p, 5, 1, 3.79999995f);
    c->getCollisionCentreLocal(p);
    expectPoint(p, 0, 1, 3.79999995f);
    c->getFocusOffset(p);
    expectPoint(p, 0, 1, 2);
    writer.centreBone.reset();
    auto plain = build(Point3(5, 0, 0), 2.0f);
    ASSERT_NE(plain, nullptr);
    plain->getCollisionCentre(p);
    expectPoint(p, 5, 0, 1.8f);
    plain->setBoxExtents(Point3(1, 2, 3));
    plain->getScaledBoxExtents(p);
    expectPoint(p, 2, 4, 6);
    EXPECT_FLOAT_EQ(plain->getScaledHorizontalRadius(), 0.8f);
    EXPECT_FLOAT_EQ(plain->getScaledVerticalRadius(), 1.8f);

    // Bones: positions, outside the bones the character's position; mirror partners.
    plain->getNodePosition(1, p);
    expectPoint(p, 5, 1, 2);
    plain->getNodePosition(7, p);
    expectPoint(p, 5, 0, 0);
    EXPECT_EQ(plain->getMirrorNode(1), 1);
    XForm3 m;
    // Layer transforms are in model units: the pelvis comes back at its unscaled offset, and an
    // index past the bones gives the identity.
    plain->getLayerNodeTransform(0, 1, m);
    expectPoint(m.row[3], 0, 0.5f, 1);
    plain->getLayerNodeTransform(0, 9, m);
    EXPECT_TRUE(m.isIdentity());
    EXPECT_FLOAT_EQ(m.row[3].x, 0.0f);

    // Sphere velocity: zero until the previous centres are valid, then per second.
    Point3 v(9, 9, 9);
    auto fresh = std::make_unique<CharacterBase>();
    fresh->getSphereVelocity(0, v);
    expectPoint(v, 0, 0, 0);
    // Moving 0.5 within one step of 1/60 s is 30 per second. Index 2 is one past the two spheres
    // and, like -1, reads as zero.
    plain->transform().row[3].x += 0.5f;
    plain->process();
    plain->getSphereVelocity(0, v);
    expectPoint(v, 30, 0, 0);
    plain->getSphereVelocity(2, v);
    expectPoint(v, 0, 0, 0);
    plain->getSphereVelocity(-1, v);
    expectPoint(v, 0, 0, 0);
}

TEST_F(CICharacterTest, SpherePairSweep)
{
    writer = W();
    writer.boneCount = 2;
    writer.nodeTreeId = kTreeId;
    addSphere(0, 0, 1, 0.3f, 1);
    auto mover = build(Point3(0, 0, 0), 1.0f);
    writer = W();
    writer.boneCount = 2;
    writer.nodeTreeId = kTreeId;
    addSphere(1, 0.35f, 1, 0.1f, 1);
    auto still = build(Point3(0, 0, 0), 1.0f);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(still, nullptr);
    // The moving sphere travels from x 0 to x 2 and passes the still one at x 1 with 0.35 between
    // the centres in Y, inside the radii's sum of 0.4.
    mover->transform().row[3].x = 2.0f;
    mover->process();
    ASSERT_TRUE(mover->getCharacterFlags() & kChfPreviousSpheresValid);
    float best = 3.4028235e38f;
    Point3 point;
    EXPECT_EQ(mover->sweepSphereAgainstCharacter(0, 1, 1.0f, *still, best, &point), 0);
    // The value is the squared distance at the closest approach, 0.35 * 0.35 = 0.1225. The point
    // divides the line between the centres in proportion to the radii: 0.35 * 0.3 / 0.4 = 0.2625.
    EXPECT_FLOAT_EQ(best, 0.122499995f);
    expectPoint(point, 1, 0.262500018f, 1);
    // The value passed in is also the limit to beat, so 0.1 turns the same pass into a miss. It
    // has to be reset before the next two calls, or they would fail for this reason and not for
    // their mask and sphere index.
    best = 0.1f;
    EXPECT_EQ(mover->sweepSphereAgainstCharacter(0, 1, 1.0f, *still, best, &point), -1);
    best = 3.4028235e38f;
    EXPECT_EQ(mover->sweepSphereAgainstCharacter(0, 2, 1.0f, *still, best, &point), -1);
    EXPECT_EQ(mover->sweepSphereAgainstCharacter(5, 1, 1.0f, *still, best, &point), -1);
}

namespace {

// Answers circle overlaps with a list of its own, recording the capacity asked.
class ListSpatial : public SpatialDataMgr {
public:
    int overlapCircle(const Point3&, float, WorldObject** out, int capacity, uint32_t anyOf, uint32_t) override
    {
        asked = capacity;
        lastAnyOf = anyOf;
        int n = 0;
        for (WorldObject* o : objects)
            if (n < capacity)
                out[n++] = o;
        return n;
    }
    std::vector<WorldObject*> objects;
    int asked = -1;
    uint32_t lastAnyOf = 0;
};

class GoneCharacter : public CharacterBase {
public:
    bool isDestroyed() const override { return true; }
};

// Puts the previous global manager back when the test ends, also after a failed assertion. It must
// be declared after the manager it installs, so that the global is restored before that manager is
// destroyed.
class SpatialScope {
public:
    explicit SpatialScope(SpatialDataMgr& mgr) : previous_(gSpatialDataMgr) { gSpatialDataMgr = &mgr; }
    ~SpatialScope() { gSpatialDataMgr = previous_; }

private:
    SpatialDataMgr* previous_;
};

} // namespace

TEST_F(CICharacterTest, ClosestObjectAheadNeverItself)
{
    auto c = build(Point3(10, 0, 0), 1.0f);
    ASSERT_NE(c, nullptr);
    ListSpatial spatial;
    SpatialScope scope(spatial);
    CharacterBase behind, side, ahead, onSpot;
    GoneCharacter gone;
    behind.transform().row[3].set(10, -1, 0);
    side.transform().row[3].set(11.5f, 0, 0);
    ahead.transform().row[3].set(10, 2, 0);
    gone.transform().row[3].set(10, 1, 0);
    onSpot.transform().row[3].set(10, 0, 0.0001f);
    // The forward axis is +Y: only `ahead` lies within the cosine 0.5.
    spatial.objects = {c.get(), &gone, &behind, &side, &ahead};
    EXPECT_EQ(c->findClosestObj(~0u, 0, 5.0f, 0.5f, 64), &ahead);
    EXPECT_EQ(spatial.asked, 64);
    // A cosine of -1 admits every direction, so distance alone decides: 1 behind beats 1.5 at the
    // side and 2 ahead.
    EXPECT_EQ(c->findClosestObj(~0u, 0, 5.0f, -1.0f, 64), &behind);
    EXPECT_EQ(c->findClosestObj(~0u, 0, 1.5f, 0.5f, 64), nullptr);  // ahead is 2 away
    // Practically on the position: any cosine passes.
    spatial.objects.push_back(&onSpot);
    EXPECT_EQ(c->findClosestObj(~0u, 0, 5.0f, 0.99f, 64), &onSpot);
    // The buffer holds 64; 0 or less finds nothing.
    EXPECT_EQ(c->findClosestObj(~0u, 0, 5.0f, 0.5f, 1000), &onSpot);
    EXPECT_EQ(spatial.asked, 64);
    // The value -1 can survive only if the search returns before it asks the manager.
    spatial.asked = -1;
    EXPECT_EQ(c->findClosestObj(~0u, 0, 5.0f, 0.5f, 0), nullptr);
    EXPECT_EQ(c->findClosestObj(~0u, 0, 5.0f, 0.5f, -3), nullptr);
    EXPECT_EQ(spatial.asked, -1);
}

TEST_F(CICharacterTest, ClosestEdgeSkipsObjectsThatAreNoEdgeLists)
{
    auto c = build(Point3(0, 0, 0), 1.0f);
    ASSERT_NE(c, nullptr);
    PropertyBookWriter writer;
    PropertyBookWriter::Set& edges = writer.addSet("Edges");
    edges.addSet("e0").addPoint3("pt0", 1, 1, 1).addPoint3("pt1", -1, 1, 1);
    Bytes image = writer.build();
    auto book = fuzzBook(image);
    ASSERT_TRUE(book);
    ASSERT_NE(book->findSet("Edges"), nullptr);
    WEdgeList list;
    list.loadEdges(*book->findSet("Edges"));
    list.computeBounds();
    list.setEdgeFlags(0x3);
    ASSERT_EQ(list.getEdgeCount(), 1);
    // Another object with the no-mover-collision flag stands first among the candidates.
    CharacterBase stranger;
    // Carries the flag that the edge search asks for, so the flag alone cannot tell this character
    // from an edge list. The search has to check the type before it reads any edges.
    stranger.setFlagsWord(stranger.getFlags() | 0x2000);
    ListSpatial spatial;
    SpatialScope scope(spatial);
    spatial.objects = {&stranger, &list};
    Point3 normal, point;
    int index = -1;
    // The centre (0, 0, 0.9); the edge 1 ahead at z 1, its normal facing back.
    EXPECT_EQ(c->findClosestEdge(2.0f, 0x2, 0, -0.5f, 0.5f, 0.5f, 0.0f, &normal, &point, &index, 32), &list);
    EXPECT_EQ(spatial.lastAnyOf, 0x2000u);
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(point.y, 1.0f, 1e-5f);
    EXPECT_NEAR(point.z, 1.0f, 1e-5f);
    // Flags that share no bit with the required mask, or one with the excluded mask.
    EXPECT_EQ(c->findClosestEdge(2.0f, 0x4, 0, -0.5f, 0.5f, 0.5f, 0.0f, nullptr, nullptr, nullptr, 32), nullptr);
    EXPECT_EQ(c->findClosestEdge(2.0f, 0x2, 0x1, -0.5f, 0.5f, 0.5f, 0.0f, nullptr, nullptr, nullptr, 32), nullptr);
    // Out of the height range.
    EXPECT_EQ(c->findClosestEdge(2.0f, 0x2, 0, 0.5f, 0.8f, 0.5f, 0.0f, nullptr, nullptr, nullptr, 32), nullptr);
}
