// The widget tests' device: a 320 x 240 back buffer drawn in pixels (no view), the shared
// shaders, the default font bundle ("genericfont": advance 8, line 16, both size factors
// 1), a bundle of the test's own textures, and the GUI manager with its asset provider.
#pragma once

#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/support/DefaultFontBundle.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

inline constexpr const char* kFont = "genericfont.fdx";

// A test adds textures or other resources, calls mountTextures, then beginCleared, draws, reads
// pixels and ends the frame. SetUp and TearDown mirror each other: whatever is mounted or created
// last goes first.
class GuiWidgetTest : public dx9test::DeviceTest {
protected:
    static constexpr int kW = 320;
    static constexpr int kH = 240;

    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        // The client area gets the same size as the back buffer created on the next line, and the
        // manager is told the same numbers below, so positions need no scaling.
        window.setClientSize(kW, kH);
        ASSERT_TRUE(gDX9Device.create(&window, kWindowedFlags, kW, kH, 32));
        scope_ = std::make_unique<testsupport::ResourceTestScope>();
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        font_ = std::make_unique<testsupport::RomBundle>(testsupport::defaultFontBundle());
        ASSERT_TRUE(*font_);
        // Comes after the shader and font bundles are mounted, and TearDown releases these
        // resources before it resets those bundles.
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        // The global must point at the test's manager before init, and stays there until shutdown
        // has returned.
        gGuiMgr = &manager;
        manager.backWidth = manager.clientWidth = kW;
        manager.backHeight = manager.clientHeight = kH;
        manager.init();
        textures_.addType("Texture", 13);
        textures_.addType("IflTexture", 4099);
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
        // A failed ASSERT can leave a test between beginFrame and endFrame, so an open frame is
        // closed before the shared resources are released.
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gDX9Device.setView(nullptr);
        gDX9Device.releaseSharedResources();
        rom_.reset();
        font_.reset();
        shaders_.reset();
        scope_.reset();
        DeviceTest::TearDown();
    }

    // A texture of that name, w x h texels, the left half of one colour and the right
    // half of another (R, G, B, A each).
    void addTexture(uint32_t id, const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& left,
                    const std::vector<uint8_t>& right)
    {
        // Only records the entry. The texture can be loaded once mountTextures has built the
        // bundle, so entries added after that call are not in it.
        textures_.addResource(textureResource(id, name, w, h, left, right));
    }
    void addTexture(uint32_t id, const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba)
    {
        addTexture(id, name, w, h, rgba, rgba);
    }
    // The same texture as an entry of any bundle ("Gui\\<name>.tif").
    static testsupport::BundleResource textureResource(uint32_t id, const std::string& name, uint32_t w, uint32_t h,
                                                       const std::vector<uint8_t>& left,
                                                       const std::vector<uint8_t>& right)
    {
        std::vector<uint8_t> texels;
        // Row by row, four bytes a texel, so both colours must hold exactly four values. With an
        // odd width the right part gets the extra column: w = 5 gives two left and three right.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                texels.insert(texels.end(), x < w / 2 ? left.begin() : right.begin(), x < w / 2 ? left.end() : right.end());
        // The description holds 16-bit sizes, so w and h must stay below 65536.
        testsupport::BundleResource entry = testsupport::textureEntry(
            id, "Texture", testsupport::textureDescription(21, uint16_t(w), uint16_t(h), 0, 1),
            testsupport::writePng(w, h, texels));
        // Interface files name this folder "Gui" and still find the texture, so the lookup ignores
        // case.
        entry.folder = "gui";
        entry.name = name;
        entry.extension = "tif";
        return entry;
    }
    testsupport::BundleWriter& textures() { return textures_; }
    // The default font's bundle goes.
    void unmountFont() { font_.reset(); }
    void mountTextures()
    {
        // On a second call the new bundle is built before the assignment releases the old one.
        rom_ = std::make_unique<testsupport::RomBundle>(textures_.build());
        ASSERT_TRUE(*rom_);
    }

    void beginCleared()
    {
        // The caller must end the frame. Pixels nothing is drawn on read as 0xFF000000, which is 0
        // once the alpha is masked off.
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, 0xFF000000,
                         1.0f, 0);
    }

    // The back buffer's pixel as 0xAARRGGBB.
    uint32_t pixel(int x, int y)
    {
        using namespace platform::gpu;
        Device& d = *gDX9Device.d3dDevice();
        // The back buffer is copied into a lockable render target of the same size, and the pixel
        // is read from that. Same size and point filtering mean no texel is blended with its
        // neighbours.
        Ref<Surface> copy;
        EXPECT_EQ(d.createRenderTarget(kW, kH, Format::A8R8G8B8, MultisampleType::None, 0, true, copy), Result::Ok);
        EXPECT_EQ(d.stretchRect(gDX9Device.backBufferSurface()->surface.get(), nullptr, copy.get(), nullptr,
                                TextureFilter::Point),
                  Result::Ok);
        LockedRect locked;
        uint32_t p = 0;
        // A failed lock returns 0, the same value as transparent black.
        if (copy->lockRect(locked, nullptr, lockFlags::ReadOnly) != Result::Ok)
            return 0;
        // Rows are pitch bytes apart, which may be more than 320 * 4. Pixel (2, 1) starts at pitch
        // + 8.
        std::memcpy(&p, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        copy->unlockRect();
        return p;
    }
    static int red(uint32_t p) { return int((p >> 16) & 0xFF); }
    static int green(uint32_t p) { return int((p >> 8) & 0xFF); }
    static int blue(uint32_t p) { return int(p & 0xFF); }

    TestManager manager;

private:
    // Taken when the fixture is constructed, before SetUp replaces the global.
    GuiManager* saved_ = gGuiMgr;
    std::unique_ptr<testsupport::ResourceTestScope> scope_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
    std::unique_ptr<testsupport::RomBundle> font_;
    std::unique_ptr<testsupport::RomBundle> rom_;
    testsupport::BundleWriter textures_;
};

} // namespace guitest
