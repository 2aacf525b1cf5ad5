// The mode's collision passes: collide-and-slide along cached scene triangles (walls, a
// corner, an overlap without motion, the pass switched off, the cache sphere around the
// move), the velocity's response to contacts, and the object pass (push shares, two
// characters, solidity, the longest push allowed, cloth colliders).
#include "character/ChGroundMode.h"
#include "graphics/RenderContent.h"
#include "tests/character/MoverModeFixture.h"

#include <cmath>

using namespace movertest;

namespace {

// A collision info answering every capsule with a set push (and noting the capsules).
class PushInfo : public WCollisionInfo {
public:
    explicit PushInfo(const XForm3* transform) : WCollisionInfo(transform) {}
    bool testCapsule(const Point3& centre, float radius, float halfHeight, Point3& outNormal, Point3& outPoint,
                     Point3& outPush, uint32_t* outSurface) override
    {
        // The capsule is noted before the answer is filled in, so a test can check both the size
        // the mode asked with and whether it asked at all.
        asked.push_back({centre, radius, halfHeight});
        outNormal.set(1, 0, 0);
        outPoint = centre;
        outPush = push;
        if (outSurface)
            *outSurface = 7;
        // Every capsule is answered as a hit, so an empty `asked` can only mean that the mode
        // passed the object over, never that the shapes missed each other.
        return true;
    }
    struct Capsule {
        Point3 centre;
        float radius, halfHeight;
    };
    Point3 push{10, 0, 0};
    std::vector<Capsule> asked;
};

// An object that takes cloth colliders.
class ClothObj : public worldtest::SpatialObj {
public:
    void addColliders(const ColliderList& colliders) override
    {
        // Each collider is a pair of points, the two ends of a capsule, so a count of 1 appends 2
        // points.
        for (uint32_t i = 0; i < colliders.count * 2; ++i)
            points.push_back(colliders.points[i]);
        ++calls;
    }
    std::vector<Point3> points;
    int calls = 0;
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass ClothObj::sClass(int32_t(sizeof(ClothObj)), &constructTypedObject<ClothObj>, "MoverModeClothObj",
                                  "WorldObject");

class ChMoverModeTest : public MoverModeTest {
protected:
    // The base mode on the character's mover.
    ContactMode& modeOf(CharacterBase& c)
    {
        // Each mode sits on the heap behind its own pointer, so a reference returned earlier stays
        // valid when a later call grows the vector. The tests call the passes on it directly
        // instead of going through the mover's update.
        modes.push_back(std::make_unique<ContactMode>());
        modes.back()->attach(c.getMover());
        return *modes.back();
    }
    std::vector<std::unique_ptr<ContactMode>> modes;
};

} // namespace

TEST_F(ChMoverModeTest, AMoveIntoAWallSlidesAlongItOrStops)
{
    scene(QuadMesh().wallX(1));
    // Each round builds a fresh character, so the second one starts from the origin and not from
    // where the first one slid to.
    for (float slide : {1.0f, 0.0f}) {
        SCOPED_TRACE(slide);
        CharacterBase& c = build(0.5f, 2.0f);  // a 1, b 0.5
        ContactMode& mode = modeOf(c);
        mode.setSlideFactor(slide);
        XForm3 step = stepTo(c, Point3(1, 1, 0));
        mode.postMove(step);
        const Point3& p = step.row[3];
        // The body stops slightly before touching: 1 - 0.5 = 0.5, less a gap of 0.0005. The gap
        // grows with the body's extent toward the surface, about 0.001 of it: 0.5 gives 0.0005
        // here, 0.9 gives 0.0009 on the floor test and 2 gives 0.002 in the cache sphere test.
        EXPECT_FLOAT_EQ(p.x, 0.499499977f);
        // The move is diagonal, so x and y are both about 0.5 at the hit. Sliding spends the rest
        // of the motion along the wall and y reaches 1; without it the body stays at 0.5.
        EXPECT_FLOAT_EQ(p.y, slide > 0.0f ? 1.0f : 0.5f);
        EXPECT_FLOAT_EQ(p.z, 0.0f);
        ASSERT_EQ(mode.contacts.size(), 1u);
        expectPoint(mode.contacts[0].normal, -1, 0, 0);
        // The transform is at the character's foot, so the touching point lies at half the height
        // of 2, z = 1, on the wall and level with y at the moment of the hit.
        expectPoint(mode.contacts[0].point, 1.0f, 0.5f, 1.0f, 1e-3f);
        EXPECT_EQ(mode.contacts[0].region, 1);
        // Only the low 24 bits are compared, because the top byte holds the edge bits 29 to 31,
        // which depend on the triangle. The 2 shares a bit with the mask 14, so the surface is let
        // into the cache.
        EXPECT_EQ(mode.contacts[0].flags & 0xFFFFFFu, 2u);
    }
}

TEST_F(ChMoverModeTest, ACornerOfTwoWallsEndsAtTheLastContact)
{
    scene(QuadMesh().wallX(1).wallY(1));
    CharacterBase& c = build(0.5f, 2.0f);
    ContactMode& mode = modeOf(c);
    XForm3 step = stepTo(c, Point3(2, 2, 0));
    mode.postMove(step);
    EXPECT_EQ(mode.contacts.size(), 2u);
    // Each wall takes away one axis of the motion, so neither coordinate gets past its wall
    // although the target was 2 on both.
    EXPECT_FLOAT_EQ(step.row[3].x, 0.499500036f);
    EXPECT_FLOAT_EQ(step.row[3].y, 0.499500036f);
    EXPECT_FLOAT_EQ(step.row[3].z, 0.0f);
}

TEST_F(ChMoverModeTest, AnOverlapIsPushedOutWithoutMotion)
{
    scene(QuadMesh().floor(0));
    CharacterBase& c = build(0.4f, 1.8f, Point3(0, 0, -0.05f));  // a 0.9, b 0.4
    ContactMode& mode = modeOf(c);
    // The step equals the current transform, so there is no motion to sweep and the correction
    // comes from the overlap alone: from 0.05 below the floor to 0.0009 above it, 0.001 of the
    // half height 0.9.
    XForm3 step = c.getTransform();
    mode.postMove(step);
    EXPECT_FLOAT_EQ(step.row[3].z, 0.000900030136f);
    EXPECT_EQ(step.row[3].x, 0.0f);
    ASSERT_EQ(mode.contacts.size(), 1u);
    expectPoint(mode.contacts[0].normal, 0, 0, 1);
}

TEST_F(ChMoverModeTest, TheSceneCanBeSwitchedOffOrBeOutOfReach)
{
    scene(QuadMesh().wallX(1));
    CharacterBase& c = build(0.5f, 2.0f);
    ContactMode& mode = modeOf(c);
    c.getMover()->setFlags(kMvfNoSceneSlide);
    XForm3 step = stepTo(c, Point3(1, 1, 0));
    mode.postMove(step);
    expectPoint(step.row[3], 1, 1, 0, 0.0f);
    EXPECT_TRUE(mode.contacts.empty());
    // Surfaces outside the pass's mask (14) are not cached.
    c.getMover()->clearFlags(kMvfNoSceneSlide);
    CharacterBase& far = build(0.5f, 2.0f, Point3(0, 50, 0));
    scene(QuadMesh(1).wallX(1), Point3(0, 50, 0));
    ContactMode& other = modeOf(far);
    // The mesh is built with 1, which has no bit in common with 14 (binary 1110), so the wall is
    // left out and the move arrives untouched.
    step = stepTo(far, Point3(1, 51, 0));
    other.postMove(step);
    expectPoint(step.row[3], 1, 51, 0, 0.0f);
    // Radii at or below 0.001 meet nothing.
    CharacterBase& thin = build(0.001f, 2.0f);
    // 0.001 is exactly the limit, which pins the comparison: a radius equal to it is already too
    // small to collide.
    step = stepTo(thin, Point3(1, 1, 0));
    modeOf(thin).postMove(step);
    expectPoint(step.row[3], 1, 1, 0, 0.0f);
}

TEST_F(ChMoverModeTest, TheCacheSphereCoversTheWholeMove)
{
    // Radii 2, moving 1 toward a wall 2.97 ahead of the centre: the sphere about the move's
    // middle of radius 2.5 (cached 3.0) reaches the wall.
    scene(QuadMesh().wallX(2.97f));
    CharacterBase& c = build(2.0f, 4.0f);
    ContactMode& mode = modeOf(c);
    XForm3 step = stepTo(c, Point3(1, 0, 0));
    mode.postMove(step);
    ASSERT_EQ(mode.contacts.size(), 1u);
    // The wall stops the centre at 2.97 - 2 = 0.97 less the gap of 0.002, only about 0.03 short of
    // the full move. A sphere of 2.5 placed about the start would end at 2.5 and miss the wall.
    EXPECT_NEAR(step.row[3].x, 0.97f - 0.002f, 1e-5f);
}

TEST_F(ChMoverModeTest, ContactsBounceTheVelocityUnlessMovingAway)
{
    CharacterBase& c = build(0.5f, 2.0f);
    ContactMode& mode = modeOf(c);
    mode.setElasticity(0.5f);
    ChMover& mover = *c.getMover();
    mover.setVelocity(Point3(-2, 0, 0));
    mode.reportSceneContact(nullptr, Point3(), Point3(1, 0, 0), 1, 2, 0);
    // The speed into the surface is removed and half of it given back: -2 + (1 + 0.5) * 2 = 1.
    expectPoint(mover.getVelocity(), 1, 0, 0, 0.0f);
    // Away from the surface: unchanged.
    mode.reportSceneContact(nullptr, Point3(), Point3(1, 0, 0), 1, 2, 0);
    // The velocity now points along the normal. Reflecting it again would turn the character back
    // into the wall, so a repeated contact must leave it alone.
    expectPoint(mover.getVelocity(), 1, 0, 0, 0.0f);
}

TEST_F(ChMoverModeTest, GroundContactsKeepTheVerticalSpeedOnlyWhereTheyMust)
{
    CharacterBase& c = build(0.5f, 2.0f);
    ChGroundMode& ground = *c.getMover()->getGroundMode();
    struct Case {
        const char* what;
        bool falling, gravity;
        int region;
        uint32_t flags;
        float vz;
    };
    // The downward speed is lost on contact except in two cases: gravity is off, or the character
    // is falling and the contact lies on an edge whose own bit is set. Region 2 looks at bit 29
    // only, so bit 30 does not save the speed, and the face, region 1, ignores all three bits.
    const Case cases[] = {
        {"walking", false, true, 2, 1u << 29, 0.0f},
        {"falling onto a flagged edge", true, true, 2, 1u << 29, -2.0f},
        {"falling onto an edge flagged elsewhere", true, true, 2, 1u << 30, 0.0f},
        {"falling onto the face", true, true, 1, 0xE0000000u, 0.0f},
        {"gravity off", false, false, 1, 0, -2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ground.setFalling(k.falling);
        ground.setGravityEnabled(k.gravity);
        c.getMover()->setVelocity(Point3(0, 0, -2));
        ground.computeVelocity(Point3(), Point3(0, 0, 1), k.region, k.flags, k.flags >> 24);
        EXPECT_EQ(c.getMover()->getVelocity().z, k.vz);
    }
    // Which edges each region tests: bits 29 (A-B), 30 (B-C), 31 (A-C).
    const uint32_t ab = 1u << 29, bc = 1u << 30, ac = 1u << 31;
    // Indexed by region; entry 0 is filler because regions start at 1. Regions 2 to 4 are single
    // edges, and 5 to 7 are corners, which accept either edge meeting there: 5 lies on A-B and
    // A-C, so it is corner A.
    const uint32_t edges[8] = {0, 0, ab, ac, bc, ab | ac, ab | bc, bc | ac};
    for (int region = 1; region <= 7; ++region) {
        SCOPED_TRACE(region);
        for (uint32_t bit : {ab, bc, ac})
            EXPECT_EQ(ChGroundMode::edgeFlagged(region, bit), (edges[region] & bit) != 0);
    }
}

TEST_F(ChMoverModeTest, PushSharesFollowTheWeights)
{
    struct Case {
        float other, own, k;
    };
    // The expected shares fit 3 * other / (other + own) - 1: for 1.5 against 1 that is 3 * 0.6 - 1
    // = 0.8. At twice the weight one side takes the whole push. The last two pairs sum to 0, where
    // no ratio exists, and split evenly.
    for (const Case& k : {Case{1, 1, 0.5f}, Case{1.5f, 1, 0.800000012f}, Case{1, 1.5f, 0.199999988f},
                          Case{2, 1, 1}, Case{1, 2, 0}, Case{0, 0, 0.5f}, Case{-1, 1, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << k.other << " " << k.own);
        EXPECT_FLOAT_EQ(ChMoverMode::pushShare(k.other, k.own), k.k);
    }
}

TEST_F(ChMoverModeTest, TwoCharactersOfEqualWeightShareTheSeparation)
{
    CharacterBase& a = build(1.0f, 2.0f, Point3(0, 0, 0));
    CharacterBase& b = build(1.0f, 2.0f, Point3(1, 0, 0));
    for (CharacterBase* c : {&a, &b}) {
        EXPECT_TRUE(c->getFlags() & WOF_SOLID);
        c->updateCollisionBound();
    }
    XForm3 step = a.getTransform();
    a.getMover()->getGroundMode()->resolveCollision(step);
    // Radii of 1 and centres 1 apart overlap by 1; equal weights give a half of that.
    expectPoint(step.row[3], -0.5f, 0, 0);
    // The result is written back and the bound refreshed before the other character is resolved,
    // so that b meets a at its new place and not at the old one.
    a.transform() = step;
    a.onTransformChanged(nullptr);
    a.updateCollisionBound();
    step = b.getTransform();
    b.getMover()->getGroundMode()->resolveCollision(step);
    // The centres are now 1.5 apart, so 0.5 of overlap is left and b takes half of it, 0.25. One
    // pass on each side does not separate them fully.
    expectPoint(step.row[3], 1.25f, 0, 0);
    // A character that is not solid is not pushed.
    a.clearFlags(WOF_SOLID);
    step = b.getTransform();
    b.getMover()->getGroundMode()->resolveCollision(step);
    // The flag was cleared on a while b is the one resolved: b is still solid and still
    // overlapped, yet keeps its place.
    expectPoint(step.row[3], 1, 0, 0, 0.0f);
}

TEST_F(ChMoverModeTest, ObjectsPushSolidCharactersAtMostMaxPushOut)
{
    CharacterBase& c = build(0.5f, 2.0f);
    worldtest::SpatialObj* object = add(WOF_SOLID, Point3(0.2f, 0, 0));
    PushInfo* info = object->giveInfo<PushInfo>();
    ContactMode& mode = modeOf(c);
    XForm3 step = c.getTransform();
    // Not solid itself: tested, not moved.
    c.clearFlags(WOF_SOLID);
    mode.resolveCollision(step);
    ASSERT_EQ(info->asked.size(), 1u);
    EXPECT_FLOAT_EQ(info->asked[0].radius, 0.5f);
    // The capsule is described by half of the full height, 2 / 2 = 1.
    EXPECT_FLOAT_EQ(info->asked[0].halfHeight, 1.0f);
    expectPoint(step.row[3], 0, 0, 0, 0.0f);
    c.setFlags(WOF_SOLID);
    mode.resolveCollision(step);
    expectPoint(step.row[3], 8, 0, 0);  // a push of 10, cut to maxPushOut
    // The push is horizontal; one practically zero moves nothing.
    info->push.set(0, 0.0005f, 3);
    // The step still holds the push of 8 and has to start over from the character.
    step = c.getTransform();
    mode.resolveCollision(step);
    // The z of 3 is dropped first, which leaves a horizontal length of 0.0005, too short to count.
    expectPoint(step.row[3], 0, 0, 0, 0.0f);
    // An object without mover collision, the character's own child and excluded flags are
    // never tested.
    info->asked.clear();
    // Each exclusion is set alone and undone before the next where it would hide the later ones,
    // so the empty list at the end proves all three.
    object->setFlags(WOF_NO_MOVER_COLLISION);
    mode.resolveCollision(step);
    object->clearFlags(WOF_NO_MOVER_COLLISION);
    c.addChild(object);
    mode.resolveCollision(step);
    c.removeChild(object);
    object->setFlags(WOF_CAMERA_IGNORE);
    mode.setExcludeMask(WOF_CAMERA_IGNORE);
    mode.resolveCollision(step);
    EXPECT_TRUE(info->asked.empty());
    // A shape standing for another object is met all the same: no partner is skipped.
    mode.setExcludeMask(0);
    info->setAssociatedObject(add(0, Point3(40, 0, 0)));
    mode.resolveCollision(step);
    EXPECT_EQ(info->asked.size(), 1u);
}

TEST_F(ChMoverModeTest, ClothTakesTheCharactersCapsule)
{
    CharacterBase& c = build(0.5f, 2.0f, Point3(3, 0, 1));
    auto* cloth = worldtest::allocate<ClothObj>();
    cloth->setFlagsWord(cloth->getFlags() | WOF_CLOTH_CONTACT);
    cloth->place(Point3(3, 0, 1));
    world.addObject(cloth);
    cloth->giveSphere(0.1f);
    XForm3 step = c.getTransform();
    modeOf(c).resolveCollision(step);
    EXPECT_EQ(cloth->calls, 1);
    ASSERT_EQ(cloth->points.size(), 2u);
    expectPoint(cloth->points[0], 3, 0, 0);
    // The radius travels in the w of each end point. The ends lie 1 below and 1 above the
    // character's own z of 1.
    EXPECT_FLOAT_EQ(cloth->points[0].w, 0.5f);
    expectPoint(cloth->points[1], 3, 0, 2);
}
