// Cloth on the device: the "Cloth" kind from a bundle, its settings, instances, the
// simulation step by step on a small cloth, the vertex rebuild and drawing.
#include "Framework/FastMath.h"
#include "Framework/PerlinNoise.h"
#include "Framework/PropertyBook.h"
#include "graphics/Cloth.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Material.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/ClothImageWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

using namespace dx9test;
using testsupport::ClothImageSpec;
using testsupport::PropertyBookWriter;

namespace {

// Checks simulated cloth by mounting a small bundle built in memory, loading the cloth from it,
// stepping an instance and comparing the result with hand-computed values. The fixture's load()
// writes and mounts the bundle, and simulated() adds the instance that the simulation cases drive.
// An instance is stepped with simulate(), which moves particles on the CPU side; prepare() then
// rebuilds the vertices and draw() submits them. The cloth, instance and bundle live in the
// fixture, so TearDown can undo them in order after a case that stopped early. Most expectations
// rest on one small square whose first two particles are anchored and whose last two are free.
constexpr ResourceId kMaterial = 0x7001;
constexpr ResourceId kSettings = 0x7002;
constexpr ResourceId kBlob = 0x7003;
constexpr ResourceId kCloth = 0x7101;
constexpr ResourceId kTree = 0x7004;
constexpr ResourceId kBareTree = 0x7005;
// One sixtieth of a second as a float. It is also the default minimum step, so passing it as the
// frame time keeps the expected values simple.
constexpr float kStep = 0.016666668f;

using SettingsFill = std::function<void(PropertyBookWriter::Set&)>;

// A material that draws nothing and notes the transform flags each draw pushed.
class ProbeMaterial : public Material {
public:
    ::ResourceType* getType() const override
    {
        // A function-local static gives the same type object on each call, so comparisons by
        // address hold.
        static ::ResourceType kind("ClothProbeMaterial", 1);
        return &kind;
    }
    uint32_t getVertexComponents() const override { return 0x102; }
    bool referencesResource(const ResourceBase*) const override { return false; }
    void replaceResource(ResourceBase*, ResourceBase*) override {}
    uint32_t begin() override
    {
        // The transform is sampled here because draw() has pushed its own by the time it begins
        // the material and pops it again before returning; afterwards there would be nothing left
        // to inspect.
        flags.push_back(gDX9Device.topTransform().flags);
        return 1;
    }
    void beginPass(uint32_t) override {}

    // One entry for each begin(), in draw order.
    std::vector<uint32_t> flags;
};

// Fixture that owns the mounted bundle, the loaded cloth and its instance. A case may call load()
// or simulated() several times; each call replaces what the previous one left.
class ClothTest : public DeviceTest {
protected:
    // The device is opened before the resource types are registered and the cull state is pushed.
    // The property book type is provided separately, since the cloth's settings are read from one.
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        gDX9Device.pushCullState(GrCullState{0, 0xFFFFFFFFu, 0});
    }
    // Releases from the user to the used: the instance, then the cloth, then the bundle they came
    // from. Device state is unwound next, and the manager is flushed before the base class takes
    // the device down.
    void TearDown() override
    {
        instance.release();
        cloth.release();
        bundle.reset();
        // Pops down to a depth of one instead of popping once, so a case that stopped between a
        // push and its pop does not leak state into the next.
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        gDX9Device.unbindCurrentMaterial();
        // A failed assertion between beginFrame() and endFrame() returns early and leaves the
        // scene open; it is closed here.
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gDX9Device.releaseSharedResources();
        gResourceManager.flush();
        DeviceTest::TearDown();
    }

    // Mounts a bundle of a material (group word 0x3), a blob, the settings book and the
    // cloth, and loads the cloth; true when it loaded.
    bool load(const ClothImageSpec& spec, const SettingsFill& fill = {})
    {
        testsupport::BundleWriter writer;
        writer.addType("StdMaterial", 6);
        writer.addType("Binary", 4096);
        writer.addType("PropertyBook", PropertyBook::kVersion);
        writer.addType("Cloth", 515);
        writer.addType("NodeTree", 4097);
        // Two nodes; the first tree's inverse binds move node 0 down by 1.
        testsupport::NodeTreeWriter tree;
        // The second argument is the parent's index, with -1 for the root, so the tree has the
        // valid node indices 0 and 1.
        tree.addNode("root", -1);
        tree.addNode("tip", 0);
        // Built before the inverse binds are set. The same writer then produces the second tree,
        // so swapping these steps would give both trees inverse binds and defeat the case that
        // needs a tree without them.
        writer.addResource(kBareTree, "NodeTree", tree.build());
        XForm3 down;
        down.setIdentity();
        down.row[3].set(0, 0, -1);
        tree.inverseBinds = {down, down};
        writer.addResource(kTree, "NodeTree", tree.build());
        testsupport::StdMaterialSpec material;
        material.renderGroups = 0x3;
        writer.addResource(kMaterial, "StdMaterial", testsupport::stdMaterialImage(material));
        writer.addResource(kBlob, "Binary", {1, 2, 3, 4});
        PropertyBookWriter book;
        PropertyBookWriter::Set& set = book.addSet("Cloth");
        // Keeps the set from being without keys when the caller passes no fill.
        set.addInt("unused", 0);
        if (fill)
            fill(set);
        writer.addResource(kSettings, "PropertyBook", book.build());
        writer.addResource(kCloth, "Cloth", testsupport::clothImage(spec));
        writer.addDependency(kCloth, kMaterial);
        writer.addDependency(kCloth, kSettings);
        // Only ids that name one of the two trees become a dependency. A spec whose tree id names
        // the blob, as in the malformed cases, gets none and has to be rejected by the cloth's own
        // loading.
        if (spec.treeId == kTree || spec.treeId == kBareTree)
            writer.addDependency(kCloth, spec.treeId);
        // The new bundle is constructed before the assignment destroys the one from an earlier
        // call.
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        EXPECT_TRUE(*bundle);
        // Drops the cloth of an earlier load, so the result below speaks for this bundle alone.
        cloth.release();
        return gResourceManager.getResource(kCloth, cloth) && cloth;
    }

    // Loads the cloth this image description makes and its simulated instance.
    DX9ClothInst* simulated(const ClothImageSpec& spec, const SettingsFill& fill = {})
    {
        // Gives null when the load fails, so callers assert the pointer first. The pointer is
        // borrowed from the fixture's instance reference: another call to simulated() replaces
        // that reference, and a pointer from before must not be used after it.
        if (!load(spec, fill))
            return nullptr;
        cloth.as<DX9Cloth>()->createInstance(RenderContent::kSimulated, instance);
        return instance.as<DX9ClothInst>();
    }

    // Particles 0 to 3 rest at (0,0,0), (1,0,0), (0,1,0) and (1,1,0). Particles 0 and 1 are
    // anchored. The arrays of previous positions and accelerations hold free particles only, so
    // index 0 there is particle 2 and index 1 is particle 3.
    static ClothImageSpec square() { return testsupport::fourParticleClothSpec(kMaterial, kSettings); }
    // Leaves free particles at rest, so any movement comes from the constraint or collider under
    // test.
    static void noGravity(PropertyBookWriter::Set& s) { s.addFloat("gravity", 0.0f); }

    static XForm3 translation(float x, float y, float z)
    {
        XForm3 m;
        m.setIdentity();
        // Row 3 holds the translation; the rows above it keep the identity rotation.
        m.row[3].set(x, y, z);
        return m;
    }

    std::unique_ptr<testsupport::RomBundle> bundle;
    ResourceRef cloth;
    ResourceRef instance;
    testsupport::ResourceTestScope resources;
};

// Compares x, y and z separately, so a failure names the component that is off; w is not looked
// at.
void expectNear(const Point3& p, float x, float y, float z, float tolerance = 1e-6f)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

TEST_F(ClothTest, TheKindLoadsTheClothAndItsInstances)
{
    ASSERT_TRUE(load(square()));
    auto* shared = cloth.as<DX9Cloth>();
    EXPECT_EQ(shared->getType(), &gRTCloth);
    EXPECT_TRUE(shared->hasValidBounds());
    ContentGroupMasks groups;
    EXPECT_EQ(shared->getRenderGroups(groups).memberGroups, 0x3u); // no configuration: the material's word
    EXPECT_EQ(shared->getInstanceFlags(), 0x40000u);
    EXPECT_EQ(shared->indexArray()->bitsPerIndex, 16);
    // Six indices are the two triangles the instance reports further down.
    EXPECT_EQ(shared->indexArray()->indexCount, 6u);
    EXPECT_EQ(shared->imageSize(), testsupport::clothImage(square()).size());

    ResourceRef sharedAgain;
    // With no content flags there is nothing to keep per instance, so the shared cloth hands back
    // itself.
    shared->createInstance(0, sharedAgain);
    EXPECT_EQ(sharedAgain.get(), shared);

    shared->createInstance(RenderContent::kSimulated | RenderContent::kOwnPose, instance);
    auto* inst = instance.as<DX9ClothInst>();
    ASSERT_NE(static_cast<RenderContent*>(inst), static_cast<RenderContent*>(shared));
    EXPECT_EQ(inst->getType(), &gRTClothInst);
    EXPECT_EQ(inst->getFlags() & 0x50C00u, 0x50C00u);
    // A new instance starts with both flags set; they make the first step begin from rest.
    EXPECT_EQ(inst->clothFlags(), DX9ClothInst::kReset | DX9ClothInst::kZeroVelocity);
    EXPECT_EQ(inst->getLightPart(), -1);
    EXPECT_EQ(inst->getMaterial(), shared->getMaterial());
    EXPECT_EQ(inst->triangleCount(), 2u);
    ResourceRef further;
    inst->createInstance(RenderContent::kSimulated, further);
    ASSERT_NE(further.get(), inst);
    // An instance made from an instance refers to the shared cloth as its source, not to the
    // instance it was asked through, so no chain builds up.
    EXPECT_EQ(further.as<DX9ClothInst>()->source(), shared);
}

// A settings key of another type counts as absent; lengths are kept squared.
TEST_F(ClothTest, SettingsTakeTheirTypedKeysOrTheDefaults)
{
    // Mixes valid keys with keys of the wrong type. Gravity given as the integer 3 stays 9.8, and
    // constraint_iterations given as the float 7 stays 2, with no conversion between the two.
    ASSERT_TRUE(load(square(), [](PropertyBookWriter::Set& s) {
        s.addInt("gravity", 3);               // wrong type
        s.addFloat("max_dist", 2.0f);
        s.addFloat("max_static_vel", 0.5f);
        s.addFloat("constraint_iterations", 7.0f); // wrong type
        s.addInt("normalize_iterations", 5);
        // The second argument is the point type. The wind directions take type 3 and the
        // texture-space vectors type 4, which is why wind_uv_scale with type 3 falls back to 0.8
        // below.
        s.addPoint("wind_min_dir", 3, 1, 2, 3, 0);
        s.addPoint("wind_uv_vel", 4, 2, 3, 0, 0);
        s.addPoint("wind_uv_scale", 3, 5, 5, 0, 0);  // wrong point type
        s.addInt("force_60", 1);
    }));
    const ClothSettings& s = cloth.as<DX9Cloth>()->settings();
    EXPECT_EQ(s.gravity, 9.8f);
    // 2.0 squared, so a distance check can compare squared lengths without a square root; likewise
    // 0.5 becomes 0.25 on the next line.
    EXPECT_EQ(s.maxDist2, 4.0f);
    EXPECT_EQ(s.maxStaticVel2, 0.25f);
    EXPECT_EQ(s.constraintIterations, 2);
    EXPECT_EQ(s.normalizeIterations, 5);
    EXPECT_EQ(s.windMinDir.z, 3.0f);
    EXPECT_EQ(s.windUVVel[1], 3.0f);
    EXPECT_EQ(s.windUVScale[0], 0.8f);
    EXPECT_TRUE(s.force60);
    EXPECT_FALSE(s.lcsPhysics);
    EXPECT_EQ(s.kineticFriction, 0.95f);
    EXPECT_EQ(s.staticFriction, 0.5f);
    EXPECT_EQ(s.damping, 0.01f);
    EXPECT_EQ(s.minTimeStep, kStep);
}

TEST_F(ClothTest, TheTimeStepIsSmoothedRaisedToTheMinimumOrFixed)
{
    DX9ClothInst* fixed = simulated(square(), [](PropertyBookWriter::Set& s) { s.addInt("force_60", 1); });
    ASSERT_TRUE(fixed);
    // One value far below and one far above a sixtieth: with force_60 neither has an effect.
    for (float dt : {0.001f, 0.5f}) {
        fixed->simulate(dt, nullptr, nullptr);
        EXPECT_EQ(fixed->timeStep(), kStep);
        EXPECT_EQ(fixed->rate(), 60.0f);
    }
    DX9ClothInst* smoothed = simulated(square());
    ASSERT_TRUE(smoothed);
    // A tenth of the new frame time is blended with nine tenths of the last step. For 0.001 that
    // falls under the minimum, so the step is raised to it.
    smoothed->simulate(0.001f, nullptr, nullptr);
    EXPECT_EQ(smoothed->timeStep(), kStep);
    smoothed->simulate(0.5f, nullptr, nullptr);
    // 0.1 x 0.5 + 0.9 x 0.0166667 gives about 0.065. The previous step in the blend is the raised
    // one, not the raw 0.001.
    EXPECT_FLOAT_EQ(smoothed->timeStep(), 0.05f + 0.9f * kStep);
    EXPECT_FLOAT_EQ(smoothed->rate(), 1.0f / smoothed->timeStep());
    // A frame time that is not finite counts as 0 and does not stick the step.
    smoothed->simulate(std::numeric_limits<float>::infinity(), nullptr, nullptr);
    EXPECT_TRUE(std::isfinite(smoothed->timeStep()));
    // With a frame time counted as 0 the step shrinks by a tenth each time. From 0.065 it reaches
    // the minimum after about 13 steps, so 40 leave ample room, and the exact comparison holds
    // because the minimum is assigned.
    for (int i = 0; i < 40; ++i)
        smoothed->simulate(std::numeric_limits<float>::quiet_NaN(), nullptr, nullptr);
    EXPECT_EQ(smoothed->timeStep(), kStep);
}

TEST_F(ClothTest, TheFirstStepDropsTheFreeParticlesAndTheSecondFollowsVerlet)
{
    DX9ClothInst* inst = simulated(square());
    ASSERT_TRUE(inst);
    // With no starting velocity one step moves a free particle by gravity x step squared: 9.8 /
    // 3600, about 0.00272.
    const float drop = 9.8f * kStep * kStep;
    EXPECT_NEAR(drop, 0.0027222226f, 1e-9f);
    inst->simulate(kStep, nullptr, nullptr);
    const Point3* p = inst->positions();
    expectNear(p[0], 0, 0, 0);
    expectNear(p[1], 1, 0, 0);
    expectNear(p[2], 0, 1, -drop);
    expectNear(p[3], 1, 1, -drop);
    // Index 0 is particle 2. Its previous position is the rest position, which gives the second
    // step its velocity.
    expectNear(inst->previousPositions()[0], 0, 1, 0);
    EXPECT_EQ(inst->clothFlags() & 6u, 0u);

    // Repeats the smoothing and the minimum. In floats 0.1 x step + 0.9 x step may round to just
    // under the step, and then the minimum applies.
    const float step = 0.1f * kStep + 0.9f * kStep < kStep ? kStep : 0.1f * kStep + 0.9f * kStep;
    inst->simulate(kStep, nullptr, nullptr);
    const float d = 0.01f;
    // Damped Verlet: (2 - d) x current - (1 - d) x previous + acceleration x step squared, with
    // the default damping of 0.01. The previous height is 0, so this is 1.99 x -0.002722 -
    // 0.002722, about -0.00814.
    const float expected = (2.0f - d) * -drop - (1.0f - d) * 0.0f + step * step * -9.8f;
    expectNear(p[2], 0, 1, expected);
    expectNear(p[3], 1, 1, expected);
    expectNear(inst->previousPositions()[1], 1, 1, -drop);
}

// A jump of the translation past "max_dist" puts the cloth at rest under the new world.
TEST_F(ClothTest, ATeleportResetsTheFreeParticlesToRestUnderTheNewWorld)
{
    DX9ClothInst* inst = simulated(square());
    ASSERT_TRUE(inst);
    const XForm3 start = translation(0, 0, 0);
    // Several steps build up falling speed first; without it, a jump that failed to clear the
    // velocity could not be told from one that did.
    for (int i = 0; i < 5; ++i)
        inst->simulate(kStep, &start, nullptr);
    const XForm3 moved = translation(1.5f, 0, 0);
    inst->simulate(kStep, &moved, nullptr);
    // One drop from rest at the instance's own smoothed step. Any speed kept from before the jump
    // would put the particles lower.
    const float drop = 9.8f * inst->timeStep() * inst->timeStep();
    expectNear(inst->positions()[2], 1.5f, 1, -drop);
    expectNear(inst->positions()[3], 2.5f, 1, -drop);
    expectNear(inst->previousPositions()[0], 1.5f, 1, 0);
    expectNear(inst->positions()[0], 1.5f, 0, 0);

    // A move inside the distance keeps the motion.
    const XForm3 near = translation(2.4f, 0, 0);
    inst->simulate(kStep, &near, nullptr);
    // Free particles are simulated in world space, so the object's move does not carry particle 2
    // along; it stays at x = 1.5.
    EXPECT_NEAR(inst->positions()[2].x, 1.5f, 1e-5f);
}

TEST_F(ClothTest, ConstraintsMoveOnlyFreeEnds)
{
    struct Case {
        const char* what;
        testsupport::ClothConstraintSpec constraint;
    };
    const Case cases[] = {
        {"two anchored ends", {0, 1, 0.5f}},
        {"an anchored first end", {0, 2, 0.5f}},
        {"an anchored second end", {2, 0, 0.5f}},
        {"two free ends", {2, 3, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClothImageSpec spec = square();
        // Replaces the square's own list, so one constraint acts alone. With a single iteration
        // its correction is applied once and can be computed by hand.
        spec.constraints = {c.constraint};
        DX9ClothInst* inst = simulated(spec, [](PropertyBookWriter::Set& s) {
            s.addFloat("gravity", 0.0f);
            s.addInt("constraint_iterations", 1);
            s.addInt("normalize_iterations", 1);
        });
        ASSERT_TRUE(inst);
        inst->simulate(kStep, nullptr, nullptr);
        const Point3* p = inst->positions();
        // The share of the offset each free end moves: half of (1 - rest length / current length).
        // With rest length 0.5 and current length 1 it is about 0.25. The same fast estimate is
        // used for the inverse square root because it is not exactly 1.
        const float k = 0.5f - 0.5f * 0.5f * fastInvSqrtEstimate(1.0f);  // |e|^2 = 1 in every case
        expectNear(p[0], 0, 0, 0);
        expectNear(p[1], 1, 0, 0);
        if (c.constraint.i == 2 && c.constraint.j == 3) {
            // Both ends move 0.25 toward each other, from x = 0 and 1 to about 0.25 and 0.75,
            // which leaves the rest length of 0.5 between them.
            expectNear(p[2], k, 1, 0);
            expectNear(p[3], 1 - k, 1, 0);
        } else if (c.constraint.j == 1) {
            expectNear(p[2], 0, 1, 0);
        } else {
            // The anchored end cannot move, so the free one takes both shares: y goes from 1 to
            // about 0.5. The order of the two ends makes no difference.
            expectNear(p[2], 0, 1 - 2 * k, 0);
            expectNear(p[3], 1, 1, 0);
        }
    }
}

TEST_F(ClothTest, CollidersPushFreeParticlesOut)
{
    // A frame capsule of zero length is a sphere; a particle on its centre goes r along +X.
    DX9ClothInst* inst = simulated(square(), noGravity);
    ASSERT_TRUE(inst);
    // Two points describe one capsule, with the radius in the first point's w. Both lie on
    // particle 2, so no direction can be derived from the offset and the fixed +X is used.
    // Particle 3 is 1 away, outside the radius of 0.25.
    Point3 sphere[2] = {Point3(0, 1, 0), Point3(0, 1, 0)};
    sphere[0].w = 0.25f;
    inst->addColliders(ColliderList{sphere, 1});
    inst->simulate(kStep, nullptr, nullptr);
    expectNear(inst->positions()[2], 0.25f, 1, 0);
    expectNear(inst->positions()[3], 1, 1, 0);

    // A box pushes out through the nearer face on either side.
    ClothImageSpec boxed = square();
    // Places the free particles at x = 0.9 and -0.9, inside the box and close to opposite faces.
    // The expected results lie 0.001 beyond 1 and -1, so a pushed particle does not end exactly on
    // the face.
    boxed.particles[2].x = 0.9f;
    boxed.particles[2].y = 0.0f;
    boxed.particles[3].x = -0.9f;
    boxed.particles[3].y = 0.0f;
    boxed.boxes.push_back({});
    inst = simulated(boxed, [](PropertyBookWriter::Set& s) {
        s.addFloat("gravity", 0.0f);
        s.addInt("constraint_iterations", 1);
    });
    ASSERT_TRUE(inst);
    inst->simulate(kStep, nullptr, nullptr);
    expectNear(inst->positions()[2], 1.001f, 0, 0, 1e-5f);
    expectNear(inst->positions()[3], -1.001f, 0, 0, 1e-5f);

    // The cloth's own capsule, along z through the particle's rest position's side.
    ClothImageSpec capsule = square();
    capsule.capsules.push_back({{-0.1f, 1, -1}, {-0.1f, 1, 1}, 0.3f, 0});
    inst = simulated(capsule, [](PropertyBookWriter::Set& s) {
        s.addFloat("gravity", 0.0f);
        s.addInt("constraint_iterations", 1);
    });
    ASSERT_TRUE(inst);
    inst->simulate(kStep, nullptr, nullptr);
    // The axis passes at x = -0.1 with radius 0.3. The particle at x = 0 is 0.1 from it and is
    // pushed out to -0.1 + 0.3 = 0.2.
    expectNear(inst->positions()[2], 0.2f, 1, 0, 1e-5f);
}

// After a push the previous position moves toward the new one by the static factor
// while the tangential speed is at most "max_static_vel", by the kinetic one above it.
TEST_F(ClothTest, FrictionTakesTheStaticFactorBelowTheSpeedLimitAndTheKineticAbove)
{
    // The same motion is run against a limit above and a limit below its tangential speed of
    // 0.098, so only the choice of factor differs.
    for (float limit : {1.0f, 0.01f}) {
        SCOPED_TRACE(limit);
        ClothImageSpec spec = square();
        spec.planes = {{{0.6f, 0, 0.8f, 0}, 0}};  // through particle 2's rest position
        DX9ClothInst* inst = simulated(spec, [limit](PropertyBookWriter::Set& s) {
            s.addFloat("max_static_vel", limit);
            s.addInt("constraint_iterations", 1);
        });
        ASSERT_TRUE(inst);
        inst->simulate(kStep, nullptr, nullptr);
        // The drop gives a speed of 9.8 x step, 0.098 of it along the plane.
        const float drop = 9.8f * kStep * kStep;
        const Point3 dropped(0, 1, -drop);
        const Point3 n(0.6f, 0, 0.8f);
        // Projects the dropped particle back onto the plane. It is about 0.00218 below it along
        // the normal, which gives roughly (0.00131, 1, -0.00098).
        const Point3 pushed = dropped - n * dotVectors(n, dropped);
        expectNear(inst->positions()[2], pushed.x, pushed.y, pushed.z);
        // The defaults for static and kinetic friction.
        const float k = limit == 1.0f ? 0.5f : 0.95f;
        // Moving the previous position toward the pushed one shortens the difference Verlet takes
        // as velocity. A factor of 0.5 leaves half of it, 0.95 only a twentieth.
        const Point3 previous = Point3(0, 1, 0) * (1 - k) + pushed * k;
        expectNear(inst->previousPositions()[0], previous.x, previous.y, previous.z);
    }
}

// Equal minimum and maximum directions mean constant wind; otherwise wind_type selects how the
// noise blends between them. The step is fixed so that the offset's advance can be stated exactly.
TEST_F(ClothTest, WindAddsByItsTypeAndMovesTheOffsetOnlyWhenItVaries)
{
    struct Case {
        const char* what;
        float lo, hi;
        int type;
    };
    const Case cases[] = {
        {"constant", 1.0f, 1.0f, 0},
        {"type 0", 0.0f, 1.0f, 0},
        {"type 1", 0.0f, 1.0f, 1},
        {"type 2", 0.0f, 1.0f, 2},
    };
    const PerlinNoise noise;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DX9ClothInst* inst = simulated(square(), [&c](PropertyBookWriter::Set& s) {
            s.addPoint("wind_min_dir", 3, c.lo, 0, 0, 0);
            s.addPoint("wind_max_dir", 3, c.hi, 0, 0, 0);
            s.addInt("wind_type", c.type);
            s.addPoint("wind_uv_origin", 4, 0.25f, 0.5f, 0, 0);
            s.addInt("force_60", 1);
        });
        ASSERT_TRUE(inst);
        inst->simulate(kStep, nullptr, nullptr);
        // Particle 3 sits at texture (1, 1), scaled by 0.8 for the wind.
        const float n = noise.noise2(0.25f + 0.8f, 0.5f + 0.8f);
        // Type 0 maps noise from -1..1 to 0..1 and type 1 takes its absolute value. Type 2 keeps
        // the minimum, as constant wind does. Since the directions run from 0 to 1 in x, the blend
        // factor is itself the expected acceleration.
        float expected = c.lo;
        if (c.lo != c.hi && c.type == 0)
            expected = (n + 1) / 2;
        else if (c.lo != c.hi && c.type == 1)
            expected = std::fabs(n);
        EXPECT_FLOAT_EQ(inst->accelerations()[1].x, expected);
        EXPECT_FLOAT_EQ(inst->accelerations()[1].z, -9.8f);
        // A varying wind scrolls by 1.2 per second on both axes, 0.02 in one step, so the offset
        // goes from (0.25, 0.5) to (0.27, 0.52). Type 2 scrolls too, although its force stays at
        // the minimum.
        const float advance = c.lo == c.hi ? 0.0f : kStep * 1.2f;
        EXPECT_FLOAT_EQ(inst->windOffset()[0], 0.25f + advance);
        EXPECT_FLOAT_EQ(inst->windOffset()[1], 0.5f + advance);
    }
}

// Under "lcs_physics" gravity follows the world's Z row and the free particles move with
// the frame instead of being reset.
TEST_F(ClothTest, LocalFramePhysicsCarriesTheParticlesWithTheObject)
{
    DX9ClothInst* inst = simulated(square(), [](PropertyBookWriter::Set& s) {
        s.addInt("lcs_physics", 1);
        s.addInt("force_60", 1);
    });
    ASSERT_TRUE(inst);
    XForm3 tilted;
    tilted.setIdentity();
    // A quarter turn about X lays the world's Z row along the Y axis, so gravity no longer acts
    // along world z and cannot be mistaken for the default behaviour.
    tilted.setRotationX(1.5707964f);
    inst->simulate(kStep, &tilted, nullptr);
    expectNear(inst->accelerations()[0], -9.8f * tilted.row[2].x, -9.8f * tilted.row[2].y, -9.8f * tilted.row[2].z,
               1e-5f);
    const Point3 before = inst->positions()[3];
    XForm3 far = tilted;
    // A jump of 5 is far more than the 1.5 that resets a cloth in the default mode. Here the
    // particle keeps its state and is shifted by the same 5; gravity has no part in x, so the
    // translation shows on its own.
    far.row[3].set(5, 0, 0);
    inst->simulate(kStep, &far, nullptr);
    EXPECT_NEAR(inst->positions()[3].x, before.x + 5.0f, 1e-3f);
}

TEST_F(ClothTest, TheSimulationBufferIsLaidOutAsOneBlock)
{
    ClothImageSpec spec = square();
    // Two bones are needed because the capsule below refers to bone 1; with a single entry that
    // index would be out of range and the cloth would not load.
    spec.boneNodes = {0, 0};
    spec.boxes.push_back({});
    spec.capsules.push_back({{0, 0, 0}, {0, 0, 1}, 0.1f, 1});
    DX9ClothInst* inst = simulated(spec);
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->simulationBufferSize(), 512u);
    // Set-up cleared it: a prepare before the first step reads nothing uninitialised.
    inst->prepare();
}

// Normals (+z) and tangents (+y, the direction of increasing t) of a flat square with s
// along x and t along y; tangents lie 12 bytes after the layout's tangent offset.
TEST_F(ClothTest, PrepareRebuildsPositionsNormalsAndTangents)
{
    ClothImageSpec spec = square();
    spec.vertexFormat = 0x10102;
    // Eleven floats: position at 0, texture coordinates at 3, normal at 5 and tangent at 8.
    spec.stride = 44;
    spec.vertices.clear();
    for (const testsupport::ClothParticleSpec& p : spec.particles) {
        // Only the texture coordinates are filled in. Everything else starts as zero, so the
        // positions, normals and tangents read back can only come from prepare().
        testsupport::Bytes v(44, 0);
        const float uv[2] = {p.x, p.y};
        std::memcpy(v.data() + 12, uv, 8);
        spec.vertices.insert(spec.vertices.end(), v.begin(), v.end());
    }
    DX9ClothInst* inst = simulated(spec, noGravity);
    ASSERT_TRUE(inst);
    inst->simulate(kStep, nullptr, nullptr);
    inst->prepare();
    void* data = nullptr;
    ASSERT_TRUE(inst->vertexArray()->lock(&data, 0, 0, 4));
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        float f[11];
        std::memcpy(f, static_cast<uint8_t*>(data) + 44 * v, sizeof f);
        // Vertex v belongs to particle v, whose rest position is (v % 2, v / 2); gravity is off,
        // so the step leaves it there.
        EXPECT_FLOAT_EQ(f[0], float(v % 2));
        EXPECT_FLOAT_EQ(f[1], float(v / 2));
        EXPECT_FLOAT_EQ(f[3], float(v % 2));  // texture coordinates kept
        EXPECT_NEAR(f[5], 0, 1e-6f);
        EXPECT_NEAR(f[7], 1, 1e-6f);          // normal +z
        EXPECT_NEAR(f[8], 0, 1e-6f);
        EXPECT_NEAR(f[9], 1, 1e-6f);          // tangent +y
    }
    inst->vertexArray()->unlock();
}

TEST_F(ClothTest, DrawPushesTheIdentityOrTheScaleAboutTheObject)
{
    DX9ClothInst* inst = simulated(square());
    ASSERT_TRUE(inst);
    ProbeMaterial probe;
    Material* old = cloth.as<DX9Cloth>()->getMaterial();
    Material* replacement = &probe;
    // The probe stands in for the cloth's material so that draw() can be observed without shaders
    // or pixels.
    inst->remapMaterials(&old, &replacement, 1);
    const XForm3 world = translation(1, 2, 3);
    inst->simulate(kStep, &world, nullptr);
    const size_t depth = gDX9Device.transformDepth();
    inst->draw(nullptr);
    const float scale[4] = {2, 2, 2, 1};
    inst->simulate(kStep, &world, scale);
    EXPECT_EQ(inst->clothFlags() & DX9ClothInst::kScaled, DX9ClothInst::kScaled);
    inst->draw(nullptr);
    ASSERT_EQ(probe.flags.size(), 2u);
    // The first draw has no scale and pushes the plain identity; the second has a scale of 2 and
    // pushes a transform with one more flag bit.
    EXPECT_EQ(probe.flags[0], 1u);
    EXPECT_EQ(probe.flags[1], 3u);
    // Each draw has to pop what it pushed, or later draws would inherit its transform.
    EXPECT_EQ(gDX9Device.transformDepth(), depth);
    // The probe is a local, while the cloth lives until TearDown. The original material goes back
    // first, so the cloth does not keep a pointer to a destroyed object.
    cloth.as<DX9Cloth>()->remapMaterials(&replacement, &old, 1);
}

// A flat cloth over the left half of the screen, drawn after prepare with a white texture.
TEST_F(ClothTest, AFlatClothCoversItsPixels)
{
    testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    Ref<platform::gpu::Texture> t;
    ASSERT_EQ(gDX9Device.d3dDevice()->createTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, t), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(t->lockRect(0, locked, nullptr, 0), Result::Ok);
    const uint32_t white = 0xFFFFFFFF;
    std::memcpy(locked.bits, &white, 4);
    t->unlockRect(0);
    auto texture = std::make_unique<DX9Texture>();
    texture->init(TextureDescription{}, std::move(t));
    auto* material = new DX9StdMaterial;
    material->setFeatureFlags(StdMaterialFeatures::Tex);
    material->setTexture(_StdMaterial::TexMain, texture.get());
    material->setSamplerFlags(_StdMaterial::TexMain, 0);
    material->renderState.flagMask |= GrRenderState::kCullFlags;
    // Without culling the result does not depend on the winding of the cloth's triangles.
    material->renderState.stateFlags |= GrRenderState::CullNone;
    ResourceRef materialRef(material);

    ClothImageSpec spec = square();
    // With no transforms set up, positions act as clip coordinates: x from -1 to 0 is the left
    // half of the screen and y from -1 to 1 its full height.
    const float corners[4][2] = {{-1, -1}, {0, -1}, {-1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        spec.particles[i].x = corners[i][0];
        spec.particles[i].y = corners[i][1];
        spec.particles[i].z = 0.5f;
    }
    // The vertices are made anew because the particles have moved away from the square they were
    // written for.
    spec.vertices = testsupport::clothVerticesAtParticles(spec.particles);
    DX9ClothInst* inst = simulated(spec, noGravity);
    ASSERT_TRUE(inst);
    Material* old = cloth.as<DX9Cloth>()->getMaterial();
    Material* replacement = material;
    inst->remapMaterials(&old, &replacement, 1);
    inst->simulate(kStep, nullptr, nullptr);
    inst->prepare();

    ASSERT_TRUE(gDX9Device.beginFrame());
    const Rect whole{0, 0, kWidth, kHeight};
    gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    inst->draw(nullptr);
    ASSERT_TRUE(gDX9Device.endFrame());
    // The samples are the centres of the four screen quarters. The two on the left fall on
    // opposite sides of the quad's diagonal, so each needs a different triangle; the two on the
    // right must keep the clear colour. The mask ignores alpha.
    EXPECT_EQ(backBufferPixel(kWidth / 4, kHeight / 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(backBufferPixel(kWidth / 4, 3 * kHeight / 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(backBufferPixel(3 * kWidth / 4, kHeight / 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(backBufferPixel(3 * kWidth / 4, 3 * kHeight / 4) & 0xFFFFFF, 0u);
    // The material is deleted by hand, so its users let go first: the cloth gets its own material
    // back, then the instance and the reference are released. The texture is a local that outlives
    // the delete.
    cloth.as<DX9Cloth>()->remapMaterials(&replacement, &old, 1);
    instance.release();
    materialRef.release();
    delete material;
}

// Skinned anchors without a bound pose: each step starts the bones as the world matrix,
// so the inverse bind is applied once per step, not again and again.
TEST_F(ClothTest, SkinnedAnchorsWithoutAPoseFollowTheWorldThroughTheInverseBind)
{
    ClothImageSpec spec = square();
    spec.treeId = kTree;
    spec.flags = 1;
    for (testsupport::ClothParticleSpec& p : spec.particles) {
        p.influenceCount = 1;
        // The full weight is on one influence, so the anchor follows a single bone without
        // blending.
        p.weight = {1, 0, 0, 0};
    }
    DX9ClothInst* inst = simulated(spec);
    ASSERT_TRUE(inst);
    // Skinning adds the bit 0x10000 to the 0x40000 of a plain cloth.
    EXPECT_EQ(cloth.as<DX9Cloth>()->getInstanceFlags(), 0x50000u);
    EXPECT_EQ(inst->clothFlags() & DX9ClothInst::kSkinned, DX9ClothInst::kSkinned);
    const XForm3 world = translation(3, 0, 0);
    for (int i = 0; i < 3; ++i) {
        inst->simulate(kStep, &world, nullptr);
        // Particle 1 rests at (1, 0, 0); the inverse bind lowers it by 1 and the world moves it by
        // 3 in x, giving (4, 0, -1). Were the bind applied to the last step's bones, z would go on
        // to -2 and -3.
        expectNear(inst->positions()[1], 4, 0, -1);
    }
}

// Each fails through the manager's error path, under ASan/UBSan.
TEST_F(ClothTest, MalformedClothsFailCleanly)
{
    struct Case {
        const char* what;
        void (*change)(ClothImageSpec&);
    };
    // Each case changes the otherwise loadable square in one respect, so a failure points at one
    // check.
    const Case cases[] = {
        {"a material id naming a blob", [](ClothImageSpec& s) { s.materialId = kBlob; }},
        {"a material id naming nothing", [](ClothImageSpec& s) { s.materialId = 0x7999; }},
        {"a settings id naming a blob", [](ClothImageSpec& s) { s.settingsId = kBlob; }},
        {"a tree id naming a blob", [](ClothImageSpec& s) { s.treeId = kBlob; }},
        {"skinned anchors without a tree", [](ClothImageSpec& s) { s.flags = 1; }},
        {"a collider bone at B", [](ClothImageSpec& s) { s.planes[0].bone = 1; }},
        {"skinned anchors with a tree without inverse binds",
         [](ClothImageSpec& s) {
             s.flags = 1;
             s.treeId = kBareTree;
         }},
        {"a bone node at the tree's node count",
         [](ClothImageSpec& s) {
             s.treeId = kTree;
             // The tree has two nodes, so 2 is the first index out of range.
             s.boneNodes = {2};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClothImageSpec spec = square();
        c.change(spec);
        // The bundle itself still mounts; only the cloth is refused, and the reference has to stay
        // empty.
        EXPECT_FALSE(load(spec));
        EXPECT_FALSE(cloth);
    }
}

} // namespace
