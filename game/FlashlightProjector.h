// The hero's flashlight, `gFlashlightProjector`: a projected light aimed through the
// centre of the screen. The first scripted object the beam reaches becomes the charge
// target and glows while its script lets it charge; the light's matrix goes to the
// standard materials' and the character shader's projected lights each step. The world
// script switches it on and off and tunes it; the hero sets it up and updates it; the
// game's world renderer runs its depth pass before the world's passes while it is on, and
// the game's world releases it when a level unloads.
//
// Main thread only.
#pragma once

#include "Framework/Color.h"
#include "Framework/Matrix44.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "World/TypedObject.h"
#include "game/ScriptedObjFilter.h"
#include "graphics/GrView.h"

#include <vector>

class CharacterBase;
class RenderObject;
class WorldObject;

class FlashlightProjector {
public:
    static constexpr float kFieldOfView = 1.2217305f;  // 70 degrees
    static constexpr float kNear = 0.3f;
    static constexpr float kFar = 30.0f;
    static constexpr float kRange = 10.0f;
    static constexpr float kSweepRadius = 0.5f;
    static constexpr float kMinAimDistance = 1.5f;
    static constexpr uint32_t kExcludedFlags = 0x2004;
    static constexpr int kBroadcastMessage = 26;
    static constexpr const char* kProjectionName = "\\Objects\\source\\qurez_flashlight_projection.tif.prd";
    static constexpr const char* kFalloffName = "\\EMF\\flashlightfalloff.bmp.prd";
    static constexpr const char* kDepthShaderName = "[SHARED]\\Shaders\\Depth.fx.prd";

    // The view's perspective (70 degrees, 0.3 to 30, aspect 1), range 10, white light.
    FlashlightProjector();
    FlashlightProjector(const FlashlightProjector&) = delete;
    FlashlightProjector& operator=(const FlashlightProjector&) = delete;
    ~FlashlightProjector();

    // The hero's set-up: the beam filter holds the hero and his flashlight object and
    // excludes 0x2004; once per level the textures, the view and both lights' textures.
    void init(CharacterBase* hero);
    // Aims the beam for the step (see the source for the steps).
    void update(float dt);
    // The depth pass from the flashlight's view: the objects it would draw, and while
    // broadcasting message 26 to the objects within range of the hero.
    void renderDepth();
    // The level went: textures released, both lights off and without textures, no charge
    // target, the ignore list emptied, the beam inactive.
    void release();

    // The object the beam reaches while the reference is valid, else null.
    TypedObject* chargeTarget() const { return chargeTarget_.get(); }
    void setChargeTarget(TypedObject* object) { chargeTarget_.set(object); }
    // Appends one object to the beam filter's ignore list (once).
    void addIgnore(TypedObject* object);
    const std::vector<WorldObjectRef>& ignoreList() const { return filter_.objects(); }

    // 13-15: the projector's view from the eye toward the aim point, and the light matrix
    // with the view's forward axis, near, far and the colour to both projected lights.
    void aimProjector(const Point3& eye, const Point3& aim);
    // The arm pose for the Y component of the flashlight camera mode's Z row.
    static void poseArm(CharacterBase& hero, float zRowY);
    // The view-projection times the bias into texture space of the last update.
    const Matrix44& lightMatrix() const { return lightMatrix_; }
    // The render object that shows the glow while its owner lives, else null.
    RenderObject* glowingObject() const;
    float glowTime() const { return glowTime_; }
    int liftNode() const { return liftNode_; }
    const std::vector<RenderObject*>& renderList() const { return renderList_; }
    ResourceBase* projectionTexture() const { return projection_.get(); }

    GrView view;
    bool enabled = false;
    bool broadcast = false;  // the world script's special mode
    bool active = false;
    int aimPixel[2] = {};
    Point3 aimPoint;
    float aimDistance = 0.0f;
    float range = kRange;
    float sweepRadius = kSweepRadius;
    Color colour{1.0f, 1.0f, 1.0f, 1.0f};
    // Set to 0.5 both when the world script switches the light on, the first to 0 when it
    // switches it off.
    float switchValues[2] = {};

private:
    struct Glow {
        WorldObjectRef owner;
        RenderObject* object = nullptr;
    };

    CharacterBase* hero() const;
    // Steps 5 to 7: the beam's first scripted object and the distance the beam runs.
    WorldObject* castBeam(const Point3& origin, const Point3& dir, float& distance);
    // The glow object and the charge value of a chargeable object; false otherwise.
    static bool qualifies(WorldObject& object, RenderObject*& glow, float*& charge);
    void resetGlow();
    void glow(WorldObject& owner, RenderObject& object, bool charged, float dt);
    void setLightTextures(ResourceBase* projection, ResourceBase* shadow, ResourceBase* falloff);
    void disableLights();

    WorldObjectRef hero_;
    WorldObjectRef chargeTarget_;
    ScriptedObjFilter filter_;
    ResourceRef projection_;
    ResourceRef falloff_;
    ResourceRef shadow_;
    ResourceRef depthShader_;
    std::vector<RenderObject*> renderList_;
    Matrix44 lightMatrix_{};
    int liftNode_ = -1;
    Glow glow_;
    float glowTime_ = 0.0f;
};

extern FlashlightProjector* gFlashlightProjector;

// The world script's switches of the flashlight. On: the projector's enabled flag, the
// character shader's projected light and both switch values 0.5. Off: both flags cleared
// and the first value 0; then, when the HUD says its pointer-offscreen message shows, the
// HUD hides it.
void switchFlashlightOn();
void switchFlashlightOff();
