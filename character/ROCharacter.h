// A character's render node: created on demand, lit by its own light state from the world
// renderer's light manager (the skin's render groups with the node's overload groups as
// masks), drawn through the character's own render calls under its fade.
#pragma once

#include "World/RenderObject.h"

#include <cstdint>

class CharacterBase;
class LightState;

class ROCharacter : public RenderObject {
public:
    explicit ROCharacter(CharacterBase& character);
    // 0. Releases the light state.
    ~ROCharacter() override;

    // 2. Adds to the groups and re-derives the light masks.
    void addGroups(uint32_t groups) override;
    // 4. The light state follows the character's bounds, then selects its lights.
    void updateLighting(float) override;
    // 5. The character's bounding centre through its transform, and its bounding radius.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 6. Updates the character's skin once per frame stamp.
    void preDraw() override;
    // 8. The skin drawn for shadow casting.
    void drawShadowCaster() override;
    // 9. The light state current, the fade's render state around the character's render.
    void draw(const WorldRenderPass& pass) override;

    CharacterBase& getCharacter() const { return character_; }
    int32_t getLastSkinFrame() const { return lastSkinFrame_; }
    LightState* getLightState() const { return lightState_; }

private:
    // Include: the skin's member groups with the overload groups; exclude: the skin's
    // exclusion groups.
    void lightMasks(uint32_t& include, uint32_t& exclude) const;

    CharacterBase& character_;
    int32_t lastSkinFrame_ = -1;
    LightState* lightState_ = nullptr;
};
