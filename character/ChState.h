// One state of a character: a named on/off condition with reference counts. It is active
// while activated more than 0 times and blocked 0 times; entering and leaving run its
// commands and adjust the states it activates and blocks, at once and recursively, except
// while the character defers state changes (then everything is evaluated again afterwards).
#pragma once

#include "character/ChTypedObj.h"

#include <cstdint>

class CharacterBase;
struct ChStateDef;

class ChState : public ChTypedObj {
public:
    static constexpr uint32_t kActive = 0x1, kTimed = 0x2;
    static ChTypeRecord sType;
    ChState() : ChTypedObj(&sType) {}

    // Stores both; flags, counters and timers zero.
    void init(CharacterBase* character, const ChStateDef* def);
    bool isActive() const { return (flags_ & kActive) != 0; }
    // Adds the deltas to the counters (never below 0), then evaluates.
    void adjust(int activationDelta, int blockDelta);
    // Enters or leaves when the counters say otherwise than the active flag.
    void evaluate();
    // Once a step while active, with the world's step time (not the master speed's): the
    // timed commands, the time to live, the script test.
    void update(float dt);

    const ChStateDef* getDef() const { return def_; }
    uint32_t getFlags() const { return flags_; }
    int getActivationCount() const { return activationCount_; }
    int getBlockCount() const { return blockCount_; }
    float getTimeToLive() const { return timeToLive_; }

private:
    void enter();
    void leave();

    const ChStateDef* def_ = nullptr;
    CharacterBase* character_ = nullptr;
    uint32_t flags_ = 0;
    int nextTimedCommand_ = 0;
    float timeToLive_ = 0.0f;
    float elapsed_ = 0.0f;
    int activationCount_ = 0;
    int blockCount_ = 0;
};
