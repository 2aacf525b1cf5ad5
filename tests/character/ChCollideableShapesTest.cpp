// The five shapes: what each searches, what it reports, and its own rules.
#include "Framework/Bounds3.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "character/ChCollideableCone.h"
#include "character/ChCollideableLinkObj.h"
#include "character/ChCollideableRod.h"
#include "character/ChCollideableSphere.h"
#include "character/ChCollideableSphereSet.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"
#include "tests/World/SpatialWorld.h"
#include "tests/character/CollideableWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace collideabletest;
using worldtest::SpatialObj;

namespace {

// Positions come out of float transforms and square roots, so each axis may be off by 1e-4. Exact
// values are compared elsewhere with EXPECT_EQ.
void expectNear(const Point3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
    EXPECT_NEAR(p.z, z, 1e-4f);
}

// A world object answering to a name of its own.
class NamedObj : public SpatialObj {
public:
    const char* getName() const override { return name.c_str(); }
    std::string name;
    // The pool allocates by class record, so a type needs its own record to be created by
    // gTypedObjectPool.allocate. getClassInfo has to return the same one, or the object would
    // report itself as a plain SpatialObj.
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
// The size and the constructor function must both name NamedObj: with the base's size, the added
// string would lie outside the memory the record describes.
TypedObjectClass NamedObj::sClass(int32_t(sizeof(NamedObj)), &constructTypedObject<NamedObj>, "TestNamedObj",
                                  "WorldObject");

// Answers every overlap with the one object it is given.
class OneResult : public SpatialDataMgr {
public:
    // Centre, radius and the last two arguments are ignored, so the object is returned even where
    // it does not overlap. With no object set, or no room in the output, the answer is 0 and out
    // is not written.
    int overlapSphere(const Point3&, float, WorldObject** out, int capacity, uint32_t, uint32_t) override
    {
        if (!only || capacity < 1)
            return 0;
        out[0] = only;
        return 1;
    }
    WorldObject* only = nullptr;
};

// Fixture for one shape component on one character. A test writes a script set with makeSet, hands
// its name to owner to build the character, places objects around it, then activates the part and
// steps. The script's globals (gHitObj, gP1 and so on) are what it checks.
class ChCollideableShapesTest : public CollideableWorld {
protected:
    // A set of the class with the fill's entries, named after a counter.
    std::string makeSet(const char* className, const std::function<void(Set&)>& fill)
    {
        // The counter gives each set of a test its own name, so a test can build a second
        // character over different settings without touching the first set.
        const std::string name = "ShapeSet" + std::to_string(sets_++);
        Set& set = book.addSet(name);
        set.addString("ScriptObjType", className);
        fill(set);
        return name;
    }
    // A character at the position with the component "Part" of the type over the set.
    template <class T>
    T* owner(const char* type, const std::string& set, const Point3& at, const std::function<void(W&)>& spheres)
    {
        // The spheres callback runs before the component is added and may replace the whole
        // description, as the reach test does by assigning its own W.
        W w;
        spheres(w);
        w.addComponent({"Part", type, set});
        // Overwrites the member, so after a second call `character` is the newest one. The earlier
        // character is not freed here; tests that must not have both alive free it themselves.
        character = build(w, at);
        // The cast is unchecked: `type` has to name the class T, and callers assert the result
        // because a failed build gives null.
        return character ? static_cast<T*>(character->findComponent("Part")) : nullptr;
    }
    SpatialObj* sphereObject(const Point3& at, float radius)
    {
        auto* o = static_cast<SpatialObj*>(gTypedObjectPool.allocate(&SpatialObj::sClass));
        o->giveSphere(radius);
        o->place(at);
        world.addObject(o);
        return o;
    }
    // `half` holds half extents around the object's own origin, so a half of 0.1 at x 0.2 covers x
    // 0.1 to 0.3. `type` must be the record of T, since the allocation goes by the record and the
    // cast by T.
    template <class T = SpatialObj>
    T* boxObject(const Point3& at, const Point3& half, const TypedObjectClass* type = &SpatialObj::sClass)
    {
        auto* o = static_cast<T*>(gTypedObjectPool.allocate(type));
        Bounds3 box;
        box.min = Point3(-half.x, -half.y, -half.z);
        box.max = half;
        // The `template` keyword is needed because o has a dependent type; without it the < would
        // parse as a comparison.
        o->template giveInfo<WCollisionInfo>()->setBox(box, true);
        o->place(at);
        world.addObject(o);
        return o;
    }

    CharacterBase* character = nullptr;

private:
    int sets_ = 0;
};

} // namespace

// Checks the sweep by moving the character between two steps: the first leaves the previous
// centres where the spheres are, the next sweeps from there to the new place. Neither end of the
// move touches the target (0.5 away in x, radii summing to 0.2), so a test of the end positions
// alone would miss it.
TEST_F(ChCollideableShapesTest, SphereSetSweptPairOverOneStep)
{
    // The own sphere (r 0.1) moves from the origin to (1, 0, 0) over the step; the
    // target's sphere (r 0.1) stands at (0.5, 0.15, 0): closest at t 0.5, squared 0.0225.
    setGlobal("gResult", 1);
    const std::string set = makeSet("Counter", [](Set& s) {
        s.addInt("Mask", 1);
        s.addInt("MaxCharHit", -1);
        addIndices(s.addSet("SphereSet"), {0});
    });
    auto* hit = owner<ChCollideableSphereSet>("ChCollideableSphereSet", set, Point3(),
                                              [](W& w) { addSphere(w, 0, 0, 0, 0.1f); });
    ASSERT_NE(hit, nullptr);
    W t;
    addSphere(t, 0, 0, 0, 0.1f);
    CharacterBase* target = build(t, Point3(0.5f, 0.15f, 0));
    ASSERT_NE(target, nullptr);
    // Writes the translation row alone, with z 0, and keeps the rotation. The new place counts for
    // the sweep at the next step.
    auto placeAt = [](CharacterBase* c, float x, float y) {
        XForm3 t = c->transform();
        t.row[3].set(x, y, 0);
        c->setTransform(t);
    };
    step();  // both characters' previous centres are now their own
    hit->activate();
    placeAt(character, 1, 0);
    step();
    ASSERT_EQ(global("gHitChar"), 1);
    // At t 0.5 the own centre is (0.5, 0, 0) and the target's (0.5, 0.15, 0). The contact lies
    // halfway, at y 0.075, and the direction in gP2 points from the own sphere to the target.
    expectNear(point("gP1"), 0.5f, 0.075f, 0);
    expectNear(point("gP2"), 0, 1, 0);
    // The sphere travelled 1 unit in a step of 1/60, so its velocity is about 60 along X.
    EXPECT_FLOAT_EQ(point("gP3").x, 1.0f / (1.0f / 60.0f));  // 59.9999962
    EXPECT_FLOAT_EQ(point("gP3").y, 0);

    // Through the character directly: the squared distance and its parameter.
    placeAt(character, 0, 0);
    step();
    placeAt(character, 1, 0);
    character->process();
    // Starting at the largest float lets the first pair found become the best. The call writes
    // back the squared distance, 0.15 * 0.15 = 0.0225, not the distance.
    float best = 3.4028235e38f, t05 = -1;
    Point3 contact;
    EXPECT_EQ(character->sweepSphereAgainstCharacter(0, 1, 1.0f, *target, best, &contact, &t05), 0);
    EXPECT_FLOAT_EQ(best, 0.0225000009f);
    EXPECT_FLOAT_EQ(t05, 0.5f);

    // At (0.5, 0.25, 0) nothing meets.
    setGlobal("gHitChar", 0);
    // The closest approach is now 0.25, more than the 0.2 of both radii. The step after this
    // placement settles the previous centres before the sweep that counts.
    placeAt(target, 0.5f, 0.25f);
    placeAt(character, 0, 0);
    step();
    placeAt(character, 1, 0);
    step();
    EXPECT_EQ(global("gHitChar"), 0);
}

// The bound has two sources: a list naming some of the character's spheres gets a bound computed
// from those, while a list naming all of them takes the character's own bounding sphere times the
// scale.
TEST_F(ChCollideableShapesTest, SphereSetBoundOfItsListedSpheres)
{
    const std::string two = makeSet("Counter", [](Set& s) {
        addIndices(s.addSet("SphereSet"), {0, 1, 9, -1});  // 9 and -1 name no sphere
        s.addSet("HitParams").addFloat("SphereScale", 1.0f);
    });
    auto spheres = [](W& w) {
        addSphere(w, 0, 0, 1, 0.1f);
        addSphere(w, 0, 0, 2, 0.1f);
        addSphere(w, 0, 0, 3, 0.1f);
    };
    auto* part = owner<ChCollideableSphereSet>("ChCollideableSphereSet", two, Point3(), spheres);
    ASSERT_NE(part, nullptr);
    // Indices without a sphere are dropped when the list is built, so later code can index the
    // spheres directly.
    EXPECT_EQ(part->getCurrentList(), (std::vector<int32_t>{0, 1}));
    part->computeBound();
    expectNear(part->getBoundCentre(), 0, 0, 1.5f);
    // The centres at z 1 and 2 lie 0.5 from the middle at 1.5; adding the sphere radius 0.1 gives
    // 0.6.
    EXPECT_FLOAT_EQ(part->getBoundRadius(), 0.600000024f);

    const std::string all = makeSet("Counter", [](Set& s) {
        addIndices(s.addSet("SphereSet"), {0, 1, 2});
        s.addSet("HitParams").addFloat("SphereScale", 2.0f);
    });
    auto* whole = owner<ChCollideableSphereSet>("ChCollideableSphereSet", all, Point3(), spheres);
    ASSERT_NE(whole, nullptr);
    EXPECT_FLOAT_EQ(whole->getSphereScale(), 2.0f);
    whole->computeBound();
    // `character` is the one built by the second owner call, the owner of `whole`, so the
    // comparison is with the right bound.
    const CICharacter& info = character->getCharacterCollisionInfo();
    Point3 centre;
    info.getWorldCentre(centre);
    expectNear(whole->getBoundCentre(), centre.x, centre.y, centre.z);
    EXPECT_FLOAT_EQ(whole->getBoundRadius(), info.getBoundingRadius() * 2.0f);
}

TEST_F(ChCollideableShapesTest, SphereSetWithOneQueryResultTestsNothing)
{
    setGlobal("gResult", 1);
    const std::string set = makeSet("Counter", [](Set& s) {
        s.addInt("Mask", 1);
        s.addInt("MaxCharHit", -1);
        s.addInt("MaxObjHit", -1);
        addIndices(s.addSet("SphereSet"), {0});
    });
    auto* hit = owner<ChCollideableSphereSet>("ChCollideableSphereSet", set, Point3(),
                                              [](W& w) { addSphere(w, 0, 0, 1, 0.5f); });
    ASSERT_NE(hit, nullptr);
    // The centres are 0.2 apart against radii summing to 1, so the real query and the pair test
    // both find it. That makes the later unchanged count meaningful.
    SpatialObj* touching = sphereObject(Point3(0.2f, 0, 1), 0.5f);
    hit->activate();
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    // The object's push and contact: the object rule's report.
    expectNear(point("gP3"), 0, 0, 0);
    // The object still touches, yet a query answering a single result leads to no report: gHitObj
    // stays at 1.
    OneResult one;
    one.only = touching;
    gSpatialDataMgr = &one;
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    // `one` is a local, so the global pointer must go back before it is destroyed; the fixture's
    // teardown would otherwise run with a dangling manager.
    gSpatialDataMgr = &spatial;
}

// Follows the rod through its states: a first hit, a repeated hit on a remembered object, a line
// that misses, a disable and a fresh enable, then the same layout with "PassThrough". gHit counts
// the steps that hit, gHitObj the objects newly reported.
TEST_F(ChCollideableShapesTest, RodHitsListsPassesThroughAndStops)
{
    setGlobal("gResult", 1);
    const std::string plain = makeSet("RodCounter", [](Set& s) {
        s.addFloat("DefRodLength", 10.0f);
        s.addString("RodNode", "Root");
        s.addInt("RodAxis", 5);  // outside 0-2: the X row
        s.addInt("Mask", 0xFFFF);
    });
    auto* rod = owner<ChCollideableRod>("ChCollideableRod", plain, Point3(), [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(rod, nullptr);
    SpatialObj* near = sphereObject(Point3(3.5f, 0, 0), 0.5f);
    SpatialObj* behind = sphereObject(Point3(5.5f, 0, 0), 0.5f);
    rod->activate();
    step();
    EXPECT_EQ(global("gHit"), 1);
    EXPECT_EQ(global("gHitObj"), 1);
    // The nearer sphere spans x 3 to 4, so the ray from the origin enters at 3, and the normal
    // points back along the ray.
    expectNear(point("gRodPoint"), 3, 0, 0);
    expectNear(point("gP1"), 3, 0, 0);
    expectNear(point("gP2"), -1, 0, 0);
    expectNear(point("gP3"), 0, 0, 0);
    // Listed: the frame ends at it, the one behind unseen.
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    EXPECT_EQ(global("gHit"), 2);
    EXPECT_TRUE(rod->isHitting());

    // "setLine" holds until the next disable; the length set by a script until the next enable.
    rod->setLine(Point3(0, 5, 0), Point3(2, 0, 0));
    step();
    EXPECT_FALSE(rod->isHitting());
    EXPECT_EQ(global("gStopHit"), 1);
    step();
    EXPECT_EQ(global("gStopHit"), 1);  // once
    // The length of 1 would not reach the sphere at x 3. The hit after the next activate therefore
    // also shows that the set's default of 10 is back.
    rod->setLength(1.0f);
    rod->deactivate();
    EXPECT_EQ(global("gStopHit"), 2);  // disable calls it whether or not hitting
    EXPECT_FALSE(rod->isLineMode());
    rod->activate();
    EXPECT_FLOAT_EQ(rod->getLength(), 10.0f);
    step();
    EXPECT_EQ(global("gHitObj"), 2);  // the lists were emptied at the enable
    // Removes the first rod's owner so it cannot add to the shared counters. `rod` dangles from
    // here until it is assigned again below.
    gTypedObjectPool.free(character);

    // With "PassThrough" the ray looks past the listed one to the one behind.
    const std::string through = makeSet("RodCounter", [](Set& s) {
        s.addFloat("DefRodLength", 10.0f);
        s.addString("RodNode", "Root");
        s.addInt("PassThrough", 1);
        s.addInt("Mask", 0xFFFF);
    });
    rod = owner<ChCollideableRod>("ChCollideableRod", through, Point3(), [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(rod, nullptr);
    setGlobal("gHitObj", 0);
    rod->activate();
    // The first step reports and lists the sphere at x 3; the second looks past it and reports the
    // one whose surface starts at x 5. One step would give a count of 1.
    step(2);
    EXPECT_EQ(global("gHitObj"), 2);
    expectNear(point("gP1"), 5, 0, 0);
    EXPECT_EQ(rod->getHitObjects().size(), 2u);
    // The list stores ids in the order of the hits, so the farther object is second.
    EXPECT_EQ(rod->getHitObjects()[1].id, behind->getId());
    (void)near;
}

// An ignore entry must not match by address alone: the pool can hand the same slot to another
// object. The test forces that reuse and expects the newcomer to be hit.
TEST_F(ChCollideableShapesTest, RodIgnoreEntriesHoldOnlyWhileTheirObjectLives)
{
    setGlobal("gResult", 0);  // nothing remembered
    const std::string set = makeSet("RodCounter", [](Set& s) {
        s.addFloat("DefRodLength", 10.0f);
        s.addString("RodNode", "Root");
        s.addInt("Mask", 0xFFFF);
    });
    auto* rod = owner<ChCollideableRod>("ChCollideableRod", set, Point3(), [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(rod, nullptr);
    SpatialObj* ignored = sphereObject(Point3(3.5f, 0, 0), 0.5f);
    // Added twice on purpose: a duplicate must not go on hiding the slot after the object is gone.
    rod->addToIgnoreList(ignored);
    rod->addToIgnoreList(ignored);
    rod->activate();
    step();
    EXPECT_EQ(global("gHit"), 0);
    gTypedObjectPool.free(ignored);
    // A new object in the freed slot.
    std::vector<TypedObject*> others;
    TypedObject* slot = nullptr;
    // Allocates until the pool returns the freed address. The count is tested first, so at most
    // 1024 others are taken, and a null from a full pool also ends the loop. The assertion below
    // then catches a slot that never came back.
    while (others.size() < 1024 && (slot = gTypedObjectPool.allocate(&SpatialObj::sClass)) && slot != ignored)
        others.push_back(slot);
    ASSERT_EQ(slot, ignored);
    auto* newcomer = static_cast<SpatialObj*>(slot);
    newcomer->giveSphere(0.5f);
    newcomer->place(Point3(3.5f, 0, 0));
    world.addObject(newcomer);
    step();
    EXPECT_EQ(global("gHit"), 1);
    EXPECT_EQ(global("gHitObj"), 1);
}

// The axis is row 1, Y, and the cone is 4 long, so the targets at y 1 and y 2.5 both lie within
// it. The reported point is on the axis and the direction runs back along it towards the tip.
TEST_F(ChCollideableShapesTest, ConeReportsAPointOnItsAxis)
{
    setGlobal("gResult", 1);
    const std::string set = makeSet("Counter", [](Set& s) {
        s.addFloat("DefConeLength", 4.0f);
        s.addString("ConeNode", "Root");
        s.addInt("ConeAxis", 1);
        s.addInt("Mask", 1);
        s.addInt("MaxCharHit", -1);
        s.addInt("MaxObjHit", -1);
    });
    auto* cone = owner<ChCollideableCone>("ChCollideableCone", set, Point3(), [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(cone, nullptr);
    W t;
    addSphere(t, 0, 0, 0, 0.3f);
    ASSERT_NE(build(t, Point3(0, 1, 0)), nullptr);
    cone->activate();
    step();
    EXPECT_EQ(global("gHitChar"), 1);
    expectNear(point("gP1"), 0, 1, 0);
    expectNear(point("gP2"), 0, -1, 0);
    expectNear(point("gP3"), 0, 0, 0);
    sphereObject(Point3(0, 2.5f, 0), 0.3f);
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    expectNear(point("gP1"), 0, 2.5f, 0);
    cone->setLength(0.5f);
    // A length set by a script lasts only until the next enable, which reads the default from the
    // set again.
    cone->deactivate();
    cone->activate();
    EXPECT_FLOAT_EQ(cone->getLength(), 4.0f);
}

// The object is 0.4 from the node. With the default radius 0.3 the sum is 0.5 and they touch; with
// 0.05 it is 0.25 and they do not. The count thus rises, stays, and rises again once re-enabling
// restores the default.
TEST_F(ChCollideableShapesTest, SphereAtItsNode)
{
    setGlobal("gResult", 1);
    const std::string set = makeSet("Counter", [](Set& s) {
        s.addFloat("DefSphereRadius", 0.3f);
        s.addString("SphereNode", "Hand");
        s.addInt("SphereAttached", 1);
        s.addInt("MaxObjHit", -1);
    });
    auto* sphere = owner<ChCollideableSphere>("ChCollideableSphere", set, Point3(),
                                              [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(sphere, nullptr);
    sphereObject(Point3(0, 0.5f, 1.4f), 0.2f);
    sphere->activate();
    expectNear(sphere->getCentre(), 0, 0.5f, 1);
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    expectNear(point("gP3"), 0, 0, 0);
    sphere->setRadius(0.05f);
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    sphere->deactivate();
    sphere->activate();
    EXPECT_FLOAT_EQ(sphere->getRadius(), 0.3f);
    step();
    EXPECT_EQ(global("gHitObj"), 2);
}

TEST_F(ChCollideableShapesTest, LinkFoundCaseInsensitivelyMovesWithItsVelocity)
{
    setGlobal("gResult", 1);
    auto link = [&](const char* name) {
        // `name` is captured by value into the fill, which makeSet runs before it returns.
        return makeSet("Counter", [name](Set& s) {
            s.addString("LinkObjName", name);
            s.addInt("MaxObjHit", -1);
        });
    };
    auto* part = owner<ChCollideableLinkObj>("ChCollideableLinkObj", link("BLADE"), Point3(),
                                             [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(part, nullptr);
    // The blade is both in the world and, once added below, a child of the character. It has to be
    // a child before activate, which finds the link by name and leaves the part disabled if there
    // is none.
    auto* blade = boxObject<NamedObj>(Point3(0, 1, 1), Point3(0.5f, 0.1f, 0.1f), &NamedObj::sClass);
    blade->name = "Blade";
    character->addChild(blade);
    // The boxes overlap in Y: their centres are 0.15 apart against half heights summing to 0.2.
    // The count of 1 also shows that the blade does not hit itself.
    boxObject(Point3(0.2f, 1.15f, 1), Point3(0.1f, 0.1f, 0.1f));
    part->activate();
    ASSERT_TRUE(part->isEnabled());
    EXPECT_EQ(part->getLink(), blade);
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    expectNear(point("gP3"), 0, 0, 0);
    blade->place(Point3(0.1f, 1, 1));
    step();
    EXPECT_EQ(global("gHitObj"), 2);
    // The blade moved 0.1 in one step of 1/60, about 6 units per second. The tolerance is wider
    // because the division magnifies the rounding of the positions.
    EXPECT_NEAR(point("gP3").x, 0.1f / (1.0f / 60.0f), 1e-3f);
    // Gone while enabled: the base step alone.
    const int processed = global("gProcess");
    gTypedObjectPool.free(blade);
    step();
    EXPECT_EQ(global("gProcess"), processed + 1);
    EXPECT_EQ(global("gHitObj"), 2);
    // `part` goes with its character, so it must not be used after this.
    gTypedObjectPool.free(character);

    // No such child: it stays inactive.
    auto* lost = owner<ChCollideableLinkObj>("ChCollideableLinkObj", link("Nope"), Point3(),
                                             [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(lost, nullptr);
    lost->activate();
    EXPECT_FALSE(lost->isEnabled());
}

// The hand's x is twice the phase, and the reach is the farthest outer surface of a listed sphere
// over the sampled phases. The sphere on "Tip" decides it, being 0.3 off the hand's path.
TEST_F(ChCollideableShapesTest, SphereSetReachOverSamplesOfASequence)
{
    // "Hand" moves from (0, 0, 0) to (2, 0, 0) over the phase; a sphere on it (r 0.1) and
    // one on the extra bone "Tip" 0.3 along the hand's Y (r 0.1).
    const std::string set = makeSet("Counter", [](Set& s) { addIndices(s.addSet("SphereSet"), {0, 1}); });
    W w;
    addSphere(w, 0, 0, 0, 0.1f, 1, 1);
    W::ExtraBone tip;
    tip.name = "Tip";
    tip.parent = 1;
    // Element 13 is the Y of the translation in a 4x4 matrix stored with the translation in its
    // last row.
    tip.transform[13] = 0.3f;
    w.addExtraBone(tip);
    W::Sequence swing;
    swing.name = "Swing";
    swing.animId = kHandAnimId;
    W::Action action;
    action.name = "Swing";
    action.sequence = w.addSequence(swing);
    w.addAction(action);
    W::Layer base;
    base.name = "Base";
    // The extra bone, index 3, is not in the layer; it moves because it hangs from bone 1.
    base.bones = {0, 1, 2};
    w.addLayer(base);
    auto* part = owner<ChCollideableSphereSet>("ChCollideableSphereSet", set, Point3(), [&](W& o) {
        o = w;
        addSphere(o, 0, 0, 0, 0.1f, 1, 3);  // bone 3: the extra bone
    });
    ASSERT_NE(part, nullptr);
    // The character's data hands the sequence out as const while estimateReach takes a plain
    // pointer.
    auto* sequence = const_cast<ChSequence*>(character->getData()->getActions()[0].sequence);
    ASSERT_NE(sequence, nullptr);
    struct Case {
        float start, end;
        int steps;
        float reach;
    };
    // At phase 0.4 the hand is at x 0.8, so the tip is sqrt(0.64 + 0.09), about 0.854, away; its
    // radius makes 0.954. The hand's own sphere reaches only 0.9.
    const float tipAt04 = std::sqrt(0.8f * 0.8f + 0.3f * 0.3f) + 0.1f;
    // The samples include both ends: 2 steps over 0.2 to 0.4 take exactly those phases, 3 add the
    // middle, and a range may run backwards. One step takes the start alone, giving 0.5 + 0.1 =
    // 0.6, and none gives 0.
    for (const Case& c : {Case{0.2f, 0.4f, 2, tipAt04},  // phases 0.2 and 0.4
                          Case{0.2f, 0.4f, 1, std::sqrt(0.4f * 0.4f + 0.09f) + 0.1f},  // the start alone
                          Case{0.4f, 0.0f, 3, tipAt04},  // 0.4, 0.2, 0
                          Case{0.2f, 0.4f, 0, 0.0f}}) {
        SCOPED_TRACE(c.steps);
        EXPECT_NEAR(part->estimateReach(sequence, c.start, c.end, c.steps), c.reach, 1e-5f);
    }
    EXPECT_EQ(part->estimateReach(nullptr, 0, 1, 2), 0.0f);
}

TEST_F(ChCollideableShapesTest, LinkWithoutABoxAndWithoutAStepLength)
{
    // A sphere-shaped link (r 0.3) tests its box of the radius on every axis; at a step
    // length of 0 its velocity is zero.
    setGlobal("gResult", 1);
    const std::string set = makeSet("Counter", [](Set& s) {
        s.addString("LinkObjName", "Ball");
        s.addInt("MaxObjHit", -1);
    });
    auto* part = owner<ChCollideableLinkObj>("ChCollideableLinkObj", set, Point3(),
                                             [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(part, nullptr);
    auto* ball = static_cast<NamedObj*>(gTypedObjectPool.allocate(&NamedObj::sClass));
    ball->name = "Ball";
    ball->giveSphere(0.3f);
    ball->place(Point3(0, 1, 1));
    world.addObject(ball);
    character->addChild(ball);
    // The box's near face is at x 0.25, inside the link's box, which ends at 0.3.
    boxObject(Point3(0.35f, 1, 1), Point3(0.1f, 0.1f, 0.1f));
    part->activate();
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    // The link moves 0.05 during a step of no length. Dividing by that length would give an
    // infinite velocity, so zero is expected, while the hit is still reported.
    world.setStepTime(0.0f);
    ball->place(Point3(0.05f, 1, 1));
    step();
    EXPECT_EQ(global("gHitObj"), 2);
    expectNear(point("gP3"), 0, 0, 0);
}

TEST_F(ChCollideableShapesTest, ConeAxisOutsideTheRowsReadsTheXRow)
{
    setGlobal("gResult", 1);
    const std::string set = makeSet("Counter", [](Set& s) {
        s.addFloat("DefConeLength", 4.0f);
        s.addString("ConeNode", "Root");
        // Only rows 0 to 2 are axes. With 5 the cone looks along X, so it finds the sphere at x 2
        // and reports the direction (-1, 0, 0).
        s.addInt("ConeAxis", 5);
        s.addInt("MaxObjHit", -1);
    });
    auto* cone = owner<ChCollideableCone>("ChCollideableCone", set, Point3(), [](W& w) { addSphere(w, 0, 0, 1, 0.2f); });
    ASSERT_NE(cone, nullptr);
    sphereObject(Point3(2, 0, 0), 0.3f);
    cone->activate();
    step();
    EXPECT_EQ(global("gHitObj"), 1);
    expectNear(point("gP1"), 2, 0, 0);
    expectNear(point("gP2"), -1, 0, 0);
}
