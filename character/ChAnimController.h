// The character's animation controller, embedded in it: decides which action each layer
// plays. Each step it arms the transitions whose time window is open (the current actions'
// and those of the enabled transition groups, its candidates), lets the active controller
// feed their input conditions, chooses the one of highest priority whose conditions hold,
// may delay its commitment in case a longer input combination of higher priority is being
// entered, starts its action on its layer and runs its commands. It plays actions on
// request, queueing the requests made while it updates, and finds for the AI the first
// transition on the cheapest path to a wanted action. Main thread only.
#pragma once

#include "character/ChDataRecords.h"

#include <cstdint>

class CharacterBase;
class ChAnimLayer;
class ChControllerBase;
class ChData;
class ChTrackInst;
struct ChPadInput;
struct ChTransitionInst;
struct ChTransitionNode;
struct ChTransitionProgress;

class ChAnimController {
public:
    static constexpr uint32_t kFacesCameraAxis = 0x1;
    static constexpr uint32_t kUpdating = 0x2;      // play requests are queued
    static constexpr uint32_t kFlushing = 0x4;
    static constexpr uint32_t kRoutesValid = 0x8;
    // Plays nested deeper than this (a start command playing its own action) are refused.
    static constexpr int kMaxPlayDepth = 16;

    // A play request made while the controller updates.
    struct Request {
        float startPhase;
        float blendTime;
        const ChAction* action;
        uint32_t commandCount;
        const ChActionCommand* const* commands;
    };

    // The cheapest known way to an action during a route search.
    struct RouteRecord {
        RouteRecord* next;
        RouteRecord* previous;
        int32_t action;
        float cost;
        uint8_t joined;  // on the open list in this search already
    };

    ChAnimController() = default;
    ChAnimController(const ChAnimController&) = delete;
    ChAnimController& operator=(const ChAnimController&) = delete;
    ~ChAnimController() { teardown(); }

    // Binds character, data and layers; everything else empty.
    void init(CharacterBase* character, const ChData* data, ChAnimLayer* layers);
    // Frees the route arrays and the request queue; unbinds.
    void teardown();

    // Queued while updating (1 for an action, 0 for none); otherwise the current transition
    // ends, the action starts on its layer and is committed with the commands, then the
    // queue is flushed. 1 when the action started, 0 when there was none or its layer
    // refused it (the commands run then without it).
    int playAction(const ChAction* action, float startPhase, float blendTime, ChCommandList commands);
    // Command 12.
    int playActionCommand(const ChActionCommand& command);
    // The active controller feeds the conditions of every current action's transition and
    // of every candidate with the record it acts on, before each update.
    void updateInputs(const ChControllerBase& controller, const ChPadInput& record);
    // One step; 1 when it committed an action.
    int update(float dt);

    // The enabled transition groups' nodes, newest first. A node not yet on the list has its
    // instance reset and goes to the head; removing a node that is not on it does nothing.
    void addCandidate(ChTransitionNode* node);
    void removeCandidate(ChTransitionNode* node);
    bool isCandidate(const ChTransitionNode* node) const;
    ChTransitionNode* getFirstCandidate() const { return firstCandidate_; }
    ChTransitionNode* getLastCandidate() const { return lastCandidate_; }

    // The steps of the update, for the layers' loops and the tests.
    void updateTransitionInst(ChTransitionInst* inst, float phase);
    void updateConditionInputs(const ChControllerBase& controller, const ChPadInput& record, ChTransitionInst* inst);
    ChTransitionInst* chooseTransition(bool& delayWish);
    bool canTake(const ChTransitionInst* best, const ChTransitionInst* candidate, float phase) const;
    // `other` has a higher priority and holds every input test of every condition of
    // `chosen` (the same eight bytes).
    bool containsInputs(const ChTransitionInst* chosen, const ChTransitionInst* other) const;
    void commitAction(const ChAction* action, ChCommandList commands);
    // The current transition ends; a delayed one's started action is cancelled.
    void endCurrent();

    // Routes: the first transition on the cheapest path to the action, or null.
    ChTransitionInst* findRoute(const ChAction* action);
    void computeRoutes();
    void seedRoute(ChTransitionInst* inst, float phase);
    // The route's conditions complete at once, so it fires once its window and tests allow.
    void triggerTransitionTo(const ChAction* action);
    // The cost of the route to the action in the last search; the largest float without.
    float getRouteCost(const ChAction* action) const;

    // Layer `layer` covers (or no longer covers) its bones: the layers below lose (or get
    // back) the positions its occlusion lists name.
    void updateOcclusion(int layer, bool covered);
    // A layer rebuilt its instances in [data, data + size): a current transition among them
    // is dropped, and so are the routes.
    void forgetTransitions(const uint8_t* data, uint32_t size);

    CharacterBase* getCharacter() const { return character_; }
    const ChData* getData() const { return data_; }
    ChAnimLayer* getLayers() const { return layers_; }
    int getLayerCount() const;
    // The track whose commands are being run, or null.
    ChTrackInst* getCommandOwnerTrack() const { return commandOwnerTrack_; }
    ChTransitionInst* getCurrentTransition() const { return currentTransition_; }
    // Flag 0x1: the character faces along the camera's first axis (its mirror flag).
    uint32_t getFlags() const { return flags_; }
    float getDelayTimer() const { return delayTimer_; }
    int getQueueCount() const { return queueCount_; }
    int getQueueCapacity() const { return queueCapacity_; }

private:
    friend class ChCommandOwnerScope;
    friend class ChAnimLayer;

    // The bodies of the per-instance steps, inlined into every loop over the instances
    // (they run for every transition of every character each step).
    [[gnu::always_inline]] static inline void tickInstance(ChTransitionInst& inst, float phase, float now, float dt);
    [[gnu::always_inline]] static inline void feedInstance(const ChControllerBase& controller,
                                                           const ChPadInput& record, ChTransitionInst& inst);
    [[gnu::always_inline]] inline bool takes(const ChTransitionInst* best, const ChTransitionInst* candidate,
                                             float phase) const;

    bool conditionHolds(const ChTransitionCondition& condition, const ChTransitionProgress& progress) const;
    bool scriptTestsPass(const ChTransition& transition) const;
    float routeSpeed(const ChAction& action) const;
    void relax(int target, float cost, ChTransitionInst* route);
    void clearOpenList();
    bool appendRequest(const Request& request);
    void flushQueue();
    void executeCommands(ChCommandList commands);
    ChAnimLayer* layerOf(const ChAction* action) const;
    int actionCount() const;

    CharacterBase* character_ = nullptr;
    const ChData* data_ = nullptr;
    ChAnimLayer* layers_ = nullptr;
    ChTrackInst* commandOwnerTrack_ = nullptr;
    uint32_t flags_ = 0;
    ChTransitionInst* currentTransition_ = nullptr;
    ChTransitionNode* firstCandidate_ = nullptr;
    ChTransitionNode* lastCandidate_ = nullptr;
    Request* queue_ = nullptr;
    int queueCount_ = 0;
    int queueCapacity_ = 0;
    float delayTimer_ = 0.0f;
    ChTransitionInst** routes_ = nullptr;
    RouteRecord* routeRecords_ = nullptr;
    RouteRecord* openFirst_ = nullptr;
    RouteRecord* openLast_ = nullptr;
    int playDepth_ = 0;
    bool depthReported_ = false;
};

// Makes a track the command owner for a scope and restores the previous one after it.
class ChCommandOwnerScope {
public:
    ChCommandOwnerScope(ChAnimController& controller, ChTrackInst* owner)
        : controller_(controller), saved_(controller.commandOwnerTrack_)
    {
        controller.commandOwnerTrack_ = owner;
    }
    ~ChCommandOwnerScope() { controller_.commandOwnerTrack_ = saved_; }
    ChCommandOwnerScope(const ChCommandOwnerScope&) = delete;
    ChCommandOwnerScope& operator=(const ChCommandOwnerScope&) = delete;

private:
    ChAnimController& controller_;
    ChTrackInst* saved_;
};
