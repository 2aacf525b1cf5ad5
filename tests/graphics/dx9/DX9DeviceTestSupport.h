// The global device over fixed adapter data in a hidden window, for the device tests.
#pragma once

#include "graphics/dx9/DX9Device.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dx9test {

using namespace platform::gpu;

// The adapter the device's factory makes its Direct3D over; each test may change it
// before creating the device.
inline AdapterInfo& testAdapter()
{
    static AdapterInfo adapter;
    return adapter;
}

inline AdapterInfo standardAdapter()
{
    return AdapterInfo::fromDisplay({1024, 768, 60, Format::X8R8G8B8},
                                    {{640, 480, 60, Format::X8R8G8B8},
                                     {800, 600, 60, Format::X8R8G8B8},
                                     {1024, 768, 60, Format::X8R8G8B8},
                                     {640, 480, 60, Format::R5G6B5}});
}

inline Ref<Direct3D> testDirect3D()
{
    return createDirect3D(testAdapter());
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWindowedFlags = 0x2D; // windowed, stencil, immediate, 0x4
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        testAdapter() = standardAdapter();
        previousFactory_ = DX9Device::setDirect3DFactory(&testDirect3D);
        platform::WindowDesc desc;
        desc.title = "device test";
        desc.width = kWidth;
        desc.height = kHeight;
        desc.visible = false;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
    }

    void TearDown() override
    {
        if (gDX9Device.d3dDevice())
            gDX9Device.d3dDevice()->setCallLog(nullptr);
        gDX9Device.shutdown();
        gDX9Device.setFullScreenMode(640, 480, 32);
        gDX9Device.setMinimumPixelShaderLevel(0);
        gDX9Device.setFrameInterval(1, 1);
        gDX9Device.setPictureAdjustment(0.0f, 0.0f, 1.0f);
        gDX9Device.setSceneTextureSource(nullptr);
        DX9Device::setDirect3DFactory(previousFactory_);
    }

    bool createWindowed(uint32_t flags = kWindowedFlags, int depth = 32)
    {
        return gDX9Device.create(&window, flags, kWidth, kHeight, depth);
    }

    // Creates the device windowed and records its calls from here on.
    void open()
    {
        ASSERT_TRUE(createWindowed());
        gDX9Device.d3dDevice()->setCallLog(&log);
    }

    // The calls recorded between the first call starting with `from` and the next one
    // starting with `to` (exclusive), that start with `prefix`.
    size_t countBetween(const std::string& prefix, size_t from, size_t to) const
    {
        size_t n = 0;
        const auto& calls = log.calls();
        for (size_t i = from; i < to && i < calls.size(); ++i)
            n += calls[i].rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // The back buffer's pixel as 0xAARRGGBB.
    uint32_t backBufferPixel(uint32_t x, uint32_t y)
    {
        uint32_t pixel = 0;
        readBackBuffer([&](const uint8_t* bits, int pitch) { std::memcpy(&pixel, bits + y * pitch + x * 4, 4); });
        return pixel;
    }

    // The back buffer as 0xAARRGGBB, row by row.
    std::vector<uint32_t> backBufferPixels()
    {
        std::vector<uint32_t> pixels(size_t(kWidth * kHeight));
        readBackBuffer([&](const uint8_t* bits, int pitch) {
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&pixels[size_t(y * kWidth)], bits + y * pitch, size_t(kWidth) * 4);
        });
        return pixels;
    }

    // Copies the back buffer into a lockable target and hands its locked bits to read.
    template <typename Read>
    void readBackBuffer(Read read)
    {
        Device& d = *gDX9Device.d3dDevice();
        Ref<Surface> copy;
        EXPECT_EQ(d.createRenderTarget(kWidth, kHeight, Format::A8R8G8B8, MultisampleType::None, 0, true, copy),
                  Result::Ok);
        EXPECT_EQ(d.stretchRect(gDX9Device.backBufferSurface()->surface.get(), nullptr, copy.get(), nullptr,
                                TextureFilter::Point),
                  Result::Ok);
        LockedRect locked;
        if (copy->lockRect(locked, nullptr, lockFlags::ReadOnly) != Result::Ok) {
            ADD_FAILURE() << "the back buffer's copy does not lock";
            return;
        }
        read(static_cast<const uint8_t*>(locked.bits), locked.pitch);
        copy->unlockRect();
    }

    platform::Window window;
    CallLog log;

private:
    DX9Device::Direct3DFactory previousFactory_ = nullptr;
};

} // namespace dx9test
