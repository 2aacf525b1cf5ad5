/*
 * Plays animations on numbered layers and turns the result into a pose. A layer slot holds up to
 * two counted animations, a current one and one fading in, and shares the layer weight between
 * them on update. The controller advances the layers first, then lets the sequencer's sequence
 * claim layer 0, and last updates the transform-tree instance and the pose. The slots live in one
 * array that is reallocated as layers are added, so a slot pointer must not be kept across a call
 * that may grow it.
 */
#include "World/ActorAnimController.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/String.h"
#include "World/AnimInst.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/XFormTreeInst.h"

#include <cmath>

// The counts travel with the pointers: nothing is added or released for the moved animations, so
// the source must be cleared or both slots would release them. This slot's own animations are
// dropped first.
AnimLayerSlot& AnimLayerSlot::operator=(AnimLayerSlot&& other) noexcept
{
    if (this == &other)
        return *this;
    remove(nullptr);
    current = other.current;
    incoming = other.incoming;
    fadeElapsed = other.fadeElapsed;
    inverseFadeTime = other.inverseFadeTime;
    weight = other.weight;
    speed = other.speed;
    other.current = nullptr;
    other.incoming = nullptr;
    return *this;
}

// The slot must hold an animation. It is emptied before the release, which may delete the
// instance.
void AnimLayerSlot::drop(AnimInst*& slot)
{
    AnimInst* inst = slot;
    slot = nullptr;
    inst->stop();
    inst->release();
}

// Overwrites the pointer without releasing it, so the slot must be empty on entry.
void AnimLayerSlot::take(AnimInst*& slot, AnimInst* inst)
{
    slot = inst;
    inst->addRef();
    inst->play();
    inst->setPosition(0.0f);
}

// With a fade time of 0.5 s inverseFadeTime is 2: after 0.1 s f is 0.8, so at layer weight 0.5 the
// current animation gets 0.4 and the incoming one 0.1.
void AnimLayerSlot::update(float dt)
{
    float f = 1.0f;
    if (incoming) {
        fadeElapsed += dt;
        f = 1.0f - fadeElapsed * inverseFadeTime;
        if (f <= 0.0f) {
            if (current) {
                // Also moves the incoming animation into the current place.
                remove(current);
            } else {
                current = incoming;
                incoming = nullptr;
                current->weight = 1.0f;
            }
            // The promoted animation takes the full layer weight in this same update; f is 0 or
            // below until here.
            f = 1.0f;
        }
    }
    // The fade above ran on plain dt, so the layer speed changes playback but not the length of a
    // fade.
    const float d = dt * speed;
    if (current) {
        current->weight = f * weight;
        current->advance(d);
    }
    if (incoming) {
        incoming->weight = (1.0f - f) * weight;
        incoming->advance(d);
    }
}

void AnimLayerSlot::remove(AnimInst* inst)
{
    if (!inst) {
        if (incoming)
            drop(incoming);
        if (current)
            drop(current);
        return;
    }
    if (inst == incoming) {
        drop(incoming);
    } else if (inst == current) {
        drop(current);
        if (incoming) {
            incoming->weight = 1.0f;
            current = incoming;
            incoming = nullptr;
        }
    }
}

void AnimLayerSlot::set(AnimInst* inst)
{
    // Held first: the instance may be one of the two removed.
    if (inst)
        inst->addRef();
    remove(nullptr);
    if (!inst)
        return;
    take(current, inst);
    inst->release();
    inst->weight = 1.0f;
    // Moves no time, but hands the channel the new weight and phase at once instead of at the next
    // update.
    inst->advance(0.0f);
}

// An infinite time is turned away too: its inverse is 0, and the fade would never end. With a
// usable fade time and a current animation, a null or already current instance changes nothing.
void AnimLayerSlot::crossFadeTo(AnimInst* inst, float fadeTime)
{
    // 1 / 0 would make a weight of NaN.
    if (!current || !(fadeTime > 0.0f) || !std::isfinite(fadeTime)) {
        set(inst);
        return;
    }
    if (!inst || inst == current)
        return;
    // Fading to the animation that is already incoming removes it and starts it again from 0; this
    // count keeps it alive in between.
    inst->addRef();
    if (incoming)
        remove(incoming);
    take(incoming, inst);
    inst->release();
    inst->weight = 0.0f;
    inst->advance(0.0f);
    fadeElapsed = 0.0f;
    inverseFadeTime = 1.0f / fadeTime;
}

void ActorAnimController::bind(CharXFormTreeInst* instance, NodePose* pose)
{
    instance_ = instance;
    pose_ = pose;
}

bool ActorAnimController::poseHasNodes() const
{
    const NodeTree* tree = pose_ ? pose_->getNodeTree() : nullptr;
    return tree && tree->getNodeCount() > 0;
}

void ActorAnimController::updatePose()
{
    if (poseHasNodes())
        pose_->update(0.0f);
}

void ActorAnimController::updateInstanceAndPose()
{
    if (instance_)
        instance_->update();
    updatePose();
}

void ActorAnimController::update(float dt)
{
    for (int i = 0; i < count_; ++i)
        layers_[size_t(i)].update(dt);
    sequencer_.update(0.0f);
    if (GuiSequence* sequence = sequencer_.getSequence(-1)) {
        AnimInst* inst = sequence->getAnim();
        // An animation already on layer 0 is left alone; setting it again on each update would
        // restart it from position 0.
        const AnimLayerSlot* base = getLayer(0);
        const bool held = base && inst && (base->current == inst || base->incoming == inst);
        if (inst && !held) {
            if (sequence->transitionTime > 0.0f) {
                growTo(0)->crossFadeTo(inst, sequence->transitionTime);
                updatePose();
            } else {
                setLayerInst(inst, 0);
            }
        }
    }
    if (count_ > 0)
        updateInstanceAndPose();
}

// Runs from the destructor as well. Stopping an animation removes its channel from its
// transform-tree instance, so that instance must still exist here.
void ActorAnimController::destroy()
{
    clearLayers();
    sequencer_.destroy();
}

AnimLayerSlot* ActorAnimController::getLayer(int layer) const
{
    return layer >= 0 && layer < count_ ? &layers_[size_t(layer)] : nullptr;
}

// With one layer, asking for layer 3 makes four slots: slot 0 is moved over, and 1 to 3 start
// empty at weight 1 and speed 1.
AnimLayerSlot* ActorAnimController::growTo(int layer)
{
    if (!namesLayer(layer))
        return nullptr;
    if (layer >= count_) {
        const int count = layer + 1;
        std::unique_ptr<AnimLayerSlot[]> grown(new AnimLayerSlot[size_t(count)]);
        for (int i = 0; i < count_; ++i)
            grown[size_t(i)] = std::move(layers_[size_t(i)]);
        // The old slots are empty by now, so freeing them stops no animation.
        layers_ = std::move(grown);
        capacity_ = count;
        count_ = count;
    }
    return &layers_[size_t(layer)];
}

void ActorAnimController::clearLayers()
{
    // Deleting the slots removes their animations.
    layers_.reset();
    capacity_ = 0;
    count_ = 0;
}

AnimInst* ActorAnimController::createInst(ResourceBase* resource, bool loop, float weight, int layer)
{
    if (!resource || !instance_)
        return nullptr;
    auto* inst = new AnimInst(resource, instance_, layer);
    // The constructor drops a resource that is no node-tree animation; releasing the only count
    // then deletes the instance.
    if (!inst->getAnimation()) {
        inst->release();
        return nullptr;
    }
    inst->loop = loop;
    inst->weight = weight;
    return inst;
}

AnimInst* ActorAnimController::createInstByName(const char* name, bool loop, float weight, int layer)
{
    if (!name || !*name || !instance_)
        return nullptr;
    ResourceRef ref;
    if (!gResourceManager.getResource(gBundleManager.nameToId(name), ref))
        return nullptr;
    AnimInst* inst = createInst(ref.get(), loop, weight, layer);
    // The name it was made by: transitions and the base animation's message go by it.
    if (inst)
        inst->name = name;
    return inst;
}

// A resource that cannot be played leaves the layer as it was. The result is borrowed from the
// layer and lasts only while something holds a count on it.
AnimInst* ActorAnimController::setAnim(ResourceBase* resource, int layer, bool loop, float weight)
{
    if (!namesLayer(layer))
        return nullptr;
    AnimInst* inst = createInst(resource, loop, weight, layer);
    if (!inst)
        return nullptr;
    growTo(layer)->set(inst);
    inst->release();
    updateInstanceAndPose();
    return inst;
}

// Unlike setAnim, this empties the layer first, so it stays empty when the new animation cannot be
// made.
AnimInst* ActorAnimController::replaceAnim(ResourceBase* resource, int layer, bool loop)
{
    if (!namesLayer(layer))
        return nullptr;
    removeAnim(nullptr, layer);
    return setAnim(resource, layer, loop, 1.0f);
}

AnimInst* ActorAnimController::setAnimByName(const char* name, int layer, bool loop, float weight)
{
    if (!namesLayer(layer))
        return nullptr;
    AnimInst* inst = createInstByName(name, loop, weight, layer);
    if (!inst)
        return nullptr;
    growTo(layer)->set(inst);
    inst->release();
    updateInstanceAndPose();
    return inst;
}

AnimInst* ActorAnimController::replaceAnimByName(const char* name, int layer, bool loop)
{
    if (!namesLayer(layer))
        return nullptr;
    removeAnim(nullptr, layer);
    return setAnimByName(name, layer, loop, 1.0f);
}

// Can be called every frame with the same name: a match restarts neither the animation nor the
// fade.
AnimInst* ActorAnimController::transitionLayer(const char* name, int layer, float fadeTime, bool loop)
{
    if (!name || !*name || !namesLayer(layer))
        return nullptr;
    if (AnimLayerSlot* slot = getLayer(layer)) {
        for (AnimInst* inst : {slot->current, slot->incoming}) {
            if (inst && compareNoCase(inst->name.c_str(), name) == 0) {
                inst->loop = loop;
                return inst;
            }
        }
    }
    AnimInst* inst = createInstByName(name, loop, 0.0f, layer);
    if (!inst)
        return nullptr;
    crossFadeLayer(inst, layer, fadeTime);
    // The layer holds it now; the creation count goes.
    inst->release();
    return inst;
}

AnimInst* ActorAnimController::setLayerInst(AnimInst* inst, int layer)
{
    if (!namesLayer(layer))
        return nullptr;
    // Held across the removal: the layer may hold the last count.
    if (inst)
        inst->addRef();
    removeAnim(nullptr, layer);
    if (!inst)
        return nullptr;
    growTo(layer)->set(inst);
    inst->release();
    updateInstanceAndPose();
    return inst;
}

void ActorAnimController::crossFadeLayer(AnimInst* inst, int layer, float fadeTime)
{
    AnimLayerSlot* slot = inst ? growTo(layer) : nullptr;
    if (!slot)
        return;
    slot->crossFadeTo(inst, fadeTime);
    updatePose();
}

void ActorAnimController::removeAnim(AnimInst* inst, int layer)
{
    if (layer > kMaxLayer)
        return;
    if (layer >= 0) {
        if (AnimLayerSlot* slot = getLayer(layer))
            slot->remove(inst);
        return;
    }
    // Freeing the slots also loses the layer weights and speeds, which emptying a single layer
    // keeps.
    if (!inst) {
        clearLayers();
        return;
    }
    for (int i = 0; i < count_; ++i)
        layers_[size_t(i)].remove(inst);
}

AnimInst* ActorAnimController::getLayerSequence(int layer) const
{
    const AnimLayerSlot* slot = getLayer(layer);
    return slot ? slot->current : nullptr;
}

float ActorAnimController::getLayerWeight(int layer) const
{
    const AnimLayerSlot* slot = getLayer(layer);
    return slot ? slot->weight : 0.0f;
}

// Creates the layer if needed; its animations take the weight at the next update.
void ActorAnimController::setLayerWeight(int layer, float weight)
{
    if (AnimLayerSlot* slot = growTo(layer))
        slot->weight = weight;
}

float ActorAnimController::getLayerPosition(int layer) const
{
    const AnimLayerSlot* slot = getLayer(layer);
    return slot && slot->current ? slot->current->getPosition() : 0.0f;
}

// Adds no layer and leaves an incoming animation where it is. The channel sees the move at the
// next advance.
void ActorAnimController::setLayerPosition(float position, int layer)
{
    const AnimLayerSlot* slot = getLayer(layer);
    if (slot && slot->current)
        slot->current->setPosition(position);
}

float ActorAnimController::getLayerSpeed(int layer) const
{
    const AnimLayerSlot* slot = getLayer(layer);
    return slot ? slot->speed : 0.0f;
}

void ActorAnimController::setLayerSpeed(float speed, int layer)
{
    if (AnimLayerSlot* slot = growTo(layer))
        slot->speed = speed;
}
