// The least forms of a character's parts: the interfaces the character calls, by slot,
// with base bodies that do nothing. Each family is a ChTypedObj kind the part registry
// names ("ChControllerBase", "ChComponent", "ChVariable", "ChProcAnim", "ChMover",
// "ChState"); the issues of each family fill the bodies in without changing these calls.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "character/ChTypedObj.h"

class CharacterBase;
struct ChAction;
struct ChPartDef;
struct ChProcAnimDef;
struct ChStateDef;

// A controller drives the character's variables and animation (player pad, AI, script).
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

class ChComponent : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChComponent(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    virtual void reserved1() {}  // 1
    // 2. Stores the character and the record.
    virtual void init(CharacterBase* character, const ChPartDef* def)
    {
        character_ = character;
        def_ = def;
    }
    virtual void postInit() {}  // 3
    virtual void shutdown() {}  // 4
    virtual void enable() {}    // 5
    virtual void disable() {}   // 6

    const ChPartDef* getDef() const { return def_; }

protected:
    CharacterBase* character_ = nullptr;
    const ChPartDef* def_ = nullptr;
};

class ChVariable : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChVariable(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    virtual void reserved1() {}  // 1
    // 2. Stores the character and the record.
    virtual void init(CharacterBase* character, const ChPartDef* def)
    {
        character_ = character;
        def_ = def;
    }
    virtual void postInit() {}  // 3: every variable exists by now
    virtual void shutdown() {}  // 4

    const ChPartDef* getDef() const { return def_; }

protected:
    CharacterBase* character_ = nullptr;
    const ChPartDef* def_ = nullptr;
};

class ChProcAnim : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChProcAnim(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    virtual void reserved1() {}  // 1
    virtual void reserved2() {}  // 2
    virtual void reserved3() {}  // 3
    // 4. Stores the character and the record.
    virtual void init(CharacterBase* character, const ChProcAnimDef* def)
    {
        character_ = character;
        def_ = def;
    }
    virtual void shutdown() {}  // 5
    virtual bool update(float) { return false; }  // 6
    virtual void apply() {}  // 7

    const ChProcAnimDef* getDef() const { return def_; }

protected:
    CharacterBase* character_ = nullptr;
    const ChProcAnimDef* def_ = nullptr;
};

// Moves the character: root motion in, new world transform out.
class ChMover : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChMover(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    virtual void reserved1() {}  // 1
    virtual void reserved2() {}  // 2
    // 3. Stores the character.
    virtual void init(CharacterBase* character) { character_ = character; }
    virtual void shutdown() {}  // 4
    // 5. Applies the step's root motion (rotation, translation in character space).
    virtual void update(const Quat& rootRotation, const Point3& rootTranslation, float dt);
    virtual void onSequenceStarted(void*, float) {}  // 6
    virtual void* getDefaultMode() const { return nullptr; }  // 7

protected:
    CharacterBase* character_ = nullptr;
};

// One state of the character (a ChStateDef's run-time half).
class ChState : public ChTypedObj {
public:
    static ChTypeRecord sType;
    ChState() : ChTypedObj(&sType) {}

    void init(const ChStateDef* def)
    {
        def_ = def;
        active_ = false;
    }
    bool isActive() const { return active_; }
    const ChStateDef* getDef() const { return def_; }

private:
    const ChStateDef* def_ = nullptr;
    bool active_ = false;
};

// A component that takes part in collision: enabled ones are on the character's
// collideable list and are updated each step.
class ChCollideable : public ChComponent {
public:
    static ChTypeRecord sType;
    explicit ChCollideable(const ChTypeRecord* type = &sType) : ChComponent(type) {}

    // 5. Appends itself to the character's list (once).
    void enable() override;
    // 6. Unlinks itself.
    void disable() override;
    bool isEnabled() const { return enabled_; }
    virtual void update(float) {}  // 11

    ChCollideable* nextCollideable = nullptr;
    ChCollideable* previousCollideable = nullptr;

private:
    bool enabled_ = false;
};

// An effect attached to the character, updated each step until it answers false.
class ChFx : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChFx(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 9. False when the effect is over: it leaves the list.
    virtual bool update(float) { return false; }

    ChFx* nextFx = nullptr;
    ChFx* previousFx = nullptr;
    bool linked = false;
};
