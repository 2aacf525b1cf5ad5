// What the video tests share: the device in a hidden window at a chosen display rate,
// the file manager over a temporary search root holding clips the test encodes, an
// application with language 1 ("_e") and the platform's video manager installed.
#pragma once

#include "Framework/FileManager.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/PC/video/DSVideo.h"
#include "Framework/PC/video/Win32FullMotionVideoManager.h"
#include "Framework/PackageApp.h"
#include "graphics/dx9/DX9Texture.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "tests/support/VideoClipWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace videotest {

// The test clips' colours, each held for four frames.
inline const std::vector<uint32_t> kColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

inline bool near(uint32_t a, uint32_t b, int tolerance = 8)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class VideoTest : public dx9test::DeviceTest {
protected:
    // Opens the device at the display rate, the files and the manager.
    void start(uint32_t refreshRate)
    {
        using namespace platform::gpu;
        dx9test::testAdapter() = AdapterInfo::fromDisplay({1024, 768, refreshRate, Format::X8R8G8B8},
                                                          {{640, 480, refreshRate, Format::X8R8G8B8}});
        ASSERT_TRUE(createWindowed());
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        app.language = 1;
        previous_ = gVideoManager;
        gVideoManager = &manager;
        started_ = true;
    }

    void TearDown() override
    {
        if (started_) {
            manager.setCompletionCallback(nullptr, nullptr);
            manager.destroyAll();
            gVideoManager = previous_;
            stopFileManager();
        }
        DeviceTest::TearDown();
    }

    // Encodes a clip under the search root (folders in the name are made).
    void clip(const std::string& name, testsupport::ClipSpec::Kind kind = testsupport::ClipSpec::Kind::Asf)
    {
        testsupport::ClipSpec spec;
        spec.kind = kind;
        spec.colours = kColours;
        ASSERT_TRUE(testsupport::writeClip(tree.path(name), spec)) << name;
    }

    // The middle pixel of the video's front texture as 0xRRGGBB (alpha in the top byte).
    static uint32_t frontPixel(const DSVideo& video)
    {
        DX9Texture* texture = video.frontTexture();
        if (!texture)
            return 0;
        platform::gpu::LockedRect locked;
        if (texture->texture()->lockRect(0, locked, nullptr, platform::gpu::lockFlags::ReadOnly) !=
            platform::gpu::Result::Ok)
            return 0;
        uint32_t pixel = 0;
        std::memcpy(&pixel, static_cast<uint8_t*>(locked.bits) + 12 * locked.pitch + 16 * 4, 4);
        texture->texture()->unlockRect(0);
        return pixel;
    }

    testsupport::TempTree tree;
    testsupport::ResourceTestScope resources;
    PackageApp app;
    Win32FullMotionVideoManager manager;

private:
    FullMotionVideoManager* previous_ = nullptr;
    bool started_ = false;
};

} // namespace videotest
