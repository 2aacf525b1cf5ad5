// The player controller: sticks into directions, sectors and direction bits, the control
// variables from the pad's record, the input tests over a step's history, and the analog
// input of a yaw-pitch part.
#include "character/ChDataRecords.h"
#include "character/ChPlayerController.h"
#include "character/ChYawPitchInput.h"
#include "tests/character/ControllerFixture.h"

#include <cmath>

using namespace controllertest;

namespace {

// Sine and cosine of 45 degrees, so a diagonal such as (kS, kS) has length 1 like the straight
// pushes.
constexpr float kS = 0.70710677f;

class PlayerControllerTest : public ControllerFixture {
protected:
    // Gives null when the build fails or the pad controller is of another class, so tests assert
    // the result before using it. The variables are added before the controller that binds to
    // them.
    ChPlayerController* buildPlayer()
    {
        addVariables();
        addController("ChPlayerController", allBindings());
        if (!build())
            return nullptr;
        return dynamic_cast<ChPlayerController*>(pad());
    }
    // A reference into the world's own block: what a test writes here is what the controller reads
    // next. The index is not checked.
    ChPadInput& port(int p) { return world.block().ports[p]; }
    // x, y and z allow for rounding in the direction maths; w has to match exactly.
    void expectVector(const char* name, float x, float y, float z, float w)
    {
        const float* v = vec(name)->get();
        EXPECT_NEAR(v[0], x, 1e-3f) << name;
        EXPECT_NEAR(v[1], y, 1e-3f) << name;
        EXPECT_NEAR(v[2], z, 1e-3f) << name;
        EXPECT_EQ(v[3], w) << name;
    }
};

ChInputTest inputTest(uint16_t code, uint8_t op, float value, uint8_t index = 0)
{
    ChInputTest t;
    t.inputCode = code;
    t.op = op;
    t.value = value;
    t.index = index;
    return t;
}

} // namespace

TEST_F(PlayerControllerTest, SticksFallIntoTheirSectors)
{
    ChPlayerController* c = buildPlayer();
    ASSERT_NE(c, nullptr);
    struct Case {
        float x, y;
        int sector;
    };
    // Straight pushes give 67, 68, 69 and 72, diagonals 70, 71, 73 and 74, and a stick at rest 76.
    // The dead zone ends at 0.2 inclusive: 0.2 is a push, 0.19 is not. The push (0.5, 0.866) is 30
    // degrees off straight up and already counts as the diagonal 73.
    const Case cases[] = {
        {0.0f, 1.0f, 67}, {kS, kS, 73},   {1.0f, 0.0f, 72},  {kS, -kS, 74},        {0.0f, -1.0f, 68},
        {-kS, -kS, 71},   {-1.0f, 0.0f, 69}, {-kS, kS, 70}, {0.15f, 0.0f, 76}, {0.5f, 0.8660254f, 73},
        {0.0f, 0.2f, 67}, {0.0f, 0.19f, 76},
    };
    for (const Case& k : cases) {
        // No camera is set and no update runs: the sector comes from the raw stick values alone.
        c->classifyStick(1, k.x, k.y);
        EXPECT_EQ(c->getStick(1).sector, k.sector) << k.x << ", " << k.y;
    }
}

TEST_F(PlayerControllerTest, DirectionBitsAgainstTheCharactersFacing)
{
    ChPlayerController* c = buildPlayer();
    ASSERT_NE(c, nullptr);
    // With these axes stick x runs along world X and stick y along world Y, so a stick angle can
    // be compared directly with the character's facing.
    setCamera(world.block(), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
    struct Case {
        float degrees;
        uint32_t bits;
    };
    // Measured from forward towards right; the character faces +Y.
    const Case cases[] = {{30.0f, 0x4A2}, {100.0f, 0x10C8}, {-160.0f, 0x4150}, {0.0f, 0x2A2},
                          {-80.0f, 0x2124}, {170.0f, 0x40D0}};
    // Each mask holds one bit from 1 to 4 for the quarter, 5 or 6 for front or back, 7 or 8 for
    // right or left, and one from 9 to 14 for a finer slice. 30 degrees gives 0x4A2, bits 1, 5, 7
    // and 10; 0 degrees gives 0x2A2, where 9 replaces 10. At 100 degrees bit 6 replaces 5, as the
    // stick is now behind the character.
    for (const Case& k : cases) {
        const float t = k.degrees * 3.14159265f / 180.0f;
        // The angle starts at forward, so sine gives x and cosine gives y: 30 degrees becomes
        // (0.5, 0.866).
        c->processStick(0, std::sin(t), std::cos(t));
        EXPECT_EQ(c->getStick(0).directionBits, k.bits) << k.degrees;
    }
    // On a boundary the comparisons are >=: a stick straight right (d . Y = 0) is in the front half.
    c->processStick(0, 1.0f, 0.0f);
    EXPECT_EQ(c->getStick(0).directionBits, (1u << 3) | (1u << 5) | (1u << 7) | (1u << 12));
    // Below the sector dead zone the bits stay; below the other, none.
    c->processStick(0, 0.15f, 0.0f);
    EXPECT_EQ(c->getStick(0).sector, 76);
    EXPECT_NE(c->getStick(0).directionBits, 0u);
    c->processStick(0, 0.005f, 0.0f);
    EXPECT_EQ(c->getStick(0).directionBits, 0u);
    // The same stick for a character turned to face +X is on its left side.
    XForm3 turned;
    turned.setIdentity();
    // Row 0 is the character's right and row 1 its facing. Stick up is world +Y, whose dot product
    // with row 0 is -1, hence the left bits 2 and 8, and with row 1 is 0, which counts as front,
    // bit 5.
    turned.row[0].set(0.0f, -1.0f, 0.0f);
    turned.row[1].set(1.0f, 0.0f, 0.0f);
    character->setTransform(turned);
    c->processStick(0, 0.0f, 1.0f);
    EXPECT_EQ(c->getStick(0).directionBits, (1u << 2) | (1u << 5) | (1u << 8) | (1u << 13));
}

TEST_F(PlayerControllerTest, ThePadDrivesTheVariables)
{
    ChPlayerController* c = buildPlayer();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getPad(), -1);
    EXPECT_TRUE(c->invertsJoyY());
    // getPad() follows the character's player index at once, with no update in between.
    character->setPlayerIndex(0);
    EXPECT_EQ(c->getPad(), 0);
    setCamera(world.block(), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));

    port(0).leftY = 1.0f;
    port(0).motionA[1] = 2.0f;
    port(0).motionB[2] = -3.0f;
    c->update(0.0f);
    expectVector("MoveDir", 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(c->getStick(0).sector, 67);
    EXPECT_EQ(value("MoveSpeed")->getFloat(), 1.0f);
    // The motion vectors reach Acc0 and Acc1 with their signs unchanged, unlike the y of the Joy
    // variables.
    expectVector("Acc0", 0.0f, 2.0f, 0.0f, 0.0f);
    expectVector("Acc1", 0.0f, 0.0f, -3.0f, 0.0f);
    expectVector("AimDir", 1.0f, 0.0f, 0.0f, 0.0f);

    port(0) = ChPadInput{};
    c->update(0.0f);
    // A stick at rest yields the X direction rather than a zero vector, so it is MoveSpeed that
    // tells a script the stick is idle.
    expectVector("MoveDir", 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(value("MoveSpeed")->getFloat(), 0.0f);
    EXPECT_EQ(c->getStick(0).sector, 76);
    // The update keeps the sticks of the step before: 67 is the upward push from the first update.
    EXPECT_EQ(c->getPreviousStick(0).sector, 67);

    port(0).leftX = 0.3f;
    port(0).leftY = 0.4f;
    port(0).rightX = -1.0f;
    c->update(0.0f);
    // The speed is the length of the stick vector: 0.3 and 0.4 give the square root of 0.09 +
    // 0.16, which is 0.5.
    EXPECT_NEAR(value("MoveSpeed")->getFloat(), 0.5f, 1e-6f);
    // The y is negated because invertsJoyY() is true; MoveDir and the sectors use the stick's own
    // sign.
    expectVector("Joy0", 0.3f, -0.4f, 0.0f, 0.0f);
    expectVector("Joy1", -1.0f, 0.0f, 0.0f, 0.0f);
    expectVector("AimDir", -1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(c->getStick(1).sector, 69);

    // No pad, or one outside the eight: the neutral record, whatever the port holds.
    for (int index : {-1, 9}) {
        character->setPlayerIndex(index);
        EXPECT_EQ(c->getPad(), -1);
        port(0).leftY = 1.0f;
        c->update(0.0f);
        EXPECT_EQ(value("MoveSpeed")->getFloat(), 0.0f) << index;
        EXPECT_EQ(c->getStick(0).sector, 76) << index;
        expectVector("Joy0", 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Input off acts on zeros too.
    character->setPlayerIndex(0);
    // Port 0 still holds leftY = 1 from the loop, so the zero speed below comes from the switch
    // and not from an idle pad.
    c->setInputOff(true);
    c->update(0.0f);
    EXPECT_EQ(value("MoveSpeed")->getFloat(), 0.0f);
}

TEST_F(PlayerControllerTest, WithoutAViewRecordEveryStickPointsAlongX)
{
    ChPlayerController* c = buildPlayer();
    ASSERT_NE(c, nullptr);
    character->setPlayerIndex(1);
    // The fallback under test needs a world with no view, so this test must not call setCamera().
    ASSERT_EQ(world.block().viewCount, 0);
    port(1).leftY = 1.0f;
    c->update(0.0f);
    expectVector("MoveDir", 1.0f, 0.0f, 0.0f, 0.0f);
    // Sector and speed come from the raw stick (0, 1) and stay right without a view; it is the
    // world direction that falls back to X.
    EXPECT_EQ(c->getStick(0).sector, 67);
    EXPECT_EQ(value("MoveSpeed")->getFloat(), 1.0f);
}

// Built by hand instead of through buildPlayer(), because the character has to be a port object,
// and its pad filled, before buildFromData() sets up the controller.
TEST_F(PlayerControllerTest, TheControllerOfAPortObjectTakesItsPadAtInit)
{
    addVariables();
    addController("ChPlayerController", allBindings());
    ChData* d = ChData::createFromImage(testsupport::partImage(writer.build()));
    ASSERT_NE(d, nullptr);
    d->unlinkDynamic();
    data.reset(d);
    character = std::make_unique<CharacterBase>();
    world.setPortObject(3, character.get());
    port(3).leftX = 0.25f;
    ASSERT_TRUE(character->buildFromData(d, nullptr, nullptr, false));
    auto* c = dynamic_cast<ChPlayerController*>(pad());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getPad(), 3);
    // No update has run: the setup itself stores the pad's record as the previous one, so input
    // already present at that moment is history for the first step.
    EXPECT_EQ(c->getPreviousRecord().leftX, 0.25f);
}

TEST_F(PlayerControllerTest, InputTestsOverOneStepOfHistory)
{
    ChPlayerController* c = buildPlayer();
    ASSERT_NE(c, nullptr);
    character->setPlayerIndex(0);
    setCamera(world.block(), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
    // As the transitions see a step: the last step's record and sticks are the previous
    // values; the new record's sticks processed, then the tests on the new record.
    ChPadInput next{};
    // Whatever next holds on entry goes through the port and becomes the previous step. A test
    // therefore sets the earlier state by writing next before the call, and the arguments describe
    // the new step. next is then cleared, so flags and the right stick do not carry over.
    auto stepTo = [&](float lx, float ly, uint32_t buttons) {
        port(0) = next;
        c->update(0.0f);
        next = ChPadInput{};
        next.leftX = lx;
        next.leftY = ly;
        next.buttons = buttons;
        c->processStick(0, lx, ly);
        c->processStick(1, 0.0f, 0.0f);
    };
    // Code 0 reads the left stick's x against 0.5. From 0.3 to 0.7 the test goes from failing to
    // passing, so it is pressed; from 0.6 to 0.7 it passed before and is merely held.
    const ChInputTest x = inputTest(0, 0, 0.5f);
    next.leftX = 0.3f;
    stepTo(0.7f, 0.0f, 0);
    EXPECT_TRUE(c->isInputHeld(x, next, 0));
    EXPECT_TRUE(c->isInputPressed(x, next, 0));
    next.leftX = 0.6f;
    stepTo(0.7f, 0.0f, 0);
    EXPECT_TRUE(c->isInputHeld(x, next, 0));
    EXPECT_FALSE(c->isInputPressed(x, next, 0));

    // Button 12 (bit 3): pressed on its down step only.
    const ChInputTest button = inputTest(12, 4, 1.0f);
    next = ChPadInput{};
    stepTo(0.0f, 0.0f, 1u << 3);
    EXPECT_TRUE(c->isInputPressed(button, next, 0));
    // The record with the button down is now the previous step, so the same buttons count as held
    // and no longer as pressed.
    stepTo(0.0f, 0.0f, 1u << 3);
    EXPECT_TRUE(c->isInputHeld(button, next, 0));
    EXPECT_FALSE(c->isInputPressed(button, next, 0));
    // A reset step makes its own record the previous one: after it nothing is new.
    next = ChPadInput{};
    next.buttons = 1u << 3;
    next.flags = 1u;
    port(0) = next;
    c->update(0.0f);
    EXPECT_EQ(c->getPreviousRecord().buttons, 1u << 3);
    EXPECT_EQ(c->getPreviousRecord().flags, 1u);
    // The flag is cleared so that the test sees an ordinary record with the button still down.
    next.flags = 0;
    EXPECT_FALSE(c->isInputPressed(button, next, 0));

    // 72: held at 0.3 whatever the value; pressed (>= 0.5) only once pushed to 0.9.
    const ChInputTest right = inputTest(72, 1, 0.5f);
    next = ChPadInput{};
    stepTo(0.3f, 0.0f, 0);
    EXPECT_TRUE(c->isInputHeld(right, next, 0));
    EXPECT_FALSE(c->isInputPressed(right, next, 0));
    // Back to centre, so the push to 0.9 starts from rest. Repeating 0.9 afterwards finds the
    // previous step already past 0.5.
    stepTo(0.0f, 0.0f, 0);
    stepTo(0.9f, 0.0f, 0);
    EXPECT_TRUE(c->isInputPressed(right, next, 0));
    stepTo(0.9f, 0.0f, 0);
    EXPECT_FALSE(c->isInputPressed(right, next, 0));

    // 51, forward's bit, with the stick up at 0.8.
    stepTo(0.0f, 0.8f, 0);
    EXPECT_TRUE(c->isInputHeld(inputTest(51, 0, 0.5f), next, 0));
    EXPECT_FALSE(c->isInputHeld(inputTest(54, 0, 0.5f), next, 0));
    // An unknown code fails outright. If it were read as zero, the >= comparison with -1 would
    // pass.
    EXPECT_FALSE(c->isInputHeld(inputTest(99, 1, -1.0f), next, 0));
    // The same test passed with index 0 just above; index 2 names no stick and fails.
    EXPECT_FALSE(c->isInputHeld(inputTest(51, 0, 0.5f, 2), next, 0));

    // A character facing +X is mirrored (its Y row along the camera's X row): 69 (left)
    // with bit 2 passes for a stick to the right.
    XForm3 turned;
    turned.setIdentity();
    turned.row[0].set(0.0f, -1.0f, 0.0f);
    turned.row[1].set(1.0f, 0.0f, 0.0f);
    character->setTransform(turned);
    stepTo(1.0f, 0.0f, 0);
    port(0) = next;
    // Runs with the turned character and the same push in the port, so the mirror flag and the
    // sticks are up to date for the checks below.
    c->update(0.0f);
    EXPECT_TRUE(character->getAnimController().getFlags() & 1u);
    // The stick is in sector 72. With kTestMirrors on a mirrored character left and right trade
    // places, so 69 passes and 72 fails; without the option 69 is taken literally and fails.
    EXPECT_TRUE(c->isInputHeld(inputTest(69, 4, 1.0f), next, ChControllerBase::kTestMirrors));
    EXPECT_FALSE(c->isInputHeld(inputTest(69, 4, 1.0f), next, 0));
    EXPECT_FALSE(c->isInputHeld(inputTest(72, 4, 1.0f), next, ChControllerBase::kTestMirrors));
}

TEST_F(PlayerControllerTest, AnalogInputBySource)
{
    ChPlayerController* c = buildPlayer();
    ASSERT_NE(c, nullptr);
    character->setPlayerIndex(2);
    ChYawPitchInput part;
    part.maxAbsYaw = 1.2f;
    part.minPitch = -0.6f;
    part.maxPitch = 0.8f;
    part.pitchOffset = 0.1f;
    part.source = 3;
    struct Case {
        int source;
        float x, y;
        float yaw, pitch;
    };
    // Yaw is x times maxAbsYaw: 0.5 * 1.2 = 0.6. Pitch runs against the stick: y = -1 reaches
    // maxPitch, y = 1 reaches minPitch, and a centred stick gives pitchOffset. A full push ends on
    // the limit itself, without the offset added. Source 7 matches no input and gives plain zeros,
    // not even the offset.
    const Case cases[] = {
        {3, 0.5f, -1.0f, 0.600000024f, 0.800000012f},
        {3, 0.0f, 1.0f, 0.0f, -0.600000024f},
        {3, 0.0f, 0.0f, 0.0f, 0.1f},
        {4, -1.0f, 0.0f, -1.2f, 0.1f},
        {7, 0.5f, -1.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        port(2) = ChPadInput{};
        (k.source == 4 ? port(2).rightX : port(2).leftX) = k.x;
        (k.source == 4 ? port(2).rightY : port(2).leftY) = k.y;
        part.source = k.source;
        // Values no case expects, so an output left unwritten shows up, source 7 included.
        float yaw = -9.0f, pitch = -9.0f;
        // No update runs after the port is written: the call reads the pad's present record.
        c->getAnalogInput(part, &yaw, &pitch);
        EXPECT_FLOAT_EQ(yaw, k.yaw) << k.source << " " << k.x << " " << k.y;
        EXPECT_FLOAT_EQ(pitch, k.pitch) << k.source << " " << k.x << " " << k.y;
    }
    // The motion sources: (x, -z), (x, -z) of the second, (x, y).
    port(2) = ChPadInput{};
    port(2).motionA[0] = 0.5f;
    port(2).motionA[1] = 1.0f;
    port(2).motionA[2] = 1.0f;
    port(2).motionB[0] = -0.5f;
    port(2).motionB[2] = -1.0f;
    // Source 0 reads (0.5, -1), giving yaw 0.6 and minPitch. Here a positive second value raises
    // the pitch, the opposite of stick y in the cases above.
    const float expected[3][2] = {{0.6f, -0.6f}, {-0.6f, 0.8f}, {0.6f, 0.8f}};
    for (int source = 0; source < 3; ++source) {
        part.source = source;
        float yaw = 0.0f, pitch = 0.0f;
        c->getAnalogInput(part, &yaw, &pitch);
        EXPECT_FLOAT_EQ(yaw, expected[source][0]) << source;
        EXPECT_FLOAT_EQ(pitch, expected[source][1]) << source;
    }
}

TEST_F(PlayerControllerTest, YawPitchSettingsFromAPartsSet)
{
    addVariables();
    // The set is returned by reference so that more properties can be added, which has to happen
    // before build(). MinPitch goes in as a string on purpose.
    PropertyBookWriter::Set& set = addController("ChPlayerController", {{"MinPitch", "low"}});
    set.addInt("YawPitchInput", 3).addFloat("MaxAbsYaw", 1.2f).addFloat("MaxPitch", 0.8f);
    // The yaw scale is written as the integer 2 and comes back as 1.0, not 2.0: read() does not
    // convert integers to floats.
    set.addInt("ControllerYawScale", 2).addFloat("ControllerPitchOffset", 0.1f);
    ASSERT_NE(build(), nullptr);
    ChYawPitchInput part;
    part.read(pad()->getDef()->set);
    EXPECT_EQ(part.source, 3);
    EXPECT_EQ(part.maxAbsYaw, 1.2f);
    EXPECT_EQ(part.maxPitch, 0.8f);
    EXPECT_EQ(part.pitchOffset, 0.1f);
    // A string and an integer where floats belong: their defaults.
    EXPECT_EQ(part.minPitch, 0.0f);
    EXPECT_EQ(part.yawScale, 1.0f);
    EXPECT_EQ(part.pitchScale, 1.0f);
}

TEST(ChYawPitchInputTest, SettingsAndDefaults)
{
    ChYawPitchInput part;
    // Set to something other than the default first, so the 0 below proves that read() resets the
    // fields. A null set is accepted and yields scales of 1 and zeros elsewhere.
    part.source = 5;
    part.read(nullptr);
    EXPECT_EQ(part.source, 0);
    EXPECT_EQ(part.maxPitch, 0.0f);
    EXPECT_EQ(part.pitchScale, 1.0f);
    EXPECT_EQ(part.yawScale, 1.0f);
    EXPECT_EQ(part.pitchOffset, 0.0f);
}
