// Actors without a script: shapes with and without node trees, the collision primitive,
// node queries, the render node's bounds, lighting and tints, and the embedded node's
// release.
#include "AnimFixture.h"
#include "World/ActorAnimController.h"
#include "World/WActor.h"
#include "World/WCollisionInfo.h"
#include "World/WorldRenderPass.h"
#include "World/WorldRenderer.h"
#include "Framework/ResourceType.h"
#include "graphics/RenderContent.h"
#include "graphics/GrConfig.h"
#include "graphics/GrRenderState.h"
#include "graphics/GridLightMgr.h"
#include "graphics/LightState.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace animfixture;

namespace {

// A shape that can have a node tree, records the instance requests, pose bindings and
// what the device showed while it drew.
class FakeShape : public CullableContent {
public:
    // Copied from the device during the draw call, because the render node restores the device
    // state before its own draw returns.
    struct Draw {
        uint32_t stateFlags;
        Color multiply;
        const LightState* light;
    };

    explicit FakeShape(NodeTree* tree = nullptr, uint32_t groups = 2) : tree_(tree)
    {
        // The sphere is centred at z 1 while the box runs from z 0 to 3, with its middle at 1.5,
        // so a test can tell which of the two the actor used.
        boundSphere.set(0.0f, 0.0f, 1.0f, 2.0f);
        bounds.min = Point3(-1.0f, -1.0f, 0.0f);
        bounds.max = Point3(1.0f, 1.0f, 3.0f);
        groups_.memberGroups = groups;
        groups_.exclusionTestGroups = 0x20;
        setContentFlags(kBoundsValid, 0);
    }
    ResourceType* getType() const override
    {
        static ResourceType kind("TestActorShape", 1);
        return &kind;
    }
    void prepare() override { ++prepares; }
    void draw(ContentDrawCursor*) override
    {
        // Colour slot 1 is where the tests expect the render node's multiply colour.
        draws.push_back({gDX9Device.currentStateFlags(), gDX9Device.currentColor(1), gDX9Device.currentLightState()});
    }
    void drawOverride(ContentDrawCursor*) override { ++overrides; }
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override
    {
        out = groups_;
        return out;
    }
    NodeTree* getNodeTree() override { return tree_; }
    // Follows the tree: without one there is no own pose to ask for, and the actor is expected to
    // use the shape without an instance request.
    uint32_t getInstanceFlags() override { return tree_ ? kOwnPose : 0; }
    void createInstance(uint32_t request, ResourceRef& out) override
    {
        requests.push_back(request);
        // Hands out itself instead of a copy, so tests can compare the actor's shape with the
        // local object and read its records directly.
        out.set(this);
    }
    // Keeps the first pose only, and a count of zero clears it without reading the array.
    void bindPose(NodePose* const* poses, uint32_t count) override { pose = count ? poses[0] : nullptr; }

    std::vector<uint32_t> requests;
    std::vector<Draw> draws;
    NodePose* pose = nullptr;
    int prepares = 0, overrides = 0;

private:
    NodeTree* tree_;
    ContentGroupMasks groups_;
};

XForm3 placedAt(const Point3& p)
{
    XForm3 t;
    t.setIdentity();
    // Row 3 holds the translation; the other rows stay identity.
    t.row[3] = p;
    return t;
}

bool sameXForm(const XForm3& a, const XForm3& b)
{
    // Compares exactly, without a tolerance. That works because the expected values are copies or
    // come from the same multiplication.
    for (int r = 0; r < 4; ++r)
        if (a.row[r].x != b.row[r].x || a.row[r].y != b.row[r].y || a.row[r].z != b.row[r].z)
            return false;
    return true;
}

// The renderer and group configuration the render node reaches through the globals, and
// the device it draws on.
class WActorTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        // The device has to be up before the globals are swapped; the previous values are kept for
        // TearDown.
        DeviceTest::SetUp();
        open();
        previousConfig_ = gGrConfig;
        gGrConfig = &config_;
        previousRenderer_ = gWorldRenderer;
        gWorldRenderer = &renderer_;
    }
    void TearDown() override
    {
        // The globals point at members of this fixture, so they are put back before it goes away;
        // otherwise the next user would follow dangling pointers.
        gWorldRenderer = previousRenderer_;
        gGrConfig = previousConfig_;
        DeviceTest::TearDown();
    }
    int lightStates()
    {
        int n = 0;
        // Walks the manager's linked list, so a state left behind by an actor is counted even when
        // nobody points to it any more.
        for (const LightState* s = renderer_.lightMgr().lightStates().first; s; s = s->next)
            ++n;
        return n;
    }

    AnimRig rig;
    WorldRenderer renderer_;
    GrConfig config_;

private:
    GrConfig* previousConfig_ = nullptr;
    WorldRenderer* previousRenderer_ = nullptr;
};

} // namespace

TEST_F(WActorTest, AShapeWithoutATreeIsRenderableWithItsBoundsAndASphere)
{
    FakeShape shape;
    WActor actor;
    actor.setContent(&shape);
    EXPECT_TRUE(actor.hasFlags(WOF_RENDERABLE));
    EXPECT_FALSE(actor.hasFlags(WOF_HAS_NODES));
    EXPECT_FALSE(actor.hasFlags(WOF_SOLID));
    EXPECT_EQ(actor.getShape(), &shape);
    EXPECT_EQ(actor.getAnimController(), nullptr);
    EXPECT_EQ(actor.getBoundsCentre().z, 1.0f);
    EXPECT_EQ(actor.getBoundsRadius(), 2.0f);
    ASSERT_NE(actor.getCollisionInfo(), nullptr);
    // setContent alone already gives the actor a collision sphere; setCollisionPrimitive was not
    // called.
    EXPECT_EQ(actor.getCollisionInfo()->getKind(), 0);
    EXPECT_EQ(actor.getRenderObject().contentGroups, 2u);
    EXPECT_EQ(actor.getRenderObject().contentExcludedGroups, 0x20u);
    // The shape did not ask for its own pose, so it is used directly.
    EXPECT_TRUE(shape.requests.empty());

    // Without nodes: no nodes, none found, the object's transform for any node.
    actor.setTransform(placedAt(Point3(1, 2, 3)));
    XForm3 out;
    EXPECT_EQ(actor.getNodeCount(), 0);
    EXPECT_EQ(actor.findNode("Root"), -1);
    EXPECT_EQ(actor.getNodeWorldTransform(0, out), 1.0f);
    EXPECT_TRUE(sameXForm(out, actor.getTransform()));
    EXPECT_EQ(actor.getNodeLocalTransform(0, out), 1.0f);
    EXPECT_TRUE(sameXForm(out, actor.getTransform()));

    actor.setContent(nullptr);
    EXPECT_FALSE(actor.hasFlags(WOF_RENDERABLE));
    EXPECT_EQ(actor.getShape(), nullptr);
}

TEST_F(WActorTest, AShapeWithATreeGetsItsOwnPoseAndAnimationState)
{
    FakeShape shape(rig.tree.get());
    WActor actor;
    actor.setTransform(placedAt(Point3(10, 0, 0)));
    actor.setContent(&shape);
    EXPECT_TRUE(actor.hasFlags(WOF_HAS_NODES));
    ASSERT_NE(actor.getAnimController(), nullptr);
    ASSERT_EQ(shape.requests.size(), 1u);
    // The shape's own flag has to be part of the request, and the single entry shows that one
    // setContent makes one request.
    EXPECT_EQ(shape.requests[0], 0x50000u | RenderContent::kOwnPose);
    // The pose bound to the shape is the one the actor animates, so node changes reach the
    // drawing.
    EXPECT_EQ(shape.pose, actor.getPose());
    EXPECT_EQ(actor.getNodeCount(), kNodes);
    EXPECT_EQ(actor.findNode("Tip"), 2);
    EXPECT_EQ(actor.findNode("None"), -1);

    XForm3 local, world, expected;
    actor.getNodeLocalTransform(2, local);
    EXPECT_TRUE(sameXForm(local, actor.getTreeInst()->getNodeMatrices()[2]));
    actor.getNodeWorldTransform(2, world);
    // Local first, then the object's transform: these are row vectors, and swapping the operands
    // gives a different result as soon as there is a rotation.
    mulXForm3(local, actor.getTransform(), expected);
    EXPECT_TRUE(sameXForm(world, expected));
    // A node outside the tree: the object's transform.
    for (const int node : {-1, kNodes, 1 << 30}) {
        actor.getNodeWorldTransform(node, world);
        EXPECT_TRUE(sameXForm(world, actor.getTransform())) << node;
        actor.getNodeLocalTransform(node, local);
        EXPECT_TRUE(sameXForm(local, actor.getTransform())) << node;
    }

    // The actor's own instance passed back is held across the swap.
    actor.getAnimController()->setAnim(rig.anim(2.0f), 0, true, 1.0f);
    // The actor may hold the only reference to what is passed in, so releasing the old content
    // before taking the new one would be wrong.
    actor.setContent(actor.getShape());
    EXPECT_EQ(actor.getShape(), &shape);
    EXPECT_TRUE(actor.hasFlags(WOF_HAS_NODES));
    // The swap builds fresh animation state, so the layer set above is gone.
    EXPECT_EQ(actor.getAnimController()->getLayerCount(), 0);
}

TEST_F(WActorTest, TheCollisionPrimitiveIsASphereOrASolidBox)
{
    FakeShape shape;
    WActor actor;
    actor.setContent(&shape);
    // With no shape passed, the actor falls back on its current content; the bare actor below has
    // neither.
    actor.setCollisionPrimitive(0, nullptr);
    ASSERT_NE(actor.getCollisionInfo(), nullptr);
    EXPECT_EQ(actor.getCollisionInfo()->getKind(), 0);
    EXPECT_FALSE(actor.hasFlags(WOF_SOLID));
    actor.setCollisionPrimitive(1, nullptr);
    EXPECT_EQ(actor.getCollisionInfo()->getKind(), 1);
    EXPECT_TRUE(actor.hasFlags(WOF_SOLID));
    // Back to a sphere: kept, not solid.
    actor.setCollisionPrimitive(0, &shape);
    // Changing back must also clear the solid flag that the box set, not just replace the
    // primitive.
    EXPECT_EQ(actor.getCollisionInfo()->getKind(), 0);
    EXPECT_FALSE(actor.hasFlags(WOF_SOLID));
    actor.setCollisionPrimitive(2, &shape);
    EXPECT_TRUE(actor.hasFlags(WOF_SOLID));

    // Neither a content nor a shape: the collision info goes.
    WActor bare;
    bare.setCollisionPrimitive(1, nullptr);
    EXPECT_EQ(bare.getCollisionInfo(), nullptr);
}

TEST_F(WActorTest, TheBoundingSphereFollowsTheTransform)
{
    FakeShape shape;
    WActor actor;
    actor.setContent(&shape);
    XForm3 t;
    t.setIdentity();
    // A quarter turn about Z: the X axis goes to Y and Y to -X. The sphere's centre (0, 0, 1) lies
    // on the turning axis, so only the move by (5, 6, 7) shows and the result is (5, 6, 8). A
    // rotation does not scale, so the radius stays 2.
    t.row[0] = Point3(0, 1, 0);
    t.row[1] = Point3(-1, 0, 0);
    t.row[3] = Point3(5, 6, 7);
    actor.setTransform(t);
    Point3 centre;
    float radius = 0.0f;
    actor.getRenderObject().getBoundingSphere(&centre, &radius);
    EXPECT_FLOAT_EQ(centre.x, 5.0f);
    EXPECT_FLOAT_EQ(centre.y, 6.0f);
    EXPECT_FLOAT_EQ(centre.z, 8.0f);
    EXPECT_EQ(radius, 2.0f);
}

TEST_F(WActorTest, ALitContentMakesOneLightStateAndAnUnlitOneNone)
{
    // Taken from the configuration rather than written as a number, so the test follows the groups
    // that count as lit.
    const uint32_t lit = config_.defaultLit();
    {
        FakeShape unlit(nullptr, 2);
        WActor actor;
        actor.setContent(&unlit);
        EXPECT_EQ(actor.getRenderObject().getLightState(), nullptr);
        EXPECT_EQ(lightStates(), 0);
    }
    {
        FakeShape shape(nullptr, 2 | lit);
        WActor actor;
        actor.setContent(&shape);
        LightState* state = actor.getRenderObject().getLightState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(lightStates(), 1);
        // The masks come straight from the shape's groups: its member groups are included and its
        // exclusion groups excluded.
        EXPECT_EQ(state->includeMask, 2u | lit);
        EXPECT_EQ(state->excludeMask, 0x20u);
        EXPECT_EQ(state->getRadius(), 2.0f);
        EXPECT_EQ(actor.getRenderObject().flags & 0x3u, 0x3u);
        // The overload is added to both masks: 0x20 excluded becomes 0x120, and the included
        // groups gain 0x100.
        actor.setGroupOverloadMask(0x100);
        EXPECT_EQ(state->includeMask, 2u | lit | 0x100u);
        EXPECT_EQ(state->excludeMask, 0x120u);
        // A new shape replaces the state; none stays behind.
        actor.setContent(&shape);
        // The pointer held in state may be stale from here on, which is why the lines below ask
        // the render object again.
        EXPECT_EQ(lightStates(), 1);
        // The dirty lighting moves the state to the bounds' centre in the world.
        actor.setTransform(placedAt(Point3(3, 0, 0)));
        actor.getRenderObject().updateLighting(0.0f);
        // The sphere's centre (0, 0, 1) moved by (3, 0, 0) gives (3, 0, 1).
        EXPECT_FLOAT_EQ(actor.getRenderObject().getLightState()->getPosition().x, 3.0f);
        EXPECT_FLOAT_EQ(actor.getRenderObject().getLightState()->getPosition().z, 1.0f);
        // The update clears bit 0x2, which was set while the lighting was still to be done.
        EXPECT_EQ(actor.getRenderObject().flags & 0x2u, 0u);
    }
    // Given back once, with the actor.
    EXPECT_EQ(lightStates(), 0);
}

TEST_F(WActorTest, TheEmbeddedNodeGoesBackToTheRendererAndIsNeverDeleted)
{
    FakeShape shape;
    {
        WActor actor;
        actor.setContent(&shape);
        RenderObject* node = renderer_.getRenderNode(&actor);
        // The renderer hands out the node embedded in the actor instead of allocating one, so the
        // actor's memory owns it.
        ASSERT_EQ(node, &actor.getRenderObject());
        EXPECT_TRUE(actor.hasFlags(WOF_HAS_RENDER_NODE));
        EXPECT_EQ(renderer_.nodes().first, node);
    }
    // The node list forgot it (ASan would catch a delete of the embedded node).
    EXPECT_EQ(renderer_.nodes().first, nullptr);

    WActor actor;
    actor.setContent(&shape);
    renderer_.getRenderNode(&actor);
    // The other direction: the renderer lets go while the actor lives on. Both the actor's pointer
    // and its flag must be cleared, so that its destructor does not release the node a second
    // time.
    renderer_.releaseRenderNode(&actor.getRenderObject());
    EXPECT_EQ(actor.getRenderNode(), nullptr);
    EXPECT_FALSE(actor.hasFlags(WOF_HAS_RENDER_NODE));
}

TEST_F(WActorTest, ColourMultiplyBelowOpaqueDrawsBlendedWithoutDepthWrites)
{
    constexpr uint32_t blend = GrRenderState::AlphaBlend | GrRenderState::ZWriteDisable;
    const struct {
        float alpha;
        bool blended;
    } cases[] = {{1.0f, false}, {0.999f, false}, {0.998f, true}, {0.5f, true}};
    // The values bracket the limit: 0.999 still counts as opaque and 0.998 blends. A fresh shape
    // and actor for each case keep the draw count at one.
    for (const auto& c : cases) {
        FakeShape shape;
        WActor actor;
        actor.setContent(&shape);
        const size_t depth = gDX9Device.renderStateDepth();
        const uint32_t base = gDX9Device.currentStateFlags();
        actor.getRenderObject().setColorMultiply(Color(1.0f, 0.5f, 1.0f, c.alpha));
        const WorldRenderPass pass{};
        actor.getRenderObject().draw(pass);
        ASSERT_EQ(shape.draws.size(), 1u);
        // Both bits must be set together to count as blended, so blending that still writes depth
        // fails.
        EXPECT_EQ((shape.draws[0].stateFlags & blend) == blend, c.blended) << c.alpha;
        // Apart from those two bits, the state during the draw must equal the one before it.
        EXPECT_EQ(shape.draws[0].stateFlags & ~blend, base & ~blend) << c.alpha;
        // The tint applies in the opaque cases too; alpha decides only about blending.
        EXPECT_EQ(shape.draws[0].multiply.g, 0.5f);
        // Every state pushed for the draw has been popped again, so nothing leaks into the next
        // object.
        EXPECT_EQ(gDX9Device.renderStateDepth(), depth);
    }
    // Untinted: nothing pushed. The shadow caster draws the override.
    FakeShape shape;
    WActor actor;
    actor.setContent(&shape);
    actor.getRenderObject().drawShadowCaster();
    EXPECT_EQ(shape.overrides, 1);
    actor.getRenderObject().preDraw();
    // Repeated within one frame, so the content is prepared only once.
    actor.getRenderObject().preDraw();
    EXPECT_EQ(shape.prepares, 1);
    // The frame counter is what preDraw compares; once it has moved on, the same content is
    // prepared again.
    renderer_.advanceFrameCounter();
    actor.getRenderObject().preDraw();
    EXPECT_EQ(shape.prepares, 2);
}
