// A named value through which a character's parts talk to each other: a scalar (ChValue),
// a base value multiplied by some scalars and increased by others, or a vector (ChVector).
#pragma once

#include "character/ChTypedObj.h"

#include <cstdint>
#include <memory>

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
    // The definition's instance name; null without one.
    const char* getName() const;

protected:
    const ChPartDef* def_ = nullptr;
};

// A scalar: 32 bits read as a float or as an integer, times its multiplicative modifiers,
// plus its additive ones, in order. A modifier that would make a value read itself is not
// taken, so every read ends.
class ChValue : public ChVariable {
public:
    static ChTypeRecord sType;
    ChValue() : ChVariable(&sType) {}
    ~ChValue() override = default;

    // 1. The 32 bits of the set's last integer or float entry; other entries are ignored.
    void initProperties(const PropertySet* set) override;
    // 3. The modifiers named by the definition's "MulVals", then "AddVals".
    void postInit(CharacterBase* character) override;
    // 4. Drops the modifiers.
    void shutdown() override;

    float getFloat() const;
    int getInt() const;
    // The base value alone.
    void setBaseFloat(float value);
    void setBaseInt(int value);
    uint32_t getBaseBits() const { return value_; }
    void setBaseBits(uint32_t bits) { value_ = bits; }

    // Appends a modifier; false (nothing appended) for null or one whose reads reach this
    // value.
    bool addMultiplier(ChValue* modifier);
    bool addAddend(ChValue* modifier);
    int getMultiplierCount() const { return multipliers_.count; }
    int getAddendCount() const { return addends_.count; }
    int getMultiplierCapacity() const { return multipliers_.capacity; }

private:
    // A growable array whose capacity is the count rounded up to a multiple of 4.
    struct ModifierList {
        std::unique_ptr<ChValue*[]> data;
        int count = 0;
        int capacity = 0;
        void append(ChValue* value);
        void clear();
    };

    // True when this value's reads reach `target`.
    bool reads(const ChValue* target) const;
    bool append(ModifierList& list, ChValue* modifier);
    void resolve(CharacterBase* character, const char* key, ModifierList& list);

    uint32_t value_ = 0;
    ModifierList multipliers_;
    ModifierList addends_;
};

// Four floats, zero at first; the set gives them when it has three entries or more.
class ChVector : public ChVariable {
public:
    static ChTypeRecord sType;
    ChVector() : ChVariable(&sType) {}

    // 1. Component i from entry i while the entries are floats (at most four).
    void initProperties(const PropertySet* set) override;

    const float* get() const { return v_; }
    void set(float x, float y, float z, float w = 0.0f);

private:
    float v_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
