// A transition group's run-time half: while enabled, its transitions are candidates of the
// character's animation controller. Lives in the character's part block; the instance block
// of its transitions comes with the controller's transitions.
#pragma once

class CharacterBase;
struct ChTransitionGroup;

class ChTransitionGroupInst {
public:
    // Stores both; nothing linked.
    void init(CharacterBase* character, const ChTransitionGroup* group)
    {
        character_ = character;
        group_ = group;
    }
    // Frees the instance block (none yet).
    void freeBlock() {}

    const ChTransitionGroup* getGroup() const { return group_; }
    CharacterBase* getCharacter() const { return character_; }
    float getEnableTime() const { return enableTime_; }

private:
    const ChTransitionGroup* group_ = nullptr;
    CharacterBase* character_ = nullptr;
    float enableTime_ = 0.0f;  // the world time of the last enable
};
