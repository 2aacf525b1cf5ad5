// An actor's render node, embedded in the actor: it draws the actor's shape through the
// owner's transform with the owner's tints, lit by a light state of the world renderer's
// light manager when the shape's groups ask for lighting.
#pragma once

#include "World/RenderObject.h"

class LightState;
class WActor;

class ROActor : public RenderObject {
public:
    // Flag bits.
    static constexpr uint32_t kLightingSetUp = 0x1, kLightingDirty = 0x2;

    explicit ROActor(WActor& actor);
    // 0. Gives the light state back.
    ~ROActor() override;

    // A light state when the content or overload groups meet the lit group (none
    // otherwise), sized by the owner's bounding radius.
    void setupLighting();
    // 2. The overload groups, and the light state's masks with them.
    void addGroups(uint32_t groups) override;
    // 4. Moves the light state to the owner's bounds when they moved, then refreshes it.
    void updateLighting(float stepTime) override;
    // 5. The owner's bounds centre through its transform, and its bounds radius.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 6. Prepares the shape once per renderer frame.
    void preDraw() override;
    // 8. The shape under the device's current material.
    void drawShadowCaster() override;
    // 9. The shape with the tints and the light state.
    void draw(const WorldRenderPass& pass) override;

    LightState* getLightState() const { return lightState_; }
    int32_t getStamp() const { return stamp_; }

private:
    void releaseLightState();

    WActor& actor_;
    int32_t stamp_ = -1;
    LightState* lightState_ = nullptr;
};
