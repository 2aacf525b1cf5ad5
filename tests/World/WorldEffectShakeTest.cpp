// A camera-shaking world effect on the world's real camera controller: the offsets move
// the camera along its side and vertical axes within the definition's jitters while the
// effect plays and not after; the munger is listed once and unlisted whenever the effect
// goes or its definition stops shaking.
#include "LevelWorld.h"

#include "World/WCamController.h"
#include "World/WorldEffect.h"
#include "graphics/EffectInst.h"
#include "tests/graphics/EffectTestSupport.h"
#include "CamTestModes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace worldtest {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kJitterX = 0.5f, kJitterY = 0.25f;

ResourceRef shakingEffect(int duration)
{
    return effecttest::makeEffect([duration](EffectDefData& d) {
        d.spaceFlags |= WorldEffect::kShakesCamera;
        d.emission.offsetJitterX = kJitterX;
        d.emission.offsetJitterY = kJitterY;
        d.emissionFlags = 0;
        d.params.duration = int16_t(duration);
        d.params.maxParticles = 0;
    });
}

class WorldEffectShakeTest : public LevelWorld {
protected:
    void playEmpty()
    {
        ASSERT_TRUE(package.enterWorld(0));
        world.setStepTime(kStep);
        package.startPlay(true);
    }
    // A mode that writes the same frame every step, so that only the mungers move it (the
    // free mode flies on from wherever the view was).
    void holdStill()
    {
        still.frame.setDefault();
        still.frame.transform.row[3].set(1, 2, 3);
        controller().setMode(&still, 0.0f);
    }
    CamController& controller() const { return *camera.getController(); }
    int listed(const WorldEffect& effect) const
    {
        int n = 0;
        for (const CamMunger* m = controller().mungers().first; m; m = m->next)
            n += m == &effect.getShake() ? 1 : 0;
        return n;
    }
    WorldEffect* effect(const ResourceRef& definition)
    {
        auto* e = static_cast<WorldEffect*>(gTypedObjectPool.allocate(&WorldEffect::sClass));
        EXPECT_NE(e, nullptr);
        world.addObject(e);
        e->create(definition, effecttest::identity());
        return e;
    }

    // Outlives the controller, which keeps it until the stop of play.
    ScriptedMode still;
};

TEST_F(WorldEffectShakeTest, TheCameraShakesWithinTheJittersWhilePlaying)
{
    playEmpty();
    holdStill();
    package.step(kStep);
    const Point3 rest = controller().getCameraFrame().transform.row[3];
    WorldEffect* e = effect(shakingEffect(20));
    e->start();
    bool moved = false;
    int steps = 0;
    while ((e->getEffectFlags() & (WorldEffect::kPlaying | WorldEffect::kStartRequested)) && steps < 200) {
        package.step(kStep);
        ++steps;
        const Point3 p = controller().getCameraFrame().transform.row[3];
        const Point3 side = controller().getCameraFrame().transform.row[0];
        const Point3 up = controller().getCameraFrame().transform.row[2];
        const Point3 d = p - rest;
        EXPECT_LE(std::fabs(dotVectors(d, side)), kJitterX + 1e-5f);
        EXPECT_LE(std::fabs(dotVectors(d, up)), kJitterY + 1e-5f);
        EXPECT_NEAR(dotVectors(d, controller().getCameraFrame().transform.row[1]), 0.0f, 1e-5f);
        moved = moved || d.length() > 1e-4f;
    }
    EXPECT_TRUE(moved);
    EXPECT_LT(steps, 200);
    package.step(kStep);
    const Point3 after = controller().getCameraFrame().transform.row[3];
    EXPECT_NEAR(after.x, rest.x, 1e-5f);
    EXPECT_NEAR(after.y, rest.y, 1e-5f);
    EXPECT_NEAR(after.z, rest.z, 1e-5f) << "no displacement once the effect is over";
}

TEST_F(WorldEffectShakeTest, TheMungerIsListedOnceAndUnlistedWhateverTheDefinition)
{
    playEmpty();
    WorldEffect* e = effect(shakingEffect(100));
    EXPECT_EQ(listed(*e), 1);
    e->create(shakingEffect(100), effecttest::identity());
    EXPECT_EQ(listed(*e), 1) << "a second create adds nothing";
    e->create(effecttest::makeEffect(), effecttest::identity());
    EXPECT_EQ(listed(*e), 0) << "replaced by a calm definition";

    e->create(shakingEffect(100), effecttest::identity());
    ASSERT_EQ(listed(*e), 1);
    world.removeObject(e);
    gTypedObjectPool.free(e);
    for (const CamMunger* m = controller().mungers().first; m; m = m->next)
        EXPECT_NE(m, &e->getShake()) << "gone with the effect";
    package.step(kStep);  // would apply a freed node if it were still listed
}

} // namespace
} // namespace worldtest
