// A named value through which a character's parts talk to each other. The kinds of
// variable (scalar, vector) fill the bodies in.
#pragma once

#include "character/ChTypedObj.h"

class CharacterBase;
class PropertySet;
struct ChPartDef;

class ChVariable : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChVariable(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. Reads the value from the definition's set; nothing here.
    virtual void initProperties(const PropertySet*) {}
    // 2. Stores the record, then reads its set.
    virtual void init(CharacterBase*, const ChPartDef* def);
    // 3. Every variable exists by now: modifiers may be resolved.
    virtual void postInit(CharacterBase*) {}
    virtual void shutdown() {}  // 4

    const ChPartDef* getDef() const { return def_; }

protected:
    const ChPartDef* def_ = nullptr;
};
