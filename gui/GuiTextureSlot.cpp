/*
 * Looks GUI textures up by name and puts them on quads, the caller's reference being filled or
 * released along the way.
 */
#include "gui/GuiTextureSlot.h"

#include "graphics/GrQuad.h"
#include "graphics/Texture.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"

Texture* fetchGuiTexture(const char* name, ResourceRef& ref)
{
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    ResourceBase* const found = assets && name && *name ? assets->fetchTexture(name, ref) : nullptr;
    // Covers every kind of miss, so the reference does not hold on to an earlier texture when the
    // answer is null.
    if (!found)
        ref.release();
    return static_cast<Texture*>(found);
}

void setGuiQuadTexture(GrQuad& quad, ResourceRef& ref, const char* name, bool resize)
{
    if (Texture* texture = fetchGuiTexture(name, ref))
        quad.setImage(texture, resize);
    else
        quad.material().setTexture(nullptr);
}
