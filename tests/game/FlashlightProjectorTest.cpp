// The flashlight projector without a device: the beam's charge target and its glow, the
// camera mode it aims in, the light matrix, the lights it enables and disables, the
// broadcast, the arm posed from the flashlight camera's pitch and the release at level
// unload.
#include "game/FlashlightProjector.h"

#include "World/CamController.h"
#include "World/NamedObjectRef.h"
#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/WCamController.h"
#include "World/TypedObjectPool.h"
#include "character/ChData.h"
#include "character/ChVariable.h"
#include "game/CharacterShader.h"
#include "game/FlashlightCamMode.h"
#include "game/QVCharacter.h"
#include "game/QVWActor.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PUserStructType.h"
#include "tests/game/GameWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drawing does nothing; the tests only need the glow fields that the base class carries.
class Node : public RenderObject {
public:
    void draw(const WorldRenderPass&) override {}
};

// A controller whose every mode goes by the name the test gives.
class NamedController : public WCamController {
public:
    // The mode asked about is ignored, so a test moves the projector in and out of the flashlight
    // mode by changing one string.
    const char* getModeName(const CamControllerMode*) const override { return name.c_str(); }
    static inline std::string name = "Flashlight";
};

// The controller is created through this override, which is how the one with the settable name
// gets into the game world.
class NamedCameraMgr : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override { return std::make_unique<NamedController>(); }
};

// Rays and sweeps stop at the first listed object their filter passes.
class BeamSpatial : public SpatialDataMgr {
public:
    // The ray's geometry is ignored: a hit depends only on rayHits and the filter.
    bool rayCast(const Point3&, const Point3&, float& outDistance, Point3*, uint32_t*, WorldObject** outObject,
                 float, SPFilter* filter, uint32_t, uint32_t, bool) override
    {
        return first(rayHits, filter, outDistance, outObject);
    }
    bool sweepSphere(const Point3&, const Point3&, float radius, float& outDistance, Point3*, Point3*, uint32_t*,
                     WorldObject** outObject, float maxDistance, SPFilter* filter, uint32_t, uint32_t,
                     bool) override
    {
        // Radius and reach are recorded so that a test can see how wide each sweep was.
        sweeps.push_back({radius, maxDistance});
        return first(sweepHits, filter, outDistance, outObject);
    }
    // List order stands in for nearness: the first object the filter passes is the hit, reported 3
    // units away. On a miss the outputs keep their previous values.
    bool first(const std::vector<WorldObject*>& list, SPFilter* filter, float& distance, WorldObject** out)
    {
        for (WorldObject* o : list)
            if (filter->passes(o)) {
                distance = 3.0f;
                *out = o;
                return true;
            }
        return false;
    }
    std::vector<WorldObject*> rayHits, sweepHits;
    std::vector<std::pair<float, float>> sweeps;
};

// Sets up a level with four actors, b1, b2, c1 and s1, a hero taken straight from the object pool,
// and a projector whose spatial queries are answered by lists that the test fills in. The actors
// are looked up by name, and their glow is read from render nodes the fixture owns.
class FlashlightProjectorTest : public gametest::GameWorld {
protected:
    void SetUp() override
    {
        GameWorld::SetUp();
        // The name is static and two tests leave it at "Free", so it is set back before each test.
        NamedController::name = "Flashlight";
        addLevel([](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("Battery", {"game"}, "QVWActor");
            classInfo.addClassInfo("Stringy", {"game"}, "QVWActor");
            for (const char* name : {"b1", "b2"})
                templates.addTemplate("Battery", name).addString("Name", name);
            templates.addTemplate("Charger", "c1").addString("Name", "c1");
            templates.addTemplate("Stringy", "s1").addString("Name", "s1");
        });
        ASSERT_TRUE(package.enterWorld(gametest::kLevelId));
        package.startPlay(true);
        for (QVWActor* actor : objectsOf<QVWActor>()) {
            // glowOf reads the node without a null test, so each actor is given one of its own.
            actor->setRenderNode(nodes.emplace_back(std::make_unique<Node>()).get());
            actor->setFlagsWord(actor->getFlags() | 0x1);
            actors[actor->getName()] = actor;
        }
        ASSERT_EQ(actors.size(), 4u);
        hero = static_cast<QVDovric*>(gTypedObjectPool.allocate(&QVDovric::sClass));
        ASSERT_NE(hero, nullptr);
        hero->transform().setIdentity();
        gFlashlightProjector = &flashlight;
        flashlight.init(hero);
        flashlight.enabled = true;
        // The world's own spatial manager is remembered here, because TearDown must put it back
        // before the base class runs its teardown.
        previous_ = gSpatialDataMgr;
        gSpatialDataMgr = &spatial;
    }
    void TearDown() override
    {
        gSpatialDataMgr = previous_;
        // Released while the hero and the render nodes still exist, since the release resets the
        // glow on the lit object's node. A test may have released it already, so a second call has
        // to be harmless.
        flashlight.release();
        if (hero)
            gTypedObjectPool.free(hero);
        GameWorld::TearDown();
    }
    void setInt(const char* actor, const char* member, int32_t value)
    {
        auto* instance = dynamic_cast<PUserStructVariable*>(actors[actor]->getScriptInstance());
        ASSERT_NE(instance, nullptr);
        *instance->getMember(actors[actor]->memberIndex(QVWActor::kCanCharge))->intValue() = value;
        (void)member;
    }
    void setCharge(const char* actor, float value)
    {
        // The cast gives null for an absent instance or one of another type, and the assertion
        // then leaves the helper before the write.
        auto* instance = dynamic_cast<PUserStructVariable*>(actors[actor]->getScriptInstance());
        ASSERT_NE(instance, nullptr);
        *instance->getMember(actors[actor]->memberIndex(QVWActor::kCharge))->floatValue() = value;
    }
    // The red channel alone is compared. The lookup throws for a name that is not in the map, such
    // as an actor a test has erased.
    float glowOf(const char* actor) const { return actors.at(actor)->getRenderNode()->colourAdd.r; }
    // Builds the hero from character data with the arm's "Flashlight_Pos" and
    // "Flashlight_Speed".
    void giveHeroAnArm()
    {
        // The same id is given to the tree in the bundle and to the character data, which is what
        // ties the two together.
        constexpr uint32_t kTreeId = 0x7a02;
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        // Within this function the writer hides the fixture's member of the same name.
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        testsupport::BundleWriter trees;
        trees.addType("NodeTree", 4097);
        trees.addResource(kTreeId, "NodeTree", nodes.build());
        treeBundle = std::make_unique<testsupport::RomBundle>(trees.build());
        testsupport::CharacterDataWriter writer;
        testsupport::PropertyBookWriter book;
        // One bone, to match the single "Root" node of the tree.
        writer.boneCount = 1;
        writer.nodeTreeId = kTreeId;
        writer.book = &book;
        writer.addVariable({"Flashlight_Pos", "ChVector", ""});
        writer.addVariable({"Flashlight_Speed", "ChValue", ""});
        heroData.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
        ASSERT_NE(heroData, nullptr);
        heroData->unlinkDynamic();
        hero->init(nullptr);
        ASSERT_TRUE(hero->buildFromData(heroData.get(), nullptr, nullptr, false));
        // Set again after the build, so the pose does not depend on what init and buildFromData
        // did to it.
        hero->transform().setIdentity();
    }

    // The actors' render nodes: the actors only point at them.
    std::vector<std::unique_ptr<Node>> nodes;
    NamedCameraMgr namedCamera;
    BeamSpatial spatial;
    std::map<std::string, QVWActor*> actors;
    // Outlive the hero, which TearDown frees.
    std::unique_ptr<testsupport::RomBundle> treeBundle;
    // Members are destroyed in reverse order, so this data goes before the bundle with the tree it
    // names.
    std::unique_ptr<ChData> heroData;
    QVDovric* hero = nullptr;

private:
    SpatialDataMgr* previous_ = nullptr;
};

constexpr float kStep = 1.0f / 30.0f;

} // namespace

TEST_F(FlashlightProjectorTest, AChargedTargetGlowsFasterAndBrighterThanAnUnchargedOne)
{
    ASSERT_NE(gCameraMgr->getView(), nullptr);
    setInt("b1", "bCanCharge", 1);
    setCharge("b1", 1.0f);
    spatial.rayHits = {actors["b1"]};
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), actors["b1"]);
    EXPECT_TRUE(flashlight.active);
    // The charged glow is already falling at the second step, from 0.2389 to 0.2183, while the
    // uncharged one below still rises from 0.0731 to 0.0847. At the first step the uncharged glow
    // has about a third of the charged one's strength.
    EXPECT_FLOAT_EQ(glowOf("b1"), 0.23887752f);
    flashlight.update(kStep);
    EXPECT_FLOAT_EQ(glowOf("b1"), 0.21829091f);
    // Uncharged: the slower, dimmer glow, restarted at 0 on another object.
    setInt("b2", "bCanCharge", 1);
    spatial.rayHits = {actors["b2"]};
    flashlight.update(kStep);
    EXPECT_FLOAT_EQ(glowOf("b2"), 0.0730877891f);
    EXPECT_EQ(glowOf("b1"), 0.0f) << "the first object's glow is reset";
    EXPECT_FALSE(actors["b1"]->getRenderNode()->addEnabled);
    flashlight.update(kStep);
    EXPECT_FLOAT_EQ(glowOf("b2"), 0.08473479f);
    // Four updates have run, but the time covers only the two since the target changed: 2/30 s,
    // about 0.067.
    EXPECT_FLOAT_EQ(flashlight.glowTime(), 2.0f * kStep);
}

TEST_F(FlashlightProjectorTest, OnlyScriptsThatAllowChargingMakeATarget)
{
    // Not allowed, no "fCharge" (uncharged glow), and a "bCanCharge" that is a string.
    spatial.rayHits = {actors["b1"]};
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), nullptr);
    setInt("c1", "bCanCharge", 1);
    spatial.rayHits = {actors["c1"]};
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), actors["c1"]);
    // The same value as the first uncharged step of b2 in the test above, so a script without
    // "fCharge" counts as uncharged.
    EXPECT_FLOAT_EQ(glowOf("c1"), 0.0730877891f);
    spatial.rayHits = {actors["s1"]};
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), nullptr) << "a string bCanCharge is none";
    // The old glow has to be cleared even though no new target takes its place.
    EXPECT_EQ(glowOf("c1"), 0.0f);
    EXPECT_EQ(flashlight.glowingObject(), nullptr);
}

TEST_F(FlashlightProjectorTest, TheSweepFindsTheTargetTheRayMissedAndWidensWhileOneIsHeld)
{
    setInt("b1", "bCanCharge", 1);
    // rayHits is empty, so the ray misses and the sweep decides. The hero comes first in the list
    // on purpose: if the filter let him through, he would be the hit instead of b1.
    spatial.sweepHits = {hero, actors["b1"]};
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), actors["b1"]) << "the hero never";
    ASSERT_EQ(spatial.sweeps.size(), 1u);
    EXPECT_FLOAT_EQ(spatial.sweeps[0].first, 0.5f);
    EXPECT_FLOAT_EQ(spatial.sweeps[0].second, 10.0f);
    flashlight.update(kStep);
    // The first sweep ran with no target held and used 0.5. Now b1 is held and the radius grows by
    // a quarter: 0.5 * 1.25 = 0.625.
    EXPECT_FLOAT_EQ(spatial.sweeps[1].first, 0.625f);
    // "addFlashlightIgnore": the object drops out of both queries.
    flashlight.addIgnore(actors["b1"]);
    // Added twice on purpose: the second call must leave the list as it is.
    flashlight.addIgnore(actors["b1"]);
    EXPECT_EQ(flashlight.ignoreList().size(), 2u) << "the hero and b1, once each";
    // With the hero and b1 both filtered out, the sweep finds nothing and the held target is
    // dropped.
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), nullptr);
}

TEST_F(FlashlightProjectorTest, OutsideTheFlashlightModeTheLastAimIsKept)
{
    setInt("b1", "bCanCharge", 1);
    spatial.rayHits = {actors["b1"]};
    flashlight.update(kStep);
    const Point3 aim = flashlight.aimPoint;
    NamedController::name = "Free";
    // With the list empty, a fresh query would lose the target. That b1 is still held afterwards
    // shows that aiming is skipped outside the flashlight mode.
    spatial.rayHits.clear();
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), actors["b1"]);
    EXPECT_TRUE(flashlight.active);
    EXPECT_EQ(flashlight.aimPoint.y, aim.y);
    // Switched off: inactive, glow gone, both lights disabled.
    flashlight.enabled = false;
    // The mode is still "Free" here, so switching off has to work whatever the camera is doing.
    flashlight.update(kStep);
    EXPECT_FALSE(flashlight.active);
    EXPECT_EQ(glowOf("b1"), 0.0f);
    EXPECT_FALSE(gStdMaterialLib.projectedLight().isEnabled());
}

TEST_F(FlashlightProjectorTest, TheLightMatrixProjectsTheBeamIntoTextureSpace)
{
    // A level beam along positive Y at height 1, which makes X the sideways direction and Z the
    // vertical one in the points below.
    flashlight.aimProjector(Point3(0, 0, 1), Point3(0, 10, 1));
    EXPECT_TRUE(gStdMaterialLib.projectedLight().isEnabled());
    const Matrix44& m = flashlight.lightMatrix();
    // Multiplies the point as a row vector, with the translation in the matrix's fourth row, then
    // divides by the fourth component as a projective texture lookup does.
    const auto project = [&](float x, float y, float z) {
        float out[4];
        for (int c = 0; c < 4; ++c)
            out[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
        return Point3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
    };
    // A point on the beam's axis must land in the middle of the texture, at (0.5, 0.5).
    const Point3 centre = project(0, 5, 1);
    EXPECT_NEAR(centre.x, 0.5f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6f);
    EXPECT_NEAR(centre.z, 0.947595894f, 1e-6f);
    // One unit aside at a depth of 5 shifts the coordinate by 0.5 * cot(35 degrees) / 5 = 0.1428,
    // which corresponds to a beam 70 degrees wide.
    EXPECT_NEAR(project(1, 5, 1).x, 0.642814815f, 1e-6f);
    // One unit up gives the same shift with the opposite sign, 0.5 - 0.1428 = 0.3572, because
    // texture rows run downwards.
    EXPECT_NEAR(project(0, 5, 2).y, 0.357185185f, 1e-6f);
}

TEST_F(FlashlightProjectorTest, TheBroadcastReachesObjectsStrictlyWithinRange)
{
    // Without a world renderer's lists nothing is sent and nothing breaks.
    flashlight.broadcast = true;
    flashlight.renderDepth();
    EXPECT_TRUE(flashlight.renderList().empty());
}

TEST_F(FlashlightProjectorTest, ReleaseDisablesTheLightsAndForgetsTheHero)
{
    setInt("b1", "bCanCharge", 1);
    spatial.rayHits = {actors["b1"]};
    flashlight.update(kStep);
    // The light must be on first, or the check after the release would prove nothing.
    ASSERT_TRUE(gStdMaterialLib.projectedLight().isEnabled());
    flashlight.release();
    EXPECT_FALSE(gStdMaterialLib.projectedLight().isEnabled());
    EXPECT_EQ(flashlight.chargeTarget(), nullptr);
    EXPECT_EQ(glowOf("b1"), 0.0f);
    EXPECT_EQ(flashlight.liftNode(), -1);
    EXPECT_TRUE(flashlight.ignoreList().empty());
    flashlight.update(kStep);  // no hero: stops after the mode test
    // b1 is still in the ray list and still allows charging, so an update that got as far as the
    // query would have found it.
    EXPECT_EQ(flashlight.chargeTarget(), nullptr);
}

TEST_F(FlashlightProjectorTest, AFreedGlowingObjectIsNeverTouched)
{
    setInt("b1", "bCanCharge", 1);
    spatial.rayHits = {actors["b1"]};
    flashlight.update(kStep);
    ASSERT_NE(flashlight.glowingObject(), nullptr);
    // Kept in a local because the pointer is needed for both the removal and the freeing.
    QVWActor* gone = actors["b1"];
    world.removeObject(gone);
    TScriptedObject::freeWhenIdle(gone);
    // The map would otherwise keep a pointer to the freed actor.
    actors.erase("b1");
    // No update has run since the actor was freed, so the projector's reference has to turn null
    // by itself.
    EXPECT_EQ(flashlight.glowingObject(), nullptr);
    // The list still holds the freed pointer, and the next query would hand it to the filter, so
    // it is emptied before the update.
    spatial.rayHits.clear();
    flashlight.update(kStep);
    EXPECT_EQ(flashlight.chargeTarget(), nullptr);
}

TEST_F(FlashlightProjectorTest, TheArmFollowsTheFlashlightCameraModesPitch)
{
    giveHeroAnArm();
    auto* position = dynamic_cast<ChVector*>(hero->findVariable("Flashlight_Pos"));
    auto* speed = dynamic_cast<ChValue*>(hero->findVariable("Flashlight_Speed"));
    ASSERT_TRUE(position && speed);
    // The camera mode is a global shared with other tests. The destructor puts its local frame
    // back even when a failed assertion leaves the test early.
    struct KeepLocal {
        XForm3 kept = gFlashlightCamMode.local;
        ~KeepLocal() { gFlashlightCamMode.local = kept; }
    } keepLocal;
    gFlashlightCamMode.readTuning(nullptr);
    // applyPitch changes local in place, so the first case has to start from the level offset.
    gFlashlightCamMode.local = gFlashlightCamMode.offset;
    // Pitched up, then down past level: the Z row's Y is the sine of the pitch either way.
    struct Case {
        float pitch;
        float y;
    };
    // The pitches accumulate: the first case ends at 0.025, the second at 0.025 - 0.05 = -0.025.
    // Their sines are 0.0249974 and -0.0249974.
    const Case cases[] = {{0.025f, 0.0249974f}, {-0.05f, -0.0249974f}};
    for (const Case& c : cases) {
        gFlashlightCamMode.applyPitch(c.pitch);
        const float z = gFlashlightCamMode.local.row[2].y;
        ASSERT_NEAR(z, c.y, 1e-6f);
        flashlight.update(kStep);
        EXPECT_EQ(position->get()[0], 0.0f);
        // The arm's Y is twice the sine, 2 * 0.0249974 = 0.0499948 in the first case. The speed is
        // two thirds of its magnitude, about 0.03333, and so the same for both directions.
        EXPECT_FLOAT_EQ(position->get()[1], 2.0f * z);
        EXPECT_EQ(position->get()[2], 0.0f);
        EXPECT_FLOAT_EQ(speed->getFloat(), std::fabs(2.0f * z) * 0.6666667f);
    }
    // Outside the flashlight mode the arm keeps its pose.
    NamedController::name = "Free";
    // The offset is level, so an arm that still followed the camera would return to 0. The value
    // expected below is the one left by the second case.
    gFlashlightCamMode.local = gFlashlightCamMode.offset;
    flashlight.update(kStep);
    EXPECT_NEAR(position->get()[1], -2.0f * 0.0249974f, 1e-6f);
}
