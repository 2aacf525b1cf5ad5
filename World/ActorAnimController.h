// Layered animation of one node tree: each layer plays a current animation and may fade an
// incoming one in over it; a sequencer's current sequence drives layer 0. Actors and the
// sky own one while their shape has a node tree.
//
// Layers are written by index and grow on demand (to index + 1); an index below 0 or above
// kMaxLayer names no layer: writes do nothing and return none, reads give 0 or none.
//
// Main thread only.
#pragma once

#include "World/AnimSequencer.h"

#include <cstdint>
#include <memory>

class AnimInst;
class CharXFormTreeInst;
class NodePose;
class ResourceBase;

// One animation layer; it holds a count on each animation it keeps.
class AnimLayerSlot {
public:
    AnimLayerSlot() = default;
    AnimLayerSlot(const AnimLayerSlot&) = delete;
    AnimLayerSlot& operator=(const AnimLayerSlot&) = delete;
    // Moves the animations over; the source is left empty.
    AnimLayerSlot& operator=(AnimLayerSlot&& other) noexcept;
    ~AnimLayerSlot() { remove(nullptr); }

    // Ends a finished fade, then advances both animations by dt x speed with their share
    // of the layer weight.
    void update(float dt);
    // None: the incoming animation, then the current one. The current one removed, the
    // incoming one takes its place at weight 1. Any other animation: nothing.
    void remove(AnimInst* inst);
    // Replaces both animations with `inst`, playing from position 0 at weight 1.
    void set(AnimInst* inst);
    // Fades `inst` in over the current animation (without one: set). A fade time of 0 or
    // less, or not a number, acts as set.
    void crossFadeTo(AnimInst* inst, float fadeTime);

    AnimInst* current = nullptr;
    AnimInst* incoming = nullptr;
    float fadeElapsed = 0.0f;
    float inverseFadeTime = 1.0f;
    float weight = 1.0f;
    float speed = 1.0f;

private:
    static void drop(AnimInst*& slot);
    static void take(AnimInst*& slot, AnimInst* inst);
};

class ActorAnimController {
public:
    static constexpr int kMaxLayer = 63;

    // Takes the next serial: no two controllers of a run share one, so a holder can tell
    // a rebuilt controller at the same address from the one it knew.
    ActorAnimController() : serial_(++sSerials) {}
    ActorAnimController(const ActorAnimController&) = delete;
    ActorAnimController& operator=(const ActorAnimController&) = delete;
    ~ActorAnimController() { destroy(); }

    void bind(CharXFormTreeInst* instance, NodePose* pose);
    // The layers, in index order; then the sequencer's current sequence onto layer 0
    // (faded in by its transition time); then the instance and the pose.
    void update(float dt);
    // Frees the layers and the sequencer's items.
    void destroy();

    // A new instance (one count, the caller's) on the resource, or none without resource,
    // transform-tree instance or animation.
    AnimInst* createInst(ResourceBase* resource, bool loop, float weight, int layer);
    // The same by resource name; the instance carries that name.
    AnimInst* createInstByName(const char* name, bool loop, float weight, int layer);

    // The layer plays the resource from its start; the instance, held by the layer.
    AnimInst* setAnim(ResourceBase* resource, int layer, bool loop, float weight);
    AnimInst* replaceAnim(ResourceBase* resource, int layer, bool loop);
    AnimInst* setAnimByName(const char* name, int layer, bool loop, float weight);
    AnimInst* replaceAnimByName(const char* name, int layer, bool loop);
    // Fades the named animation in; when the layer already plays or fades in an animation
    // of that name (case ignored), only its loop flag changes.
    AnimInst* transitionLayer(const char* name, int layer, float fadeTime, bool loop);
    AnimInst* setLayerInst(AnimInst* inst, int layer);
    void crossFadeLayer(AnimInst* inst, int layer, float fadeTime);
    // A layer below 0 means every layer; with no instance as well, the layers are freed.
    void removeAnim(AnimInst* inst, int layer);

    AnimInst* getLayerSequence(int layer) const;
    float getLayerWeight(int layer) const;
    void setLayerWeight(int layer, float weight);
    float getLayerPosition(int layer) const;
    void setLayerPosition(float position, int layer);
    float getLayerSpeed(int layer) const;
    void setLayerSpeed(float speed, int layer);

    AnimSequencer& sequencer() { return sequencer_; }
    uint32_t serial() const { return serial_; }
    int getLayerCount() const { return count_; }
    // The layer, or null outside the layers.
    AnimLayerSlot* getLayer(int layer) const;
    CharXFormTreeInst* getInstance() const { return instance_; }
    NodePose* getPose() const { return pose_; }

private:
    static bool namesLayer(int layer) { return layer >= 0 && layer <= kMaxLayer; }
    // The layer, grown to when needed; null for an index that names no layer.
    AnimLayerSlot* growTo(int layer);
    void clearLayers();
    bool poseHasNodes() const;
    void updatePose();
    void updateInstanceAndPose();

    static inline uint32_t sSerials = 0;

    uint32_t serial_;
    CharXFormTreeInst* instance_ = nullptr;
    NodePose* pose_ = nullptr;
    AnimSequencer sequencer_;
    std::unique_ptr<AnimLayerSlot[]> layers_;
    int capacity_ = 0;
    int count_ = 0;
};
