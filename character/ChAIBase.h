// The base of a character's artificial intelligence: the pad-like outputs it produces each
// world step, its action request, and its place on the list of active AIs that hear the
// character system's events. Behaviour groups and the navigator build on it.
#pragma once

#include "Framework/Point3.h"
#include "character/ChTypedObj.h"

class CharacterBase;
class WorldObject;
struct ChAction;
struct ChYawPitchInput;

// What an active AI hears: kind 1 a collideable enabled (subject: the collideable), kind 2
// a reporting state entered (flag 1) or left (flag 0) (subject: its state definition).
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
    explicit ChAIBase(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}
    // Leaves the active list.
    ~ChAIBase() override;

    // Stores the character; outputs and the action request cleared.
    virtual void init(CharacterBase* character);
    virtual void postInit() {}
    // Leaves the active list.
    virtual void shutdown();
    // Outputs and the request cleared, then the step; true when there is a request.
    virtual bool update();
    // Join and leave the active list.
    virtual void activate();
    virtual void deactivate();
    virtual void onSequenceStarted(void*) {}
    virtual void onActionStarted(const ChAction*) {}
    virtual void onEvent(const ChAIEvent&) {}
    virtual void hook2(int, int) {}
    virtual void hook0() {}
    // Both 0 here.
    virtual void getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch);
    virtual WorldObject* getTargetObject() { return nullptr; }

    // Stored, blend time 0.1 s; carried out by the next update.
    void requestAction(const ChAction* action, int mode);

    CharacterBase* getCharacter() const { return character_; }
    bool isActive() const { return active_; }
    const ChAction* getRequestedAction() const { return action_; }

    Point3 moveDir, aimDir, joy0, joy1, acc0, acc1;
    float moveSpeed = 0.0f;

private:
    friend class ChActiveAIList;
    void clearOutputs();

    const ChAction* action_ = nullptr;
    int playMode_ = 0;
    float blendTime_ = 0.0f;
    CharacterBase* character_ = nullptr;
    ChAIBase* next_ = nullptr;
    ChAIBase* previous_ = nullptr;
    bool active_ = false;
};

// The activated AIs, in order of activation. Main thread only.
class ChActiveAIList {
public:
    // Every active AI's onEvent, in list order; an AI may leave the list in its handler.
    static void broadcastEvent(const ChAIEvent& event);
    static void add(ChAIBase* ai);
    static void remove(ChAIBase* ai);
    static ChAIBase* first() { return head_; }

private:
    static ChAIBase* head_;
    static ChAIBase* tail_;
};
