// A procedural animation: a part that changes node transforms after the pose is built,
// blended in and out by its weight (a smoothstep ramp from 0). Started and stopped through
// the character, which keeps the running ones on its active list, updates them once a step
// and leaves them off once their weight is back at 0; the pose tree applies each to the
// nodes it lists as its bones while composing, at any weight.
#pragma once

#include "character/ChBlendValue.h"
#include "character/ChTypedObj.h"

#include <cstdint>
#include <span>

class CharacterBase;
struct ChProcAnimDef;
struct XForm3;

class ChProcAnim : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChProcAnim(const ChTypeRecord* type = &sType) : ChTypedObj(type) { weight_.curve = 1; }

    // 1. Blends the weight to 1 over the time when its target is 0.
    virtual void activate(float blendTime);
    // 2. Blends the weight to 0 over the time when its target is not 0.
    virtual void deactivate(float blendTime);
    // 3. The same as activate.
    virtual void resume(float blendTime) { activate(blendTime); }
    // 4. Stores the character and the record.
    virtual void init(CharacterBase* character, const ChProcAnimDef* def)
    {
        character_ = character;
        def_ = def;
    }
    virtual void shutdown() {}                // 5
    virtual void apply(int, XForm3&) {}       // 6: a node's matrix, as the pose is composed
    // 7. The weight advances by the world's step length (not the character's speed).
    virtual void update();

    // Ask the character to start or stop this part.
    void start(float blendTime);
    void stop(float blendTime);

    // The nodes it adjusts (the pose tree attaches it to each); none here.
    virtual std::span<const int16_t> getBones() const { return {}; }

    float getWeight() const { return weight_.value; }
    const ChBlendValue& getWeightBlend() const { return weight_; }
    const ChProcAnimDef* getDef() const { return def_; }
    CharacterBase* getCharacter() const { return character_; }

    // Links of the character's active list.
    ChProcAnim* nextActive = nullptr;
    ChProcAnim* previousActive = nullptr;

protected:
    CharacterBase* character_ = nullptr;
    const ChProcAnimDef* def_ = nullptr;
    ChBlendValue weight_;
};
