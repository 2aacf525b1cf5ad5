// The hero's flashlight, `gFlashlightProjector`: a projected light aimed through the
// screen whose beam finds a charge target. The world script switches it on and off and
// tunes it; the game's world renderer runs its depth pass before the world's passes while
// it is on, and the game's world releases it when a level unloads.
//
// Main thread only.
#pragma once

#include "Framework/Color.h"
#include "Framework/Point3.h"
#include "World/TypedObject.h"
#include "graphics/GrView.h"

#include <vector>

class CharacterBase;

class FlashlightProjector {
public:
    static constexpr float kFieldOfView = 1.2217305f;  // 70 degrees
    static constexpr float kNear = 0.3f;
    static constexpr float kFar = 30.0f;
    static constexpr float kRange = 10.0f;

    // The view's perspective (70 degrees, 0.3 to 30, aspect 1), range 10, white light.
    FlashlightProjector();
    FlashlightProjector(const FlashlightProjector&) = delete;
    FlashlightProjector& operator=(const FlashlightProjector&) = delete;

    // The hero's set-up: the beam filter holds the hero and his flashlight object.
    void init(CharacterBase* hero);
    // Aims the beam for the step; nothing yet.
    void update(float dt) {}
    // The depth pass from the flashlight's view; nothing yet.
    void renderDepth() {}
    // The level went: no charge target, the ignore list emptied, the beam inactive.
    void release();

    // The object the beam reaches while the reference is valid, else null.
    TypedObject* chargeTarget() const { return chargeTarget_.get(); }
    void setChargeTarget(TypedObject* object) { chargeTarget_.set(object); }
    // Appends one object to the beam filter's ignore list.
    void addIgnore(TypedObject* object);
    const std::vector<WorldObjectRef>& ignoreList() const { return ignoreList_; }

    GrView view;
    bool enabled = false;
    bool broadcast = false;  // the world script's special mode
    bool active = false;
    int aimPixel[2] = {};
    Point3 aimPoint;
    float aimDistance = 0.0f;
    float range = kRange;
    Color colour{1.0f, 1.0f, 1.0f, 1.0f};
    // Set to 0.5 both when the world script switches the light on, the first to 0 when it
    // switches it off.
    float switchValues[2] = {};

private:
    WorldObjectRef chargeTarget_;
    std::vector<WorldObjectRef> ignoreList_;
};

extern FlashlightProjector* gFlashlightProjector;

// The world script's switches of the flashlight. On: the projector's enabled flag, the
// character shader's projected light and both switch values 0.5. Off: both flags cleared
// and the first value 0; then, when the HUD says its pointer-offscreen message shows, the
// HUD hides it.
void switchFlashlightOn();
void switchFlashlightOff();
