// Times the keyboard and mouse modifier on the event path: 10^6 key, wheel, pointer and
// update events posted through LocalEventManager::post with QVKeyboardEventMod installed
// (mapped keys and the wheel rewritten, pointer moves posting the look controls) against
// the same events posted with no modifier, side by side in one run (bench/BenchCompare.h).
// Goal: a ratio of 1.3 or less. The modified side dispatches the rewritten and posted pad
// events too (19 dispatches for every 8 events posted), so a second case measures the
// modifier's own share: the same events against the whole dispatched sequence (originals,
// rewritten and posted events, recorded from the modified side) posted with no modifier. Before timing, the modified side runs under an allocation
// counter: any heap allocation fails the program. Every run checks what the handler saw.
#include "Framework/PEventManager.h"
#include "game/QVKeyboardEventMod.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEvents = 1000000;
constexpr int kCycle = 8;

// Counts what reaches the handlers and sums the pad codes, so both sides do work per event.
class Counter : public PEventHandler {
public:
    bool handleEvent(const PEvent& event) override
    {
        if (recording)
            recorded->push_back(event);
        ++seen;
        if (event.type == kEventPadControl)
            codes += uint64_t(event.padCode());
        return true;
    }
    uint64_t seen = 0;
    uint64_t codes = 0;
    bool recording = false;
    std::vector<PEvent>* recorded = nullptr;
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

// One block of gEvents as the handlers see it with the modifier: what the second peer posts.
std::vector<PEvent> gDispatched;

void postDispatched()
{
    const size_t blocks = kEvents / (kCycle * 64);
    for (size_t b = 0; b < blocks; ++b)
        for (const PEvent& event : gDispatched)
            gEventManager->post(event);
}

uint64_t gExpectedOurs = 0, gExpectedPeer = 0, gExpectedDispatched = 0;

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

uint64_t runDispatched()
{
    gCounter.seen = 0;
    gCounter.codes = 0;
    postDispatched();
    return gCounter.seen * 1000 + gCounter.codes % 1000;
}

// 10^6 divided into whole blocks: the modified side over the same whole blocks.
bool runOursBlocks()
{
    gEventManager->setModifier(&gModifier);
    gCounter.seen = 0;
    gCounter.codes = 0;
    const size_t blocks = kEvents / (kCycle * 64);
    for (size_t b = 0; b < blocks; ++b)
        for (const PEvent& event : gEvents)
            gEventManager->post(event);
    gEventManager->setModifier(nullptr);
    const uint64_t result = gCounter.seen * 1000 + gCounter.codes % 1000;
    benchcompare::doNotOptimize(result);
    return result == gExpectedDispatched;
}

bool runDispatchedPeer()
{
    const uint64_t result = runDispatched();
    benchcompare::doNotOptimize(result);
    return result == gExpectedDispatched;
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
    // One block as dispatched, from the state whole blocks leave.
    gEventManager->setModifier(&gModifier);
    gCounter.recorded = &gDispatched;
    gCounter.recording = true;
    for (const PEvent& event : gEvents)
        gEventManager->post(event);
    gCounter.recording = false;
    gEventManager->setModifier(nullptr);
    gExpectedDispatched = runDispatched();
    if (!runOursBlocks()) {
        std::fprintf(stderr, "the modified side's dispatches differ from the recorded ones\n");
        return 1;
    }
    if (!benchcompare::allocatesNothing("QVKeyboardEventMod::modify on the event path", runOurs))
        return 1;
    const int status = benchcompare::run("10^6 key, wheel, pointer and update events through LocalEventManager::post "
                                         "with the keyboard modifier, against the same with no modifier (Post1M) "
                                         "and against the whole dispatched sequence posted with none (Dispatched)",
                                         "none", {{"Post1M", runOurs, runPeer},
                                                  {"Dispatched", runOursBlocks, runDispatchedPeer}}, options);
    gEventManager->removeHandler(&gCounter);
    return status;
}
