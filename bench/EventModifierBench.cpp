// Times the keyboard and mouse modifier on the event path: 10^6 key, wheel, pointer and
// update events posted through LocalEventManager::post with QVKeyboardEventMod installed
// (mapped keys and the wheel rewritten, pointer moves posting the look controls) against
// the same events posted with no modifier, side by side in one run (bench/BenchCompare.h).
// Goal: a ratio of 1.3 or less. Before timing, the modified side runs under an allocation
// counter: any heap allocation fails the program. Every run checks what the handler saw.
#include "Framework/PEventManager.h"
#include "game/QVKeyboardEventMod.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kEvents = 1000000;
constexpr int kCycle = 8;

// Counts what reaches the handlers and sums the pad codes, so both sides do work per event.
class Counter : public PEventHandler {
public:
    bool handleEvent(const PEvent& event) override
    {
        ++seen;
        if (event.type == kEventPadControl)
            codes += uint64_t(event.padCode());
        return true;
    }
    uint64_t seen = 0;
    uint64_t codes = 0;
};

Counter gCounter;
QVKeyboardEventMod gModifier;

// Event i of the cycle: W down, W up, a wheel notch, two updates, two pointer moves, Space.
PEvent eventAt(int i)
{
    switch (i % kCycle) {
    case 0:
        return PEvent::key(true, 'W', 0, 'w', 0);
    case 1:
        return PEvent::key(false, 'W', 0, 'w', 0);
    case 2:
        return PEvent::mouseWheel(0, 1);
    case 3:
    case 4:
        return PEvent::update(1.0f / 60.0f);
    case 5:
        return PEvent::pointerPosition(0, false, 100 + (i & 63), 200);
    case 6:
        return PEvent::pointerPosition(0, false, 120, 190 + (i & 31));
    default:
        return PEvent::key(true, 10, 0, ' ', 0);
    }
}

PEvent gEvents[kCycle * 64];

void postAll()
{
    for (int i = 0; i < kEvents; ++i)
        gEventManager->post(gEvents[i % (kCycle * 64)]);
}

uint64_t gExpectedOurs = 0, gExpectedPeer = 0;

uint64_t runSide(bool modified)
{
    gEventManager->setModifier(modified ? &gModifier : nullptr);
    gCounter.seen = 0;
    gCounter.codes = 0;
    postAll();
    gEventManager->setModifier(nullptr);
    return gCounter.seen * 1000 + gCounter.codes % 1000;
}

bool runOurs()
{
    const uint64_t result = runSide(true);
    benchcompare::doNotOptimize(result);
    return result == gExpectedOurs;
}

bool runPeer()
{
    const uint64_t result = runSide(false);
    benchcompare::doNotOptimize(result);
    return result == gExpectedPeer;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    for (int i = 0; i < kCycle * 64; ++i)
        gEvents[i] = eventAt(i);
    gEventManager->addHandler(&gCounter, false, 2);
    // Both sides repeat the same steps from the state a full run leaves.
    runSide(true);
    gExpectedOurs = runSide(true);
    gExpectedPeer = runSide(false);
    if (gExpectedOurs / 1000 <= gExpectedPeer / 1000) {
        std::fprintf(stderr, "the modifier rewrote and posted nothing\n");
        return 1;
    }
    if (!benchcompare::allocatesNothing("QVKeyboardEventMod::modify on the event path", runOurs))
        return 1;
    const int status = benchcompare::run("10^6 key, wheel, pointer and update events through LocalEventManager::post "
                                         "with the keyboard modifier, against the same with no modifier",
                                         "none", {{"Post1M", runOurs, runPeer}}, options);
    gEventManager->removeHandler(&gCounter);
    return status;
}
