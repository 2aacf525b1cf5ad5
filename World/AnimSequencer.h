// Named animation sequences and the ordered list that plays them. A GuiSequence wraps one
// counted AnimInst with a name, a successor, a loop limit and counter and a transition
// time; an AnimSequencer owns its sequences and plays the current one, moving to its
// successor when it ends. The GUI fills sequencers for its shapes and cameras; every
// actor's animation controller owns one whose current sequence drives its layer 0.
//
// Main thread only.
#pragma once

#include "Framework/String.h"

#include <cstdint>
#include <memory>

class AnimInst;
class CharXFormTreeInst;

// Script values hold sequences and sequencers by handle, from the GUI's handle table. The
// thing notes its slot (0: none) and gives it back through this function when it goes;
// the GUI installs the function before it hands out the first such slot.
inline void (*gReleaseSequenceHandle)(uint32_t& slot) = nullptr;

class GuiSequence {
public:
    // Reads an end one hair before the held frame, so a held animation counts as ended.
    static constexpr float kEndSlack = 0.033333443f;

    // Takes a count on `anim` (none allowed).
    GuiSequence(AnimInst* anim, const char* name);
    // Named after the animation's resource name without its folders and extension.
    explicit GuiSequence(AnimInst* anim);
    // The part of a resource name after its last '\' and before the first '.' after that.
    static String nameFromResource(const char* resourceName);
    GuiSequence(const GuiSequence&) = delete;
    GuiSequence& operator=(const GuiSequence&) = delete;

    // 0. Releases the animation.
    virtual ~GuiSequence();
    // 1. A new sequence (or `target`, whose animation is replaced) on a clone of the
    // animation for `instance`, with the same name, successor, loop limit and transition
    // time.
    virtual GuiSequence* clone(GuiSequence* target, CharXFormTreeInst* instance) const;
    // 2. Advances the animation by dt (unless 0) and tells whether the sequence still
    // runs: false once the loop counter reaches the loop limit at a pass over the end,
    // and from then on until reset (it stays complete).
    virtual bool update(float dt);
    // 3. Not complete, loop counter 0.
    virtual void reset();

    // The script sequence's position: the animation's, 1 without one.
    float getPosition() const;
    // The animation's setPosition, and the last position.
    void setPosition(float position);
    // Turns the animation round on the frame it shows.
    void setReverse(bool reverse);
    bool isReverse() const;
    // The animation's speed; nothing without one.
    void setSpeed(float speed);

    int32_t getNext() const { return next; }
    void setNext(int32_t index) { next = index; }
    bool isComplete() const { return complete; }
    int32_t getLoopCounter() const { return loopCounter; }
    float getTransitionTime() const { return transitionTime; }
    void setTransitionTime(float seconds) { transitionTime = seconds; }
    const char* getName() const { return name.c_str(); }
    void setName(const char* text) { name = text ? text : ""; }

    AnimInst* getAnim() const { return anim_; }
    // The slot of the script handle table this sequence holds (0: none).
    uint32_t& handleSlot() { return handleSlot_; }

    String name;
    int32_t next = -1;
    int32_t loopLimit = 0;
    int32_t loopCounter = 0;
    bool complete = false;
    float transitionTime = 0.0f;
    float lastPosition = 0.0f;

protected:
    void setAnim(AnimInst* anim);

private:
    AnimInst* anim_ = nullptr;
    uint32_t handleSlot_ = 0;
};

class AnimSequencer {
public:
    AnimSequencer() = default;
    AnimSequencer(const AnimSequencer&) = delete;
    AnimSequencer& operator=(const AnimSequencer&) = delete;
    ~AnimSequencer();

    // A negative index is the current one; none outside the list.
    GuiSequence* getSequence(int index) const;
    GuiSequence* getCurrentSequence() const { return getSequence(-1); }
    int getCurrentSequenceIndex() const { return current_; }
    int size() const { return count_; }
    // The first item of exactly that name (case counts); null when none.
    GuiSequence* findSequence(const char* name) const { return getSequence(findSequenceIndex(name)); }
    // The item's index; -1 for a sequence that is not in this list.
    int getSequenceIndex(const GuiSequence* sequence) const;
    // The first item of exactly that name (case counts); -1 when none.
    int findSequenceIndex(const char* name) const;
    // Current = index, stored even out of range. A named item restarts (reset, position 0)
    // when asked to or when it is complete.
    void setSequence(int index, bool restart);
    // Plays the current item; when it ends and names a successor inside the list, that
    // one becomes current and starts. False without a current item.
    bool update(float dt);
    // Appends a new sequence on the animation (named after it) and returns it.
    GuiSequence* add(AnimInst* anim);
    // Appends a sequence the caller made; the sequencer owns it from now on.
    GuiSequence* append(GuiSequence* sequence);
    // Deletes item `index`; successors naming it become -1, later ones move down, and so
    // does the current index (the current item removed: none).
    void remove(int index);
    // Removes item 0 until none is left; the array stays.
    void clear();
    // Removes item 0 until none is left and frees the array.
    void destroy();
    // Every item's animation moves to the transform-tree instance.
    void setTree(CharXFormTreeInst* instance);
    // Appends to `list` a clone of every item on `instance`; into itself, the items there
    // at the call are cloned once.
    void copyInto(AnimSequencer& list, CharXFormTreeInst* instance) const;

    int getCount() const { return count_; }
    int getCurrentIndex() const { return current_; }
    // The slot of the script handle table this sequencer holds (0: none).
    uint32_t& handleSlot() { return handleSlot_; }

private:
    std::unique_ptr<GuiSequence*[]> items_;
    int capacity_ = 0;
    int count_ = 0;
    int current_ = -1;
    uint32_t handleSlot_ = 0;
};
