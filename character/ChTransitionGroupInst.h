// A transition group's run-time half and the transition instances it holds. While the
// group is enabled its transitions are candidates of the character's animation controller,
// linked into its candidate list through the group's list nodes. Lives in the character's
// part block; its instances, their progress records and the nodes share one heap block.
#pragma once

#include <cstddef>
#include <cstdint>

class CharacterBase;
class ChTransitionGroupInst;
struct ChTransition;
struct ChTransitionGroup;

// A condition's progress through its input steps.
struct ChTransitionProgress {
    uint32_t doneBits;  // bit i: step i satisfied
    int32_t nextStep;
    float stepTimer;    // negative: not running
};

// A transition of an action or of a group, as one character plays it.
struct ChTransitionInst {
    static constexpr uint32_t kArmed = 0x1;         // its window is open
    static constexpr uint32_t kStarted = 0x2;       // its action has been started on its layer
    static constexpr uint32_t kDelayExpired = 0x4;  // its delay has run out

    const ChTransition* transition;
    ChTransitionProgress* progress;  // one per condition of the transition
    ChTransitionGroupInst* group;    // null for the transitions of actions
    uint32_t flags;

    // Flags and every progress record zero.
    void reset();
    size_t getConditionCount() const;
};

// A candidate-list link of one group transition.
struct ChTransitionNode {
    ChTransitionNode* next;
    ChTransitionNode* previous;
    ChTransitionInst* instance;
};

class ChTransitionGroupInst {
public:
    ChTransitionGroupInst() = default;
    ChTransitionGroupInst(const ChTransitionGroupInst&) = delete;
    ChTransitionGroupInst& operator=(const ChTransitionGroupInst&) = delete;
    ~ChTransitionGroupInst() { freeBlock(); }

    // Builds the instance block: the pointer array, then each instance followed by its
    // progress records, then the nodes, each at its type's alignment. Everything zero, the
    // nodes unlinked. Without memory the group has no transitions.
    void init(CharacterBase* character, const ChTransitionGroup* group);
    // Enable time = the world's time; each node not on the animation controller's
    // candidate list has its instance reset and goes to the list's head.
    void enable();
    // Each node leaves the candidate list.
    void disable();
    // Leaves the candidate list, then frees the block.
    void freeBlock();

    const ChTransitionGroup* getGroup() const { return group_; }
    CharacterBase* getCharacter() const { return character_; }
    float getEnableTime() const { return enableTime_; }
    int getTransitionCount() const { return count_; }
    ChTransitionInst* getInstance(int i) const { return i >= 0 && i < count_ ? instances_[i] : nullptr; }
    ChTransitionNode* getNode(int i) const { return i >= 0 && i < count_ ? &nodes_[i] : nullptr; }
    const void* getBlock() const { return block_; }
    size_t getBlockSize() const { return blockSize_; }

private:
    const ChTransitionGroup* group_ = nullptr;
    CharacterBase* character_ = nullptr;
    ChTransitionNode* nodes_ = nullptr;
    float enableTime_ = 0.0f;  // the world time of the last enable
    void* block_ = nullptr;
    size_t blockSize_ = 0;
    ChTransitionInst** instances_ = nullptr;
    int count_ = 0;
};
