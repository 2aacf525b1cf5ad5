// The character controller manager: pad events into the eight slots, the slots following
// the held ports, the records and reset flags written into the step block, the pause codes
// after them, and the slots' switches.
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "World/WorldBase.h"
#include "character/ChControllerMgr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sets the base's step counter and held flag directly, so a test can pick the world state a
// capture meets without running a step.
class CaptureWorld : public WorldBase {
public:
    void setStepCounter(uint32_t n) { stepCounter_ = n; }
    void setInputHeld(bool held) { inputHeld_ = held; }
};

class ControllerMgrTest : public ::testing::Test {
protected:
    void SetUp() override { world.setStepCounter(0); }
    // A slot on with a record: left stick half right.
    void switchAllOn()
    {
        // A mask of -1 has every bit set, so all eight slots turn on.
        mgr.setPorts(true, -1);
        for (int p = 0; p < 8; ++p)
            mgr.handleEvent(PEvent::padAnalog(p, 0, 0.5f));
    }

    // Declared before the manager, so the world is built first and destroyed last.
    CaptureWorld world;
    ChControllerMgr mgr;
};

} // namespace

TEST_F(ControllerMgrTest, PadEventsGoIntoTheirSlots)
{
    EXPECT_EQ(gControllerMgr, &mgr);
    struct Case {
        int code;
        float value;
        float ChPadInput::*field;
        float expected;
    };
    // The vertical axes change sign on the way in: code 1 with -0.5 is stored as 0.5, code 3 with
    // 0.5 as -0.5. The other codes here are stored unchanged, even above 1.
    const Case cases[] = {
        {0, 0.25f, &ChPadInput::leftX, 0.25f},   {1, -0.5f, &ChPadInput::leftY, 0.5f},
        {2, -0.75f, &ChPadInput::rightX, -0.75f}, {3, 0.5f, &ChPadInput::rightY, -0.5f},
        {39, 2.0f, &ChPadInput::motionValueA, 2.0f}, {44, 3.0f, &ChPadInput::motionValueB, 3.0f},
    };
    for (const Case& k : cases) {
        // No slot has been switched on yet, so a record fills whether or not its slot is on.
        EXPECT_TRUE(mgr.handleEvent(PEvent::padAnalog(5, k.code, k.value)));
        EXPECT_EQ(mgr.getSlot(5).record.*k.field, k.expected) << k.code;
    }
    // Three codes in a row fill one array: 35 to 37 land in motionA[0] to [2], 40 to 42 in
    // motionB. Sending the code as the value shows which element took it.
    for (int code : {35, 36, 37})
        mgr.handleEvent(PEvent::padAnalog(1, code, float(code)));
    for (int code : {40, 41, 42})
        mgr.handleEvent(PEvent::padAnalog(1, code, float(code)));
    EXPECT_EQ(mgr.getSlot(1).record.motionA[2], 37.0f);
    EXPECT_EQ(mgr.getSlot(1).record.motionB[0], 40.0f);

    // A button's bit is its code less 9: code 9 is bit 0 and code 26 is bit 17.
    mgr.handleEvent(PEvent::padButton(0, 9, true));
    mgr.handleEvent(PEvent::padButton(0, 26, true));
    EXPECT_EQ(mgr.getSlot(0).record.buttons, 1u | (1u << 17));
    mgr.handleEvent(PEvent::padButton(0, 26, false));
    EXPECT_EQ(mgr.getSlot(0).record.buttons, 1u);
    // Other codes and ports outside the eight change nothing.
    const ChPadInput before = mgr.getSlot(0).record;
    mgr.handleEvent(PEvent::padAnalog(0, 8, 1.0f));
    mgr.handleEvent(PEvent::padAnalog(0, 38, 1.0f));
    mgr.handleEvent(PEvent::padAnalog(8, 0, 1.0f));
    mgr.handleEvent(PEvent::padAnalog(-1, 0, 1.0f));
    // Comparing bytes covers the whole record, so a stray write to any field shows.
    EXPECT_EQ(std::memcmp(&before, &mgr.getSlot(0).record, sizeof before), 0);
    for (int p = 1; p < 8; ++p)
        EXPECT_NE(mgr.getSlot(p).record.leftX, 1.0f) << p;
}

TEST_F(ControllerMgrTest, SlotsFollowTheHeldPortsIntoTheBlock)
{
    switchAllOn();
    WorldStepInput block{};
    mgr.capture(&block);
    EXPECT_EQ(block.ports[2].leftX, 0.5f);
    EXPECT_EQ(block.ports[2].flags, 0u);
    EXPECT_EQ(block.pauseCode, 0);

    // The second argument is a port number, not a mask as in setPorts: 2 turns off slot 2 and
    // leaves slot 3 on.
    mgr.holdPorts(true, 2);
    block = WorldStepInput{};
    mgr.capture(&block);
    EXPECT_EQ(mgr.getSlot(2).on, 0);
    EXPECT_EQ(block.ports[2].leftX, 0.0f);
    EXPECT_EQ(block.ports[3].leftX, 0.5f);
    EXPECT_EQ(block.pauseCode, WorldStepInput::kHoldInput);
    // No world step runs here, so the held flag is set by hand before the release.
    world.setInputHeld(true);

    mgr.holdPorts(false, 2);
    block = WorldStepInput{};
    mgr.capture(&block);
    EXPECT_EQ(mgr.getSlot(2).on, 1);
    EXPECT_EQ(block.ports[2].leftX, 0.5f);
    EXPECT_EQ(block.ports[2].flags, 1u);
    EXPECT_EQ(block.ports[3].flags, 0u);
    EXPECT_EQ(block.pauseCode, WorldStepInput::kReleaseInput);
    // The flag is raised for one step only.
    block = WorldStepInput{};
    mgr.capture(&block);
    EXPECT_EQ(block.ports[2].flags, 0u);
}

TEST_F(ControllerMgrTest, APauseAfterSteppingWritesNothingThenFlagsEveryOnSlot)
{
    switchAllOn();
    // Bit 6 alone turns slot 6 off, as the one slot that must get neither record nor flag.
    mgr.setPorts(false, 1 << 6);
    PackageApp app;
    world.setStepCounter(3);
    app.appFlags |= PackageApp::kPausedFlag;
    WorldStepInput block{};
    mgr.capture(&block);
    EXPECT_TRUE(mgr.suspendedSeen());
    EXPECT_EQ(block.ports[0].leftX, 0.0f);
    app.appFlags &= ~PackageApp::kPausedFlag;
    // The block needs no clearing first, because the paused capture left it untouched.
    mgr.capture(&block);
    EXPECT_FALSE(mgr.suspendedSeen());
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(block.ports[p].flags, p == 6 ? 0u : 1u) << p;
        EXPECT_EQ(block.ports[p].leftX, p == 6 ? 0.0f : 0.5f) << p;
    }
    // Paused before any step: captured as usual.
    world.setStepCounter(0);
    app.appFlags |= PackageApp::kPausedFlag;
    block = WorldStepInput{};
    mgr.capture(&block);
    EXPECT_FALSE(mgr.suspendedSeen());
    EXPECT_EQ(block.ports[0].leftX, 0.5f);
}

TEST_F(ControllerMgrTest, SetAndRestorePortsByMask)
{
    mgr.setPorts(true, 3);
    EXPECT_EQ(mgr.getSlot(0).on, 1);
    EXPECT_EQ(mgr.getSlot(1).on, 1);
    EXPECT_EQ(mgr.getSlot(2).on, 0);
    // setPorts saved the old 0 in previousOn; restoring swaps it with the current 1.
    mgr.restorePorts(3);
    for (int p : {0, 1}) {
        EXPECT_EQ(mgr.getSlot(p).on, 0) << p;
        EXPECT_EQ(mgr.getSlot(p).previousOn, 1) << p;
    }
    // Restoring again exchanges back.
    mgr.restorePorts(1);
    EXPECT_EQ(mgr.getSlot(0).on, 1);
    EXPECT_EQ(mgr.getSlot(0).previousOn, 0);
    mgr.setPorts(false, -1);
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(mgr.getSlot(p).on, 0) << p;
}

TEST_F(ControllerMgrTest, StartOfPlayTakesTheSticksFromTheMirror)
{
    gEventManager->init();
    for (int p = 0; p < 4; ++p) {
        // Ports get 0.25, 0.5, 0.75 and 1.0, so a stick copied to the wrong slot would show.
        gEventManager->post(PEvent::padAnalog(p, 0, 0.25f * float(p + 1)));
        gEventManager->post(PEvent::padAnalog(p, 3, 0.5f));
    }
    // These events go straight to the manager and are not posted, which leaves 0.5 and a button in
    // the records for onStartPlay to replace.
    switchAllOn();
    mgr.handleEvent(PEvent::padButton(5, 9, true));
    mgr.onStartPlay();
    for (int p = 0; p < 8; ++p) {
        const ChPadSlot& slot = mgr.getSlot(p);
        EXPECT_EQ(slot.on, 0) << p;
        EXPECT_EQ(slot.previousOn, 0) << p;
        EXPECT_EQ(slot.record.buttons, 0u) << p;
        EXPECT_EQ(slot.record.leftX, p < 4 ? 0.25f * float(p + 1) : 0.0f) << p;
        EXPECT_EQ(slot.record.rightY, p < 4 ? -0.5f : 0.0f) << p;
    }
    mgr.onStopPlay();
    // The mirror is the process's: left as it was found.
    for (int p = 0; p < 4; ++p) {
        gEventManager->post(PEvent::padAnalog(p, 0, 0.0f));
        gEventManager->post(PEvent::padAnalog(p, 3, 0.0f));
    }
    // Removed last, since the zeroing posts above have to reach the mirror first.
    gEventManager->removeHandler(&gEventManager->mirror());
}
