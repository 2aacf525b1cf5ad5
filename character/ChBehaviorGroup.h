// A group of an AI's behaviours, running one at a time: a pool chosen by a weighted random
// draw over the scores, a priority list whose highest positive score interrupts the pool
// (the interrupted pool behaviour is remembered and resumes afterwards), and a forced list
// whose first entry overrides both until it ends. The game fills the lists; the group owns
// every behaviour in them that is not flagged not-owned.
//
// Calls into a behaviour (its score, update, onSelected, onLeave) may change the lists: a
// behaviour removed during such a call is unlinked at once but deleted only after the call
// returns, and the group's walk ends for the step.
#pragma once

#include "character/ChTypedObj.h"

#include <cstdint>

class ChAIBase;
class ChBehavior;

class ChBehaviorGroup : public ChTypedObj {
public:
    static ChTypeRecord sType;
    enum List : int { kPool = 0, kPriority = 1, kForced = 2, kListCount = 3 };
    enum State : int { kNone = -1, kRunningPool = 0, kRunningPriority = 1, kRunningForced = 2 };
    // Flags.
    static constexpr uint8_t kNotOwned = 0x1;  // its AI clears it instead of deleting it
    static constexpr uint8_t kDisabled = 0x2;  // its AI does not update it

    explicit ChBehaviorGroup(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}
    // clearAll, and off its AI's list.
    ~ChBehaviorGroup() override;

    // Binds the AI and initialises every behaviour of the three lists with it.
    virtual void init(ChAIBase* ai);
    // Every behaviour's reset.
    virtual void reset();
    // Selects, then runs the current behaviour; one that ends leaves (a forced one is
    // removed), and a priority behaviour's end resumes the remembered pool behaviour.
    virtual void update();
    virtual void clear() { clearAll(); }

    // Forced first; else the highest positive priority score; else a weighted draw from
    // the pool among the current behaviour and those that may interrupt it (without a
    // current one, among those scoring above 0).
    void select();

    // Append (or, for a forced one not at the back, put in front); each initialised with
    // the group's AI when the group has one. A behaviour already in a list (of any group)
    // is not added.
    void addToPool(ChBehavior* b) { add(kPool, b, true); }
    void addPriority(ChBehavior* b) { add(kPriority, b, true); }
    void addForced(ChBehavior* b, bool atBack) { add(kForced, b, atBack); }

    int countBehaviors(int list) const;
    // Unlinks it from that list (nothing when it is not there): a current one gives way to
    // the remembered one during a priority interrupt, else nothing runs; the remembered
    // reference is cleared when it was the remembered one; no onLeave or onSelected. Then
    // it is deleted unless flagged not-owned.
    void removeBehavior(int list, ChBehavior* b);
    void clearList(int list);
    void clearForced() { clearList(kForced); }
    // The forced, the priority and the pool list, in that order.
    void clearAll();

    ChAIBase* getAI() const { return ai_; }
    int getState() const { return state_; }
    ChBehavior* getCurrent() const { return current_; }
    ChBehavior* getRemembered() const { return remembered_; }
    ChBehavior* getFirst(int list) const { return validList(list) ? lists_[list].head : nullptr; }
    uint8_t getFlags() const { return flags_; }
    void setFlags(uint8_t bits) { flags_ |= bits; }
    void clearFlags(uint8_t bits) { flags_ &= uint8_t(~bits); }
    ChBehaviorGroup* getNext() const { return next_; }

private:
    friend class ChAIBase;
    friend class ChBehavior;

    struct Chain {
        ChBehavior* head = nullptr;
        ChBehavior* tail = nullptr;
    };
    static constexpr int kPendingDelete = -2;

    static bool validList(int list) { return list >= 0 && list < kListCount; }
    void add(int list, ChBehavior* b, bool atBack);
    void unlink(ChBehavior* b);
    // A behaviour being destroyed leaves its list or the pending deletions without a delete.
    void forget(ChBehavior* b);
    void dispose(ChBehavior* b);
    bool selectPriority();
    void selectPool();
    void clearCandidates();
    // A call into a behaviour; true when the walk must end (the lists changed under it).
    bool enter() { ++calls_; return false; }
    bool leave();
    bool callScore(ChBehavior* b, float& score);
    bool callUpdate(ChBehavior* b, bool& goOn);
    bool callSelected(ChBehavior* b);
    bool callLeave(ChBehavior* b);
    // The walk's end: candidate flags cleared and the behaviours removed under it deleted.
    void finishWalk();

    ChAIBase* ai_ = nullptr;
    Chain lists_[kListCount];
    int state_ = kNone;
    ChBehavior* current_ = nullptr;
    ChBehavior* remembered_ = nullptr;
    uint8_t flags_ = 0;
    int calls_ = 0;
    bool walkEnded_ = false;
    ChBehavior* pending_ = nullptr;
    // Links in the AI's list of groups.
    ChAIBase* owner_ = nullptr;
    ChBehaviorGroup* next_ = nullptr;
    ChBehaviorGroup* previous_ = nullptr;
};
