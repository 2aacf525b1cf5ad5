// The collision shapes: their setters and the narrow-phase tests, in world space through the
// owner's transform.
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/XForm3.h"
#include "World/WCollisionInfo.h"
#include "graphics/GrResourceTypes.h"
#include "tests/Framework/MathExpect.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "SpatialWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// A 4 x 2 quad at z 0 over [0, 4] x [0, 2], surface byte 3: material 3, with flags 1.
std::unique_ptr<KDTree> quadTree()
{
    testsupport::CollisionMeshInput mesh;
    // The corners run counterclockwise seen from +z, which agrees with the vertex normals. The two
    // triangles share the diagonal from corner 0 to corner 2.
    for (auto p : {std::array<float, 3>{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}})
        mesh.vertices.push_back({p, {0, 0, 1}});
    mesh.triangles = {{{0, 1, 2}, 3}, {{0, 2, 3}, 3}};
    mesh.materialFlags = {4, 4, 4, 1};
    return collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh)));
}

XForm3 identity()
{
    XForm3 t;
    t.setIdentity();
    return t;
}

// Turned 90 degrees about z (local x is world y) and moved.
XForm3 turnedAndMoved(const Point3& to)
{
    XForm3 t = identity();
    // With 1 and 0 as arguments this gives a quarter turn: local x goes to world y and local y to
    // world -x, so local (1, 1) lands on world (-1, 1). The expected values in the turned cases
    // all rest on this.
    t.setRotationZCosSin(1.0f, 0.0f);
    t.row[3] = to;
    return t;
}

// Sphere keeps the squared radius in its fourth value, so a radius of 2 is stored as 4 and
// setSphere() has to take the root to report 2 again.
Sphere sphereOf(float radius, const Point3& centre = Point3())
{
    return Sphere{centre.x, centre.y, centre.z, radius * radius};
}

// Takes the half size, so cube(1) is two units wide and its faces lie at -1 and 1.
Bounds3 cube(float half)
{
    Bounds3 box;
    box.min.set(-half, -half, -half);
    box.max.set(half, half, half);
    return box;
}

// Within the tolerance of the tests here.
::testing::AssertionResult at(const Point3& p, float x, float y, float z)
{
    return near3(p, Point3(x, y, z), 1e-5f);
}

} // namespace

// --- Setters --------------------------------------------------------------------------------

TEST(WCollisionInfo, SetMeshTakesTheMeshsSphereAndHoldsTheMesh)
{
    std::unique_ptr<KDTree> tree = quadTree();
    ASSERT_NE(tree, nullptr);
    BoundSphere expected;
    tree->getBoundSphere(expected);
    XForm3 transform = identity();
    {
        // The info keeps a pointer to the transform, not a copy, so the transform is declared
        // outside and outlives it. The inner block ends the info's life while the tree is still
        // there to be asked about its references.
        WCollisionInfo info(&transform);
        EXPECT_EQ(info.getKind(), WCollisionInfo::kNone);
        info.setMesh(tree.get(), false);
        EXPECT_EQ(info.getKind(), WCollisionInfo::kNone);  // the kind only when asked
        info.setMesh(tree.get(), true);
        EXPECT_EQ(info.getKind(), WCollisionInfo::kMesh);
        EXPECT_EQ(info.getCollisionMesh(), tree.get());
        EXPECT_TRUE(tree->isReferenced());
        EXPECT_EQ(info.getLocalCentre().x, expected.x);
        EXPECT_EQ(info.getLocalCentre().y, expected.y);
        EXPECT_EQ(info.getLocalCentre().z, expected.z);
        EXPECT_EQ(info.getBoundingRadius(), expected.radius);
        // A mesh has no box of its own here: all the half extents are the radius of its bounding
        // sphere.
        EXPECT_EQ(info.getHalfExtents().x, expected.radius);
        EXPECT_EQ(info.getHalfExtents().z, expected.radius);

        // No mesh: a zero sphere, and the reference lets go.
        info.setMesh(nullptr, true);
        EXPECT_EQ(info.getCollisionMesh(), nullptr);
        EXPECT_FALSE(tree->isReferenced());
        EXPECT_EQ(info.getBoundingRadius(), 0.0f);
        EXPECT_EQ(info.getLocalCentre().x, 0.0f);
        EXPECT_EQ(info.getHalfExtents().z, 0.0f);
        // The mesh is set again so that the destructor has a reference to release; after the null
        // mesh above it would have had none.
        info.setMesh(tree.get(), true);
    }
    EXPECT_FALSE(tree->isReferenced());  // the destructor released it
}

// A resource of another kind is no mesh: the info holds nothing and hits nothing.
TEST(WCollisionInfo, AResourceThatIsNoMeshCountsAsNone)
{
    // A null type is enough to make this resource fail the check for a mesh.
    class NotAMesh : public ResourceBase {
    public:
        ResourceType* getType() const override { return nullptr; }
    };
    NotAMesh other;
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    info.setMesh(&other, true);
    // The kind follows the flag even when the resource is refused, so kMesh does not promise a
    // mesh. Code that goes by the kind must still allow for a null getCollisionMesh().
    EXPECT_EQ(info.getKind(), WCollisionInfo::kMesh);
    EXPECT_EQ(info.getCollisionMesh(), nullptr);
    EXPECT_FALSE(other.isReferenced());
    EXPECT_EQ(info.getBoundingRadius(), 0.0f);
    float distance = -1;
    // The mask lets every surface through, so the miss comes from the absent mesh and not from
    // filtering.
    EXPECT_FALSE(info.rayTest(Point3(1, 1, 5), Point3(0, 0, -1), 10, &distance, nullptr, nullptr, ~0u, 0, false));
}

TEST(WCollisionInfo, SetBoxTakesCentreHalfSizesAndTheirLengthAndTheFlagGuardsTheKind)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    Bounds3 box;
    box.min.set(-1, -2, -3);
    box.max.set(1, 2, 3);
    info.setBox(box, false);
    EXPECT_EQ(info.getKind(), WCollisionInfo::kNone);
    // A sphere is set in between so that the kept kind is a real one; starting from kNone alone
    // would not show that a false flag leaves an earlier kind in place.
    info.setSphere(sphereOf(2), true);
    info.setBox(box, false);
    EXPECT_EQ(info.getKind(), WCollisionInfo::kSphere);  // a false flag keeps the kind
    info.setBox(box, true);
    EXPECT_EQ(info.getKind(), WCollisionInfo::kBox);
    EXPECT_TRUE(at(info.getLocalCentre(), 0, 0, 0));
    EXPECT_TRUE(at(info.getHalfExtents(), 1, 2, 3));
    // The radius is the length of the half sizes: the root of 1 + 4 + 9 = 14 is 3.7416575, which
    // reaches the box's corners.
    EXPECT_FLOAT_EQ(info.getBoundingRadius(), 3.7416575f);

    info.setSphere(sphereOf(2, Point3(1, 2, 3)), true);
    EXPECT_EQ(info.getKind(), WCollisionInfo::kSphere);
    EXPECT_TRUE(at(info.getLocalCentre(), 1, 2, 3));
    EXPECT_EQ(info.getBoundingRadius(), 2.0f);
    EXPECT_TRUE(at(info.getHalfExtents(), 2, 2, 2));
}

TEST(WCollisionInfo, CollisionTypeAndFlagsAreWordsOfTheirOwn)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    info.setBox(cube(1), true);
    info.setCollisionType(2);
    // Type 2 has no shape of its own; it goes on using the sizes that setBox() stored.
    EXPECT_EQ(info.getKind(), 2);
    EXPECT_TRUE(at(info.getHalfExtents(), 1, 1, 1));  // nothing else changes

    info.setCollisionFlags(0x5);
    info.setCollisionFlags(0x8);
    info.clearCollisionFlags(0x4);
    // Setting adds bits instead of replacing the word: 0x5 and then 0x8 give 0xD, and clearing 0x4
    // leaves 0x9.
    EXPECT_EQ(info.getCollisionFlags(), 0x9u);
}

// --- Sphere against box ---------------------------------------------------------------------

TEST(WCollisionInfo, TheSphereAgainstBoxRule)
{
    struct Case {
        Point3 centre;
        // Empty means that the two do not touch. Otherwise the twelve floats are four points in
        // the order given, three floats each, all in the box's own space.
        std::optional<std::array<float, 12>> expected;  // normal, push, box point, deepest
    };
    // For a centre at (1.3, 1.3) the nearest corner is (1, 1), at a distance of 0.4242641. The
    // depth is 0.5 - 0.4242641 = 0.0757359, and each component of the push is that times
    // 0.7071068, or 0.0535534.
    const float p = 0.0535534f, n = 0.70710677f;
    // From inside, the sphere leaves through the nearest face: at x 0.8 the face is 0.2 away, so
    // the push is 0.2 + 0.5 = 0.7. From outside at 1.2 it is 0.5 - 0.2 = 0.3. The deepest point is
    // the centre moved one radius against the normal. The last case overlaps the box on each axis
    // taken alone but misses its corner, since the offset (0.4, 0.4) is 0.566 long.
    const Case cases[] = {
        {{0.8f, 0, 0}, std::array<float, 12>{1, 0, 0, 0.7f, 0, 0, 1, 0, 0, 0.3f, 0, 0}},
        {{0.8f, 0.8f, 0}, std::array<float, 12>{1, 0, 0, 0.7f, 0, 0, 1, 0.8f, 0, 0.3f, 0.8f, 0}},  // x first
        {{0, 0, -0.6f}, std::array<float, 12>{0, 0, -1, 0, 0, -0.9f, 0, 0, -1, 0, 0, -0.1f}},
        {{1.2f, 0.3f, 0}, std::array<float, 12>{1, 0, 0, 0.3f, 0, 0, 1, 0.3f, 0, 0.7f, 0.3f, 0}},
        {{1.3f, 1.3f, 0}, std::array<float, 12>{n, n, 0, p, p, 0, 1, 1, 0, 1 - p, 1 - p, 0}},
        {{-1.3f, 1.3f, 0}, std::array<float, 12>{-n, n, 0, -p, p, 0, -1, 1, 0, p - 1, 1 - p, 0}},
        {{1.6f, 0, 0}, std::nullopt},
        {{1.4f, 1.4f, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y << ", " << c.centre.z);
        SphereBoxContact contact;
        const bool touches = sphereAgainstBox(c.centre, Point3(1, 1, 1), 0.5f, contact);
        // An ASSERT, because the expected values are read right after it and an empty optional
        // must not be dereferenced.
        ASSERT_EQ(touches, c.expected.has_value());
        if (!touches)
            continue;
        const std::array<float, 12>& e = *c.expected;
        EXPECT_TRUE(at(contact.normal, e[0], e[1], e[2]));
        EXPECT_TRUE(at(contact.push, e[3], e[4], e[5]));
        EXPECT_TRUE(at(contact.point, e[6], e[7], e[8]));
        EXPECT_TRUE(at(contact.deepest, e[9], e[10], e[11]));
    }
    SphereBoxContact corner;
    ASSERT_TRUE(sphereAgainstBox(Point3(1.3f, 1.3f, 0), Point3(1, 1, 1), 0.5f, corner));
    // The same corner again with a tighter comparison than at() makes, a few units in the last
    // place instead of 1e-5.
    EXPECT_FLOAT_EQ(corner.normal.x, 0.70710677f);
    EXPECT_FLOAT_EQ(corner.normal.y, 0.70710677f);
}

TEST(WCollisionInfo, TestSphereAgainstABoxInWorldSpace)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    info.setBox(cube(1), true);
    Point3 normal, point, push;
    // Starts at a value the test does not expect, so the 0 checked below must have been written by
    // the call. A box has no surface material to report.
    uint32_t surface = 9;
    ASSERT_TRUE(info.testSphere(Point3(0.8f, 0, 0), 0.5f, normal, point, push, &surface, 0));
    EXPECT_TRUE(at(normal, 1, 0, 0));
    EXPECT_TRUE(at(push, 0.7f, 0, 0));
    EXPECT_TRUE(at(point, 0.3f, 0, 0));  // the query sphere's deepest point
    EXPECT_EQ(surface, 0u);
    EXPECT_FALSE(info.testSphere(Point3(1.6f, 0, 0), 0.5f, normal, point, push, nullptr, 0));

    // Turned 90 degrees about z and moved: the same meeting, turned and moved.
    transform = turnedAndMoved(Point3(10, 20, 30));
    // Changing the transform is enough, since the info reads it through its pointer at each test.
    // The centre is (0, 0.8, 0) from the box, which is 0.8 along local x, the same meeting as
    // before the turn.
    ASSERT_TRUE(info.testSphere(Point3(10, 20.8f, 30), 0.5f, normal, point, push, nullptr, 0));
    EXPECT_TRUE(at(normal, 0, 1, 0));
    EXPECT_TRUE(at(push, 0, 0.7f, 0));
    EXPECT_TRUE(at(point, 10, 20.3f, 30));
    // Relative to the box this is world (-1.3, 1.3), which is local (1.3, 1.3): the corner case of
    // the rule above, with its normal turned back into the world.
    ASSERT_TRUE(info.testSphere(Point3(8.7f, 21.3f, 30), 0.5f, normal, point, push, nullptr, 0));
    EXPECT_TRUE(at(normal, -0.70710677f, 0.70710677f, 0));
    EXPECT_TRUE(at(push, -0.0535534f, 0.0535534f, 0));
}

TEST(WCollisionInfo, TestSphereAgainstASphereAndOtherKinds)
{
    XForm3 transform = identity();
    transform.row[3].set(0, 0, 5);
    WCollisionInfo info(&transform);
    Point3 normal, point, push;
    EXPECT_FALSE(info.testSphere(Point3(0, 0, 5), 1.0f, normal, point, push, nullptr, 0));  // no shape yet
    info.setSphere(sphereOf(1), true);
    // The centres are 1.2 apart and the radii add up to 1.5, so the push is 0.3. Unlike the box
    // case, the point returned lies on the shape and not on the query sphere.
    ASSERT_TRUE(info.testSphere(Point3(1.2f, 0, 5), 0.5f, normal, point, push, nullptr, 0));
    EXPECT_TRUE(at(normal, 1, 0, 0));
    EXPECT_TRUE(at(push, 0.3f, 0, 0));
    EXPECT_TRUE(at(point, 1, 0, 5));  // on the shape's surface
    EXPECT_FALSE(info.testSphere(Point3(1.6f, 0, 5), 0.5f, normal, point, push, nullptr, 0));
    // A query centre on the shape's centre: the normal of a zero offset is (1, 0, 0).
    ASSERT_TRUE(info.testSphere(Point3(0, 0, 5), 0.5f, normal, point, push, nullptr, 0));
    EXPECT_TRUE(at(normal, 1, 0, 0));
    // With the centres together the depth is the whole sum of the radii, 1 + 0.5.
    EXPECT_TRUE(at(push, 1.5f, 0, 0));

    info.setBox(cube(1), true);
    // The sizes are still those of a box that this sphere would touch, so the miss is due to the
    // type alone.
    info.setCollisionType(2);  // a box only to oriented boxes
    EXPECT_FALSE(info.testSphere(Point3(0.8f, 0, 5), 0.5f, normal, point, push, nullptr, 0));
}

// --- Capsules -------------------------------------------------------------------------------

TEST(WCollisionInfo, CapsuleAgainstASphere)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    info.setSphere(sphereOf(1), true);
    struct Case {
        Point3 centre;
        bool touches;
        Point3 normal;
        float depth;
    };
    // Height decides whether the two meet, but the push is worked out in the horizontal plane. At
    // (0, 0, 1.9) the horizontal offset is zero, so the normal falls back to (1, 0, 0) and the
    // depth is 0.5 + 1 = 1.5. At (0, -1.2, -1.9) it is 1.5 - 1.2 = 0.3, with no part along z.
    const Case cases[] = {
        {{0, 0, 3}, false, {}, 0},
        {{0, 0, 2.5f}, false, {}, 0},   // bottom above the sphere's top
        {{0, 0, 1.9f}, true, {1, 0, 0}, 1.5f},
        {{1.2f, 0, 0}, true, {1, 0, 0}, 0.3f},
        {{0, -1.2f, -1.9f}, true, {0, -1, 0}, 0.3f},
        {{1.6f, 0, 0}, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y << ", " << c.centre.z);
        // A value no result here would give, so that an output left alone can be told from one
        // that was written. Callers cannot rely on the contact point when a capsule meets a
        // sphere.
        const Point3 untouched(7, 7, 7);
        Point3 normal, point = untouched, push;
        uint32_t surface = 5;
        ASSERT_EQ(info.testCapsule(c.centre, 0.5f, 1.0f, normal, point, push, &surface), c.touches);
        if (!c.touches)
            continue;
        EXPECT_TRUE(at(normal, c.normal.x, c.normal.y, c.normal.z));
        EXPECT_TRUE(at(push, c.normal.x * c.depth, c.normal.y * c.depth, 0));
        EXPECT_TRUE(at(point, 7, 7, 7));  // not written
        EXPECT_EQ(surface, 0u);
    }
}

TEST(WCollisionInfo, CapsuleAgainstABoxKeepsItsHeight)
{
    // With the quarter turn, a mix-up between local and world axes would show up as a normal along
    // the wrong axis.
    XForm3 transform = turnedAndMoved(Point3(10, 0, 0));
    WCollisionInfo info(&transform);
    info.setBox(cube(1), true);
    Point3 normal, point, push;
    // Beside the box's +x face (world +y), the centre slightly above the box's middle.
    ASSERT_TRUE(info.testCapsule(Point3(10, 1.2f, 0.5f), 0.5f, 1.0f, normal, point, push, nullptr));
    EXPECT_TRUE(at(normal, 0, 1, 0));
    EXPECT_TRUE(at(point, 10, 1, 0.5f));  // the box's contact point at the capsule's z
    // The capsule's axis is 0.2 outside the face, so 0.5 - 0.2 = 0.3 remains to push.
    EXPECT_TRUE(at(push, 0, 0.3f, 0));
    // Above the box's top the push has its z taken away.
    ASSERT_TRUE(info.testCapsule(Point3(10, 0, 1.3f), 0.5f, 1.0f, normal, point, push, nullptr));
    EXPECT_TRUE(at(normal, 0, 0, 1));
    // The normal still points up, so normal and push do not agree here: a caller that needs to
    // lift the capsule cannot take the amount from the push. The point likewise keeps the
    // capsule's 1.3 instead of the box top's 1.
    EXPECT_EQ(push.z, 0.0f);
    EXPECT_EQ(point.z, 1.3f);
    EXPECT_FALSE(info.testCapsule(Point3(10, 1.6f, 0), 0.5f, 1.0f, normal, point, push, nullptr));
}

// --- Oriented boxes -------------------------------------------------------------------------

TEST(WCollisionInfo, OrientedBoxAgainstBoxKinds)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    info.setBox(cube(1), true);
    const XForm3 axes = identity();
    Point3 normal, point, push;
    // The plain box kind and type 2 must answer alike. Type 2 is the one that spheres and rays
    // pass by.
    for (int kind : {WCollisionInfo::kBox, 2}) {
        SCOPED_TRACE(kind);
        info.setCollisionType(kind);
        // The half sizes add up to 2 and the centres are 1.5 apart, which leaves an overlap of 0.5
        // along x. At 2.5 apart there is a gap.
        ASSERT_TRUE(info.testOrientedBox(Point3(1.5f, 0, 0), Point3(1, 1, 1), axes, normal, point, push, nullptr, 0));
        EXPECT_TRUE(at(normal, 1, 0, 0));
        EXPECT_TRUE(at(push, 0.5f, 0, 0));
        EXPECT_FALSE(info.testOrientedBox(Point3(2.5f, 0, 0), Point3(1, 1, 1), axes, normal, point, push, nullptr, 0));
    }
    // Only the kind changes and the box sizes stay, which shows that the test is chosen by the
    // kind and not by whatever sizes are stored.
    info.setCollisionType(WCollisionInfo::kMesh);
    EXPECT_FALSE(info.testOrientedBox(Point3(1.5f, 0, 0), Point3(1, 1, 1), axes, normal, point, push, nullptr, 0));
}

// A sphere meets an oriented box only in what it writes: the contact on the box, the push
// turned back on the box, the direction to the sphere's deepest point; it reports none.
TEST(WCollisionInfo, ASphereWritesItsMeetingWithAnOrientedBoxButReportsNoContact)
{
    XForm3 transform = identity();
    // From the box's side the sphere's centre is 0.8 along world x, 0.2 short of the face, so the
    // push is 0.2 + 0.5 = 0.7. It acts on the box, and therefore points to -x.
    transform.row[3].set(0.8f, 0, 0);
    WCollisionInfo info(&transform);
    info.setSphere(sphereOf(0.5f), true);
    const XForm3 axes = turnedAndMoved(Point3());  // the box's local x is world y
    const Point3 sentinel(7, 7, 7);
    Point3 normal = sentinel, point = sentinel, push = sentinel;
    // Box at the origin: the sphere sits 0.8 along the box's local -y.
    EXPECT_FALSE(info.testOrientedBox(Point3(), Point3(1, 1, 1), axes, normal, point, push, nullptr, 0));
    EXPECT_TRUE(at(point, 1, 0, 0));
    EXPECT_TRUE(at(push, -0.7f, 0, 0));
    EXPECT_TRUE(at(normal, 1, 0, 0));
    // Out of reach: nothing written.
    normal = point = push = sentinel;
    // 1.6 is beyond the 1 + 0.5 at which box and sphere would touch.
    transform.row[3].set(1.6f, 0, 0);
    EXPECT_FALSE(info.testOrientedBox(Point3(), Point3(1, 1, 1), axes, normal, point, push, nullptr, 0));
    EXPECT_TRUE(at(point, 7, 7, 7));
}

// --- Cones ----------------------------------------------------------------------------------

TEST(WCollisionInfo, ConeAgainstASphere)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    struct Case {
        Point3 centre;
        float radius;
        float halfAngle;
        bool touches;
    };
    // The cone starts at the origin, opens along +x and is 10 long. (5, 5, 0) lies at 45 degrees,
    // about 0.785, outside the half angle of 0.5. The sphere's radius extends the reach: with 0.5
    // a centre at 10.4 still touches and one at 11 does not. The half angle must be above zero and
    // may go up to and including a right angle.
    const Case cases[] = {
        {{5, 0, 0}, 0.1f, 0.5f, true},
        {{5, 5, 0}, 0.1f, 0.5f, false},
        {{11, 0, 0}, 0.5f, 0.5f, false},
        {{10.4f, 0, 0}, 0.5f, 0.5f, true},
        {{5, 0.5f, 0}, 0.1f, 0.0f, false},   // no cone without an angle
        {{5, 0.5f, 0}, 0.5f, 0.0f, false},
        {{5, 0.5f, 0}, 0.1f, -0.5f, false},
        {{5, 0.5f, 0}, 0.1f, 2.0f, false},   // past a right angle
        {{5, 0.5f, 0}, 0.1f, kHalfPi, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y << " r " << c.radius << " angle "
                                        << c.halfAngle);
        info.setSphere(sphereOf(c.radius), true);
        transform.row[3] = c.centre;
        int part = -7;
        EXPECT_EQ(info.testCone(Point3(), Point3(1, 0, 0), c.halfAngle, 10.0f, &part, ~0u), c.touches);
        // The part is left as it was on a hit as well as on a miss, so a caller has to give it a
        // starting value.
        EXPECT_EQ(part, -7);
    }
    // The box sits on the cone's axis, well within its length, so it is missed because of its kind
    // and not its place.
    info.setBox(cube(0.1f), true);
    transform.row[3].set(5, 0, 0);
    EXPECT_FALSE(info.testCone(Point3(), Point3(1, 0, 0), 0.5f, 10.0f, nullptr, ~0u));
}

// --- Rays -----------------------------------------------------------------------------------

TEST(WCollisionInfo, RaysAgainstASphere)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    info.setSphere(sphereOf(1), true);
    struct Case {
        Point3 origin, dir;
        float maxDistance;
        // Empty when the ray misses; `normal` is then not looked at.
        std::optional<float> distance;
        Point3 normal;
    };
    // A ray that starts inside hits at distance 0, and its normal points from the centre to the
    // origin whatever the ray's direction. From (-3, 0, 0) the surface is 3 - 1 = 2 away, and a
    // maximum of exactly 2 still counts. The tangent ray at y 1 touches beside the centre, 3 units
    // along.
    const Case cases[] = {
        {{0.5f, 0, 0}, {0, 1, 0}, 10, 0.0f, {1, 0, 0}},    // from inside
        {{0, 0, 0}, {0, 1, 0}, 10, 0.0f, {1, 0, 0}},       // from the centre: (1, 0, 0)
        {{0, 3, 0}, {0, 1, 0}, 10, std::nullopt, {}},      // behind, going away
        {{-3, 0, 0}, {1, 0, 0}, 10, 2.0f, {-1, 0, 0}},
        {{-3, 0, 0}, {1, 0, 0}, 2, 2.0f, {-1, 0, 0}},      // exactly at the maximum
        {{-3, 0, 0}, {1, 0, 0}, 1.999f, std::nullopt, {}},
        {{-3, 1, 0}, {1, 0, 0}, 10, 3.0f, {0, 1, 0}},      // tangent: one root
        {{-3, 1.5f, 0}, {1, 0, 0}, 10, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << ", " << c.origin.y << " max " << c.maxDistance);
        float distance = -1;
        Point3 normal(7, 7, 7);
        uint32_t surface = 5;
        // Both surface masks are 0 and the hits still come through: a sphere has no surface flags
        // to filter by.
        ASSERT_EQ(info.rayTest(c.origin, c.dir, c.maxDistance, &distance, &normal, &surface, 0, 0, false),
                  c.distance.has_value());
        if (!c.distance) {
            // A miss leaves the caller's distance untouched.
            EXPECT_EQ(distance, -1.0f);
            continue;
        }
        EXPECT_NEAR(distance, *c.distance, 1e-5f);
        EXPECT_TRUE(at(normal, c.normal.x, c.normal.y, c.normal.z));
        EXPECT_EQ(surface, 0u);
    }
    // Every output may be null.
    EXPECT_TRUE(info.rayTest(Point3(-3, 0, 0), Point3(1, 0, 0), 10, nullptr, nullptr, nullptr, 0, 0, false));
}

TEST(WCollisionInfo, RaysAgainstABox)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    info.setBox(cube(1), true);
    float distance = -1;
    Point3 normal;
    uint32_t surface = 5;
    // The near face is 3 - 1 = 2 away, which equals the maximum and still counts; 1.999 falls
    // short.
    ASSERT_TRUE(info.rayTest(Point3(-3, 0, 0), Point3(1, 0, 0), 2.0f, &distance, &normal, &surface, 0, 0, false));
    EXPECT_EQ(distance, 2.0f);
    EXPECT_TRUE(at(normal, -1, 0, 0));
    EXPECT_EQ(surface, 0u);
    EXPECT_FALSE(info.rayTest(Point3(-3, 0, 0), Point3(1, 0, 0), 1.999f, &distance, &normal, nullptr, 0, 0, false));
    EXPECT_FALSE(info.rayTest(Point3(-3, 0, 0), Point3(-1, 0, 0), 10, &distance, &normal, nullptr, 0, 0, false));
    ASSERT_TRUE(info.rayTest(Point3(0.5f, 0, 0), Point3(0, 1, 0), 10, &distance, &normal, nullptr, 0, 0, false));
    EXPECT_EQ(distance, 0.0f);  // from inside, through the nearest face
    // The ray runs along +y, yet the normal is that of the +x face: from inside, the face nearest
    // to the origin is chosen, not the one the ray would leave through.
    EXPECT_TRUE(at(normal, 1, 0, 0));

    // Turned and moved: the face seen from world -x is the box's local -y face.
    transform = turnedAndMoved(Point3(10, 0, 0));
    ASSERT_TRUE(info.rayTest(Point3(7, 0, 0), Point3(1, 0, 0), 5, &distance, &normal, nullptr, 0, 0, false));
    EXPECT_NEAR(distance, 2.0f, 1e-5f);
    EXPECT_TRUE(at(normal, -1, 0, 0));
    info.setCollisionType(2);
    EXPECT_FALSE(info.rayTest(Point3(7, 0, 0), Point3(1, 0, 0), 5, &distance, &normal, nullptr, 0, 0, false));
}

TEST(WCollisionInfo, RaysAgainstAMeshInTheObjectsSpace)
{
    std::unique_ptr<KDTree> tree = quadTree();
    ASSERT_NE(tree, nullptr);
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    // The kind is kMesh but there is no mesh, and the ray must cope with that by missing.
    info.setMesh(nullptr, true);
    float distance = -1;
    Point3 normal;
    uint32_t surface = 0;
    EXPECT_FALSE(info.rayTest(Point3(1, 1, 5), Point3(0, 0, -1), 10, &distance, &normal, &surface, ~0u, 0, false));

    info.setMesh(tree.get(), true);
    // The quad turned 90 degrees about z and raised to z 2: local (1, 1) is world (-1, 1).
    transform = turnedAndMoved(Point3(0, 0, 2));
    // The ray drops from z 5 to the quad raised to z 2, so it travels 3. The 1 after the surface
    // output is the mask of wanted flags, which matches the quad's flags, and the 0 after it is
    // the mask of unwanted ones.
    ASSERT_TRUE(info.rayTest(Point3(-1, 1, 5), Point3(0, 0, -1), 10, &distance, &normal, &surface, 1, 0, false));
    EXPECT_NEAR(distance, 3.0f, 1e-5f);
    EXPECT_TRUE(near3(normal, Point3(0, 0, 1), 0.01f));  // packed vertex normals
    EXPECT_EQ(surface, 0x03000001u);
    // World (1, 1) is local (1, -1), just off the quad, whose local y runs from 0 to 2. A
    // transform applied the wrong way round would not give this pair of a hit and a miss.
    EXPECT_FALSE(info.rayTest(Point3(1, 1, 5), Point3(0, 0, -1), 10, &distance, nullptr, nullptr, 1, 0, false));
    // The three misses that follow each change one argument of the ray that hit: a wanted mask
    // without the quad's flag, an unwanted mask with it, and a maximum below 3.
    EXPECT_FALSE(info.rayTest(Point3(-1, 1, 5), Point3(0, 0, -1), 10, &distance, nullptr, nullptr, 2, 0, false));
    EXPECT_FALSE(info.rayTest(Point3(-1, 1, 5), Point3(0, 0, -1), 10, &distance, nullptr, nullptr, 1, 1, false));
    EXPECT_FALSE(info.rayTest(Point3(-1, 1, 5), Point3(0, 0, -1), 2.9f, &distance, nullptr, nullptr, 1, 0, false));

    // Stopped at the first hit: that hit's distance, not whatever the caller held.
    distance = 99;
    ASSERT_TRUE(info.rayTest(Point3(-1, 1, 5), Point3(0, 0, -1), 10, &distance, nullptr, nullptr, 1, 0, true));
    EXPECT_NEAR(distance, 3.0f, 1e-5f);
}

// --- Sweeps ---------------------------------------------------------------------------------

TEST(WCollisionInfo, SweepsAgainstASphereAndABox)
{
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    // Both shapes share one set of numbers because the sweep runs along x through the centre,
    // where the unit sphere and the cube with half size 1 both begin at -1.
    for (bool box : {false, true}) {
        SCOPED_TRACE(box ? "box" : "sphere");
        if (box)
            info.setBox(cube(1), true);
        else
            info.setSphere(sphereOf(1), true);
        float distance = -1;
        Point3 centre, normal;
        uint32_t surface = 5;
        ASSERT_TRUE(info.sweepSphereTest(Point3(-5, 0, 0), Point3(1, 0, 0), 0.5f, 10, &distance, &centre, &normal,
                                         &surface, 0, 0, false));
        // From -5 the surface is 4 away, and the moving sphere touches one radius earlier, at 3.5.
        // Its centre is then at -5 + 3.5 = -1.5. As with rays, a maximum equal to the distance
        // counts.
        EXPECT_NEAR(distance, 3.5f, 1e-5f);
        EXPECT_TRUE(at(centre, -1.5f, 0, 0));
        EXPECT_TRUE(at(normal, -1, 0, 0));
        EXPECT_EQ(surface, 0u);
        EXPECT_TRUE(info.sweepSphereTest(Point3(-5, 0, 0), Point3(1, 0, 0), 0.5f, 3.5f, &distance, nullptr, nullptr,
                                         nullptr, 0, 0, false));
        EXPECT_FALSE(info.sweepSphereTest(Point3(-5, 0, 0), Point3(1, 0, 0), 0.5f, 3.4f, &distance, nullptr,
                                          nullptr, nullptr, 0, 0, false));
        EXPECT_FALSE(info.sweepSphereTest(Point3(-5, 0, 0), Point3(-1, 0, 0), 0.5f, 10, &distance, nullptr, nullptr,
                                          nullptr, 0, 0, false));
        // At y 2 the path passes the shape at more than 1 + 0.5, the distance at which the two
        // would touch.
        EXPECT_FALSE(info.sweepSphereTest(Point3(-5, 2, 0), Point3(1, 0, 0), 0.5f, 10, &distance, nullptr, nullptr,
                                          nullptr, 0, 0, false));
    }
    // A moved box reports its centre at contact in the world.
    transform = turnedAndMoved(Point3(0, 10, 0));
    float distance = -1;
    Point3 centre, normal;
    ASSERT_TRUE(info.sweepSphereTest(Point3(-5, 10, 0), Point3(1, 0, 0), 0.5f, 10, &distance, &centre, &normal,
                                     nullptr, 0, 0, false));
    EXPECT_NEAR(distance, 3.5f, 1e-5f);
    EXPECT_TRUE(at(centre, -1.5f, 10, 0));
    EXPECT_TRUE(at(normal, -1, 0, 0));
}

TEST(WCollisionInfo, SweepsAgainstAMesh)
{
    std::unique_ptr<KDTree> tree = quadTree();
    XForm3 transform = turnedAndMoved(Point3(0, 0, 2));
    WCollisionInfo info(&transform);
    // As with rays, the mesh kind without a mesh has to miss instead of reading through a null
    // pointer.
    info.setMesh(nullptr, true);
    float distance = -1;
    Point3 centre, normal;
    uint32_t surface = 0;
    EXPECT_FALSE(info.sweepSphereTest(Point3(-1, 1, 5), Point3(0, 0, -1), 0.5f, 10, &distance, &centre, &normal,
                                      &surface, 1, 0, false));
    info.setMesh(tree.get(), true);
    ASSERT_TRUE(info.sweepSphereTest(Point3(-1, 1, 5), Point3(0, 0, -1), 0.5f, 10, &distance, &centre, &normal,
                                     &surface, 1, 0, false));
    // The quad is at z 2 and the moving sphere has a radius of 0.5, so its centre stops at 2.5
    // after travelling 2.5 from z 5. The tolerance is wider here than for the sphere and the box.
    EXPECT_NEAR(distance, 2.5f, 1e-4f);
    EXPECT_TRUE(at(centre, -1, 1, 2.5f));
    EXPECT_NEAR(normal.z, 1.0f, 1e-4f);
    EXPECT_EQ(surface, 0x03000001u);
    // The same sweep with a wanted mask that lacks the quad's flag: sweeps filter surfaces just as
    // rays do.
    EXPECT_FALSE(info.sweepSphereTest(Point3(-1, 1, 5), Point3(0, 0, -1), 0.5f, 10, &distance, nullptr, nullptr,
                                      nullptr, 2, 0, false));
}

// Kinds a test does not handle meet nothing and write nothing.
TEST(WCollisionInfo, UnhandledKindsMeetNothing)
{
    std::unique_ptr<KDTree> tree = quadTree();
    XForm3 transform = identity();
    WCollisionInfo info(&transform);
    // A real mesh is set and the queries below are placed on or over the quad, so they would have
    // something to meet if these tests handled the kind.
    info.setMesh(tree.get(), true);
    const Point3 sentinel(7, 7, 7);
    Point3 normal = sentinel, point = sentinel, push = sentinel;
    uint32_t surface = 99;
    EXPECT_FALSE(info.testSphere(Point3(1, 1, 0), 1.0f, normal, point, push, &surface, 0));
    EXPECT_FALSE(info.testOrientedBox(Point3(1, 1, 0), Point3(1, 1, 1), transform, normal, point, push, &surface, 0));
    EXPECT_FALSE(info.testCapsule(Point3(1, 1, 0), 1.0f, 1.0f, normal, point, push, &surface));
    EXPECT_FALSE(info.testCharacter(Point3(1, 1, 0), Point3(1, 1, 1), transform, normal, point, push, &surface));
    EXPECT_FALSE(info.testCone(Point3(1, 1, 5), Point3(0, 0, -1), 0.5f, 10.0f, nullptr, ~0u));
    // The mesh stays attached while the type changes, and the mask lets all surfaces through, so
    // these misses come from the kind alone.
    for (int kind : {2, WCollisionInfo::kSubclass, WCollisionInfo::kNone}) {
        info.setCollisionType(kind);
        EXPECT_FALSE(info.rayTest(Point3(1, 1, 5), Point3(0, 0, -1), 10, nullptr, &normal, &surface, ~0u, 0, false));
        EXPECT_FALSE(info.sweepSphereTest(Point3(1, 1, 5), Point3(0, 0, -1), 0.5f, 10, nullptr, &point, &normal,
                                          &surface, ~0u, 0, false));
    }
    // One component of each output is enough, as each began at 7 and a written result would have
    // replaced it.
    EXPECT_EQ(normal.x, 7.0f);
    EXPECT_EQ(point.y, 7.0f);
    EXPECT_EQ(push.z, 7.0f);
    EXPECT_EQ(surface, 99u);
}

// --- Through real files ---------------------------------------------------------------------

namespace {

// A KD-tree in a bundle file on disk, loaded through the resource manager, on an object of a
// world.
class WCollisionInfoFileTest : public worldtest::SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        // The file manager has to be running before a search root can be added to it, and the root
        // must be there before a test mounts its bundle.
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        provideGraphicsResourceTypes();
    }
    void TearDown() override
    {
        SpatialTest::TearDown();  // the objects let go of the mesh first
        // Taken down in the reverse order of use: the bundles are unmounted, then the resources
        // nobody holds any more are flushed, and the file manager they were read through stops
        // last.
        gBundleManager.unmountAll();
        gResourceManager.flush();
        stopFileManager();
    }

    // Destroyed with the fixture, after TearDown(), so the folder outlasts the file manager that
    // reads from it.
    testsupport::TempTree tree;
    testsupport::ResourceTestScope scope;
};

} // namespace

TEST_F(WCollisionInfoFileTest, AMeshFromABundleFileAnswersTheGroundRay)
{
    // A 10 x 10 square at z 0 of material 1, whose surface flags are 2.
    testsupport::CollisionMeshInput square;
    for (auto p : {std::array<float, 3>{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})
        square.vertices.push_back({p, {0, 0, 1}});
    square.triangles = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}};
    // Indexed by material as in quadTree(): material 1 gets flags 2, so the surface word expected
    // below is 0x01000002.
    square.materialFlags = {4, 2};
    testsupport::BundleWriter writer;
    writer.addType("KDTree", KDTree::kVersion);
    // The returned entry belongs to the writer and is filled in before build(), which turns the
    // whole into bytes.
    testsupport::BundleResource& entry = writer.addResource(
        0x7301, "KDTree", testsupport::writeKDTreeImage(testsupport::buildKDTree(square)), true);
    entry.folder = "level";
    entry.name = "square";
    entry.extension = "kdt";
    const testsupport::Bytes bytes = writer.build();
    // The file is written as "Bundles/Square.bd9" but mounted in lower case with a backslash, so
    // the lookup must accept both differences, even on a system with case-sensitive paths.
    tree.write("Bundles/Square.bd9", std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(gBundleManager.mountBundle("bundles\\square.bd9"), nullptr);

    // The square lies at local z 0, so the object's position alone puts the ground at world z 2.
    worldtest::SpatialObj* ground = add(WOF_SCENE_COLLIDABLE, Point3(0, 0, 2));
    {
        ResourceRef loaded;
        ASSERT_TRUE(gResourceManager.getResource(0x7301, loaded));
        ground->createCollisionInfo(loaded.get(), true);
    }  // the collision info holds the mesh on its own
    ASSERT_NE(ground->getCollisionInfo(), nullptr);
    ASSERT_NE(ground->getCollisionInfo()->getCollisionMesh(), nullptr);
    EXPECT_EQ(ground->getCollisionInfo()->getKind(), WCollisionInfo::kMesh);

    float height = -1;
    Point3 normal;
    uint32_t surface = 0;
    WorldObject* hit = nullptr;
    ASSERT_TRUE(gSpatialDataMgr->castRayDown(Point3(3, 3, 10), &hit, &height, &normal, &surface, 2));
    EXPECT_EQ(hit, ground);
    // This is the world height of the ground, not the length of the ray, which would be 10 - 2 =
    // 8.
    EXPECT_NEAR(height, 2.0f, 1e-5f);
    EXPECT_TRUE(near3(normal, Point3(0, 0, 1), 0.01f));
    EXPECT_EQ(surface, 0x01000002u);
    // The wanted mask 1 does not match the ground's flags 2. On a miss the hit object is reset to
    // null, so the pointer from the earlier cast does not linger.
    EXPECT_FALSE(gSpatialDataMgr->castRayDown(Point3(3, 3, 10), &hit, &height, &normal, &surface, 1));
    EXPECT_EQ(hit, nullptr);
}
