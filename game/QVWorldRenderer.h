// The game's world renderer, the one `gWorldRenderer` of the game: world drawing can be
// switched off (the GUI is still drawn over the cleared frame) or skipped for a number of
// frames, the level's "Reflection" pass can be taken out of use, the flashlight's depth
// pass runs before the world's passes while the light is on, and the GUI manager draws
// after every frame.
//
// Main thread only.
#pragma once

#include "World/WorldRenderer.h"
#include "graphics/GrFont.h"

#include <memory>

class QVWorldRenderer : public WorldRenderer {
public:
    // The base's; then, while the flashlight is on, its depth pass.
    void beginFrame() override;
    void beginAlphaPass() override {}
    // The base's; the passes go, and with them the remembered reflection pass.
    void onLeaveWorld() override;
    // The base's; then remembers the "Reflection" pass and takes it out of use unless
    // reflections are on.
    void loadPasses() override;
    // The base's; then resetViewport.
    void onStartPlay() override;
    // The base's; the banner font goes.
    void onStopPlay() override;
    // The base's, only while world rendering is on.
    void update(const WorldViewRecord* views, int count, float frameTime) override;
    // Skips a frame while frameSkipCount is above 0 (counting it down); otherwise the
    // base's frame while world rendering is on, then the GUI manager's draw.
    void renderFrame() override;

    // The render view's viewport becomes the whole back buffer, depth 0 to 1.
    virtual void resetViewport();

    // The game state's display option: the remembered reflection pass follows it.
    void setReflectionsEnabled(bool enabled);
    // The font of the named font resource, laid out in mode 1 with a drop shadow of (3, 3)
    // in black of alpha 0xC4; a font held before is released first. An unknown name leaves
    // no font.
    void setBannerFont(const char* name);
    GrFont* bannerFont() const { return bannerFont_.get(); }
    WorldRenderPass* savedReflectionPass() const { return savedReflectionPass_; }

    bool worldRenderingEnabled = true;
    int32_t frameSkipCount = 0;

protected:
    // After the passes are loaded: remembers the "Reflection" pass, in use while
    // reflections are on.
    void rememberReflectionPass();

private:
    bool reflectionsEnabled_ = true;
    std::unique_ptr<GrFont> bannerFont_;
    WorldRenderPass* savedReflectionPass_ = nullptr;
};
