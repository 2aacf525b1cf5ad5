#include "character/ROCharacter.h"

#include "character/CharacterBase.h"

ROCharacter::ROCharacter(CharacterBase& character) : character_(character)
{
    owner = &character;
    flags |= 0x1;
}

void ROCharacter::getBoundingSphere(Point3* centre, float* radius)
{
    if (centre)
        character_.getTransform().transformPoint(character_.getBoundsCentre(), *centre);
    if (radius)
        *radius = character_.getBoundsRadius();
}

void ROCharacter::preDraw()
{
    if (lastSkinFrame_ == lastFrame)
        return;
    lastSkinFrame_ = lastFrame;
    character_.updateMeshInst();
}

void ROCharacter::drawShadowCaster()
{
    character_.drawImmediate();
}

void ROCharacter::draw(const WorldRenderPass& pass)
{
    character_.render(pass);
}
