// A controller drives the character's variables and animation (player pad, AI, script).
// The character calls these slots; the kinds of controller fill the bodies in.
#pragma once

#include "character/ChTypedObj.h"

class CharacterBase;
struct ChAction;
struct ChPartDef;

class ChControllerBase : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChControllerBase(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. Stores the character and the record.
    virtual void init(CharacterBase* character, const ChPartDef* def)
    {
        character_ = character;
        def_ = def;
    }
    virtual void postInit() {}                       // 2
    virtual void shutdown() {}                       // 3
    virtual void update(float) {}                    // 4
    virtual void setPad(int) {}                      // 5
    virtual void activate() {}                       // 6
    virtual void deactivate() {}                     // 7
    virtual void onSequenceStarted(void*) {}         // 8
    virtual void onActionStarted(const ChAction*) {} // 9
    virtual bool isAIControlled() const { return false; }  // 10
    virtual void* getTarget() const { return nullptr; }    // 11
    // 12. The analog-input query: (0, 0) here.
    virtual void getAnalogInput(float& x, float& y) const { x = y = 0.0f; }

    CharacterBase* getCharacter() const { return character_; }
    const ChPartDef* getDef() const { return def_; }

protected:
    CharacterBase* character_ = nullptr;
    const ChPartDef* def_ = nullptr;
};
