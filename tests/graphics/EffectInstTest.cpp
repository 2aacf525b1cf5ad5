// Effect instances: frame times turned into steps, emitters that emit, wrap, drain, stop and
// die, suspension, transforms, the empty instance, bounds and spheres, and the shared
// level-of-detail counter.
#include "tests/graphics/EffectTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using namespace effecttest;

// Drives effect instances by hand, with definitions edited in small lambdas, and reads the results
// straight from the instance and its emitters. An instance is created inactive, restart activates
// it, and update banks the frame time and spends it in steps of 1/30 second. Emitters that have
// ended are removed during an update, so root can become null between two calls and the tests
// check it before reading on. Queries for groups, bounds and spheres combine the results of the
// emitters in the list.
class EffectInstTest : public EffectTest {
protected:
    // An active instance of the definition.
    std::unique_ptr<EffectInst> started(const ResourceRef& def)
    {
        std::unique_ptr<EffectInst> inst = EffectInst::create(def, identity());
        // Without this the instance stays inactive and would ignore each update.
        inst->restart();
        return inst;
    }
};

// One update of exactly this length gives one step, since an accumulator that just reaches the
// step is spent. Most tests therefore use update(kStep) to advance one step at a time.
constexpr float kStep = 1.0f / 30.0f;

TEST_F(EffectInstTest, FrameTimesBecomeWholeStepsAndTheRestIsKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In the gathered case 0.01 + 0.01 stays below a step, and adding 0.02 makes 0.04: one step,
    // with about 0.0067 left. The time scale acts on what a step adds, not on how many are taken:
    // 0.1 still gives two steps and the same rest, but at 50 each adds 0.5, so elapsed is 1.
    const struct {
        const char* what;
        std::vector<float> dts;
        std::vector<float> elapsed;  // after each update
        float accumulator;           // after the last
        int16_t timeScale;
    } cases[] = {
        {"below a step", {0.01f}, {0}, 0.01f, 100},
        {"gathered into one", {0.01f, 0.01f, 0.02f}, {0, 0, 1}, 0.04f - kStep, 100},
        // 1/30 in single precision is 0.033333335: three of them exceed 0.1.
        {"two and a rest", {0.1f}, {2}, 0.1f - 2 * kStep, 100},
        {"negative", {0.01f, -1.0f}, {0, 0}, 0.01f, 100},
        {"not a number", {0.01f, nan}, {0, 0}, 0.01f, 100},
        {"infinite", {0.01f, inf}, {0, 0}, 0.01f, 100},
        {"time scale halves the steps", {0.1f}, {1}, 0.1f - 2 * kStep, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<EffectInst> inst = started(makeEffect([&](EffectDefData& d) {
            counting(d);
            d.params.timeScale = c.timeScale;
        }));
        for (size_t i = 0; i < c.dts.size(); ++i) {
            inst->update(c.dts[i]);
            ASSERT_NE(inst->root, nullptr);
            EXPECT_FLOAT_EQ(inst->root->elapsed, c.elapsed[i]) << "update " << i;
        }
        EXPECT_NEAR(inst->accumulator, c.accumulator, 1e-6f);
        // A NaN or an infinity would survive every later addition, so such a frame time has to be
        // dropped before it reaches the sum.
        EXPECT_TRUE(std::isfinite(inst->accumulator));
        EXPECT_LT(inst->accumulator, kStep);
    }
}

TEST_F(EffectInstTest, AnInactiveInstanceIgnoresUpdates)
{
    const std::unique_ptr<EffectInst> inst = EffectInst::create(makeEffect(counting), identity());
    inst->update(1.0f);
    EXPECT_EQ(inst->root->elapsed, 0.0f);
    // The second is not banked either, so a later restart does not begin with a burst of overdue
    // steps.
    EXPECT_EQ(inst->accumulator, 0.0f);
}

// Duration 2, one step an update: the emission ends with the second update.
TEST_F(EffectInstTest, EmissionEndsByWrappingDrainingOrDying)
{
    {
        SCOPED_TRACE("looping: the update that finds the end wraps and takes a full step");
        const std::unique_ptr<EffectInst> inst = started(makeEffect([](EffectDefData& d) { d.params.duration = 2; }));
        // The third update finds elapsed at 2, goes back to 0 and steps to 1 in the same call, so
        // 0 is never seen from outside.
        const float expected[] = {1, 2, 1, 2, 1};
        for (float e : expected) {
            inst->update(kStep);
            ASSERT_FALSE(inst->isFinished());
            EXPECT_FLOAT_EQ(inst->root->elapsed, e);
        }
    }
    {
        SCOPED_TRACE("not looping: alive once more, then dead without particles");
        const std::unique_ptr<EffectInst> inst = started(makeEffect([](EffectDefData& d) {
            d.emissionFlags = 0;
            d.params.duration = 2;
            d.params.maxParticles = 0;  // no particles keep it alive
        }));
        inst->update(kStep);
        inst->update(kStep);
        // Two updates bring elapsed to 2 with the alive bit still set. The third finds the end and
        // clears the bit but leaves the emitter in place; only the fourth removes it, which makes
        // root null.
        EXPECT_TRUE(inst->root->stateA & emitterstate::kAlive);
        inst->update(kStep);
        ASSERT_FALSE(inst->isFinished());
        EXPECT_FALSE(inst->root->stateA & emitterstate::kAlive);
        inst->update(kStep);
        EXPECT_TRUE(inst->isFinished());
        EXPECT_EQ(inst->root, nullptr);
    }
    {
        SCOPED_TRACE("looping with duration 0 would wrap for ever");
        const std::unique_ptr<EffectInst> inst = started(makeEffect([](EffectDefData& d) { d.params.duration = 0; }));
        inst->update(kStep);
        EXPECT_TRUE(inst->isFinished());
    }
    {
        SCOPED_TRACE("stopped: removed at the next update even in zero time");
        const std::unique_ptr<EffectInst> inst = started(makeEffect());
        inst->update(kStep);
        inst->root->stop();
        EXPECT_EQ(inst->root->budget, 0);
        // No step fits into zero time, so the removal cannot depend on a step being taken.
        inst->update(0.0f);
        EXPECT_TRUE(inst->isFinished());
    }
}

TEST_F(EffectInstTest, StopEmittingAndKillDrainAndThenDie)
{
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "kill" : "stopEmitting");
        // Looping, and without particles that would drain after the emission.
        const std::unique_ptr<EffectInst> inst =
            started(makeEffect([](EffectDefData& d) { d.params.maxParticles = 0; }));
        inst->update(kStep);
        if (kill)
            inst->kill();
        else
            inst->stopEmitting();
        const EmitterInst& e = *inst->root;
        EXPECT_FALSE(e.stateC & emitterstate::kLooping);
        EXPECT_EQ(e.spawnInterval, 0.0f);
        // Elapsed is put one past the duration, so the next update finds the emission over at
        // once. With looping cleared it cannot wrap: that update leaves the emitter in place and
        // the following one removes it.
        EXPECT_FLOAT_EQ(e.elapsed, e.duration + 1.0f);
        inst->update(kStep);
        EXPECT_FALSE(inst->isFinished());
        inst->update(kStep);
        EXPECT_TRUE(inst->isFinished());
    }
}

TEST_F(EffectInstTest, RestartRearmsTheRootOrRebuildsIt)
{
    const ResourceRef def = makeEffect([](EffectDefData& d) { d.params.rate = 4.0f; });
    const std::unique_ptr<EffectInst> inst = EffectInst::create(def, identity());
    EmitterInst* const root = inst->root;
    // A rate of 4 gives an interval of 1 / 4 = 0.25, and a new emitter starts with one whole
    // interval saved up. Restarting an existing root sets the accumulator to 0 instead.
    EXPECT_EQ(root->spawnAccumulator, 0.25f);  // built: spawns at its first step
    inst->restart();
    inst->update(0.1f);
    inst->stopEmitting();
    inst->restart();
    // The same emitter is reused, so pointers to the root stay valid across a restart as long as
    // the root has not been removed.
    EXPECT_EQ(inst->root, root);
    EXPECT_EQ(root->elapsed, 0.0f);
    EXPECT_EQ(root->spawnAccumulator, 0.0f);
    EXPECT_EQ(root->spawnInterval, 0.25f);
    EXPECT_TRUE(root->stateC & emitterstate::kLooping);

    // The root gone, restart builds again from the definition with the creation flags.
    inst->rebuild(def, emitterstate::kZeroInterval, translation(5, 0, 0));
    EXPECT_FALSE(inst->active);
    inst->restart();
    inst->root->stop();
    inst->update(0.0f);
    ASSERT_TRUE(inst->isFinished());
    inst->restart();
    ASSERT_NE(inst->root, nullptr);
    EXPECT_TRUE(inst->active);
    EXPECT_EQ(inst->startFlags, emitterstate::kZeroInterval);
    // The remembered flag wins over the rate, which alone would give 0.25. The position passed to
    // rebuild does not come back: x was 5 and is now 0, so a caller who needs the old place has to
    // set it again.
    EXPECT_EQ(inst->root->spawnInterval, 0.0f);
    EXPECT_EQ(inst->getPosition().x, 0.0f);  // under the identity
}

TEST_F(EffectInstTest, SuspensionHoldsOrRunsTheEmitter)
{
    // Emission bit 0x1 makes the emitter loop, and either 0x10 or 0x80 suspends it. Suspension
    // alone holds only a looping emitter; motion bit 0x10000 lifts the hold but leaves the emitter
    // suspended, while 0x8000 ends the suspension itself.
    const struct {
        const char* what;
        uint32_t emissionFlags, motionFlags;
        float elapsed;   // after one step
        bool stillSuspended;
    } cases[] = {
        {"0x8000 clears the bits and steps", 0x10, 0x8000, 1, false},
        {"a looping emitter holds", 0x80 | 0x1, 0, 0, true},
        {"0x10000 lets a looping one run", 0x10 | 0x1, 0x10000, 1, true},
        {"a one-shot runs on", 0x10, 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<EffectInst> inst = started(makeEffect([&](EffectDefData& d) {
            d.emissionFlags = c.emissionFlags;
            d.motionFlags = c.motionFlags;
        }));
        inst->update(kStep);
        ASSERT_NE(inst->root, nullptr);
        EXPECT_FLOAT_EQ(inst->root->elapsed, c.elapsed);
        EXPECT_EQ(inst->root->isSuspended(), c.stillSuspended);
    }
}

TEST_F(EffectInstTest, AnEmptyInstanceIsFinishedWithEmptyBoundsAndGroups)
{
    const std::unique_ptr<EffectInst> inst = EffectInst::create(ResourceRef(), identity());
    inst->restart();
    EXPECT_TRUE(inst->active);
    EXPECT_TRUE(inst->isFinished());
    EXPECT_EQ(inst->getRenderGroups(), 0u);
    // With no emitters the OR stays at 0 and the AND at all ones, the neutral value of each.
    EXPECT_EQ(inst->getCommonGroups(), 0xFFFFFFFFu);
    Bounds3 box;
    inst->getBounds(box);
    // The box is inside out, min far above max, so the first real box united with it replaces both
    // corners. The spheres below are points at the origin instead.
    EXPECT_EQ(box.min.x, 1.7014117e38f);
    EXPECT_EQ(box.max.z, -1.7014117e38f);
    EXPECT_EQ(box.min.w, 0.0f);
    BoundSphere cull;
    inst->getCullSphere(cull);
    EXPECT_EQ(cull.radius, 0.0f);
    EXPECT_EQ(cull.radius2, 0.0f);
    EXPECT_EQ(cull.x, 0.0f);
    Sphere sphere;
    inst->getBoundingSphere(sphere);
    EXPECT_EQ(sphere.radius2, 0.0f);
    EXPECT_EQ(inst->getPosition().length2(), 0.0f);
    inst->update(1.0f);  // nothing to walk
}

TEST_F(EffectInstTest, TransformsGoThroughTheEmitterMatrix)
{
    // The definition's emitter matrix doubles the axes and moves by (0, 0, 1) first.
    const ResourceRef def = makeEffect([](EffectDefData& d) {
        float* m = d.spin.emitterMatrix;
        // The sixteen floats are laid out row by row: 0, 5 and 10 are the diagonal and 14 is z of
        // the position row. Applied before the translation by (3, 0, 0), they give the position
        // (3, 0, 1).
        m[0] = m[5] = m[10] = 2.0f;
        m[14] = 1.0f;
    });
    const std::unique_ptr<EffectInst> inst = EffectInst::create(def, translation(3, 0, 0));
    EmitterInst& root = *inst->root;
    EXPECT_EQ(root.matrix.row[0].x, 2.0f);
    EXPECT_EQ(root.matrix.row[3].x, 3.0f);
    EXPECT_EQ(root.matrix.row[3].z, 1.0f);
    EXPECT_EQ(root.matrix.row[3].w, 1.0f);
    EXPECT_EQ(root.matrix.row[0].w, 0.0f);

    // Inactive: the transform is ignored, the position row is not.
    XForm3 turned = identity();
    turned.setRotationZ(1.5707964f);
    turned.row[3].set(0, 7, 0);
    inst->setTransform(turned);
    EXPECT_EQ(root.matrix.row[3].y, 0.0f);
    inst->setPosition(Point3(1, 2, 3));
    EXPECT_EQ(inst->getPosition().y, 2.0f);
    EXPECT_EQ(root.matrix.row[3].w, 1.0f);

    inst->restart();
    // Now active, the instance takes the whole transform combined with the emitter matrix, and the
    // position set by hand is replaced: (1, 2, 3) becomes (0, 7, 1).
    inst->setTransform(turned);
    EXPECT_NEAR(root.matrix.row[0].y, 2.0f, 1e-6f);  // X turned to Y, doubled
    EXPECT_NEAR(root.matrix.row[3].y, 7.0f, 1e-6f);
    EXPECT_NEAR(root.matrix.row[3].z, 1.0f, 1e-6f);
    EXPECT_NEAR(root.getAxisScale().x, 2.0f, 1e-6f);

    // setAxes writes x, y, z of the axis rows and keeps their fourth floats.
    root.matrix.row[1].w = 9.0f;
    XForm3 axes = identity();
    axes.scale(3.0f);
    inst->setAxes(axes);
    // The axes are written as given, without the emitter matrix: 3, not the doubled 6.
    EXPECT_EQ(root.matrix.row[1].y, 3.0f);
    EXPECT_EQ(root.matrix.row[1].x, 0.0f);
    EXPECT_EQ(root.matrix.row[1].w, 9.0f);
    EXPECT_EQ(inst->getPosition().y, 7.0f);
}

TEST_F(EffectInstTest, BoundsAndSpheresUniteTheEmittersBoxes)
{
    const std::unique_ptr<EffectInst> inst = EffectInst::create(makeEffect(), translation(10, 0, 0));
    inst->restart();
    EmitterInst* second = inst->addEmitter(makeEffect(), 0, translation(0, 0, 0));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(inst->emitters, second);
    EmitterInst& first = *inst->root;
    // Emitter-space boxes: the root's axes are doubled (radius 2 x |(1, 1, 1)|).
    first.matrix.scale(2.0f);
    first.bounds.min = Point3(-1, -1, -1);
    first.bounds.max = Point3(1, 1, 1);
    second->bounds.min = Point3(0, 0, 0);
    second->bounds.max = Point3(2, 0, 0);

    Bounds3 box;
    // The boxes are united in emitter space, without the matrices: the root's -1 to 1 and the
    // second's 0 to 2 give -1 to 2, although the root sits at x 10. A caller wanting world extents
    // needs the spheres.
    inst->getBounds(box);
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.max.x, 2.0f);
    EXPECT_EQ(box.min.y, -1.0f);
    EXPECT_EQ(box.max.y, 1.0f);

    BoundSphere cull;
    inst->getCullSphere(cull);
    Sphere sphere;
    inst->getBoundingSphere(sphere);
    // The second emitter (first in the list): centre (1, 0, 0), radius 1. The root: centre
    // (10, 0, 0), radius 2 sqrt 3. Together they span x from 0 to 10 + 2 sqrt 3.
    const float far = 10.0f + 2.0f * std::sqrt(3.0f);
    // The two spheres do not touch, so the enclosing one reaches from the outer end of one to that
    // of the other: 0 to about 13.46, hence centre and radius near 6.73.
    EXPECT_NEAR(cull.x - cull.radius, 0.0f, 1e-3f);
    EXPECT_NEAR(cull.x + cull.radius, far, 1e-3f);
    EXPECT_NEAR(cull.radius2, cull.radius * cull.radius, 1e-2f);
    EXPECT_NEAR(sphere.x - std::sqrt(sphere.radius2), 0.0f, 1e-3f);
    EXPECT_NEAR(sphere.x + std::sqrt(sphere.radius2), far, 1e-3f);

    // A lone emitter gives its own sphere exactly.
    inst->removeEmitter(second, nullptr, true, false);
    inst->getCullSphere(cull);
    EXPECT_EQ(cull.x, 10.0f);
    EXPECT_NEAR(cull.radius, 2.0f * std::sqrt(3.0f), 1e-5f);
}

TEST_F(EffectInstTest, GroupsByDrawKind)
{
    const struct {
        uint8_t drawKind;
        uint32_t render, common;
    } cases[] = {
        {0, 4, 4},
        {2, 4, 4},
        {3, 0, 0xFFFFFFFFu},
        {4, 4, 4},  // no mesh
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.drawKind));
        const std::unique_ptr<EffectInst> inst =
            EffectInst::create(makeEffect([&](EffectDefData& d) { d.params.drawKind = c.drawKind; }), identity());
        EXPECT_EQ(inst->getRenderGroups(), c.render);
        EXPECT_EQ(inst->getCommonGroups(), c.common);
    }
    // The OR and the AND over two emitters.
    const std::unique_ptr<EffectInst> inst = EffectInst::create(makeEffect(), identity());
    // A kind 3 emitter adds 0 to the OR and all ones to the AND, so it changes neither result; a
    // common mask of 0 would have wiped out the other emitter's group.
    inst->addEmitter(makeEffect([](EffectDefData& d) { d.params.drawKind = 3; }), 0, identity());
    EXPECT_EQ(inst->getRenderGroups(), 4u);
    EXPECT_EQ(inst->getCommonGroups(), 4u);
}

TEST_F(EffectInstTest, InstancesOfOneDefinitionShareItsLevelOfDetailCounter)
{
    const ResourceRef def = makeEffect();
    const std::unique_ptr<EffectInst> a = started(def);
    const std::unique_ptr<EffectInst> b = started(def);
    const EffectDef& effect = *asEffectDef(def);
    // The counter lives in the definition and can be written even through a const reference. From
    // 254, a's update makes 255 and b's makes 0, so neither instance sees consecutive values while
    // both run.
    effect.data.params.lodCounter = 254;
    a->update(0.0f);  // every update counts, steps or not
    b->update(kStep);
    EXPECT_EQ(effect.data.params.lodCounter, 0);  // wrapped
    a->update(kStep);
    EXPECT_EQ(effect.data.params.lodCounter, 1);
}

TEST_F(EffectInstTest, DeletingAnInstanceReleasesItsDefinitionAndEmitters)
{
    ResourceRef def = makeEffect();
    // A raw pointer holds no reference, so it can watch the resource after the last handle has let
    // go.
    ResourceBase* const resource = def.get();
    {
        const std::unique_ptr<EffectInst> inst = started(def);
        inst->addEmitter(def, 0, identity());
        inst->addEmitter(def, 0, identity());
        EXPECT_EQ(emitterCount(*inst), 3);
    }
    def.release();
    // Unreferenced now (it waits on the manager's list until the scope flushes it).
    EXPECT_FALSE(resource->isReferenced());

    def.set(resource);
    const std::unique_ptr<EffectInst> inst = started(def);
    // Releasing by hand empties the instance but does not delete it; the unique_ptr still destroys
    // it at the end of the test.
    inst->release();
    EXPECT_EQ(inst->definition.get(), nullptr);
    EXPECT_EQ(inst->emitters, nullptr);
    EXPECT_EQ(inst->root, nullptr);
    EXPECT_FALSE(inst->active);
}

} // namespace
