// Static meshes: bounds, world sphere and box under the transform, collision primitives,
// the light set's bindings and the per-part classification against frustums.
#include "World/WStaticMesh.h"

#include "graphics/LightMgr.h"
#include "graphics/LightState.h"
#include "World/PortalFrustum.h"
#include "World/WCollisionInfo.h"
#include "tests/World/SceneryWorld.h"
#include "tests/graphics/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace worldtest {
namespace {

using contenttest::TestContent;

size_t stateCount(const LightMgr& manager)
{
    size_t n = 0;
    for (const LightState* s = manager.lightStates().first; s; s = s->next)
        ++n;
    return n;
}

// A shape of sphere radius 2 about (1, 0, 0) and box (-1, -2, -3)..(3, 2, 3).
std::unique_ptr<TestContent> sphereShape(uint32_t groups)
{
    auto shape = std::make_unique<TestContent>();
    shape->setBounds(Point3(1.0f, 0.0f, 0.0f), 2.0f);
    shape->bounds.min = Point3(-1.0f, -2.0f, -3.0f);
    shape->bounds.max = Point3(3.0f, 2.0f, 3.0f);
    shape->groups.memberGroups = groups;
    shape->groups.exclusionTestGroups = 0x20;
    return shape;
}

class WStaticMeshTest : public SceneryTest {};

TEST_F(WStaticMeshTest, StaticGeometryAtTheIdentityWithoutABoxUntilAShape)
{
    WStaticMesh* mesh = make<WStaticMesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->hasFlags(WOF_STATIC_GEOMETRY));
    EXPECT_TRUE(mesh->hasFlags(WOF_IN_WORLD));
    EXPECT_FALSE(mesh->hasFlags(WOF_RENDERABLE));
    EXPECT_TRUE(mesh->getTransform().isIdentityTransform());
    EXPECT_EQ(mesh->renderObject().worldBox.centre.x, ROStaticMesh::kNoBox);
    EXPECT_EQ(mesh->renderObject().worldBox.centre.z, ROStaticMesh::kNoBox);
}

TEST_F(WStaticMeshTest, TheWorldSphereAndBoxFollowTheTransform)
{
    auto shape = sphereShape(2);
    WStaticMesh* mesh = make<WStaticMesh>();
    ASSERT_NE(mesh, nullptr);
    mesh->setShape(shape.get());
    EXPECT_TRUE(mesh->hasFlags(WOF_RENDERABLE));
    EXPECT_FLOAT_EQ(mesh->getBoundsRadius(), 2.0f);
    const ROStaticMesh& node = mesh->renderObject();
    EXPECT_EQ(node.contentGroups, 2u);
    EXPECT_EQ(node.contentExcludedGroups, 0x20u);
    // The identity: the content's own centres, the sphere's fourth word its squared radius.
    EXPECT_FLOAT_EQ(node.worldSphereCentre.x, 1.0f);
    EXPECT_FLOAT_EQ(node.worldSphereCentre.w, 4.0f);
    EXPECT_FLOAT_EQ(node.worldBox.centre.x, 1.0f);
    EXPECT_FLOAT_EQ(node.worldBox.centre.y, 0.0f);
    EXPECT_FLOAT_EQ(node.worldBox.halfExtents.x, 2.0f);
    EXPECT_FLOAT_EQ(node.worldBox.halfExtents.z, 3.0f);

    mesh->setTransform(pose(1, 0.0f, 1.0f, Point3(5.0f, 0.0f, 0.0f)));
    EXPECT_FLOAT_EQ(node.worldSphereCentre.x, 6.0f);
    EXPECT_FLOAT_EQ(node.worldSphereCentre.w, 4.0f);
    EXPECT_FLOAT_EQ(node.worldBox.centre.x, 6.0f);
    EXPECT_FLOAT_EQ(node.worldBox.axes[0].x, 1.0f);

    // Turned about Z by 90 degrees: the box axes are the rows.
    mesh->setTransform(pose(2, 90.0f));
    EXPECT_NEAR(node.worldBox.centre.y, 1.0f, 1e-5f);
    EXPECT_NEAR(node.worldBox.axes[0].y, 1.0f, 1e-5f);
    Point3 centre;
    float radius = 0.0f;
    mesh->renderObject().getBoundingSphere(&centre, &radius);
    EXPECT_NEAR(centre.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(radius, 2.0f);

    mesh->setShape(nullptr);
    EXPECT_FALSE(mesh->hasFlags(WOF_RENDERABLE));
    EXPECT_EQ(mesh->getShape(), nullptr);
}

TEST_F(WStaticMeshTest, CollisionPrimitivesBoxSphereUnderScaleAndNone)
{
    auto shape = sphereShape(2);
    struct Case {
        const char* what;
        XForm3 transform;
        int kind;
        float radius2;  // of the sphere; 0 for the box
    };
    XForm3 stretched;
    stretched.setIdentity();
    stretched.row[1].scale(3.0f);
    const Case cases[] = {
        {"scale 2", pose(1, 0.0f, 2.0f), 2, 16.0f},
        {"scale (1, 3, 1)", stretched, 5, 36.0f},
        {"unscaled", pose(1, 0.0f), 2, 4.0f},
        {"a box", pose(1, 0.0f, 2.0f), 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WStaticMesh* mesh = make<WStaticMesh>();
        ASSERT_NE(mesh, nullptr);
        mesh->setShape(shape.get());
        mesh->setTransform(c.transform);
        mesh->setCollisionPrimitive(c.kind, nullptr);
        ASSERT_NE(mesh->getCollisionInfo(), nullptr);
        EXPECT_TRUE(mesh->hasFlags(WOF_SOLID));
        const WCollisionInfo& info = *mesh->getCollisionInfo();
        if (c.kind == 1) {
            EXPECT_EQ(info.getKind(), 1);
            EXPECT_FLOAT_EQ(info.getHalfExtents().x, 2.0f);
            EXPECT_FLOAT_EQ(info.getHalfExtents().z, 3.0f);
        } else {
            EXPECT_EQ(info.getKind(), 0);
            EXPECT_FLOAT_EQ(info.getBoundingRadius() * info.getBoundingRadius(), c.radius2);
        }
        // Kind 0 removes the info and leaves WOF_SOLID.
        mesh->setCollisionPrimitive(0, nullptr);
        EXPECT_EQ(mesh->getCollisionInfo(), nullptr);
        EXPECT_TRUE(mesh->hasFlags(WOF_SOLID));
        world.removeObject(mesh);
        gTypedObjectPool.free(mesh);
    }
    // No shape and no content: nothing to collide with.
    WStaticMesh* bare = make<WStaticMesh>();
    ASSERT_NE(bare, nullptr);
    bare->setCollisionPrimitive(2, nullptr);
    EXPECT_EQ(bare->getCollisionInfo(), nullptr);
    EXPECT_FALSE(bare->hasFlags(WOF_SOLID));
}

// A lit root with part 0, two children with parts 1 and 2, the second with a child with
// part 3: records 0 root, 1 inside child, 2 outside child, 3 its child.
struct LitTree {
    LitTree()
    {
        root.groups.memberGroups = 0x10;
        root.groups.exclusionTestGroups = 0;
        root.setBounds(Point3(0.0f, 0.0f, 0.0f), 100.0f);
        place(root, 0, Point3(0.0f, 0.0f, 0.0f), 50.0f);
        place(inside, 1, Point3(0.0f, 0.0f, -10.0f), 1.0f);
        place(outside, 2, Point3(0.0f, 0.0f, 10.0f), 1.0f);
        place(below, 3, Point3(0.0f, 0.0f, 10.0f), 0.5f);
        root.children = {&inside, &outside};
        outside.children = {&below};
    }
    static void place(TestContent& content, int32_t part, const Point3& at, float radius)
    {
        content.lightPartIndex = part;
        content.lightPart.position = at;
        content.lightPart.radius = radius;
        content.groups.memberGroups = 0x10;
    }
    TestContent root, inside, outside, below;
};

// A frustum of 90 degrees at the origin looking along -Z or +Z.
PortalFrustum frustumAlong(float forwardZ, bool fullView)
{
    GrView view;
    view.setPerspective(1.5707963f, 0.1f, 100.0f, 1.0f);
    view.lookAt(Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, forwardZ), Point3(0.0f, 1.0f, 0.0f));
    GrFrustum camera;
    camera.build(view, 0.1f, 100.0f);
    PortalFrustum frustum;
    frustum.buildFromView(camera);
    frustum.fullView = fullView;
    return frustum;
}

TEST_F(WStaticMeshTest, ALitShapesLightsBindOnceAndAnewForNewGroupsAndShapes)
{
    LitTree tree;
    WStaticMesh* mesh = make<WStaticMesh>();
    ASSERT_NE(mesh, nullptr);
    ROStaticMesh& node = mesh->renderObject();
    mesh->setShape(&tree.root);
    EXPECT_EQ(node.flags & 0x7u, 0x7u);
    EXPECT_EQ(node.lightSet().recordCount(), 4);
    EXPECT_EQ(stateCount(renderer.lightMgr()), 4u);
    const LightState* first = node.lightSet().getLightState(0);
    // The sector filing finds them bound: no second binding.
    SpatialObj* sector = add(0);
    mesh->setSector(sector);
    EXPECT_TRUE(mesh->hasFlags(WOF_SECTOR_OBJECT));
    EXPECT_EQ(node.lightSet().getLightState(0), first);
    EXPECT_EQ(stateCount(renderer.lightMgr()), 4u);
    // New overload groups: bound again with them.
    mesh->setGroupOverloadMask(0x400);
    EXPECT_EQ(node.lightSet().mask(0), 0x410u);
    EXPECT_EQ(node.lightSet().mask(1), 0x400u);
    EXPECT_EQ(stateCount(renderer.lightMgr()), 4u);

    // A second shape: its records only, the first shape's gone (freed under the sanitizer).
    auto second = std::make_unique<TestContent>();
    second->groups.memberGroups = 0x10;
    second->setBounds(Point3(), 1.0f);
    LitTree::place(*second, 0, Point3(), 1.0f);
    mesh->setShape(second.get());
    EXPECT_EQ(node.lightSet().recordCount(), 1);
    EXPECT_EQ(node.lightSet().record(0).content, second.get());
    EXPECT_EQ(stateCount(renderer.lightMgr()), 1u);

    // Unlit content binds nothing, not even when filed.
    auto unlit = sphereShape(2);
    mesh->setShape(unlit.get());
    EXPECT_EQ(node.flags & (ROStaticMesh::kUpdateLighting | ROStaticMesh::kLightsBound), 0u);
    EXPECT_EQ(node.lightSet().recordCount(), 0);
    mesh->setSector(sector);
    EXPECT_EQ(node.lightSet().recordCount(), 0);
    EXPECT_EQ(stateCount(renderer.lightMgr()), 0u);
}

TEST_F(WStaticMeshTest, ClassifyPartsFirstAndLaterCallsOfAFrame)
{
    LitTree tree;
    WStaticMesh* mesh = make<WStaticMesh>();
    ASSERT_NE(mesh, nullptr);
    ROStaticMesh& node = mesh->renderObject();
    mesh->setShape(&tree.root);
    auto hints = [&] {
        std::vector<int> out;
        for (int i = 0; i < node.lightSet().recordCount(); ++i)
            out.push_back(node.lightSet().record(i).hint);
        return out;
    };
    const PortalFrustum ahead = frustumAlong(-1.0f, false);
    const PortalFrustum behind = frustumAlong(1.0f, false);

    // Crossing with the flag clear: the root 4, the inside child 1, the outside child and
    // its child 0.
    node.extraDraw(&ahead, 2);
    EXPECT_EQ(hints(), (std::vector<int>{4, 1, 0, 0}));
    EXPECT_TRUE(node.flags & ROStaticMesh::kPartsClassified);
    // A second frustum holding the outside child: it and its child take entry 0's value.
    node.extraDraw(&behind, 2);
    EXPECT_EQ(hints(), (std::vector<int>{4, 1, 4, 4}));

    // The next frame in the full view: crossing stays 2.
    node.flags &= ~ROStaticMesh::kPartsClassified;
    const PortalFrustum full = frustumAlong(-1.0f, true);
    node.extraDraw(&full, 2);
    EXPECT_EQ(hints(), (std::vector<int>{2, 1, 0, 0}));

    // Entry 0 at 1: everything inside, and a second call changes nothing.
    node.flags &= ~ROStaticMesh::kPartsClassified;
    node.extraDraw(&ahead, 1);
    EXPECT_EQ(hints(), (std::vector<int>{1, 1, 1, 1}));
    node.extraDraw(&behind, 2);
    EXPECT_EQ(hints(), (std::vector<int>{1, 1, 1, 1}));

    // A record without a light state leaves the test to its content.
    node.flags &= ~ROStaticMesh::kPartsClassified;
    node.lightSet().record(2).lightState = nullptr;
    node.extraDraw(&ahead, 2);
    EXPECT_EQ(hints()[2], ContentDrawRecord::kHintSelfTest);

    // Lights unbound: untouched.
    node.flags &= ~(ROStaticMesh::kPartsClassified | ROStaticMesh::kLightsBound);
    node.lightSet().record(0).hint = 3;
    node.extraDraw(&ahead, 0);
    EXPECT_EQ(hints()[0], 3);
}

TEST_F(WStaticMeshTest, AShapeWithoutPartsAndAMeshGoneWithItsNodeHeld)
{
    TestContent empty;
    empty.groups.memberGroups = 0x10;
    WStaticMesh* mesh = make<WStaticMesh>();
    ASSERT_NE(mesh, nullptr);
    mesh->setShape(&empty);
    const PortalFrustum ahead = frustumAlong(-1.0f, false);
    mesh->renderObject().extraDraw(&ahead, 2);
    // The renderer holds the embedded node: the mesh takes it back before it goes.
    RenderObject* held = renderer.getRenderNode(mesh);
    EXPECT_EQ(held, &mesh->renderObject());
    world.removeObject(mesh);
    gTypedObjectPool.free(mesh);
    EXPECT_TRUE(renderer.nodes().isEmpty());
}

} // namespace
} // namespace worldtest
