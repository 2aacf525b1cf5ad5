// A character's render node: created on demand, drawn by the world renderer through the
// character's own render calls. The light state comes with the world renderer's light
// manager.
#pragma once

#include "World/RenderObject.h"

class CharacterBase;

class ROCharacter : public RenderObject {
public:
    explicit ROCharacter(CharacterBase& character);

    // 5. The character's bounding centre through its transform, and its bounding radius.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 6. Updates the character's skin once per frame stamp.
    void preDraw() override;
    // 8. The skin drawn for shadow casting.
    void drawShadowCaster() override;
    // 9. The character's render for the pass.
    void draw(const WorldRenderPass& pass) override;

    CharacterBase& getCharacter() const { return character_; }
    int32_t getLastSkinFrame() const { return lastSkinFrame_; }

private:
    CharacterBase& character_;
    int32_t lastSkinFrame_ = -1;
};
