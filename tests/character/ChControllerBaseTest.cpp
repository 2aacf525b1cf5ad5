// The controller base: its bindings by the seven keys, the move direction and speed the
// mover reads, the comparison table and the input tests against pad records.
#include "character/ChCompareOp.h"
#include "character/ChDataRecords.h"
#include "tests/character/ControllerFixture.h"

#include <cmath>

using namespace controllertest;

namespace {

// A creatable base whose stick states the tests set.
class PlainController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    PlainController() : ChControllerBase(&sType) {}
    void setSticks(const ChStickState& current, const ChStickState& previous)
    {
        // Slot 0 takes the current state and slot 2 the previous one. The other slots keep what
        // they held, so sector tests set up here use index 0, the default of inputTest.
        sticks_[0] = current;
        sticks_[2] = previous;
    }
    // isInputPressed is handed only the current record and compares it with this member, so a test
    // has to store the earlier record before it asks for a press.
    void setPrevious(const ChPadInput& r) { previous_ = r; }
};
// The name here is the string the tests pass to addController, so the two must stay the same for
// the fixture to create this class.
ChTypeRecord PlainController::sType("TestPlainController", "ChControllerBase", &constructChTyped<PlainController>,
                                    sizeof(PlainController));

class ControllerBaseTest : public ControllerFixture {
protected:
    // The cast is unchecked: it holds only when the fixture was built with "TestPlainController".
    PlainController* plain() const { return static_cast<PlainController*>(pad()); }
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

TEST(ChCompareOpTest, TheTenEntries)
{
    // Entries 0-4 on floats, 5-9 their boolean twins; each row: a, b and the ten answers.
    struct Row {
        float a, b;
        bool answers[10];
    };
    // In the first row 2.0 and 1.0 differ as floats but are both true as booleans, so entry 0
    // (greater) answers true while its twin, entry 5, answers false. Entry 9 (equal) is true there
    // for the same reason, and entry 4 is false.
    const Row rows[] = {
        {2.0f, 1.0f, {true, true, false, false, false, false, true, false, true, true}},
        {1.0f, 0.0f, {true, true, false, false, false, true, true, false, false, false}},
        {1.0f, 1.0f, {false, true, false, true, true, false, true, false, true, true}},
        {0.0f, 1.0f, {false, false, true, true, false, false, false, true, true, false}},
        {0.0f, 0.0f, {false, true, false, true, true, false, true, false, true, true}},
    };
    for (const Row& r : rows)
        for (int e = 0; e < ChCompareOp::kCount; ++e)
            EXPECT_EQ(ChCompareOp::compare(e, r.a, r.b), r.answers[e]) << r.a << " " << r.b << " entry " << e;
    EXPECT_TRUE(ChCompareOp::compareBool(0, true, false));
    EXPECT_FALSE(ChCompareOp::compareBool(0, true, true));
    // An entry out of range answers false. The operands would satisfy "greater", so an index that
    // wrapped round to the first entry would show up as true.
    EXPECT_FALSE(ChCompareOp::compare(10, 1.0f, 0.0f));
    EXPECT_FALSE(ChCompareOp::compareFloat(5, 1.0f, 0.0f));
    EXPECT_FALSE(ChCompareOp::compareBool(-1, true, false));
}

TEST(ChControllerBaseStatic, MirrorInputCodeSwapsLeftAndRight)
{
    // The partner is not at a fixed distance: the first pairs are neighbours, while 69 to 71 lie
    // three below 72 to 74. Checking both directions shows that mirroring twice gives the code
    // back.
    const int pairs[][2] = {{52, 53}, {57, 58}, {60, 61}, {62, 63}, {65, 66}, {69, 72}, {70, 73}, {71, 74}};
    for (const auto& p : pairs) {
        EXPECT_EQ(ChControllerBase::mirrorInputCode(p[0]), p[1]);
        EXPECT_EQ(ChControllerBase::mirrorInputCode(p[1]), p[0]);
    }
    for (int code : {0, 9, 51, 54, 67, 68, 76, 99})
        EXPECT_EQ(ChControllerBase::mirrorInputCode(code), code);
}

TEST_F(ControllerBaseTest, BindsTheSevenKeysToVariablesOfTheirKind)
{
    addVariables();
    addController("TestPlainController", allBindings());
    ASSERT_NE(build(), nullptr);
    ChControllerBase* c = pad();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getCharacter(), character.get());
    EXPECT_EQ(c->getMoveSpeedVariable(), value("MoveSpeed"));
    EXPECT_EQ(c->getMoveDirVariable(), vec("MoveDir"));
    EXPECT_EQ(c->getAimDir(), vec("AimDir"));
    EXPECT_EQ(c->getJoy0(), vec("Joy0"));
    EXPECT_EQ(c->getJoy1(), vec("Joy1"));
    EXPECT_EQ(c->getAcc0(), vec("Acc0"));
    EXPECT_EQ(c->getAcc1(), vec("Acc1"));
    EXPECT_FALSE(c->isInputOff());

    // Written after the build, so the getters must read through the bound variables when called.
    // The fourth component is carried along with the direction.
    vec("MoveDir")->set(0.0f, 1.0f, 0.0f, 0.5f);
    value("MoveSpeed")->setBaseFloat(0.75f);
    Point3 dir;
    c->getMoveDir(dir);
    EXPECT_EQ(dir.x, 0.0f);
    EXPECT_EQ(dir.y, 1.0f);
    EXPECT_EQ(dir.z, 0.0f);
    EXPECT_EQ(dir.w, 0.5f);
    EXPECT_EQ(c->getMoveSpeed(), 0.75f);
}

TEST_F(ControllerBaseTest, WrongKindsMissingNamesAndOtherTypesStayUnbound)
{
    addVariables();
    // MoveDir names the scalar, MoveSpeed a vector, Joy0 nobody, Acc0 is an integer.
    PropertyBookWriter::Set& set = addController(
        "TestPlainController", {{"MoveDirName", "MoveSpeed"}, {"MoveSpeedName", "Joy1"}, {"Joy0Name", "Nobody"}});
    // An integer property where a string is expected; it has to be added before build(), which is
    // when the bindings are made.
    set.addInt("Acc0Name", 3);
    ASSERT_NE(build(), nullptr);
    ChControllerBase* c = pad();
    EXPECT_EQ(c->getMoveDirVariable(), nullptr);
    EXPECT_EQ(c->getMoveSpeedVariable(), nullptr);
    EXPECT_EQ(c->getJoy0(), nullptr);
    EXPECT_EQ(c->getAcc0(), nullptr);
    // No AimDirName key was given at all, which leaves the pointer null just as a wrong name does.
    EXPECT_EQ(c->getAimDir(), nullptr);
    // The scalar keeps its four bytes: nothing wrote a vector through it.
    value("MoveSpeed")->setBaseFloat(0.25f);
    // Filled with nines so that the zeros below prove getMoveDir writes all four components when
    // nothing is bound, instead of leaving the caller's values.
    Point3 dir(9.0f, 9.0f, 9.0f);
    dir.w = 9.0f;
    c->getMoveDir(dir);
    EXPECT_EQ(dir.x, 0.0f);
    EXPECT_EQ(dir.y, 0.0f);
    EXPECT_EQ(dir.z, 0.0f);
    EXPECT_EQ(dir.w, 0.0f);
    EXPECT_EQ(c->getMoveSpeed(), 0.0f);
    EXPECT_EQ(value("MoveSpeed")->getFloat(), 0.25f);
}

TEST_F(ControllerBaseTest, HeldAndPressedOnThePadRecord)
{
    addController("TestPlainController", {});
    ASSERT_NE(build(), nullptr);
    PlainController* c = plain();
    ChPadInput now{};
    now.leftX = 0.7f;
    now.rightY = -0.4f;
    now.buttons = 1u << 3;  // code 12
    // With the third component left at zero the length is sqrt(9 + 16) = 5, the value the row for
    // code 30 expects.
    now.motionA[0] = 3.0f;
    now.motionA[1] = 4.0f;
    now.motionB[2] = -2.0f;
    now.motionValueA = 0.5f;
    now.motionValueB = 2.0f;
    ChPadInput before{};

    struct Case {
        uint16_t code;
        uint8_t op;
        float value;
        bool held;
    };
    // The op is an entry of the comparison table; button codes compare as booleans, so code 12
    // with op 0 and value 0 asks whether true is greater than false. Op 1 against -100 would pass
    // for any ordinary reading, so a false there means that the code yields no input at all. Code
    // 50 passes the same test even with the sticks at their defaults.
    const Case cases[] = {
        {0, 0, 0.5f, true},    // x 0.7 > 0.5
        {0, 2, 0.5f, false},
        {3, 3, -0.4f, true},   // right y <= -0.4
        {12, 4, 1.0f, true},   // button held, == true
        {12, 4, 0.0f, false},
        {13, 4, 0.0f, true},   // button up equals false
        {12, 0, 0.0f, true},   // held and not false
        {27, 4, 3.0f, true},
        {28, 1, 4.0f, true},
        {30, 4, 5.0f, true},   // |(3, 4, 0)|
        {31, 4, 0.5f, true},
        {34, 2, -1.0f, true},
        {35, 4, 2.0f, true},
        {36, 1, 2.0f, true},
        {99, 1, -100.0f, false},
        {5, 1, -100.0f, false},
        {37, 1, -100.0f, false},
        {75, 1, -100.0f, false},
        {50, 1, -100.0f, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c->isInputHeld(inputTest(k.code, k.op, k.value), now, 0), k.held) << "code " << k.code;
    // Stick codes only have two stick states: index 2 is never true, whatever the test.
    for (uint16_t code : {50, 51, 67})
        EXPECT_FALSE(c->isInputHeld(inputTest(code, 1, -100.0f, 2), now, 0)) << code;

    // Pressed: true now, false for the previous record.
    const ChInputTest x = inputTest(0, 0, 0.5f);
    // The test asks for x above 0.5. With 0.3 before and 0.7 now it has just become true; with 0.6
    // before it was already true, so there is no press.
    before.leftX = 0.3f;
    c->setPrevious(before);
    EXPECT_TRUE(c->isInputPressed(x, now, 0));
    before.leftX = 0.6f;
    c->setPrevious(before);
    EXPECT_FALSE(c->isInputPressed(x, now, 0));
    const ChInputTest button = inputTest(12, 4, 1.0f);
    c->setPrevious(ChPadInput{});
    EXPECT_TRUE(c->isInputPressed(button, now, 0));
    // The button is down in both records, so it is held but not newly pressed.
    c->setPrevious(now);
    EXPECT_FALSE(c->isInputPressed(button, now, 0));
}

TEST_F(ControllerBaseTest, SectorTestsHeldIgnoreTheLengthPressedCompareIt)
{
    addController("TestPlainController", {});
    ASSERT_NE(build(), nullptr);
    PlainController* c = plain();
    ChStickState right;
    right.sector = 72;
    // Bit 3 goes with code 53, as the direction checks further down show; the sector is matched
    // separately, by its own code.
    right.directionBits = 1u << 3;
    ChPadInput r{};
    // A length of 0.3 is below the 0.5 asked for. The held test for sector 72 still passes, while
    // the pressed one fails until leftX rises to 0.9; nothing else changes between the two pressed
    // checks.
    r.leftX = 0.3f;
    c->setSticks(right, ChStickState());
    EXPECT_TRUE(c->isInputHeld(inputTest(72, 1, 0.5f), r, 0));
    EXPECT_FALSE(c->isInputHeld(inputTest(69, 1, 0.5f), r, 0));
    EXPECT_FALSE(c->isInputPressed(inputTest(72, 1, 0.5f), r, 0));
    r.leftX = 0.9f;
    EXPECT_TRUE(c->isInputPressed(inputTest(72, 1, 0.5f), r, 0));
    // Direction bit 3 carries the stick's length; bit 1 is clear.
    EXPECT_TRUE(c->isInputHeld(inputTest(53, 0, 0.8f), r, 0));
    // The length of 0.9 would pass a threshold of 0.1, so it is the clear direction bit that makes
    // this false.
    EXPECT_FALSE(c->isInputHeld(inputTest(51, 1, 0.1f), r, 0));
    // Mirroring needs both the flag bit and a mirrored character: its Y row along the
    // camera's X row.
    setCamera(world.block(), Point3(0.0f, 1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f));
    // The mirror flag is refreshed by the update, so this has to follow the camera change and come
    // before the flag is read.
    character->getAnimController().update(0.0f);
    ASSERT_EQ(character->getAnimController().getFlags() & 1u, 1u);
    // Mirroring turns the requested 69 into 72, which is the stick's sector. Without the flag bit
    // 69 is compared as it stands and fails, and with it a request for 72 becomes 69 and fails
    // too.
    EXPECT_TRUE(c->isInputHeld(inputTest(69, 1, 0.5f), r, ChControllerBase::kTestMirrors));
    EXPECT_FALSE(c->isInputHeld(inputTest(69, 1, 0.5f), r, 0));
    EXPECT_FALSE(c->isInputHeld(inputTest(72, 1, 0.5f), r, ChControllerBase::kTestMirrors));
}
