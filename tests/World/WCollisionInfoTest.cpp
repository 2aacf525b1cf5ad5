// The collision info's mesh setter and the base's tests, which meet nothing yet.
#include "Framework/XForm3.h"
#include "World/WCollisionInfo.h"
#include "tests/graphics/CollisionTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A unit quad at z 0 over [0, 4] x [0, 2].
std::unique_ptr<KDTree> quadTree()
{
    testsupport::CollisionMeshInput mesh;
    for (auto p : {std::array<float, 3>{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}})
        mesh.vertices.push_back({p, {0, 0, 1}});
    mesh.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    return collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh)));
}

} // namespace

TEST(WCollisionInfo, SetMeshTakesTheMeshsSphereAndHoldsTheMesh)
{
    std::unique_ptr<KDTree> tree = quadTree();
    ASSERT_NE(tree, nullptr);
    BoundSphere expected;
    tree->getBoundSphere(expected);
    XForm3 transform;
    transform.setIdentity();
    {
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
        EXPECT_EQ(info.getHalfExtents().x, expected.radius);
        EXPECT_EQ(info.getHalfExtents().y, expected.radius);
        EXPECT_EQ(info.getHalfExtents().z, expected.radius);

        // No mesh: a zero sphere, and the reference lets go.
        info.setMesh(nullptr, true);
        EXPECT_EQ(info.getCollisionMesh(), nullptr);
        EXPECT_FALSE(tree->isReferenced());
        EXPECT_EQ(info.getBoundingRadius(), 0.0f);
        EXPECT_EQ(info.getLocalCentre().x, 0.0f);
        EXPECT_EQ(info.getHalfExtents().z, 0.0f);
        info.setMesh(tree.get(), true);
    }
    EXPECT_FALSE(tree->isReferenced());  // the destructor released it
}

// Until the shapes have their tests every slot answers no contact and writes nothing.
TEST(WCollisionInfo, TheBaseTestsMeetNothing)
{
    std::unique_ptr<KDTree> tree = quadTree();
    XForm3 transform;
    transform.setIdentity();
    WCollisionInfo info(&transform);
    info.setMesh(tree.get(), true);
    const Point3 sentinel(7, 7, 7);
    Point3 normal = sentinel, point = sentinel, push = sentinel, centre = sentinel;
    float distance = -3.0f;
    uint32_t surface = 99;
    int part = -5;
    EXPECT_FALSE(info.testSphere(Point3(1, 1, 0), 1.0f, normal, point, push, &surface, 0));
    EXPECT_FALSE(info.testOrientedBox(Point3(1, 1, 0), Point3(1, 1, 1), transform, normal, point, push, &surface, 0));
    EXPECT_FALSE(info.testCapsule(Point3(1, 1, 0), 1.0f, 1.0f, normal, point, push, &surface));
    EXPECT_FALSE(info.testCharacter(Point3(1, 1, 0), Point3(1, 1, 1), transform, normal, point, push, &surface));
    EXPECT_FALSE(info.testCone(Point3(1, 1, 5), Point3(0, 0, -1), 0.5f, 10.0f, &part, ~0u));
    EXPECT_FALSE(info.rayTest(Point3(1, 1, 5), Point3(0, 0, -1), 10.0f, &distance, &normal, &surface, ~0u, 0, false));
    EXPECT_FALSE(info.sweepSphereTest(Point3(1, 1, 5), Point3(0, 0, -1), 0.5f, 10.0f, &distance, &centre, &normal,
                                      &surface, ~0u, 0, false));
    EXPECT_EQ(normal.x, 7.0f);
    EXPECT_EQ(point.y, 7.0f);
    EXPECT_EQ(push.z, 7.0f);
    EXPECT_EQ(centre.x, 7.0f);
    EXPECT_EQ(distance, -3.0f);
    EXPECT_EQ(surface, 99u);
    EXPECT_EQ(part, -5);
}
