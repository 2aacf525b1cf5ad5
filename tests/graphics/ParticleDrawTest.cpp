// What drawing asks of one particle, without a device: its colour from the two colours,
// the windows and flicker; its alignment to its velocity; and a strip's side vector.
#include "graphics/ParticleRandom.h"
#include "tests/graphics/EmitterTestSupport.h"

#include <cstring>

namespace {

using emittertest::EmitterTest;

class ParticleDrawTest : public EmitterTest {
protected:
    // Fields not set here start at zero, so a test sees just the effect of what it sets. The
    // lifetime of 100 matters to windows that count back from it, and the width of 3 differs from
    // the definition's widths set in the tests, which shows which of the two a result came from.
    Particle particle(EmitterInst& e)
    {
        Particle p{};
        p.emitter = &e;
        p.lifetime = 100.0f;
        p.width = 3.0f;
        p.height = 1.0f;
        return p;
    }
};

// Colours carry alpha in the top byte. The visibility window has its ramp-up first, the other two
// their ramp-down, so the same four numbers mean different things in each.
struct ColourCase {
    const char* what;
    uint32_t motionFlags;
    int16_t colourWindow[4];      // ramp-down start, end; ramp-up start, end
    int16_t alphaWindow[4];       // likewise
    int16_t visibilityWindow[4];  // ramp-up start, end; ramp-down start, end
    float age;
    uint32_t colour1, colour2;
    uint32_t expected;
};

TEST_F(ParticleDrawTest, ColourWindowsWeighTheTwoColours)
{
    constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
    const ColourCase cases[] = {
        {"windows off give colour1", 0, {}, {}, {}, 50, 0x80402010, 0x11223344, 0x80402010},
        {"ramp-up half way", 0x200, {0, 0, 0, 10}, {}, {}, 5, kWhite, kBlack, 0xFF7F7F7F},
        {"before a ramp-up", 0x200, {0, 0, 4, 10}, {}, {}, 2, kWhite, kBlack, kWhite},
        {"after a ramp-up", 0x200, {0, 0, 4, 10}, {}, {}, 12, kWhite, kBlack, kWhite},
        {"before a ramp-down", 0x100, {4, 10, 0, 0}, {}, {}, 2, kWhite, kBlack, kWhite},
        {"inside a ramp-down", 0x100, {4, 10, 0, 0}, {}, {}, 7, kWhite, kBlack, 0xFF7F7F7F},
        {"after a ramp-down", 0x100, {4, 10, 0, 0}, {}, {}, 10, kWhite, kBlack, kBlack},
        // Lifetime 100: (-10, -1) is (90, 99); (-20, 0) is (80, 100).
        {"a negative ramp-down counts from the lifetime", 0x100, {-10, -1, 0, 0}, {}, {}, 95, kWhite, kBlack,
         0xFF717171},
        {"a ramp-up ending at 0 ends at the lifetime", 0x200, {0, 0, -20, 0}, {}, {}, 90, kWhite, kBlack,
         0xFF7F7F7F},
        {"a ramp-down with start = end, before", 0x100, {5, 5, 0, 0}, {}, {}, 4, kWhite, kBlack, kWhite},
        {"a ramp-down with start = end, from it", 0x100, {5, 5, 0, 0}, {}, {}, 5, kWhite, kBlack, kBlack},
        // Both on: the later-starting window is applied last, whatever the block's order.
        {"ramp-down then a later ramp-up", 0x300, {0, 10, 20, 30}, {}, {}, 25, kWhite, kBlack, 0xFF7F7F7F},
        {"ramp-up then a later ramp-down", 0x300, {20, 30, 0, 10}, {}, {}, 25, kWhite, kBlack, 0xFF7F7F7F},
        {"alpha ramp-up weighs colour1's alpha", 0x800, {}, {0, 0, 0, 10}, {}, 5, 0xFF102030, 0x00102030,
         0x7F102030},
        {"alpha ramp-down", 0x400, {}, {0, 10, 0, 0}, {}, 10, 0xFF102030, 0x40102030, 0x40102030},
        {"below the raw visibility start", 0x1000, {}, {}, {10, 20, 0, 0}, 5, kWhite, kBlack, 0x00FFFFFF},
        {"visibility ramp-up", 0x1000, {}, {}, {10, 20, 0, 0}, 15, kWhite, kBlack, 0x7FFFFFFF},
        {"a negative visibility start is not below the age", 0x1000, {}, {}, {-10, 0, 0, 0}, 5, kWhite, kBlack,
         kWhite},
        {"visibility ramp-down", 0x2000, {}, {}, {0, 0, 50, 60}, 55, kWhite, kBlack, 0x7FFFFFFF},
    };
    EmitterInst& e = build();
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The windows change after build(), so the case relies on getColour() reading them from
        // the definition when called. All three are overwritten and stateB is assigned whole, so
        // no case inherits from the one before.
        std::memcpy(data().motion.colour.colourWindow, c.colourWindow, sizeof c.colourWindow);
        std::memcpy(data().motion.colour.alphaWindow, c.alphaWindow, sizeof c.alphaWindow);
        std::memcpy(data().motion.colour.visibilityWindow, c.visibilityWindow, sizeof c.visibilityWindow);
        e.stateB = c.motionFlags;
        Particle p = particle(e);
        p.age = c.age;
        p.colour1 = c.colour1;
        p.colour2 = c.colour2;
        EXPECT_EQ(p.getColour(), c.expected);
    }
}

// The alpha moves by sin(phase) * amplitude * 255, here up to 510, and is held to 0..255. The
// phase counts 256 to a turn, so 64 is a quarter turn and 192 three quarters.
TEST_F(ParticleDrawTest, FlickerMovesTheAlphaWithinItsRange)
{
    EmitterInst& e = build();
    e.stateC |= 0x40;
    data().motion.flickerAmplitude = 2.0f;
    const struct {
        uint8_t phase;
        uint32_t colour1;
        uint32_t expected;
    } cases[] = {
        {192, 0xFF123456, 0x00123456},  // sin -1: 255 - 510 gives 0, no wrap
        {64, 0xFF123456, 0xFF123456},   // sin 1: 255 + 510 gives 255
        {64, 0x00123456, 0xFF123456},   // 0 + 510
        {0, 0x80123456, 0x80123456},    // sin 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.phase));
        Particle p = particle(e);
        p.flickerPhase = c.phase;
        p.colour1 = c.colour1;
        EXPECT_EQ(p.getColour(), c.expected);
    }
}

// The angle is a half turn, 0x8000, less the velocity's angle from the x axis: along x it is
// 0x8000 and along -x it is 0. Along y it is 16395 and not 16384, because x is taken as 0.001. In
// the row towards the camera s / 0.9 is about a third, below height / width = 1 / 2, so the
// definition's width of 2 becomes 1.
TEST_F(ParticleDrawTest, CameraQuadsTurnTowardsTheirVelocityOnTheScreen)
{
    params().width = 2.0f;
    params().height = 1.0f;
    EmitterInst& e = build();
    e.stateA |= 0x200000;
    const struct {
        const char* what;
        Point3 velocity;
        uint16_t angle2;
        float width;
    } cases[] = {
        // No view: the camera axes are the identity.
        {"along x: s is infinite, the width is kept", Point3(1, 0, 0), 0x8000, 3.0f},
        {"along y: x taken as 0.001", Point3(0, 1, 0), 16395, 3.0f},
        {"towards the camera: s / 0.9 at least height / width", Point3(0.3f, 0, 1), 0x8000, 1.0f},
        {"along -x", Point3(-1, 0, 0), 0, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Particle p = particle(e);
        p.velocity = c.velocity;
        p.alignToVelocity();
        EXPECT_EQ(p.angle[2], c.angle2);
        EXPECT_FLOAT_EQ(p.width, c.width);
    }

    // Emitter-space velocities are turned by the emitter's axes first: x becomes y.
    XForm3 quarter;
    // Row 0 is where the emitter's x axis points, so the velocity (1, 0, 0) becomes (0, 1, 0) and
    // must give the same 16395 as the row along y.
    quarter.setIdentity();
    quarter.row[0].set(0, 1, 0);
    quarter.row[1].set(-1, 0, 0);
    EmitterInst& turned = build(0, quarter);
    turned.stateA |= 0x200000;
    Particle p = particle(turned);
    p.velocity = Point3(1, 0, 0);
    p.alignToVelocity();
    EXPECT_EQ(p.angle[2], 16395);
    // World-space particles keep theirs.
    turned.stateD |= emitterstate::kWorldSpace;
    // The velocity is still (1, 0, 0); with the flag set it is used as it stands and gives the
    // angle of the row along x.
    p.alignToVelocity();
    EXPECT_EQ(p.angle[2], 0x8000);
}

// A velocity straight towards the camera makes s zero. Dividing the height by a zero width gives
// infinity or NaN, and either times 0 would be NaN.
TEST_F(ParticleDrawTest, AZeroWidthOrNoFlagLeavesTheWidthFinite)
{
    params().width = 0.0f;
    EmitterInst& e = build();
    Particle p = particle(e);
    p.velocity = Point3(0, 0, 1);
    p.alignToVelocity();  // no 0x200000: nothing
    EXPECT_EQ(p.angle[2], 0);
    EXPECT_FLOAT_EQ(p.width, 3.0f);
    e.stateA |= 0x200000;
    p.alignToVelocity();
    EXPECT_FLOAT_EQ(p.width, 0.0f);  // the bound is skipped: no NaN
}

// Tilt is the velocity's angle from z, 16383 for a quarter turn and 32767 for a half, added to the
// initial angle. Heading is its angle from y in the XY plane, added for positive x and taken away
// for negative x, where 200 - 16383 - 1 wraps in 16 bits to 49352.
TEST_F(ParticleDrawTest, OtherKindsTakeTiltAndHeadingFromTheVelocity)
{
    data().spin.initialAngle[0] = 100;
    data().spin.initialAngle[1] = 200;
    params().drawKind = 1;
    EmitterInst& e = build();
    e.stateA |= 0x200000;
    const struct {
        Point3 velocity;
        uint16_t angle0, angle1;
    } cases[] = {
        {Point3(0, 0, 1), 100, 200},                    // r = 0 keeps the initial heading
        {Point3(1, 0, 0), 16383 + 100, 200 + 16383},    // a quarter turn of tilt and heading
        {Point3(-1, 0, 0), 16383 + 100, uint16_t(200 - 16383 - 1)},
        {Point3(0, 1, 0), 16383 + 100, 200},            // acos(1) = 0
        {Point3(0, 0, -1), 32767 + 100, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z);
        Particle p = particle(e);
        p.velocity = c.velocity;
        p.alignToVelocity();
        EXPECT_EQ(p.angle[0], c.angle0);
        EXPECT_EQ(p.angle[1], c.angle1);
    }
}

// The side's length is width times the length of the X row, 1.5 * 2 = 3. That row points along z
// while the side comes out along x, so it gives scale and no direction. A direction component of
// 32767 stands for 1.
TEST_F(ParticleDrawTest, AStripSideIsTheDirectionScaledAndTurned)
{
    XForm3 m;
    m.setIdentity();
    m.row[0].set(0, 0, 2);  // an X row of length 2
    EmitterInst& e = build(0, m);
    Particle p = particle(e);
    p.width = 1.5f;
    p.direction[0] = 32767;
    Point3 side = p.getStripSide();
    EXPECT_NEAR(side.x, 3.0f, 1e-4f);
    EXPECT_NEAR(side.y, 0.0f, 1e-4f);
    p.angle[2] = 16384;  // a quarter turn in the XY plane: x goes to y
    side = p.getStripSide();
    EXPECT_NEAR(side.x, 0.0f, 1e-3f);
    EXPECT_NEAR(side.y, 3.0f, 1e-3f);
    // angle[2] is still a quarter turn, so this also fixes the order. Turning in YZ first would
    // leave x unmoved and end on y instead of z.
    p.angle[0] = 16384;  // then in the YZ plane: y goes to z
    side = p.getStripSide();
    EXPECT_NEAR(side.y, 0.0f, 1e-3f);
    EXPECT_NEAR(side.z, 3.0f, 1e-3f);
}

}  // namespace
