// Reflectors: the rectangle and its bounds, the mirror matrix, which side of the mirror
// sees the reflection, the objects a reflection draws and the cull states it draws them
// under, and two mirrors facing each other.
#include "World/WReflector.h"

#include "graphics/GrFrustum.h"
#include "graphics/GrRenderState.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/World/DeviceRig.h"
#include "tests/World/SceneryWorld.h"
#include "World/WSector.h"
#include "World/WSectorMgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace worldtest {
namespace {

// The device of the device tests, driven from the scenery fixture.
// An object whose node notes each draw: the top cull state, whether the view was mirrored
// and whether the winding was flipped; and each preDraw.
class Seen : public WorldObject {
public:
    struct Draw {
        GrCullState top;
        bool mirrored;
        bool flipped;
    };
    class Node : public RenderObject {
    public:
        void preDraw() override { ++static_cast<Seen*>(owner)->preDraws; }
        void draw(const WorldRenderPass&) override
        {
            auto& o = *static_cast<Seen*>(owner);
            GrView* view = gDX9Device.currentView();
            o.draws.push_back({gDX9Device.topCullState(), view && view != o.cameraView,
                               (gDX9Device.currentStateFlags() & GrRenderState::CullCCW) != 0});
        }
    };

    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    bool createRenderObject() override
    {
        auto* node = new Node;
        node->owner = this;
        node->contentGroups = groups;
        node->contentExcludedGroups = 0;
        node->overloadGroups = overload;
        setRenderNode(node);
        return true;
    }

    uint32_t groups = 2;
    uint32_t overload = 0;
    GrView* cameraView = nullptr;
    std::vector<Draw> draws;
    int preDraws = 0;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass Seen::sClass(int32_t(sizeof(Seen)), &constructTypedObject<Seen>, "TestReflectorSeen", "WorldObject");

class WReflectorTest : public SceneryTest {
protected:
    void SetUp() override
    {
        SceneryTest::SetUp();
        device.start();
        // The reflected copy of a reflection pass requiring "Opaque".
        pass.requiredGroups = 0x42;
        pass.excludedGroups = 0x380;
    }
    void TearDown() override
    {
        gDX9Device.setView(nullptr);
        SceneryTest::TearDown();
        device.stop();
    }
    // A mirror at the position facing its Z axis, of 20 x 20, past its post-init.
    WReflector* mirror(const XForm3& transform)
    {
        WReflector* r = make<WReflector>();
        if (!r)
            return nullptr;
        r->setTransform(transform);
        r->postInit();
        r->setPrimitive(Point3(20.0f, 20.0f, 0.0f));
        return r;
    }
    Seen* seen(uint32_t groups, uint32_t overload = 0)
    {
        auto* s = allocate<Seen>();
        EXPECT_NE(s, nullptr);
        s->groups = groups;
        s->overload = overload;
        s->cameraView = &camera;
        s->setFlagsWord(s->getFlags() | WOF_RENDERABLE);
        world.addObject(s);
        return s;
    }
    // The camera at the eye looking down -Z, current on the device.
    void look(const Point3& eye)
    {
        camera.setPerspective(1.5707963f, 0.1f, 100.0f, 1.0f);
        camera.lookAt(eye, eye + Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, 1.0f, 0.0f));
        ASSERT_TRUE(gDX9Device.setView(&camera));
    }

    DeviceRig device;
    GrView camera;
    WorldRenderPass pass;
};

TEST_F(WReflectorTest, TheRectangleGivesGroupsBoundsAndRenderability)
{
    WReflector* r = make<WReflector>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->skinnedGroups(), 8u);
    EXPECT_FALSE(r->hasFlags(WOF_RENDERABLE));
    r->setPrimitive(Point3(4.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ(r->rect()[0], -2.0f);
    EXPECT_FLOAT_EQ(r->rect()[1], -1.0f);
    EXPECT_FLOAT_EQ(r->rect()[2], 2.0f);
    EXPECT_FLOAT_EQ(r->rect()[3], 1.0f);
    EXPECT_FLOAT_EQ(r->getBoundsRadius(), 2.23606801f);
    EXPECT_TRUE(r->hasFlags(WOF_RENDERABLE));
    EXPECT_EQ(r->renderObject().contentGroups, 0x80u);
    EXPECT_EQ(r->renderObject().contentExcludedGroups, 0x80u);
    // Sizes 0 and negative: a degenerate or turned-over rectangle, never a bad radius.
    r->setPrimitive(Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(r->getBoundsRadius(), 0.0f);
    r->setPrimitive(Point3(-4.0f, -2.0f, 0.0f));
    EXPECT_FLOAT_EQ(r->getBoundsRadius(), 2.23606801f);
    EXPECT_FLOAT_EQ(r->rect()[0], 2.0f);
}

TEST_F(WReflectorTest, TheMirrorMatrixReflectsThroughTheMirrorsPlane)
{
    WReflector* flat = mirror(pose(1, 0.0f, 1.0f, Point3(0.0f, 0.0f, 3.0f)));
    ASSERT_NE(flat, nullptr);
    Point3 out;
    flat->reflectionMatrix().transformPoint(Point3(1.0f, 2.0f, 5.0f), out);
    EXPECT_NEAR(out.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.y, 2.0f, 1e-5f);
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);
    // A wall facing +X at x = 1: (3, 4, 5) mirrors to (-1, 4, 5).
    WReflector* wall = mirror(pose(1, 90.0f, 1.0f, Point3(1.0f, 0.0f, 0.0f)));
    ASSERT_NE(wall, nullptr);
    wall->reflectionMatrix().transformPoint(Point3(3.0f, 4.0f, 5.0f), out);
    EXPECT_NEAR(out.x, -1.0f, 1e-5f);
    EXPECT_NEAR(out.y, 4.0f, 1e-5f);
    EXPECT_NEAR(out.z, 5.0f, 1e-5f);
}

TEST_F(WReflectorTest, OnlyACameraOnOrInFrontOfTheMirrorSeesTheReflection)
{
    WReflector* r = mirror(pose(1, 0.0f, 1.0f, Point3(0.0f, 0.0f, 3.0f)));
    ASSERT_NE(r, nullptr);
    Seen* s = seen(2);
    ASSERT_NE(s, nullptr);
    const size_t cullDepth = gDX9Device.cullStateDepth();
    const size_t stateDepth = gDX9Device.renderStateDepth();
    look(Point3(0.0f, 0.0f, 3.0f));
    r->drawReflection(pass);
    ASSERT_EQ(s->draws.size(), 1u);
    EXPECT_TRUE(s->draws[0].mirrored);
    EXPECT_TRUE(s->draws[0].flipped);
    // The camera's view is current again, the stacks as they were.
    EXPECT_EQ(gDX9Device.currentView(), &camera);
    EXPECT_EQ(gDX9Device.cullStateDepth(), cullDepth);
    EXPECT_EQ(gDX9Device.renderStateDepth(), stateDepth);
    EXPECT_FALSE(gDX9Device.currentStateFlags() & GrRenderState::CullCCW);
    look(Point3(0.0f, 0.0f, 2.99f));
    r->drawReflection(pass);
    EXPECT_EQ(s->draws.size(), 1u);
}

TEST_F(WReflectorTest, ObjectsDrawnByTheirGroupsUnderTheTopCullState)
{
    WReflector* r = mirror(pose(1, 0.0f));
    ASSERT_NE(r, nullptr);
    look(Point3(0.0f, 0.0f, 10.0f));
    gDX9Device.pushCullState(GrCullState{3, ~0u, 0});
    struct Case {
        const char* what;
        uint32_t groups, overload;
        bool drawn;
        GrCullState pushed;
    };
    const Case cases[] = {
        {"plain", 2, 0, true, {3, 0x42, 0x380}},
        {"overload in the new include", 2, 0x2, true, {3, ~0u, 0}},
        {"excluded by the pass", 2, 0x100, false, {}},
        {"missing the required groups", 0x1, 0, false, {}},
        {"skinned", 0x8 | 0x2, 0, true, {3, 0x42, 0x380}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen* s = seen(c.groups, c.overload);
        ASSERT_NE(s, nullptr);
        r->drawObjectReflected(pass, s);
        ASSERT_EQ(s->draws.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(s->draws[0].top.flags, c.pushed.flags);
            EXPECT_EQ(s->draws[0].top.includeMask, c.pushed.includeMask);
            EXPECT_EQ(s->draws[0].top.excludeMask, c.pushed.excludeMask);
        }
        EXPECT_EQ(s->preDraws, (c.groups & 0x8) ? 1 : 0);
        // Marked drawn (0x10): skipped.
        s->draws.clear();
        if (s->getRenderNode()) {
            s->getRenderNode()->flags |= 0x10;
            r->drawObjectReflected(pass, s);
            EXPECT_TRUE(s->draws.empty());
        }
        world.removeObject(s);
        gTypedObjectPool.free(s);
    }
    // The top state's exclusion meets the overload: skipped.
    gDX9Device.pushCullState(GrCullState{3, ~0u, 0x4});
    Seen* s = seen(2, 0x4);
    r->drawObjectReflected(pass, s);
    EXPECT_TRUE(s->draws.empty());
    gDX9Device.popCullState();
    gDX9Device.popCullState();
}

TEST_F(WReflectorTest, TwoMirrorsFacingEachOtherEndAndAMirrorIsNotInItsOwnReflection)
{
    // Facing each other across z = 0..4, and a pass that does not exclude "rg_Reflection".
    WReflector* below = mirror(pose(1, 0.0f));
    XForm3 turned = pose(0, 180.0f, 1.0f, Point3(0.0f, 0.0f, 4.0f));
    WReflector* above = mirror(turned);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    Seen* s = seen(2);
    ASSERT_NE(s, nullptr);
    WorldRenderPass open;
    open.requiredGroups = ~0u;
    open.excludedGroups = 0;
    look(Point3(0.0f, 0.0f, 2.0f));
    below->drawReflection(open);
    EXPECT_EQ(s->draws.size(), 1u);
    EXPECT_FALSE(WReflector::isDrawingReflection());
    // The reflected copy of the reflection pass excludes mirrors as content.
    s->draws.clear();
    below->drawReflection(pass);
    EXPECT_EQ(s->draws.size(), 1u);
}

// In a level with sectors: the objects of the reflector's own sectors, each once however
// many of them it is linked to, their static members, and with flag 0x2 the objects in no
// sector; with flag 0x1 only the sectors seen from the camera's.
TEST_F(WReflectorTest, WithSectorsTheReflectionDrawsItsOwnSectors)
{
    WSectorMgr sectors;
    SpatialDataMgr* saved = gSpatialDataMgr;
    gSpatialDataMgr = &sectors;
    sectors.reset();
    auto room = [&](const Point3& centre) {
        WSector* s = make<WSector>();
        s->setBox(centre, Point3(5, 5, 12));
        return s;
    };
    WSector* a = room(Point3(0, 0, 0));
    WSector* b = room(Point3(20, 0, 0));
    room(Point3(100, 0, 0));
    auto placed = [&](const Point3& at, float radius, uint32_t flags) {
        auto* o = allocate<Seen>();
        o->cameraView = &camera;
        o->setTransform(pose(1, 0.0f, 1.0f, at));
        o->setBounds(Point3(), radius);
        o->setFlagsWord(o->getFlags() | WOF_RENDERABLE | flags);
        world.addObject(o);
        return o;
    };
    Seen* both = placed(Point3(10, 0, 0), 6.0f, 0);
    Seen* inB = placed(Point3(20, 0, 0), 0.5f, 0);
    Seen* inC = placed(Point3(100, 0, 0), 0.5f, 0);
    Seen* free = placed(Point3(0, 0, 0), 0.5f, WOF_NO_SECTORS);
    Seen* member = placed(Point3(1, 1, 1), 0.5f, WOF_STATIC_GEOMETRY);
    a->addChild(member);
    a->build();
    a->setBox(Point3(0, 0, 0), Point3(5, 5, 12));
    WReflector* r = mirror(pose(1, 0.0f));
    ASSERT_NE(r, nullptr);
    r->addSector(a);
    r->addSector(b);
    r->addSector(nullptr);
    look(Point3(0.0f, 0.0f, 10.0f));
    // The camera's pass leaves A current.
    GrFrustum view;
    view.build(camera, 0.1f, 100.0f);
    VisibleRecordArray records;
    sectors.collectVisible(view, records);
    ASSERT_EQ(sectors.currentSectors().count, 1);
    for (int i = 0; i < records.count(); ++i)
        records.data()[i].node->flags &= ~0x8u;

    struct Case {
        uint32_t flags;
        int both, inB, inC, free, member;
    };
    const Case cases[] = {{0, 1, 1, 0, 0, 1}, {WReflector::kUnsectoredObjects, 1, 1, 0, 1, 1},
                          {WReflector::kVisibleSectorsOnly, 1, 0, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        for (Seen* s : {both, inB, inC, free, member})
            s->draws.clear();
        r->setReflectorFlags(c.flags);
        r->drawReflection(pass);
        EXPECT_EQ(int(both->draws.size()), c.both);
        EXPECT_EQ(int(inB->draws.size()), c.inB);
        EXPECT_EQ(int(inC->draws.size()), c.inC);
        EXPECT_EQ(int(free->draws.size()), c.free);
        EXPECT_EQ(int(member->draws.size()), c.member);
        // Tags and drawn marks are gone again.
        EXPECT_FALSE(a->builtWord() & WSector::kReflectionTag);
        EXPECT_FALSE(b->builtWord() & WSector::kReflectionTag);
        EXPECT_FALSE(both->getRenderNode()->flags & WReflector::kDrawnInReflection);
    }
    world.unload();
    gSpatialDataMgr = saved;
}

} // namespace
} // namespace worldtest
