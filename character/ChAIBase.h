// The base of a character's artificial intelligence: each world step it runs its behaviour
// groups and its navigator and produces the outputs a pad would (move speed, move and aim
// directions, two joysticks, two accelerations) plus an optional request to play an
// action. While activated it is on the list of active AIs that hear the character system's
// events. The game derives its AIs from it.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Random.h"
#include "character/ChTypedObj.h"

#include <cstdint>

class CharacterBase;
class ChAINavigator;
class ChBehaviorGroup;
class WorldObject;
struct ChAction;
struct ChYawPitchInput;

// What an active AI hears: kind 1 a collideable enabled (subject: the collideable; the AI
// reads the collideable's isEnabled for on or off), kind 2 a reporting state entered (flag
// 1) or left (flag 0) (subject: its state definition).
struct ChAIEvent {
    static constexpr int kCollideableEnabled = 1, kStateChanged = 2;
    int kind = 0;
    CharacterBase* character = nullptr;
    const void* subject = nullptr;
    int flag = 0;
};

class ChAIBase : public ChTypedObj {
public:
    static ChTypeRecord sType;
    // Play modes of a request.
    static constexpr int kPlayUnlessCurrent = 0, kPlayTrigger = 1, kPlayAtOnce = 2;

    // The generator seeded from the processor clock.
    explicit ChAIBase(const ChTypeRecord* type = &sType);
    // As shutdown.
    ~ChAIBase() override;

    // 1. Stores the character; the outputs, the action request and the group list cleared.
    virtual void init(CharacterBase* character);
    // 2. Every group's reset, then the navigator's bindWorld.
    virtual void postInit();
    // 3. Every group off the list (not-owned ones cleared, the others deleted), the
    //    navigator deleted, off the active list.
    virtual void shutdown();
    // 4. Outputs and request cleared; every enabled group's update; the navigator's; then
    //    the request carried out. True when there was one.
    virtual bool update();
    // 5, 6. Join and leave the active list.
    virtual void activate();
    virtual void deactivate();
    virtual void onSequenceStarted(void*) {}
    virtual void onActionStarted(const ChAction*) {}
    virtual void onEvent(const ChAIEvent&) {}
    virtual void hookA(int, int) {}
    virtual void hookB() {}
    // Both 0 here.
    virtual void getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch);
    virtual WorldObject* getTargetObject() { return nullptr; }

    // Appends the group and initialises it with this AI; a group already in an AI's list
    // is not added.
    void addGroup(ChBehaviorGroup* group);
    // The group at that position, null past the end.
    ChBehaviorGroup* getBehaviorGroup(int index) const;
    void removeAllGroups();
    // Owned from here on; the one it replaces is deleted.
    void setNavigator(ChAINavigator* navigator);
    ChAINavigator* getNavigator() const { return navigator_; }

    // Stored with the blend time 0.1 s; carried out at the end of the update it is made in
    // (behaviours make it from their update).
    void requestAction(const ChAction* action, int mode);

    CharacterBase* getCharacter() const { return character_; }
    bool isActive() const { return active_; }
    const ChAction* getRequestedAction() const { return action_; }
    int getRequestedMode() const { return playMode_; }
    float getRequestedBlendTime() const { return blendTime_; }
    AdditiveRandom& getRandom() { return random_; }

    Point3 moveDir, aimDir, joy0, joy1, acc0, acc1;
    float moveSpeed = 0.0f;

private:
    friend class ChActiveAIList;
    friend class ChBehaviorGroup;
    void clearOutputs();
    void unlinkGroup(ChBehaviorGroup* group);
    void carryOutRequest();

    const ChAction* action_ = nullptr;
    int playMode_ = 0;
    float blendTime_ = 0.0f;
    ChBehaviorGroup* firstGroup_ = nullptr;
    ChBehaviorGroup* lastGroup_ = nullptr;
    CharacterBase* character_ = nullptr;
    ChAINavigator* navigator_ = nullptr;
    AdditiveRandom random_;
    ChAIBase* next_ = nullptr;
    ChAIBase* previous_ = nullptr;
    // Bit d: the broadcast running at nesting depth d has not yet reached this AI.
    uint64_t pendingBroadcasts_ = 0;
    bool active_ = false;
};

// The activated AIs, in order of activation. Main thread only.
class ChActiveAIList {
public:
    // Every AI listed when it starts and still listed at its turn hears the event once, in
    // list order, whatever the handlers change (they may broadcast in turn, up to 64 deep).
    static void broadcastEvent(const ChAIEvent& event);
    static void add(ChAIBase* ai);
    static void remove(ChAIBase* ai);
    static ChAIBase* first() { return head_; }

private:
    static ChAIBase* head_;
    static ChAIBase* tail_;
    static int depth_;
    static uint32_t removals_;
};
