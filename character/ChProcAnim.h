// A procedural animation: a part that changes node transforms after the pose is built,
// blended in and out by its weight. Started and stopped through the character, which
// keeps the running ones on its active list and updates them once a step. The kinds of
// procedural animation fill the bodies in.
#pragma once

#include "character/ChTypedObj.h"

#include <cstdint>
#include <span>

class CharacterBase;
struct ChProcAnimDef;
struct XForm3;

class ChProcAnim : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChProcAnim(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. Blends the weight in over the blend time (here at once).
    virtual void activate(float) { weight_ = 1.0f; }
    // 2. Blends the weight out (here at once).
    virtual void deactivate(float) { weight_ = 0.0f; }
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
    virtual void update() {}                  // 7: the weight advances by the step

    // The nodes it adjusts (the pose tree attaches it to each); none here.
    virtual std::span<const int16_t> getBones() const { return {}; }

    float getWeight() const { return weight_; }
    const ChProcAnimDef* getDef() const { return def_; }

    // Links of the character's active list.
    ChProcAnim* nextActive = nullptr;
    ChProcAnim* previousActive = nullptr;

protected:
    CharacterBase* character_ = nullptr;
    const ChProcAnimDef* def_ = nullptr;
    float weight_ = 0.0f;
};
