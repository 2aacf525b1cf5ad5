// The path-following part of an AI: the game derives its navigators from it. The base
// binds nothing, draws nothing and answers true from its update.
#pragma once

#include "character/ChBehavior.h"
#include "character/ChLifeToken.h"
#include "character/ChTypedObj.h"

#include <cstdint>
#include <memory>

class ChAIBase;
class CharacterBase;

class ChAINavigator : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChAINavigator(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}
    // Destroys the callback holder with it.
    ~ChAINavigator() override = default;

    virtual void init() {}
    virtual void bindWorld() {}
    virtual void setCharacter(CharacterBase* character) { character_ = character; }
    virtual void setAI(ChAIBase* ai) { ai_ = ai; }
    virtual bool update() { return true; }
    virtual void debugDraw() {}

    CharacterBase* getCharacter() const { return character_; }
    ChAIBase* getAI() const { return ai_; }
    void setCallbackHolder(std::unique_ptr<ChCallbackHolder> holder) { callback_ = std::move(holder); }
    ChCallbackHolder* getCallbackHolder() const { return callback_.get(); }
    uint32_t getLifeToken() const { return token_.get(); }

private:
    CharacterBase* character_ = nullptr;
    ChAIBase* ai_ = nullptr;
    std::unique_ptr<ChCallbackHolder> callback_;
    ChLifeToken token_;
};
