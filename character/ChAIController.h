// The AI's controller: builds the character's AI by the class name of its set, runs it each
// step and copies its pad-like outputs into the control variables, or stands the character
// still while the AI's input is blocked.
#pragma once

#include "character/ChControllerBase.h"

#include <cstddef>

class ChAIBase;
class ChTrackInst;

class ChAIController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    ChAIController() : ChControllerBase(&sType) {}
    // Frees the AI's block when shutdown has not.
    ~ChAIController() override;

    // Base init; when "AIClassName" names a creatable AI type, a 16-byte-aligned block of
    // its size takes the place of any earlier AI (which is shut down and destroyed first),
    // the AI is built in it and initialised. Previous record and sticks cleared.
    void init(CharacterBase* character, const ChPartDef* def) override;
    void postInit() override;
    // The AI's shutdown, its destructor in place, the block freed.
    void shutdown() override;
    // Blocked (input off; every port held for a character of no player, or its own port
    // held; no AI; the AI's update false): the variables become 0 and the transitions see
    // the neutral record. Otherwise the AI's outputs reach the variables. Then the
    // animation controller's update, whose result is returned.
    int update(float dt) override;
    void activate() override;
    void deactivate() override;
    void onSequenceStarted(ChTrackInst* track) override;
    void onActionStarted(const ChAction* action) override;
    bool isAIControlled() const override { return true; }
    WorldObject* getTargetObject() override;
    void getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch) override;

    ChAIBase* getAI() const { return ai_; }
    size_t getBlockSize() const { return blockSize_; }

private:
    bool inputBlocked() const;
    void releaseAI();

    void* block_ = nullptr;
    size_t blockSize_ = 0;
    ChAIBase* ai_ = nullptr;
};
