// Effect components on a pooled character: the definitions of "FxDefGroup", when an
// attached effect builds, keeps or restarts its instance and where it places it, its life on
// the owner's list after deactivation, the bounds, follow effects in the world and the
// swoosh node list.
#include "tests/character/FxCharacterRig.h"

#include "World/TypedObjectPool.h"
#include "World/WorldEffect.h"
#include "character/ChAnimController.h"
#include "character/ChFx.h"
#include "character/ChTrackInst.h"
#include "character/ROCharacter.h"
#include "graphics/EffectInst.h"
#include "graphics/EmitterInst.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace chartest {
namespace {

using W = CharacterDataWriter;

// Compares with EXPECT_FLOAT_EQ, so a few units in the last place are allowed. That suits
// positions made of copied or added whole numbers; anything that went through a rotation needs
// expectNear.
void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

// Through a turn, where sin and cos of a right angle leave traces.
void expectNear(const Point3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

// An effect without an instance yields (-99, -99, -99), a point no test expects, so a missing
// instance shows up as a failed comparison and not as a null dereference.
Point3 rootPosition(const ChAttachedFx& fx)
{
    return fx.getInstance() ? fx.getInstance()->getPosition() : Point3(-99, -99, -99);
}

// Walks the character's intrusive list from getFirstFx() through nextFx. The tests use the count
// to prove that activating again does not link the same component twice, and that a failed start
// links nothing.
int listed(const CharacterBase& c)
{
    int n = 0;
    for (const ChEmbFx* fx = c.getFirstFx(); fx; fx = fx->nextFx)
        ++n;
    return n;
}

// Components are described to the writer first and exist only once build() has made the character,
// so each addAttached call must come before build(). After that, part<>() finds them by the name
// they were given.
class ChFxTest : public FxCharacterRig {
protected:
    // Adds an attached effect on {a, b} at the node with these integer properties.
    void addAttached(const std::string& name, std::vector<std::pair<const char*, int>> flags,
                     const char* node = "Hand")
    {
        // The property set is named after the component plus "Set", and the component refers to it
        // by that name, so distinct component names also keep their sets apart.
        PropertyBookWriter::Set& set = fxSet(name + "Set", {kFxAName, kFxBName});
        // A null node leaves the property out entirely, which is a different case from naming a
        // node the skeleton does not have. ThePlacementFollowsTheFlags covers both.
        if (node)
            set.addString("AttachmentNode", node);
        for (const auto& [key, value] : flags)
            set.addInt(key, value);
        writer.addComponent({name, "ChAttachedFx", name + "Set"});
    }
    // One attached effect "Fx" on a new character.
    ChAttachedFx* attached(std::vector<std::pair<const char*, int>> flags, const char* node = "Hand")
    {
        // Adds and builds in one go, so it fits tests with a single component. Tests that need
        // several call addAttached for each one and then build once.
        addAttached("Fx", std::move(flags), node);
        character = build();
        return part<ChAttachedFx>(character, "Fx");
    }

    // A track of the character that is mirrored, as the command owner would be.
    void mirroredTrack(ChTrackInst& track)
    {
        // The track belongs to the caller and has to outlive the ChCommandOwnerScope that points
        // to it; callers therefore declare the track before the scope. The character must be built
        // by now, since init takes it.
        track.init(character, nullptr);
        track.setMirror(1.0f, 0.0f);
    }

    // Null until a test has called build(), either directly or through attached().
    CharacterBase* character = nullptr;
};

// A failing entry stays in the list as an empty reference and ends the loading. With A, a missing
// file and B, the list is {A, empty} and B is not reached, while initProperties returns false. An
// absent group is no failure: it gives true and an empty list.
TEST_F(ChFxTest, TheGroupLoadsInOrderAndStopsAtTheFirstThatDoesNotLoad)
{
    const struct {
        const char* what;
        std::vector<std::string> names;
        bool result;
        std::vector<ResourceId> ids;  // 0: an empty reference
    } cases[] = {
        {"two", {kFxAName, kFxBName}, true, {kFxA, kFxB}},
        {"a missing one", {kFxAName, "\\fx\\missing.emf.prd", kFxBName}, false, {kFxA, 0}},
        {"another kind", {kFxBlobName, kFxAName}, false, {0}},
        {"no group", {}, true, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The case index is part of the component name, so the second loop can find the component
        // that belongs to each row of the table.
        const std::string name = "Fx" + std::to_string(i);
        fxSet(name + "Set", cases[i].names);
        writer.addComponent({name, "ChFx", name + "Set"});
    }
    // A text that is not in a group names nothing: a set without the group reads empty.
    book.addSet("Plain").addString("FxDefGroup", kFxAName);
    writer.addComponent({"FxPlain", "ChFx", "Plain"});
    character = build();
    ASSERT_NE(character, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto* fx = part<ChFx>(character, ("Fx" + std::to_string(i)).c_str());
        ASSERT_NE(fx, nullptr);
        // Called here for its return value. The count check below would also catch a load that
        // appended to an already filled list.
        EXPECT_EQ(fx->initProperties(fx->getDef()->set), cases[i].result);
        const ResourceRefArray& effects = fx->getEffects();
        // Has to be an ASSERT, because the loop below uses the same index for the expected ids.
        ASSERT_EQ(effects.count(), int(cases[i].ids.size()));
        // An empty reference is turned into 0 before comparing, so loaded and empty entries go
        // through one check.
        for (int e = 0; e < effects.count(); ++e)
            EXPECT_EQ(effects[e] ? effects[e]->getId() : 0u, cases[i].ids[size_t(e)]) << e;
    }
    EXPECT_EQ(part<ChFx>(character, "FxPlain")->getEffects().count(), 0);
}

// A selected index of -1 means that nothing is selected, and getEffectIndex() turns it into 0. The
// third file does not load, which leaves an empty entry at index 2 for the name searches to pass
// over.
TEST_F(ChFxTest, SelectionByNameIgnoresCaseAndNeverMatchesAnEmptyEntry)
{
    fxSet("FxSet", {kFxAName, kFxBName, "\\fx\\missing.emf.prd"});
    writer.addComponent({"Fx", "ChAttachedFx", "FxSet"});
    character = build();
    auto* fx = part<ChAttachedFx>(character, "Fx");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getEffectIndex(), 0) << "none selected plays the first";
    // Differs from the second entry's name in case only, and still selects index 1.
    fx->selectEffectByName("\\FX\\B.EMF.PRD");
    EXPECT_EQ(fx->getSelectedIndex(), 1);
    // The name was asked for in the group, but its entry is empty and so cannot match. A failed
    // search also clears the earlier selection of 1 and does not leave it standing.
    fx->selectEffectByName("\\fx\\missing.emf.prd");
    EXPECT_EQ(fx->getSelectedIndex(), -1);
    EXPECT_EQ(fx->getEffectIndex(), 0);
    fx->selectEffectByName("<Unknown Id>");
    EXPECT_EQ(fx->getSelectedIndex(), -1) << "the empty entry's name is no name";
}

// Walks one component through the outcomes of activate(): build when there is no instance, keep
// when it is running, restart when it was stopped, and build anew when the index changed. The
// instance pointer and the root emitter's elapsed time together tell these apart.
TEST_F(ChFxTest, ActivationKeepsRestartsOrRebuildsTheInstance)
{
    ChAttachedFx* fx = attached({});
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getNode(), kHandBone);
    EXPECT_EQ(fx->getInstance(), nullptr);

    fx->activate();
    EffectInst* first = fx->getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->active);
    EXPECT_TRUE(fx->isActive());
    EXPECT_EQ(fx->getCurrentIndex(), 0) << "no selection plays 0";
    // The character stands at (5, 0, 0) and the hand is offset by (0, 1, 2), which gives (5, 1,
    // 2). Most placement checks in this suite rest on this sum.
    expectPoint(rootPosition(*fx), 5, 1, 2);

    // Again: the same running instance, not restarted.
    ASSERT_TRUE(fx->update());
    ASSERT_TRUE(fx->update());
    const float elapsed = first->root->elapsed;
    // Without some elapsed time, a restart and a kept instance would look the same in the
    // comparison that follows.
    ASSERT_GT(elapsed, 0.0f);
    fx->activate();
    EXPECT_EQ(fx->getInstance(), first);
    EXPECT_FLOAT_EQ(first->root->elapsed, elapsed);
    EXPECT_EQ(listed(*character), 1);

    // After a deactivation: the same instance, restarted.
    fx->deactivate();
    // Stopping only sets the flag here; the instance stays with the component, which is what lets
    // the next activate() reuse it.
    EXPECT_TRUE(fx->getFlags() & kFxStopped);
    fx->activate();
    EXPECT_EQ(fx->getInstance(), first);
    EXPECT_FALSE(fx->getFlags() & kFxStopped);
    // The root is checked again before it is read, since a restart is free to replace it.
    ASSERT_NE(first->root, nullptr);
    EXPECT_FLOAT_EQ(first->root->elapsed, 0.0f);

    // Another index: a new instance.
    fx->setSelectedIndex(1);
    fx->activate();
    // The old pointer is only compared and not followed, because the instance it named may be gone
    // after the rebuild.
    EXPECT_NE(fx->getInstance(), first);
    EXPECT_EQ(fx->getCurrentIndex(), 1);
    // The new instance must play the very resource held at index 1, so this compares identity and
    // not just a changed pointer.
    EXPECT_EQ(fx->getInstance()->definition.get(), fx->getEffects()[1].get());
    EXPECT_EQ(listed(*character), 1);
}

// The counterpart of the kept instance in the test above: with FxForceRestart set, a second
// activate() on a running effect sets its elapsed time back to 0 but keeps the same instance.
TEST_F(ChFxTest, ForceRestartRestartsARunningInstanceInPlace)
{
    ChAttachedFx* fx = attached({{"FxForceRestart", 1}});
    ASSERT_NE(fx, nullptr);
    fx->activate();
    EffectInst* first = fx->getInstance();
    fx->update();
    fx->update();
    ASSERT_GT(first->root->elapsed, 0.0f);
    fx->activate();
    EXPECT_EQ(fx->getInstance(), first);
    EXPECT_FLOAT_EQ(first->root->elapsed, 0.0f);
}

TEST_F(ChFxTest, AMirroredStartUsesThePartnerUnlessMirroringIsDisabled)
{
    addAttached("Fx0", {});
    addAttached("Fx1", {{"FxDisableMirroringFlag", 1}});
    character = build();
    ASSERT_NE(character, nullptr);
    for (int disabled = 0; disabled < 2; ++disabled) {
        SCOPED_TRACE(disabled);
        auto* fx = part<ChAttachedFx>(character, ("Fx" + std::to_string(disabled)).c_str());
        ASSERT_NE(fx, nullptr);
        // The first start has no command owner and is therefore not mirrored. It provides the
        // running instance that the mirrored start either replaces or keeps.
        fx->activate();
        EffectInst* plain = fx->getInstance();
        ChTrackInst track;
        mirroredTrack(track);
        {
            // The track is the controller's command owner only inside these braces. activate() has
            // to run within them to see the mirror state.
            ChCommandOwnerScope owner(character->getAnimController(), &track);
            fx->activate();
        }
        EXPECT_EQ(fx->isMirrored(), disabled == 0);
        EXPECT_EQ(fx->getInstance() != plain, disabled == 0) << "a new mirror state builds anew";
        // Mirroring flips the sign of the hand's y offset, from (5, 1, 2) to (5, -1, 2). With
        // mirroring disabled the state has not changed, so the running instance and its place are
        // kept.
        if (disabled)
            expectPoint(rootPosition(*fx), 5, 1, 2);
        else
            expectPoint(rootPosition(*fx), 5, -1, 2);
    }
}

// Both ways of having no effect to play are covered: with two entries, index 2 lies past the end
// and index 1 is the empty reference. Neither may leave an instance or a list entry behind.
TEST_F(ChFxTest, AnIndexPastTheListOrAnEmptyEntryStartsNothing)
{
    fxSet("FxSet", {kFxAName, "\\fx\\missing.emf.prd"}).addString("AttachmentNode", "Hand");
    writer.addComponent({"Fx", "ChAttachedFx", "FxSet"});
    character = build();
    auto* fx = part<ChAttachedFx>(character, "Fx");
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->getEffects().count(), 2);
    for (int index : {2, 1}) {
        SCOPED_TRACE(index);
        fx->setSelectedIndex(index);
        fx->activate();
        EXPECT_EQ(fx->getInstance(), nullptr);
        EXPECT_EQ(listed(*character), 0);
        // The current index is recorded even though the start fails, so it reads 2 in the first
        // round and 1 in the second.
        EXPECT_EQ(fx->getCurrentIndex(), fx->getEffectIndex()) << "the records are still kept";
    }
}

TEST_F(ChFxTest, ThePlacementFollowsTheFlags)
{
    const struct {
        const char* what;
        std::vector<std::pair<const char*, int>> flags;
        const char* node;
        // Given for the unturned character. The loop converts it to the turned one, so the table
        // can keep the familiar hand position (5, 1, 2).
        Point3 position;
        bool identityRows;
        bool cameraRows;
    } cases[] = {
        {"node", {}, "Hand", Point3(5, 1, 2), false, false},
        {"identity rows", {{"FxIdRotFlag", 1}}, "Hand", Point3(5, 1, 2), true, false},
        {"own transform", {{"FxObjXfFlag", 1}}, "Hand", Point3(5, 0, 0), false, false},
        {"no such node", {}, "Nope", Point3(5, 0, 0), false, false},
        {"no node named", {}, nullptr, Point3(5, 0, 0), false, false},
        {"camera rows", {{"FxCamRotFlag", 1}}, "Hand", Point3(5, 1, 2), false, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        addAttached("Fx" + std::to_string(i), cases[i].flags, cases[i].node);
    character = build();
    ASSERT_NE(character, nullptr);
    // The character turned 90 degrees about Z, so the rows tell the sources apart.
    XForm3 turned;
    turned.setIdentity();
    // After this turn row 0 is (0, 1, 0) up to rounding, which differs from the identity's (1, 0,
    // 0) and from the camera's (0, 0, 1). Looking at row 0 alone is then enough to name the source
    // of the rows.
    turned.setRotationZ(1.5707964f);
    turned.row[3].set(5, 0, 0);
    // The turn must precede the activations, because an effect that does not follow takes its
    // place when it starts.
    character->setTransform(turned);
    world.input().viewCount = 1;
    XForm3& camera = world.input().views[0].camera;
    camera.setIdentity();
    camera.row[0].set(0, 0, 1);
    camera.row[1].set(1, 0, 0);
    camera.row[2].set(0, 1, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        auto* fx = part<ChAttachedFx>(character, ("Fx" + std::to_string(i)).c_str());
        ASSERT_NE(fx, nullptr);
        fx->activate();
        ASSERT_NE(fx->getInstance(), nullptr);
        const XForm3& m = fx->getInstance()->root->matrix;
        Point3 expected = c.position;
        // A y other than 0 marks the rows placed at the hand. For them the offset (0, 1, 2)
        // becomes (-1, 0, 2), so the expected point is (4, 0, 2). The others sit at the
        // character's own origin, which a turn about itself does not move.
        if (c.position.y != 0.0f)  // the hand, turned with the character: (0, 1) -> (-1, 0)
            expected.set(5 - c.position.y, 0, c.position.z);
        expectNear(m.row[3], expected.x, expected.y, expected.z);
        if (c.identityRows) {
            expectNear(m.row[0], 1, 0, 0);
            expectNear(m.row[1], 0, 1, 0);
        } else if (c.cameraRows) {
            expectNear(m.row[0], 0, 0, 1);
            expectNear(m.row[1], 1, 0, 0);
        } else {
            // The node and the character's own transform share the turned rows, so only their
            // positions tell these two sources apart.
            EXPECT_NEAR(m.row[0].x, 0.0f, 1e-6f);
            EXPECT_NEAR(m.row[0].y, 1.0f, 1e-6f);
        }
    }
}

TEST_F(ChFxTest, CameraRowsWithoutAViewKeepTheNodesRows)
{
    ChAttachedFx* fx = attached({{"FxCamRotFlag", 1}, {"FxIdRotFlag", 1}});
    ASSERT_NE(fx, nullptr);
    // The view count decides, not the content of the view array. Slot 0 gets a row of (0, 0, 7) so
    // that reading it in spite of the count would show at once.
    world.input().viewCount = 0;
    world.input().views[0].camera.row[0].set(0, 0, 7);
    fx->activate();
    const XForm3& m = fx->getInstance()->root->matrix;
    expectPoint(m.row[0], 1, 0, 0);
    expectPoint(m.row[3], 5, 1, 2);
}

// Both effects start at the same place. After the character moves from x = 5 to x = 8, only the
// one with FxFollowFlag is placed again, at (8, 1, 2), while the other stays where it started.
TEST_F(ChFxTest, OnlyAFollowingEffectMovesWithTheCharacter)
{
    addAttached("Fixed", {});
    addAttached("Follows", {{"FxFollowFlag", 1}});
    character = build();
    auto* fixed = part<ChAttachedFx>(character, "Fixed");
    auto* follows = part<ChAttachedFx>(character, "Follows");
    ASSERT_TRUE(fixed && follows);
    fixed->activate();
    follows->activate();
    character->transform().row[3].set(8, 0, 0);
    // Writing the row only changes the character's transform; processing it is what carries the
    // new place over to the following effect.
    character->process();
    expectPoint(rootPosition(*fixed), 5, 1, 2);
    expectPoint(rootPosition(*follows), 8, 1, 2);
}

// Deactivation is gradual: the effect is marked as stopped but stays listed and keeps its instance
// until that instance has finished. Only then does it leave the list, and the alpha bit on the
// render node goes with it.
TEST_F(ChFxTest, ADeactivatedEffectRunsOutThenLeavesTheListAndTheAlphaGroup)
{
    ChAttachedFx* fx = attached({});
    ASSERT_NE(fx, nullptr);
    const uint32_t alpha = config.defaultAlpha();
    fx->activate();
    ASSERT_TRUE(character->getRenderNode()->overloadGroups & alpha);
    character->process();
    EXPECT_TRUE(fx->isActive());
    fx->deactivate();
    EXPECT_TRUE(fx->getFlags() & kFxStopped);
    EXPECT_TRUE(fx->isActive()) << "stopped, still listed";
    int steps = 0;
    // The limit of 20 turns an effect that does not finish into a failed check and not into an
    // endless loop.
    while (fx->isActive() && steps < 20) {
        EXPECT_NE(fx->getInstance(), nullptr);
        character->process();
        ++steps;
    }
    EXPECT_FALSE(fx->isActive());
    EXPECT_GE(steps, 1);
    EXPECT_LT(steps, 20);
    // The finished instance is still held by the component after it has left the list, so it can
    // be read here.
    EXPECT_TRUE(fx->getInstance()->isFinished());
    EXPECT_FALSE(character->getRenderNode()->overloadGroups & alpha);
    // Deactivating what is not active changes nothing.
    fx->deactivate();
    EXPECT_FALSE(fx->isActive());
}

TEST_F(ChFxTest, AnEffectWithNothingToBoundKeepsTheBounds)
{
    fxSet("FxSet", {kFxAName});
    writer.addComponent({"Fx", "ChAttachedFx", "FxSet"});
    // The character stands 100 units from the world origin, so taking in the empty sphere at the
    // origin would change the centre and the radius by far more than rounding could.
    character = build(Point3(100, 0, 0), 1.0f);
    auto* fx = part<ChAttachedFx>(character, "Fx");
    ASSERT_NE(fx, nullptr);
    character->setBounds(Point3(0, 0, 1), 0.5f);
    character->addAttachedFx(fx);  // listed with no instance: a sphere of radius 0 at the origin
    Sphere s;
    fx->getBoundingSphere(s);
    EXPECT_EQ(s.radius2, 0.0f);
    character->updateCollisionBounds();
    expectPoint(character->getBoundsCentre(), 0, 0, 1);
    EXPECT_FLOAT_EQ(character->getBoundsRadius(), 0.5f);
}

TEST_F(ChFxTest, ScriptPlacementActsOnTheInstanceOnly)
{
    ChAttachedFx* fx = attached({});
    ASSERT_NE(fx, nullptr);
    // A marker value: without an instance getPosition() must leave its argument as it was, so (7,
    // 7, 7) comes back.
    Point3 p(7, 7, 7);
    fx->getPosition(p);
    expectPoint(p, 7, 7, 7);
    // Before activation there is no instance to place, so both setters only have to return without
    // touching one.
    fx->setPosition(Point3(1, 2, 3));
    fx->setDirection(Point3(0, 0, 3));
    fx->activate();
    fx->setPosition(Point3(1, 2, 3));
    fx->getPosition(p);
    expectPoint(p, 1, 2, 3);
    // The direction has length 3 to show that it is normalised: row 0 ends up as (0, 0, 1). It
    // also points straight along Z, where a basis built with Z as its up vector would collapse;
    // the unit lengths of rows 1 and 2 rule that out.
    fx->setDirection(Point3(0, 0, 3));
    const XForm3& m = fx->getInstance()->root->matrix;
    EXPECT_NEAR(m.row[0].length(), 1.0f, 1e-5f) << "a unit basis";
    EXPECT_NEAR(m.row[0].z, 1.0f, 1e-5f);
    EXPECT_NEAR(m.row[1].length(), 1.0f, 1e-5f);
    EXPECT_NEAR(m.row[2].length(), 1.0f, 1e-5f);
}

// Follow effects ---------------------------------------------------------------------------

TEST_F(ChFxTest, AFollowEffectStopsThePreviousAndSpawnsOneOnTheNode)
{
    PropertyBookWriter::Set& set = fxSet("FollowSet", {kFxAName});
    set.addString("AttachmentNode", "Hand");
    set.addInt("FxFollowFlag", 1);
    writer.addComponent({"Follow", "ChFollowEffect", "FollowSet"});
    character = build();
    auto* fx = part<ChFollowEffect>(character, "Follow");
    ASSERT_NE(fx, nullptr);
    fx->activate();
    WorldEffect* first = fx->getWorldEffect();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->hasFlags(WOF_IN_WORLD));
    EXPECT_TRUE(first->getEffectFlags() & WorldEffect::kStartRequested);
    EXPECT_EQ(first->getParentObject(), character);
    expectPoint(first->getPosition(), 5, 1, 2);
    // The reference tells whether the object still exists without touching it, which a plain
    // pointer could not do.
    WorldObjectRef firstRef;
    firstRef.set(first);

    fx->activate();
    WorldEffect* second = fx->getWorldEffect();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Must hold before the next line reads the first effect's flags, since that object is no
    // longer the one the component tracks.
    ASSERT_TRUE(firstRef.isValid());
    EXPECT_FALSE(first->getEffectFlags() & WorldEffect::kStartRequested) << "asked to stop";

    // Attached to the character, it goes with it; shutdown leaves it to the parent.
    WorldObjectRef secondRef;
    secondRef.set(second);
    // Freeing the character frees its children too, and the second effect is one of them.
    release(character);
    EXPECT_FALSE(secondRef.isValid());
}

// Without FxFollowFlag the effect has no parent that would free it, so the component has to.
// Deactivating leaves the object in the world; shutdown frees it and clears the component's
// pointer.
TEST_F(ChFxTest, AFreeFollowEffectIsFreedByShutdown)
{
    PropertyBookWriter::Set& set = fxSet("FollowSet", {kFxAName});
    set.addString("AttachmentNode", "Hand");
    writer.addComponent({"Follow", "ChFollowEffect", "FollowSet"});
    character = build();
    auto* fx = part<ChFollowEffect>(character, "Follow");
    ASSERT_NE(fx, nullptr);
    fx->activate();
    WorldEffect* effect = fx->getWorldEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getParentObject(), nullptr);
    expectPoint(effect->getPosition(), 5, 1, 2);
    WorldObjectRef ref;
    ref.set(effect);
    fx->deactivate();
    EXPECT_TRUE(ref.isValid());
    fx->shutdown();
    EXPECT_FALSE(ref.isValid());
    EXPECT_EQ(fx->getWorldEffect(), nullptr);
}

// Swoosh -----------------------------------------------------------------------------------

TEST_F(ChFxTest, ASwooshKeepsItsSortedNodesAndIsNeverListed)
{
    PropertyBookWriter::Set& set = fxSet("SwooshSet", {kFxAName});
    PropertyBookWriter::Set& nodes = set.addSet("AttachmentNodeGroup");
    nodes.addString("", "Head").addString("", "Hand").addInt("", 7).addString("", "Nope");
    // The mirroring flag is read from the node group itself here, and it must not be taken for a
    // node.
    nodes.addInt("FxDisableMirroringFlag", 1);
    writer.addComponent({"Swoosh", "ChSwooshFx", "SwooshSet"});
    character = build();
    ASSERT_NE(character, nullptr);
    auto* fx = part<ChSwooshFx>(character, "Swoosh");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getNodes(), (std::vector<int>{kHandBone, kHeadBone}));
    EXPECT_TRUE(fx->isMirroringDisabled());
    // Declared before the scope below, so it is destroyed after it and the controller does not
    // hold a dead owner in between.
    ChTrackInst track;
    track.init(character, nullptr);
    track.setMirror(1.0f, 0.0f);
    ChCommandOwnerScope owner(character->getAnimController(), &track);
    // Index 3 lies past the single effect in the list. The swoosh still records it as current,
    // although activation neither lists the component nor makes it active.
    fx->setSelectedIndex(3);
    fx->activate();
    EXPECT_FALSE(fx->isMirrored());
    EXPECT_EQ(fx->getCurrentIndex(), 3);
    EXPECT_FALSE(fx->isActive());
    EXPECT_EQ(listed(*character), 0);
}

} // namespace
} // namespace chartest
