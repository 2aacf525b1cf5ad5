/*
 * Puts the game's switches around the base renderer's frame and adds the flashlight's depth pass,
 * the GUI and a banner font. savedReflectionPass_ only borrows a pass of the loaded level: loading
 * looks it up again and leaving the world drops it. The reflection option itself lives in
 * reflectionsEnabled_, so it can be set while no pass is loaded and takes effect at the next load.
 */
#include "game/QVWorldRenderer.h"

#include "Framework/BundleManager.h"
#include "game/FlashlightProjector.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiManager.h"

#include <cstring>

void QVWorldRenderer::beginFrame()
{
    WorldRenderer::beginFrame();
    if (gFlashlightProjector && gFlashlightProjector->enabled)
        gFlashlightProjector->renderDepth();
}

void QVWorldRenderer::onLeaveWorld()
{
    WorldRenderer::onLeaveWorld();
    savedReflectionPass_ = nullptr;
}

void QVWorldRenderer::loadPasses()
{
    // Dropped before the base loads, so no old pass is remembered while the passes change.
    savedReflectionPass_ = nullptr;
    WorldRenderer::loadPasses();
    rememberReflectionPass();
}

void QVWorldRenderer::rememberReflectionPass()
{
    savedReflectionPass_ = findPass("Reflection");
    if (savedReflectionPass_)
        savedReflectionPass_->inUse = reflectionsEnabled_;
}

void QVWorldRenderer::onStartPlay()
{
    WorldRenderer::onStartPlay();
    resetViewport();
}

void QVWorldRenderer::onStopPlay()
{
    WorldRenderer::onStopPlay();
    bannerFont_.reset();
}

void QVWorldRenderer::update(const WorldViewRecord* views, int count, float frameTime)
{
    if (worldRenderingEnabled)
        WorldRenderer::update(views, count, frameTime);
}

void QVWorldRenderer::renderFrame()
{
    // A skipped call draws no GUI either: with a count of 2 the next two calls return here and the
    // third draws.
    if (frameSkipCount > 0) {
        --frameSkipCount;
        return;
    }
    if (worldRenderingEnabled)
        WorldRenderer::renderFrame();
    if (gGuiMgr)
        gGuiMgr->draw();
}

void QVWorldRenderer::resetViewport()
{
    GrViewport viewport;
    viewport.width = gDX9Device.backBufferDesc().width;
    viewport.height = gDX9Device.backBufferDesc().height;
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    getRenderView().setViewport(viewport);
}

void QVWorldRenderer::setReflectionsEnabled(bool enabled)
{
    reflectionsEnabled_ = enabled;
    if (savedReflectionPass_)
        savedReflectionPass_->inUse = enabled;
}

void QVWorldRenderer::setBannerFont(const char* name)
{
    bannerFont_.reset();
    // A name with a backslash is looked up as a full path, another as a bare name; null or empty
    // gives 0 without a lookup.
    const ResourceId id = !name || !*name            ? 0
                          : std::strchr(name, '\\') ? gBundleManager.nameToId(name)
                                                    : gBundleManager.bareNameToId(name);
    if (!isValidResourceId(id))
        return;
    // Built aside and moved in only once its data is there, so bannerFont_ holds a loaded font or
    // none.
    auto font = std::make_unique<GrFont>();
    font->constructFromId(id);
    if (!font->fontData())
        return;
    font->scaleMode = 1;
    font->setShadow(3, 3, 0xC4000000u);
    bannerFont_ = std::move(font);
}
