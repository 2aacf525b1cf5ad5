/*
 * Animates materials by advancing modifiers on update events. A modifier enters the controller's
 * list in its constructor and leaves it in its destructor; the controller calls update, which
 * computes the values that apply later writes to a material.
 */
#include "graphics/MaterialModifier.h"

#include "Framework/PEventManager.h"
#include "graphics/StdMaterial.h"

#include <algorithm>
#include <cmath>

MaterialModifierController gMaterialModifierController;

MaterialModifier::MaterialModifier()
{
    gMaterialModifierController.add(this);
}

MaterialModifier::~MaterialModifier()
{
    gMaterialModifierController.remove(this);
}

// ---------------------------------------------------------------------------
// SimpleUVAnimator

void SimpleUVAnimator::init(float uRateIn, float vRateIn, float periodIn, float uBaseIn, float vBaseIn)
{
    uRate = uRateIn;
    vRate = vRateIn;
    period = periodIn;
    uBase = uBaseIn;
    vBase = vBaseIn;
    time = 0.0f;
}

void SimpleUVAnimator::update(float seconds)
{
    float phase;
    if (period == 0.0f) {
        time += seconds;
        phase = time;
    } else {
        // A step is capped at one period, so a single subtraction brings the time back within the
        // cycle of two periods. With period 2, time 1.5 and a step of 1, the time becomes 2.5 and
        // the phase, now running back, 1.5.
        time += std::min(seconds, period);
        if (time > 2.0f * period)
            time -= 2.0f * period;
        phase = time <= period ? time : 2.0f * period - time;
    }
    currentU = std::fmod(phase * uRate + uBase, 1.0f);
    currentV = std::fmod(phase * vRate + vBase, 1.0f);
}

void SimpleUVAnimator::apply(_StdMaterial& material)
{
    material.setTexCoordOffset(currentU, currentV);
}

// ---------------------------------------------------------------------------
// MaterialModifierController

MaterialModifierController::~MaterialModifierController()
{
    if (registered_)
        gEventManager->removeHandler(this);
}

void MaterialModifierController::add(MaterialModifier* modifier)
{
    if (std::find(modifiers_.begin(), modifiers_.end(), modifier) != modifiers_.end())
        return;
    modifiers_.push_back(modifier);
    if (!registered_) {
        // Registration waits for the first modifier, so constructing the global controller does
        // not touch the event manager.
        gEventManager->addHandler(this, false, 2);
        registered_ = true;
    }
}

void MaterialModifierController::remove(MaterialModifier* modifier)
{
    auto it = std::find(modifiers_.begin(), modifiers_.end(), modifier);
    if (it == modifiers_.end())
        return;
    *it = modifiers_.back();
    // Constant-time removal, at the cost of the update order.
    modifiers_.pop_back();
    if (modifiers_.empty() && registered_) {
        gEventManager->removeHandler(this);
        registered_ = false;
    }
}

bool MaterialModifierController::handleEvent(const PEvent& event)
{
    if (event.type == kEventUpdate && !disabled) {
        const float dt = event.updateDt();
        // Indexed, with the size read anew each round, because an update that creates a modifier
        // grows the vector and would invalidate iterators.
        for (size_t i = 0; i < modifiers_.size(); ++i)
            modifiers_[i]->update(dt);
    }
    return true;  // passed on
}
