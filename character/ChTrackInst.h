// A layer's playing of one action: the action's sequence instance in a pose buffer of the
// layer, the track's weight and mirroring ramps, and the action's start and end commands,
// run with the track as the animation controller's command owner. Tracks live in their
// layer's private block and move between its free and active lists through their links.
#pragma once

#include "Framework/Quat.h"
#include "character/ChBlendValue.h"

#include <cstdint>

class CharacterBase;
class ChAnimLayer;
struct ChAction;

class ChTrackInst {
public:
    // Stores both; no instance block, no slot.
    void init(CharacterBase* character, ChAnimLayer* layer);
    // Links, action, phase, offset and mirrored cleared; both ramps cleared at 0, the
    // mirroring's curve smoothstep.
    void reset();
    // Back to free: the sequence instance released, no action, block or slot, both ramps 0.
    void release();
    // Plays the action in the block: weight from 0 toward 1 over the blend time, mirroring 0,
    // both advanced once by the world's unscaled step, the sequence started at the phase.
    void start(const ChAction* action, float phase, float blendTime, uint8_t* block, int slot);
    void setWeight(float target, float time);
    // Mirrored is 1 when the target is above 0.
    void setMirror(float target, float time);
    // Weight back to 1 over the time; the sequence resumes.
    void resume(float time);
    // The action became its layer's current one: start commands, then its state
    // activations and blocks, each recorded against the track.
    void begin();
    // The sequence stops, then the action's end commands run.
    void stop();
    // Both ramps by the step; the sequence by the step at the weight times the factor.
    void advance(float timeStep, float weightFactor);
    // After the layer's active bones changed.
    void bindNodes();
    // The sequence moves its instance to the block first, then the track takes it.
    void bindInstanceData(uint8_t* block, int slot);
    // The sequence's pose of a bone, unmirrored; identity for a free track.
    void getNodeXForm(int bone, QuatXForm& out) const;
    // The sequence's poses of the layer's active bones and the root motion, mirrored by the
    // mirroring ramp's value (at 1 the mirror image, between 0 and 1 a blend toward it); a
    // free track writes nothing. poses holds one pose a skeleton bone.
    void sample(QuatXForm& root, QuatXForm* poses);

    ChTrackInst* getOlder() const { return older_; }
    ChTrackInst* getNewer() const { return newer_; }
    CharacterBase* getCharacter() const { return character_; }
    ChAnimLayer* getLayer() const { return layer_; }
    const ChAction* getAction() const { return action_; }
    float getPhase() const { return phase_; }
    const ChBlendValue& getWeight() const { return weight_; }
    const ChBlendValue& getMirroring() const { return mirroring_; }
    uint8_t* getBlock() const { return block_; }
    int getSlot() const { return slot_; }
    uint32_t getInstanceOffset() const { return instanceOffset_; }
    void setInstanceOffset(uint32_t offset) { instanceOffset_ = offset; }
    bool isMirrored() const { return mirrored_ != 0; }
    // The size the action's sequence needs; 0 without one.
    uint32_t getNeededSize() const;

private:
    friend class ChAnimLayer;

    ChTrackInst* older_ = nullptr;
    ChTrackInst* newer_ = nullptr;
    CharacterBase* character_ = nullptr;
    ChAnimLayer* layer_ = nullptr;
    const ChAction* action_ = nullptr;
    float phase_ = 0.0f;
    ChBlendValue weight_;
    ChBlendValue mirroring_;
    uint8_t* block_ = nullptr;
    int32_t slot_ = -1;
    uint32_t instanceOffset_ = 0;
    uint8_t mirrored_ = 0;
};
