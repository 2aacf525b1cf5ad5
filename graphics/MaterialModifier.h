// Material modifiers: objects that change a material over time. SimpleUVAnimator
// scrolls a standard material's texture coordinates; the one MaterialModifierController
// updates every modifier on each update event.
#pragma once

#include "Framework/PEvent.h"
#include "Framework/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class _StdMaterial;

// Registers with the controller at construction, leaves it at destruction. The list
// link belongs to the material that holds the modifier.
class MaterialModifier : public IListNode<MaterialModifier, 1> {
public:
    MaterialModifier();
    virtual ~MaterialModifier();
    MaterialModifier(const MaterialModifier&) = delete;
    MaterialModifier& operator=(const MaterialModifier&) = delete;

    virtual void update(float seconds) = 0;         // 1
    virtual void apply(_StdMaterial& material) = 0;  // 2
    virtual uint32_t getKey() const = 0;            // 3
};

class SimpleUVAnimator : public MaterialModifier {
public:
    // Time back to 0.
    void init(float uRate, float vRate, float period, float uBase, float vBase);

    // Period 0: the phase is the time. With a period P the phase runs 0..P and back.
    // U and V are fmod(phase x rate + base, 1) (negative values stay negative).
    void update(float seconds) override;
    // Sets the material's texture-coordinate offset to (U, V).
    void apply(_StdMaterial& material) override;
    uint32_t getKey() const override { return 0; }

    float uRate = 0.0f, vRate = 0.0f;
    float uBase = 0.0f, vBase = 0.0f;
    float currentU = 0.0f, currentV = 0.0f;
    float period = 0.0f;
    float time = 0.0f;
};

// Priority 2. Listed in the event manager only while it lists modifiers.
class MaterialModifierController : public PEventHandler {
public:
    MaterialModifierController() = default;
    ~MaterialModifierController() override;

    void add(MaterialModifier* modifier);
    // The last entry takes the removed one's place; the last leaves the event manager.
    void remove(MaterialModifier* modifier);
    // Updates every listed modifier on an update event unless disabled; never consumes.
    bool handleEvent(const PEvent& event) override;

    size_t modifierCount() const { return modifiers_.size(); }
    bool isRegistered() const { return registered_; }

    bool disabled = false;

private:
    std::vector<MaterialModifier*> modifiers_;
    bool registered_ = false;
};

extern MaterialModifierController gMaterialModifierController;
