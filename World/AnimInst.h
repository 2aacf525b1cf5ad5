// One playing node-tree animation: a counted reference to the animation, its time,
// position, phase, weight and speed, and the channel it occupies in a transform-tree
// instance while it plays. Actor and sky layers, GUI shapes and cameras and the script
// sequences all play animations through it; the GUI calls the same class AnimSequence.
//
// Position is the progress in the direction of play (0..1); phase is what the channel
// shows: the position, or its mirror while reversed. Time counts seconds of progress, so
// a reversed animation runs its time forward while its phase runs back.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"

#include <cstdint>

class CharXFormTreeInst;
class NodeTreeAnim;
struct AnimChannel;

class AnimInst {
public:
    // One frame at 30 frames a second: a held animation stops one frame before its end.
    static constexpr float kFrameStep = 0.033333335f;

    // One count, held by the maker. A resource that is no node-tree animation leaves the
    // instance without animation (its position reads 1).
    AnimInst(ResourceBase* animation, CharXFormTreeInst* instance, int32_t layer);
    // The same as a new instance: the GUI's name for it. The layer is the parameter the
    // channel is created with.
    static AnimInst* createFromResource(ResourceBase* animation, CharXFormTreeInst* instance, int32_t parameter)
    {
        return new AnimInst(animation, instance, parameter);
    }
    AnimInst(const AnimInst&) = delete;
    AnimInst& operator=(const AnimInst&) = delete;

    void addRef() { ++refCount_; }
    // The last release stops the animation and deletes the instance.
    void release();
    int32_t getRefCount() const { return refCount_; }

    // Takes a channel in the instance, ordered by the layer as priority; nothing without
    // an instance or animation, or while it already has a channel.
    void play();
    void bind() { play(); }
    void stop();
    // Leaves the channel in the old instance and takes the new one; when a channel was
    // held and there is a new instance, a channel is taken in it at once.
    void setTree(CharXFormTreeInst* instance);
    // Leaves the channel and drops the animation and the name.
    void destroy();
    // Position clamped to 0..1 (not a number: 0), phase from it, time = length x position.
    void setPosition(float position);
    // A negative time starts at 0 whatever dt; otherwise time += speed x dt. The time is
    // then wrapped (looping) or held one frame before the end, and the channel takes the
    // weight and phase.
    void advance(float dt);
    // 1 without animation, 0 before the first advance, else the position.
    float getPosition() const;
    // The animation's length in seconds; 0 without one (or for a bad length).
    float getLength() const;
    // A new instance (one count) on the same animation for another transform-tree
    // instance, layer -1, with this one's name, weight, speed, loop and reverse flags.
    AnimInst* clone(CharXFormTreeInst* instance) const;

    NodeTreeAnim* getAnimation() const;
    CharXFormTreeInst* getInstance() const { return instance_; }
    AnimChannel* getChannel() const { return channel_; }
    int32_t getLayer() const { return layer_; }
    int32_t getParameter() const { return layer_; }

    // Plain fields that the owners set.
    String name;
    float time = -1.0f;
    float weight = 1.0f;
    float phase = 0.0f;
    float position = 0.0f;
    float speed = 1.0f;
    bool loop = true;
    bool reverse = false;
    // Set by the GUI's sequences that keep their last frame; read by their owners.
    bool hold = false;

private:
    ~AnimInst();

    int32_t layer_;
    CharXFormTreeInst* instance_;
    ResourceRef animation_;
    AnimChannel* channel_ = nullptr;
    int32_t refCount_ = 1;
};

// The GUI's name for the same class.
using AnimSequence = AnimInst;
