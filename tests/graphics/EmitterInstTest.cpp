// Building an emitter from its definition and creation flags, its stored direction, its
// random 2D offset, and emitters attached to a host.
#include "tests/graphics/EffectTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using namespace effecttest;

// Each test edits a default effect definition through a lambda, builds an effect instance from it
// and reads the resulting fields of the root emitter. The random tests copy the shared generator's
// state into a second generator and replay its draws, which pins both the values and the number of
// draws. The hosting test goes further and drives the instance's emitter list through adding,
// attaching, updating and removing.
class EmitterInstTest : public EffectTest {
protected:
    EmitterInst& build(const EditEffect& edit, uint32_t flags = 0, const XForm3& transform = identity())
    {
        // Assigning the new instance destroys the previous one, so a reference returned by an
        // earlier build dangles after the next call.
        inst = std::make_unique<EffectInst>();
        inst->rebuild(makeEffect(edit), flags, transform);
        EXPECT_NE(inst->root, nullptr);
        return *inst->root;
    }

    std::unique_ptr<EffectInst> inst;
};

TEST_F(EmitterInstTest, StateWordsTakeTheDefinitionsFlagsAndSomeCreationBits)
{
    // With all 32 creation bits set, each word may gain only a few bits over its definition value:
    // 0x1, 0x10000000, 0x9 and 0x10000. A creation bit leaking into the wrong word would break the
    // exact comparisons.
    const EmitterInst& e = build(
        [](EffectDefData& d) {
            d.emitterFlags = 0x100;
            d.motionFlags = 0x200;
            d.emissionFlags = 0x40;
            d.spaceFlags = 0x800;
        },
        0xFFFFFFFFu);
    EXPECT_EQ(e.stateA, 0x101u);
    EXPECT_EQ(e.stateB, 0x10000200u);
    EXPECT_EQ(e.stateC, 0x49u);
    EXPECT_EQ(e.stateD, 0x10800u);
}

TEST_F(EmitterInstTest, ChildEffectsDuringLifeNeedAllThreeConditions)
{
    // The first row meets the conditions: emitter flag 0x8000000 set, emission flags 0x80000 and
    // 0x100000 both clear, and a nonzero window end. Each later row breaks just one of them.
    const struct {
        uint32_t emitterFlags, emissionFlags;
        int16_t childWindowEnd;
        bool during;
    } cases[] = {
        {0x8000000, 0, 5, true},
        {0x8000000, 0x80000, 5, false},
        {0x8000000, 0x100000, 5, false},
        {0x8000000, 0, 0, false},
        {0, 0, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.emitterFlags << " " << c.emissionFlags << " "
                                        << c.childWindowEnd);
        const EmitterInst& e = build([&](EffectDefData& d) {
            d.emitterFlags = c.emitterFlags;
            d.emissionFlags = c.emissionFlags;
            d.motion.childWindowEnd = c.childWindowEnd;
        });
        // Only bit 0x400 is tested, because stateC also carries the definition's emission flags,
        // which differ between rows.
        EXPECT_EQ((e.stateC & 0x400) != 0, c.during);
    }
}

TEST_F(EmitterInstTest, DurationJitterIsDrawnOnlyWhenSet)
{
    const uint32_t before = gParticleRandom.x;
    EXPECT_EQ(build([](EffectDefData& d) { d.params.durationJitter = 0; }).duration, 100.0f);
    EXPECT_EQ(gParticleRandom.x, before);

    // Seeding a second generator with the saved state predicts the draw without disturbing the
    // shared one.
    ParkMillerRandom expected(before);
    const float u = static_cast<float>(expected.next()) * (1.0f / 2147483648.0f);
    const EmitterInst& e = build([](EffectDefData& d) { d.params.durationJitter = 10; });
    // The jitter only lengthens the duration: u = 0.5 would give 105.
    EXPECT_FLOAT_EQ(e.duration, 100.0f + 10.0f * u);
    // Equal states show that the whole build drew exactly one number.
    EXPECT_EQ(gParticleRandom.x, expected.x);
}

TEST_F(EmitterInstTest, BuildCopiesSizesColoursCursorAndTiming)
{
    XForm3 t = identity();
    t.row[0].set(0.5f, -0.5f, 0.7071068f);
    const EmitterInst& e = build(
        [](EffectDefData& d) {
            d.params.rate = 4.0f;
            d.params.width = 2.0f;
            d.params.height = 3.0f;
            d.params.maxParticles = 40;
            d.params.spawnOffset[1] = 6.0f;
            d.params.startColour = 0x11223344;
            d.motion.colour.endColour = 0x55667788;
            d.params.drawKind = 2;
            d.params.wiggleWave = 3;
            d.params.shape = 5;
            d.emitterFlags = 0x2;  // no update shape
        },
        0, t);
    // The interval is 1 / rate, here 1 / 4. The accumulator starts with one full interval in it
    // rather than at zero.
    EXPECT_EQ(e.spawnInterval, 0.25f);
    EXPECT_EQ(e.spawnAccumulator, 0.25f);
    EXPECT_EQ(e.elapsed, 0.0f);
    EXPECT_EQ(e.width, 2.0f);
    EXPECT_EQ(e.height, 3.0f);
    EXPECT_EQ(e.budget, 40);
    EXPECT_EQ(e.spawnCursor.y, 6.0f);
    EXPECT_EQ(e.startColour, 0x11223344u);
    EXPECT_EQ(e.endColour, 0x55667788u);
    EXPECT_EQ(e.drawKind, 2);
    EXPECT_EQ(e.wiggleWave, 3);
    EXPECT_EQ(e.birthShape, 5);
    // Flag 0x2 suppresses only the update shape; the birth shape above still takes 5 from the same
    // field.
    EXPECT_EQ(e.updateShape, 0);
    EXPECT_EQ(e.spinSign, 1);
    EXPECT_EQ(e.attachMode, kAttachFree);
    EXPECT_EQ(e.particleCount, 0);
    EXPECT_EQ(e.sound, 0u);  // no device
    // The X axis given at build, times 32767 and truncated.
    EXPECT_EQ(e.direction[0], 16383);
    // Truncation goes towards zero: -16383.5 becomes -16383, where rounding down would give
    // -16384.
    EXPECT_EQ(e.direction[1], -16383);
    EXPECT_EQ(e.direction[2], 23169);

    // Without flag 0x2 the update shape follows the definition. This build also frees the emitter
    // behind e, so checks on e have to stay above this line.
    EXPECT_EQ(build([](EffectDefData& d) { d.params.shape = 5; }).updateShape, 5);
    // The creation flag overrides the rate: 4 would otherwise give an interval of 0.25.
    const EmitterInst& zero = build([](EffectDefData& d) { d.params.rate = 4.0f; }, emitterstate::kZeroInterval);
    EXPECT_EQ(zero.spawnInterval, 0.0f);
    EXPECT_EQ(zero.spawnAccumulator, 0.0f);
}

TEST_F(EmitterInstTest, ShapeParametersByShape)
{
    // The inputs set below are distinct, so a value in the wrong slot shows up. Unused slots must
    // read zero. Shape 6 expects 10, which equals none of the inputs, and shape 8 expects 1 in its
    // last slot although rowSpin is 7.
    const struct {
        uint8_t shape;
        float params[3];
    } cases[] = {
        {0, {0, 0, 0}}, {1, {4, 5, 6}}, {2, {3, 0, 0}}, {3, {3, 0, 0}}, {4, {4, 5, 6}},
        {5, {4, 5, 6}}, {6, {10, 0, 0}}, {7, {4, 5, 6}}, {8, {0.5f, 2, 1}}, {9, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.shape));
        const EmitterInst& e = build([&](EffectDefData& d) {
            d.params.shape = c.shape;
            d.shape.shapeRadius = 3;
            d.shape.shapeExtent[0] = 4;
            d.shape.shapeExtent[1] = 5;
            d.shape.shapeExtent[2] = 6;
            d.shape.rowAngle = 0.5f;
            d.shape.rowHeight = 2;
            d.shape.rowSpin = 7;
        });
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(e.shapeParams[i], c.params[i]) << i;
    }
}

TEST_F(EmitterInstTest, DirectionIsStoredInSixteenBitsTruncated)
{
    EmitterInst& e = build({});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Out-of-range input saturates instead of wrapping, and unevenly: 2.0 stops at 32767 but -2.0
    // reaches -32768. 0.99999 scales to about 32766.7 and loses its fraction, and NaN is stored as
    // 0.
    const struct {
        float in;
        int16_t stored;
    } cases[] = {
        {1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {0.99999f, 32766},
        {0.0f, 0}, {2.0f, 32767}, {-2.0f, -32768}, {nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        e.setDirection(Point3(c.in, 0, -c.in));
        EXPECT_EQ(e.direction[0], c.stored);
        EXPECT_EQ(e.direction[1], 0);
        // Reading back divides by 32767, so the round trip is lossy: 0.5 returns as 16383 / 32767,
        // about 0.49998, and a stored -32768 comes back slightly below -1.
        EXPECT_FLOAT_EQ(e.getDirection().x, c.stored / 32767.0f);
    }
}

TEST_F(EmitterInstTest, RandomOffsetDrawsXThenYWithinTheJitters)
{
    const EmitterInst& e = build([](EffectDefData& d) {
        d.emission.offsetJitterX = 2.0f;
        d.emission.offsetJitterY = 0.5f;
    });
    // The copy is taken after the build, so anything the build drew is already behind both
    // generators.
    ParkMillerRandom expected(gParticleRandom.x);
    for (int i = 0; i < 200; ++i) {
        float x, y;
        e.randomOffset2D(x, y);
        // The two draws are separate statements to fix their order; swapping them would exchange
        // the x and y predictions.
        const float ux = static_cast<float>(expected.next()) * (1.0f / 2147483648.0f);
        const float uy = static_cast<float>(expected.next()) * (1.0f / 2147483648.0f);
        // The draw is spread over twice the jitter and centred on zero: u = 0.25 gives 4 * 0.25 -
        // 2 = -1.
        ASSERT_FLOAT_EQ(x, 4.0f * ux - 2.0f);
        ASSERT_FLOAT_EQ(y, 1.0f * uy - 0.5f);
        ASSERT_LE(std::fabs(x), 2.0f);
        ASSERT_LE(std::fabs(y), 0.5f);
    }
}

TEST_F(EmitterInstTest, AHostTakesThirtyEmittersAndStopsTheNext)
{
    EmitterInst& host = build({});
    inst->restart();
    const ResourceRef def = makeEffect();
    std::vector<EmitterInst*> attached;
    // One attempt more than the 30 slots, so the last attach has to be refused.
    for (int i = 0; i < 31; ++i) {
        EmitterInst* e = inst->addEmitter(def, 0, identity());
        ASSERT_NE(e, nullptr);
        ++host.hostedCount;  // as child effects count them
        host.attachHosted(e);
        attached.push_back(e);
    }
    ASSERT_NE(host.hosted, nullptr);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(host.hosted->slots[i], attached[i]);
        EXPECT_EQ(attached[i]->parent, &host);
        EXPECT_EQ(attached[i]->attachMode, kAttachHosted);
    }
    // Attaching does not touch childCount, which is separate from the hostedCount raised by hand
    // above.
    EXPECT_EQ(host.hosted->childCount, 0);
    // The refused emitter stays in the effect's list without a parent, but it is stopped and its
    // budget is zero, so the next update can drop it.
    EmitterInst& extra = *attached[30];
    EXPECT_EQ(extra.parent, nullptr);
    EXPECT_EQ(extra.attachMode, kAttachFree);
    EXPECT_TRUE(extra.stateA & emitterstate::kStopped);
    EXPECT_EQ(extra.budget, 0);

    inst->update(0.0f);  // the stopped one goes
    // The host and 31 others make 32, less the refused one.
    EXPECT_EQ(emitterCount(*inst), 31);
    // Removing a hosted emitter frees its slot and takes it off the host's count.
    EXPECT_EQ(inst->emitters, attached[29]);
    // The second argument is the predecessor in the list; it is null here because this emitter is
    // the head.
    inst->removeEmitter(attached[29], nullptr, true, false);
    EXPECT_EQ(host.hosted->slots[29], nullptr);
    // Of the 31 increments made above, only this removal has been taken off: the refused emitter's
    // departure did not lower the count.
    EXPECT_EQ(host.hostedCount, 30);
    // Removing the host frees the others of it.
    EmitterInst* prev = nullptr;
    // The list is linked one way, so the host's predecessor has to be found by walking from the
    // head.
    for (EmitterInst* e = inst->emitters; e != &host; e = e->next)
        prev = e;
    inst->removeEmitter(&host, prev, true, false);
    EXPECT_EQ(inst->root, nullptr);
    // The loop stops short of index 29, since that emitter was already removed and its pointer
    // must not be read.
    for (int i = 0; i < 29; ++i) {
        EXPECT_EQ(attached[i]->parent, nullptr);
        EXPECT_EQ(attached[i]->attachMode, kAttachFree);
    }
    inst->clear();
}

} // namespace
