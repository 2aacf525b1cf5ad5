// Trigger volumes and bounds, and collider shapes, on objects made natively in a world
// without scripts.
#include "SpatialWorld.h"

#include "World/WCollider.h"
#include "World/WCollisionInfo.h"
#include "World/WTrigger.h"
#include "tests/Framework/MathExpect.h"

#include <vector>

namespace worldtest {
namespace {

// Triggers and colliders are allocated, joined to the world with init and then shaped with
// setPrimitive, all without scripts. Triggers are asked which points they hold and what their
// bounding sphere is; colliders are checked through their WCollisionInfo, their flags and overlap
// queries to gSpatialDataMgr. The order of init and setPrimitive matters for a trigger's bounds,
// and one test reverses it on purpose.
class TriggerShapeTest : public SpatialTest {
protected:
    // A placement is applied before the shape. The size is read by kind: kind 1 uses all three
    // extents, kind 2 a radius in x and a height in z, kind 3 a radius in x.
    WTrigger* trigger(int32_t kind, const Point3& size, const XForm3* placement = nullptr)
    {
        auto* t = allocate<WTrigger>();
        EXPECT_NE(t, nullptr);
        t->init(nullptr);
        if (placement)
            t->setTransform(*placement);
        t->setPrimitive(kind, size);
        return t;
    }

    WCollider* collider()
    {
        auto* c = allocate<WCollider>();
        EXPECT_NE(c, nullptr);
        c->init(nullptr);
        return c;
    }

    // Only the count matters to the tests, which expect 0 or 1, well within the 8 places.
    int overlapCount(const Point3& centre, float radius)
    {
        WorldObject* found[8];
        return gSpatialDataMgr->overlapSphere(centre, radius, found, 8, ~0u, 0);
    }
};

TEST_F(TriggerShapeTest, VolumesStandOnThePositionAndRiseAlongZ)
{
    XForm3 turned;
    turned.setIdentity();
    // Row 1 is -Z and row 2 is +Y, a proper rotation that lays the local Z axis along world Y. A
    // box of height 4 then covers y from 0 to 4: world (0, 3, 0) is local (0, 0, 3) and inside,
    // while world (0, 0, 3) is local (0, -3, 0), beyond the half width of 1.
    turned.row[1].set(0.0f, 0.0f, -1.0f);
    turned.row[2].set(0.0f, 1.0f, 0.0f);
    struct Case {
        int32_t kind;
        Point3 size;
        const XForm3* placement;
        Point3 point;
        bool inside;
    };
    // The base plane has a small tolerance, so z -0.0005 is inside and -0.002 is not, while the
    // cylinder's top has no such slack at 3.0001. The rim point lies at the radius itself: 1.2
    // squared plus 1.6 squared is 4, the square of 2.
    const Case cases[] = {
        {1, {4, 2, 3}, nullptr, {0, 0, -0.0005f}, true},  // resting on the base plane
        {1, {4, 2, 3}, nullptr, {0, 0, -0.002f}, false},
        {1, {4, 2, 3}, nullptr, {2, 1, 3}, true},          // a corner
        {1, {4, 2, 3}, nullptr, {2.001f, 0, 1}, false},
        {2, {2, 0, 3}, nullptr, {1.2f, 1.6f, 0}, true},    // on the rim
        {2, {2, 0, 3}, nullptr, {0, 0, 3.0001f}, false},
        {2, {2, 0, 3}, nullptr, {0, 0, -0.0005f}, true},
        {1, {2, 2, 4}, &turned, {0, 3, 0}, true},          // its Z axis along world Y
        {1, {2, 2, 4}, &turned, {0, 0, 3}, false},
        {3, {2, 0, 0}, nullptr, {0, 2, 0}, true},
        {3, {2, 0, 0}, nullptr, {0, 2.01f, 0}, false},
        {4, {5, 5, 5}, nullptr, {0, 0, 1}, false},         // no such kind: empty
        {0, {5, 5, 5}, nullptr, {0, 0, 1}, false},
        {1, {-4, 2, 3}, nullptr, {0, 0, 1}, false},        // negative sizes: empty
        {3, {-2, 0, 0}, nullptr, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " point (" << c.point.x << ", " << c.point.y
                                          << ", " << c.point.z << ")");
        const WTrigger* t = trigger(c.kind, c.size, c.placement);
        EXPECT_EQ(t->isInside(c.point), c.inside);
    }
}

TEST_F(TriggerShapeTest, BoundsKeepTheLocalCentreAndQueryAtItsWorldImage)
{
    XForm3 at;
    at.setIdentity();
    at.row[3].set(10.0f, 0.0f, 0.0f);
    const WTrigger* box = trigger(1, {4, 2, 3}, &at);
    EXPECT_TRUE(near3(box->getBoundsCentre(), Point3(0, 0, 1.5f), 0.0f)) << "object space";
    EXPECT_TRUE(near3(box->getWorldBoundsCentre(), Point3(10, 0, 1.5f), 0.0f));
    // Half the diagonal of the box: half extents (2, 1, 1.5) give the square root of 4 + 1 + 2.25
    // = 7.25.
    EXPECT_EQ(box->getBoundsRadius(), 2.6925824f);
    // The radius 2 and half the height, 1.5, give the square root of 6.25. The 99 in y is ignored.
    EXPECT_EQ(trigger(2, {2, 99, 3})->getBoundsRadius(), 2.5f);
    EXPECT_EQ(trigger(3, {2, 0, 0})->getBoundsRadius(), 2.0f);
    EXPECT_TRUE(near3(trigger(3, {2, 0, 0})->getBoundsCentre(), Point3(), 0.0f));
    EXPECT_EQ(trigger(0, {2, 2, 2})->getBoundsRadius(), 0.0f);

    // Moving the trigger moves the sphere test with it.
    WTrigger* sphere = trigger(3, {1, 0, 0});
    EXPECT_TRUE(sphere->isInside(Point3(0, 0, 0.9f)));
    // Only the transform changes here; the shape is not set again, so isInside has to use the
    // current placement.
    sphere->setTransform(at);
    EXPECT_FALSE(sphere->isInside(Point3(0, 0, 0.9f)));
    EXPECT_TRUE(sphere->isInside(Point3(10, 0, 0.9f)));
}

TEST_F(TriggerShapeTest, BoundsSetBeforeJoiningTheWorldAreTakenAtInit)
{
    auto* t = allocate<WTrigger>();
    ASSERT_NE(t, nullptr);
    // As a template's setter would, before the trigger is in the world.
    t->setPrimitive(1, Point3(4, 2, 3));
    // A negative radius means that no bounds have been taken yet. The shape is kept, and init
    // makes the bounds from it.
    EXPECT_LT(t->getBoundsRadius(), 0.0f);
    t->init(nullptr);
    EXPECT_EQ(t->getBoundsRadius(), 2.6925824f);
}

TEST_F(TriggerShapeTest, ColliderShapesFollowTheirKind)
{
    WCollider* c = collider();
    EXPECT_EQ(c->getCollisionInfo(), nullptr);
    c->setPrimitive(1, Point3(2, 4, 6));
    const WCollisionInfo* info = c->getCollisionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getKind(), WCollisionInfo::kBox);
    EXPECT_TRUE(near3(info->getLocalCentre(), Point3(0, 0, 3), 0.0f)) << "the box (-1, -2, 0)-(1, 2, 6)";
    EXPECT_TRUE(near3(info->getHalfExtents(), Point3(1, 2, 3), 0.0f));
    // The shape points at the collider's own transform instead of a copy, so it follows the
    // collider when that moves.
    EXPECT_EQ(info->getTransform(), &c->getTransform());
    EXPECT_TRUE(c->hasFlags(WOF_SOLID));

    c->setPrimitive(3, Point3(1.5f, 0, 0));
    EXPECT_EQ(c->getCollisionInfo(), info) << "reshaped, not made again";
    EXPECT_EQ(info->getKind(), WCollisionInfo::kSphere);
    EXPECT_EQ(info->getBoundingRadius(), 1.5f);
    EXPECT_TRUE(near3(info->getLocalCentre(), Point3(), 0.0f));

    c->setPrimitive(2, Point3(7, 7, 7));
    EXPECT_EQ(info->getKind(), WCollisionInfo::kSphere) << "kind 2 keeps the shape";
    EXPECT_EQ(info->getBoundingRadius(), 1.5f);

    // On a collider that has no shape yet, kind 2 has nothing to keep: a shape of kind kNone is
    // made, and the collider still becomes solid.
    WCollider* fresh = collider();
    fresh->setPrimitive(2, Point3(1, 1, 1));
    ASSERT_NE(fresh->getCollisionInfo(), nullptr);
    EXPECT_EQ(fresh->getCollisionInfo()->getKind(), WCollisionInfo::kNone) << "the default shape";
    EXPECT_TRUE(fresh->hasFlags(WOF_SOLID));
}

TEST_F(TriggerShapeTest, ColliderChangesReachTheSpatialManager)
{
    WCollider* c = collider();
    c->setPrimitive(3, Point3(1, 0, 0));
    // The centres are 1.2 apart and the radii add up to 1.5, so they overlap. The query comes
    // before processMoved, so a new shape is found without waiting for it.
    EXPECT_EQ(overlapCount(Point3(0, 0, 1.2f), 0.5f), 1);
    // Deals with the pending move first, so that WOF_MOVED below can be put down to the reshaping.
    gSpatialDataMgr->processMoved();
    c->setPrimitive(1, Point3(1, 1, 1));
    EXPECT_TRUE(c->hasFlags(WOF_MOVED)) << "reshaping re-files it";
    gSpatialDataMgr->processMoved();
    c->setPrimitive(0, Point3());
    EXPECT_EQ(c->getCollisionInfo(), nullptr);
    EXPECT_TRUE(c->hasFlags(WOF_MOVED)) << "dropping the shape re-files it";
    // The query sphere covers where the box stood, z 0 to 1, and again runs before processMoved.
    EXPECT_EQ(overlapCount(Point3(0, 0, 0.5f), 2.0f), 0) << "queries miss it";
    c->setPrimitive(0, Point3());  // nothing left to drop
}

TEST_F(TriggerShapeTest, ColliderRestsAfterItsFirstStep)
{
    WCollider* c = collider();
    c->setPrimitive(3, Point3(1, 0, 0));
    EXPECT_TRUE(c->hasFlags(WOF_ACTIVE));
    WorldStepInput input{};
    world.setStepTime(0.02f);
    // One step is enough to take the resting collider off the active objects, while it stays in
    // the world.
    world.step(input);
    EXPECT_FALSE(c->hasFlags(WOF_ACTIVE));
    EXPECT_TRUE(c->hasFlags(WOF_IN_WORLD));
}

TEST_F(TriggerShapeTest, OddKindsAndSizesBuildNothingHarmful)
{
    // Kinds 9 and -1 are known to neither class. Kind 2 is a cylinder to the trigger, left empty
    // by its negative sizes, but gives the collider no shape of its own.
    for (int32_t kind : {9, -1, 2, 0}) {
        SCOPED_TRACE(kind);
        WTrigger* t = trigger(kind, Point3(-1, -2, -3));
        EXPECT_FALSE(t->isInside(Point3()));
        WorldObjectRef none[1];
        EXPECT_EQ(t->collectInside(none, 0), 0);
        WCollider* c = collider();
        c->setPrimitive(kind, Point3(-1, -2, -3));
        // Kind 0 removes a shape and a new collider has none, so the pointer stays null. The other
        // kinds leave a shape of kind kNone behind.
        if (kind == 0) {
            EXPECT_EQ(c->getCollisionInfo(), nullptr);
        } else {
            ASSERT_NE(c->getCollisionInfo(), nullptr);
            EXPECT_EQ(c->getCollisionInfo()->getKind(), WCollisionInfo::kNone);
        }
    }
    // Negative sizes still make a proper box (here below the position) and sphere.
    WCollider* c = collider();
    // The extents are sorted out: z runs from -6 to 0, which gives a half extent of 3 and a centre
    // at -3. A trigger with negative sizes is empty instead.
    c->setPrimitive(1, Point3(-2, -4, -6));
    EXPECT_TRUE(near3(c->getCollisionInfo()->getHalfExtents(), Point3(1, 2, 3), 0.0f));
    EXPECT_TRUE(near3(c->getCollisionInfo()->getLocalCentre(), Point3(0, 0, -3), 0.0f));
    c->setPrimitive(3, Point3(-1.5f, 0, 0));
    EXPECT_EQ(c->getCollisionInfo()->getBoundingRadius(), 1.5f);
}

} // namespace
} // namespace worldtest
