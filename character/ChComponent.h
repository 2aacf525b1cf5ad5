// Components: named, data-defined parts of a character switched on and off while it lives.
// ChScriptedComponent owns a script instance and its callback table; a ChCollideable, while
// enabled, is on the character's collideable list and processed once a step. The shapes
// fill the bodies in without changing the character's calls.
#pragma once

#include "character/ChTypedObj.h"

#include <cstdint>

class CharacterBase;
class PMethodIndexMap;
class PropertySet;
struct ChPartDef;

class ChComponent : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChComponent(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. Reads the component's properties; true here.
    virtual bool initProperties(const PropertySet*) { return true; }
    // 2. Stores the owner and the record, then reads the record's set. The owner calls it
    //    once while it builds and ignores the result.
    virtual bool init(CharacterBase* owner, const ChPartDef* def);
    virtual void postInit() {}    // 3
    virtual void shutdown() {}    // 4: every component, when the owner is destroyed
    virtual void activate() {}    // 5
    virtual void deactivate() {}  // 6

    CharacterBase* getOwner() const { return owner_; }
    const ChPartDef* getDef() const { return def_; }

protected:
    const ChPartDef* def_ = nullptr;
    CharacterBase* owner_ = nullptr;
};

class ChScriptedComponent : public ChComponent {
public:
    static ChTypeRecord sType;
    explicit ChScriptedComponent(const ChTypeRecord* type = &sType) : ChComponent(type) {}

    // 7. The number of callback names of the class: "onInit", "onShutdown".
    virtual int getCallbackCount() const { return 2; }
    // 8. Writes the names of its callback positions into `names` (getCallbackCount()
    //    entries), after its base's.
    virtual void fillCallbackNames(const char** names) const;

    // The script class's method index of a callback position; -1 without a script
    // instance or when the class lacks the method.
    int getCallbackIndex(int position) const;

protected:
    const PMethodIndexMap* callbackMap_ = nullptr;
};

class ChCollideable : public ChScriptedComponent {
public:
    static ChTypeRecord sType;
    explicit ChCollideable(const ChTypeRecord* type = &sType) : ChScriptedComponent(type) {}

    // 5, 6. A command's switch: enable, disable.
    void activate() override { enable(); }
    void deactivate() override { disable(); }
    // 7. Adds "onHitChar", "onHitObj", "onProcess", "onActivate", "onDeactivate".
    int getCallbackCount() const override { return 7; }
    void fillCallbackNames(const char** names) const override;  // 8
    // 9. Links itself at the tail of the owner's collideable list (once).
    virtual void enable();
    // 10. Unlinks itself.
    virtual void disable();
    // 11. The per-step work; the owner calls it for each enabled collideable in list order.
    virtual void process() {}
    // 12. How far the shape reaches over a stretch of a sequence; 0 here.
    virtual float estimateReach(const void* sequence, float startTime, float endTime, int steps) const;

    bool isEnabled() const { return enabled_; }

    // Links of the owner's collideable list.
    ChCollideable* nextCollideable = nullptr;
    ChCollideable* previousCollideable = nullptr;

private:
    bool enabled_ = false;
};
