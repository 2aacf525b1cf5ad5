// A behaviour of an AI: one thing the character can be doing (patrol, chase, flee), scored
// by its group to decide whether it runs, and updated while it runs. The game derives its
// behaviours from it and supplies the score and the behaviour; the base scores 0 and ends
// at once. A behaviour sits in at most one list of one group at a time.
#pragma once

#include "character/ChLifeToken.h"
#include "character/ChTypedObj.h"

#include <cstdint>
#include <memory>

class ChAIBase;
class ChBehaviorGroup;
class CharacterBase;

// What the game or a script binds to a behaviour or a navigator; owned by it and destroyed
// with it.
class ChCallbackHolder {
public:
    virtual ~ChCallbackHolder() = default;
};

class ChBehavior : public ChTypedObj {
public:
    static ChTypeRecord sType;
    // Flags.
    static constexpr uint32_t kNotOwned = 0x1;       // its group never deletes it
    static constexpr uint32_t kMayInterrupt = 0x2;   // considered while another pool behaviour runs
    static constexpr uint32_t kCandidate = 0x4;      // only inside a selection

    explicit ChBehavior(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}
    // Leaves its group's list first, as a removal would, without being deleted twice.
    ~ChBehavior() override;

    virtual float score() { return 0.0f; }
    // Binds the AI and the AI's character.
    virtual void init(ChAIBase* ai);
    virtual void reset() {}
    // True while the behaviour wants to go on.
    virtual bool update() { return false; }
    virtual void onSelected() {}
    virtual void onLeave() {}

    CharacterBase* getCharacter() const { return character_; }
    ChAIBase* getAI() const { return ai_; }
    uint32_t getFlags() const { return flags_; }
    void setFlags(uint32_t bits) { flags_ |= bits; }
    void clearFlags(uint32_t bits) { flags_ &= ~bits; }
    float getLastScore() const { return lastScore_; }
    // The group and list it sits in (null and -1 outside every list).
    ChBehaviorGroup* getGroup() const { return group_; }
    int getList() const { return list_; }
    ChBehavior* getNext() const { return next_; }

    void setCallbackHolder(std::unique_ptr<ChCallbackHolder> holder) { callback_ = std::move(holder); }
    ChCallbackHolder* getCallbackHolder() const { return callback_.get(); }
    uint32_t getLifeToken() const { return token_.get(); }

private:
    friend class ChBehaviorGroup;

    CharacterBase* character_ = nullptr;
    ChAIBase* ai_ = nullptr;
    uint32_t flags_ = 0;
    float lastScore_ = 0.0f;
    std::unique_ptr<ChCallbackHolder> callback_;
    ChLifeToken token_;
    ChBehavior* next_ = nullptr;
    ChBehavior* previous_ = nullptr;
    ChBehaviorGroup* group_ = nullptr;
    int list_ = -1;
};
