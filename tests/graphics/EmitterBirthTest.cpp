// Births: the emitter step's events and bursts, the spawn cursor, rate curves and
// intervals that spawn nothing, lifetimes, colours, velocity spread, shapes and strips.
#include "EmitterTestSupport.h"

#include "graphics/ParticlePool.h"

#include <cmath>

namespace emittertest {
namespace {

// Checks what a particle is given at birth. The tests write a shared definition through params()
// and data(), build an emitter from it and drive it by step, which turns gathered time into
// events, or by direct calls that skip that timing. New particles go to the head of the emitter's
// list, so e.particles is the newest. The definition outlives inst.clear(), so values set for one
// build still hold in the next.
TEST_F(EmitterTest, EveryEventSpawnsItsBurstAndZeroActsAsOne)
{
    const struct {
        uint8_t burst;
        int particles;
    } cases[] = {{0, 2}, {1, 2}, {3, 6}};
    for (const auto& c : cases) {
        params().rate = 1.0f;
        params().burstCount = c.burst;
        EmitterInst& e = build();
        // Built with one interval gathered: a step of 1 holds two events.
        e.step(1.0f);
        EXPECT_EQ(e.particleCount, c.particles) << int(c.burst);
        EXPECT_EQ(countParticles(e), c.particles) << int(c.burst);
        // The budget falls by one for each particle, not for each event: two events of 3 take it
        // from 110 to 104.
        EXPECT_EQ(e.budget, 110 - c.particles) << int(c.burst);
        inst.clear();
    }
}

TEST_F(EmitterTest, TheCursorStepsPerEventOrReturnsAfterIt)
{
    params().rate = 1.0f;
    params().cursorStep[0] = 2.0f;
    EmitterInst& moving = build();
    moving.step(1.0f);
    EXPECT_EQ(moving.spawnCursor.x, 4.0f);
    EXPECT_EQ(moving.particles->coords.x, 2.0f);  // the newest started one step on
    inst.clear();

    // cursorStep is still 2 here. With this flag the cursor is back at 0 after the events, so the
    // newest birth starts there too.
    data().emitterFlags = 0x80000;
    EmitterInst& returning = build();
    returning.step(1.0f);
    EXPECT_EQ(returning.spawnCursor.x, 0.0f);
    EXPECT_EQ(returning.particles->coords.x, 0.0f);
}

TEST_F(EmitterTest, RateCurveAndIntervalsThatSpawnNothing)
{
    // The interval is 1 over the key of curve 26, or 1 / rate without a key: 1 / 4 = 0.25 gives 4
    // births in a step of 1. An infinite, zero or negative interval gives none. Taking 1e-30 from
    // a float near 1 does not change it, so that case must end at the budget of 110 rather than
    // loop on.
    const struct {
        const char* what;
        float rate;
        std::vector<CurveKey> curve26;
        uint32_t creationFlags;
        float interval;
        int particles;
    } cases[] = {
        {"one key: a constant interval", 2.0f, {{0, 4.0f}}, 0, 0.25f, 4},
        {"no key: 1 / rate", 2.0f, {}, 0, 0.5f, 2},
        {"a key of 0: an infinite interval", 2.0f, {{0, 0.0f}}, 0, INFINITY, 0},
        {"a negative rate", -1.0f, {}, 0, -1.0f, 0},
        {"a zero interval by creation", 2.0f, {}, 0x10000000, 0.0f, 0},
        {"a rate too high to count down: the budget's worth", 1e30f, {}, 0, 1e-30f, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        params().rate = c.rate;
        data().emissionFlags = 0x8000000;
        data().curves[26].keys = c.curve26;
        EmitterInst& e = build(c.creationFlags);
        // Drops the interval gathered at build, which would make the first case 5 births instead
        // of 4.
        e.spawnAccumulator = 0.0f;
        e.step(1.0f);
        EXPECT_EQ(e.spawnInterval, c.interval);
        EXPECT_EQ(e.particleCount, c.particles);
        inst.clear();
    }
}

// During the delay no time is gathered and the curves stay unread: the interval is 1 / rate = 1,
// not 1 / 4, and the cursor stays at 0, not 7. Once elapsed reaches 2, a step of 1 gives two
// births, one of them from the interval gathered at build.
TEST_F(EmitterTest, StartDelayAndSuspensionHoldTheSpawns)
{
    params().rate = 1.0f;
    params().startDelay = 2;
    // With a start delay the emission-start curves fall before time 0 and are not read.
    data().emissionFlags = 0x8000000 | 0x2000000;
    data().curves[26].keys = {{0, 4.0f}};
    data().curves[10].keys = {{0, 7.0f}, {10, 7.0f}};
    EmitterInst& e = build();
    e.step(1.0f);
    EXPECT_EQ(e.particleCount, 0);
    EXPECT_EQ(e.spawnInterval, 1.0f);
    EXPECT_EQ(e.spawnCursor.x, 0.0f);
    e.elapsed = 2.0f;
    e.step(1.0f);
    EXPECT_EQ(e.particleCount, 2);  // nothing was gathered during the delay
    e.stateC |= 0x10;
    e.step(5.0f);
    EXPECT_EQ(e.particleCount, 2);
}

TEST_F(EmitterTest, LifetimesFollowLongStepsJitterAndTheShrinkWindow)
{
    // A step longer than 1 and at least as long as the life stretches the life to dt + 1, so 5
    // against 3 gives 6 and 3 against 3 gives 4. A step of 2 against 3 leaves 3.
    const struct {
        float dt;
        int16_t lifetime;
        int16_t shrinkWindow;
        float elapsed;
        float expected;
    } cases[] = {
        {5.0f, 3, 0, 0.0f, 6.0f},    // a step longer than the life
        {3.0f, 3, 0, 0.0f, 4.0f},
        {1.0f, 1, 0, 0.0f, 1.0f},    // dt 1 is no long step
        {2.0f, 3, 0, 0.0f, 3.0f},
        {1.0f, 40, 10, 95.0f, 20.0f},  // 40 / 10 x the 5 units left
        {1.0f, 40, 10, 99.9f, 2.0f},   // at least 2
    };
    for (const auto& c : cases) {
        params().lifetime = c.lifetime;
        data().emission.lifeShrinkWindow = c.shrinkWindow;
        EmitterInst& e = build();
        // The shrink window works from the time left. At 99.9 the product is 40 / 10 x 0.1 = 0.4,
        // which is raised to 2.
        e.elapsed = c.elapsed;
        const Particle* p = e.spawnParticle(c.dt, 0.0f, Point3());
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->lifetime, c.expected, 1e-4f) << c.dt << " " << c.lifetime << " " << c.elapsed;
        EXPECT_EQ(p->age, 0.0f);
        inst.clear();
    }
}

// Each channel is held in 0 to 255 by itself: red 250 with a width of 10 ranges over 240 to 255,
// green 5 over 0 to 15. A wrap would turn red 260 into 4 and fail the range check. The two
// booleans show that the limits were really reached.
TEST_F(EmitterTest, ColourJitterClampsInsteadOfWrapping)
{
    params().startColour = 0x80FA0500;  // alpha 0x80, red 0xFA, green 0x05, blue 0x00
    params().startColourJitter[0] = 10;  // blue
    params().startColourJitter[1] = 10;  // green
    params().startColourJitter[2] = 10;  // red
    EmitterInst& e = build();
    bool redTop = false, greenFloor = false;
    for (int i = 0; i < 300; ++i) {
        const Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
        const uint32_t c = p->colour1;
        const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        ASSERT_EQ(a, 0x80u);
        ASSERT_GE(r, 240u);
        ASSERT_LE(g, 15u);
        ASSERT_LE(b, 10u);
        redTop |= r == 255;
        greenFloor |= g == 0;
        // Freed after the last read of p. With one particle live at a time, 300 births stay within
        // the budget of 110.
        e.freeParticle(e.particles, nullptr);
    }
    EXPECT_TRUE(redTop);
    EXPECT_TRUE(greenFloor);
}

// With these space flags the red draw is added to all three channels, in the start colour and in
// the end colour. Both begin as greys and must stay grey, though only the red widths are set.
TEST_F(EmitterTest, SharedRedJitterMovesGreenAndBlueAlike)
{
    params().startColour = 0xFF808080;
    params().startColourJitter[2] = 50;
    data().motion.colour.endColour = 0xFF404040;
    data().motion.colour.endColourJitter[2] = 30;
    data().spaceFlags = 0x400 | 0x8000;
    EmitterInst& e = build();
    bool varied = false;
    for (int i = 0; i < 20; ++i) {
        const Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
        for (const uint32_t c : {p->colour1, p->colour2}) {
            EXPECT_EQ((c >> 16) & 0xFF, (c >> 8) & 0xFF);
            EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF);
        }
        varied |= p->colour1 != 0xFF808080;
    }
    EXPECT_TRUE(varied);
}

// Spread turns the velocity and keeps its length, 3 for (1, 2, 2). With both widths 0 the speed
// jitter is skipped as well, and a zero velocity has no direction to turn. Along +z there is no xy
// part to take an azimuth from, hence the check for finite values.
TEST_F(EmitterTest, SpreadTurnsTheVelocityAndKeepsItsSpeed)
{
    const struct {
        const char* what;
        Point3 velocity;
        float azimuth, polar, speedJitter;
    } cases[] = {
        {"zero widths change nothing", {1, 2, 2}, 0, 0, 0.5f},
        {"a zero velocity is not spread", {0, 0, 0}, 90, 90, 0.5f},
        {"a spread keeps the speed", {1, 2, 2}, 90, 120, 0},
        {"along +z stays finite", {0, 0, 3}, 0, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        params().velocity[0] = c.velocity.x;
        params().velocity[1] = c.velocity.y;
        params().velocity[2] = c.velocity.z;
        data().motion.azimuthSpread = c.azimuth;
        data().motion.polarSpread = c.polar;
        data().motion.speedJitter = c.speedJitter;
        EmitterInst& e = build();
        const bool spread = c.azimuth > 0 || c.polar > 0;
        bool negativeX = false, positiveX = false, turned = false;
        for (int i = 0; i < 200; ++i) {
            const Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
            const Point3& v = p->velocity;
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            if (!spread || c.velocity.length2() == 0.0f) {
                ASSERT_EQ(v.x, c.velocity.x);
                ASSERT_EQ(v.y, c.velocity.y);
                ASSERT_EQ(v.z, c.velocity.z);
            } else {
                ASSERT_NEAR(v.length(), c.velocity.length(), 1e-4f);
            }
            negativeX |= v.x < -0.01f;
            positiveX |= v.x > 0.01f;
            turned |= !v.isNearlyEqual(c.velocity);
            e.freeParticle(e.particles, nullptr);
        }
        if (spread && c.velocity.length2() > 0.0f) {
            EXPECT_TRUE(turned);
        }
        if (c.velocity.x == 0.0f && c.velocity.z > 0.0f) {
            // A symmetric cone about +z: the wrapped negative draws lean towards -x.
            EXPECT_TRUE(negativeX);
            EXPECT_TRUE(positiveX);
        }
        inst.clear();
    }
}

// mapShapeUpdate turns coords into a position and reports those outside the shape. Shape 7 scales
// a fraction and holds it at the end: 2 gives 4. The line, rectangle and box wrap instead: 4 on a
// line of 3 gives 1. An extent of 0 must yield 0, not a division by zero, and axes that a line or
// rectangle does not cover pass through.
TEST_F(EmitterTest, ShapesMapCoordsWithSafeZeroExtents)
{
    const struct {
        const char* what;
        uint8_t shape;
        Point3 extent;
        Point3 coords;
        Point3 position;
        bool kill;
    } cases[] = {
        {"fraction line at 0", 7, {4, 0, 0}, {0, 1, 2}, {0, 1, 2}, false},
        {"fraction line at 1", 7, {4, 0, 0}, {1, 1, 2}, {4, 1, 2}, false},
        {"fraction line at 2", 7, {4, 0, 0}, {2, 1, 2}, {4, 1, 2}, true},
        {"fraction line inside", 7, {4, 0, 0}, {0.25f, 0, 0}, {1, 0, 0}, false},
        {"line wraps", 1, {3, 0, 0}, {4, 5, 6}, {1, 5, 6}, true},
        {"line of zero extent", 1, {0, 0, 0}, {4, 5, 6}, {0, 5, 6}, true},
        {"rectangle", 4, {2, 2, 0}, {1, 3, 7}, {1, 1, 7}, true},
        {"box of zero extent", 5, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, true},
        {"box inside", 5, {4, 4, 4}, {1, 2, 3}, {1, 2, 3}, false},
        {"sine path with v 0", 6, {0, 0, 0}, {1, 0, 5}, {10, 0, 0}, false},
        {"plain", 0, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        params().shape = c.shape;
        data().shape.shapeExtent[0] = c.extent.x;
        data().shape.shapeExtent[1] = c.extent.y;
        data().shape.shapeExtent[2] = c.extent.z;
        data().shape.killOutside = 1;
        EmitterInst& e = build();
        Particle p{};
        p.coords = c.coords;
        bool kill = false;
        e.mapShapeUpdate(p, kill);
        EXPECT_NEAR(p.position.x, c.position.x, 1e-5f);
        EXPECT_NEAR(p.position.y, c.position.y, 1e-5f);
        EXPECT_NEAR(p.position.z, c.position.z, 1e-5f);
        EXPECT_EQ(kill, c.kill);
        inst.clear();
    }
}

// coords.x is a length along the circle: radius 2 makes a circumference of 4 pi, so pi is a
// quarter turn and lands on +x. coords.z passes through.
TEST_F(EmitterTest, RingPlacesOnTheCircleAndTurnsWithTheAngle)
{
    params().shape = 2;
    data().shape.shapeRadius = 2.0f;
    data().shape.spinFromAngle = 1;
    EmitterInst& e = build();
    Particle p{};
    // A quarter of the circumference: a quarter turn.
    p.coords.set(kPi, 0.0f, 1.0f);
    e.mapShapeBirth(p);
    EXPECT_NEAR(p.position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.position.y, 0.0f, 1e-5f);
    EXPECT_EQ(p.position.z, 1.0f);
    // A full turn is 65536, so a quarter is 16384; the tolerance of 1 covers the conversion to an
    // integer.
    EXPECT_NEAR(p.angle[2], 16383, 1);
}

// Under creation flag 0x10000 particles are kept in world space. The offset (1, 0, 0) becomes (0,
// 1, 0) plus the translation (10, 0, 0), while the velocity is turned but not moved.
TEST_F(EmitterTest, WorldSpaceBirthsAreTurnedAndMovedByTheMatrix)
{
    params().spawnOffset[0] = 1.0f;
    params().velocity[0] = 2.0f;
    XForm3 m;
    m.setIdentity();
    m.row[0].set(0.0f, 1.0f, 0.0f);  // x turns to +y
    m.row[1].set(-1.0f, 0.0f, 0.0f);
    m.row[3].set(10.0f, 0.0f, 0.0f);
    EmitterInst& e = build(0x10000, m);
    const Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    EXPECT_NEAR(p->coords.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p->coords.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p->position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p->velocity.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p->velocity.x, 0.0f, 1e-5f);
    // Back to emitter space and through the matrix for drawing.
    EXPECT_NEAR(e.toEmitterDirection(p->velocity).x, 2.0f, 1e-5f);
    // Already a world position: applying the matrix again would turn (10, 1, 0) into (9, 10, 0).
    EXPECT_EQ(e.toWorld(p->position).x, p->position.x);
}

// The second argument is the time since the spawn moment. Spin 100 x 0.5 turns the angle by 50. On
// the accelerated axis the particle moves by the velocity it has after the change, -0.2725 x 0.5,
// times 0.5 again, so there is no factor of one half.
TEST_F(EmitterTest, ANewbornIsAdvancedByTheTimeSinceItsSpawnMoment)
{
    params().velocity[0] = 2.0f;
    params().acceleration[2] = 1.0f;
    data().spin.spin[0] = 100;
    EmitterInst& e = build();
    const Particle* p = e.spawnParticle(1.0f, 0.5f, Point3());
    EXPECT_EQ(p->age, 0.5f);
    EXPECT_EQ(p->angle[0], 50);
    EXPECT_NEAR(p->coords.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p->coords.z, -0.2725f * 0.25f, 1e-6f);
    EXPECT_NEAR(p->velocity.z, -0.2725f * 0.5f, 1e-6f);
}

TEST_F(EmitterTest, SpinJitterSignFlipsAndRandomAngles)
{
    data().spin.spin[0] = 10;
    data().spin.spin[1] = 10;
    data().spin.spinJitter[1] = -1;  // a signed jitter spreads by its size
    data().emitterFlags = 0x100;
    data().emissionFlags = 0x10000;
    EmitterInst& e = build();
    const Particle* first = e.spawnParticle(1.0f, 0.0f, Point3());
    const Particle* second = e.spawnParticle(1.0f, 0.0f, Point3());
    EXPECT_EQ(first->spin[0], -10);
    EXPECT_EQ(second->spin[0], 10);
    EXPECT_TRUE(first->spin[1] == 9 || first->spin[1] == 11);
    // Both births have a lead time of 0, so spin has not turned them yet; the angles differ by
    // their random start.
    EXPECT_NE(first->angle[0], second->angle[0]);
}

// A strip spawned by distance fills the gap between its last end and the cursor. The first two
// particles and 1021 fillers make 1023, the new end makes 1024, and a further move adds nothing.
TEST_F(EmitterTest, StripsByDistanceFillTo1023AndStopAt1024)
{
    params().drawKind = 2;
    params().height = 0.05f;
    params().maxParticles = 4000;
    data().emitterFlags = 0x8000;
    EmitterInst& e = build();
    // Well above 1024, as is maxParticles, so that the strip's own limit stops the fill.
    e.budget = 4000;
    e.spawnStrip(1.0f, Point3());
    e.spawnStrip(1.0f, Point3());
    EXPECT_EQ(e.particleCount, 2);
    EXPECT_EQ(params().height, 0.25f);  // written into the definition

    e.spawnCursor.x = 1000.0f;
    e.spawnStrip(1.0f, Point3());
    EXPECT_EQ(e.particleCount, 1024);
    EXPECT_EQ(e.budget, 4000 - 1024);
    // The fill lies between the old strip end and the cursor.
    const Particle* mid = e.particles->next;
    EXPECT_GT(mid->coords.x, 0.0f);
    EXPECT_LT(mid->coords.x, 1000.0f);
    e.spawnCursor.x = 2000.0f;
    e.spawnStrip(1.0f, Point3());
    EXPECT_EQ(e.particleCount, 1024);
}

// The birth serial, counted from 0, is split by the strip length: serial 6 is strip 6 / 3 = 2 at
// position 0, and serial 5 is strip 1 at position 2.
TEST_F(EmitterTest, StripsNumberTheirParticles)
{
    params().drawKind = 2;
    params().stripLength = 3;
    EmitterInst& e = build();
    for (int i = 0; i < 7; ++i)
        e.spawnParticle(1.0f, 0.0f, Point3());
    EXPECT_EQ(e.particles->stripNumber, 2);
    EXPECT_EQ(e.particles->stripPosition, 0);
    EXPECT_EQ(e.particles->next->stripNumber, 1);
    EXPECT_EQ(e.particles->next->stripPosition, 2);
    EXPECT_EQ(e.stripSerial, 7);
}

}  // namespace
}  // namespace emittertest
