// A small device on a hidden 64 x 64 window, and pixel read-back, for the
// GPU stand-in's tests.
#pragma once

#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gputest {

using namespace platform::gpu;

// A vertex given in pixels (x, y, z, 1/w), a colour and one coordinate pair.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
inline constexpr uint32_t ScreenFvf = fvf::XyzRhw | fvf::Diffuse | fvf::tex(1);

// A vertex in clip space with a colour.
struct ClipVertex {
    float x, y, z;
    uint32_t color;
};
inline constexpr uint32_t ClipFvf = fvf::Xyz | fvf::Diffuse;

// The picture of a surface as 0xAARRGGBB words, rows top-down.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

inline int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Colours equal within a tolerance per channel.
inline ::testing::AssertionResult near(uint32_t actual, uint32_t expected, int tolerance = 2)
{
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08x is not near 0x%08x", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::WindowDesc desc;
        desc.title = "gpu test";
        desc.width = 64;
        desc.height = 64;
        desc.visible = false;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
    }

    void TearDown() override
    {
        device.reset();
        d3d.reset();
    }

    // Windowed parameters with an automatic D24S8 depth buffer.
    PresentParameters windowedParameters(MultisampleType samples = MultisampleType::None)
    {
        PresentParameters p;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = Format::D24S8;
        p.multiSampleType = samples;
        p.presentationInterval = presentInterval::Immediate;
        p.deviceWindow = &window;
        return p;
    }

    void open(MultisampleType samples = MultisampleType::None, AdapterInfo* adapter = nullptr)
    {
        if (adapter)
            d3d = createDirect3D(*adapter);
        else
            d3d = createDirect3D(SdkVersion);
        ASSERT_TRUE(d3d);
        params = windowedParameters(samples);
        ASSERT_EQ(d3d->createDevice(0, DevType::Hal, &window, createFlags::HardwareVertexProcessing, params, device),
                  Result::Ok);
        ASSERT_TRUE(device);
    }

    // Copies a colour surface into a lockable render target and reads it.
    Image read(Surface* surface)
    {
        SurfaceDesc desc;
        surface->getDesc(desc);
        Image image;
        Ref<Surface> copy;
        if (failed(device->createRenderTarget(desc.width, desc.height, Format::A8R8G8B8, MultisampleType::None, 0,
                                              true, copy)) ||
            failed(device->stretchRect(surface, nullptr, copy.get(), nullptr, TextureFilter::Point)))
            return image;
        LockedRect locked;
        if (failed(copy->lockRect(locked, nullptr, lockFlags::ReadOnly)))
            return image;
        image.width = desc.width;
        image.height = desc.height;
        image.pixels.resize(static_cast<size_t>(desc.width) * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&image.pixels[y * desc.width], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                        desc.width * 4);
        copy->unlockRect();
        return image;
    }

    Image readBackBuffer()
    {
        Ref<Surface> back;
        EXPECT_EQ(device->getBackBuffer(0, 0, BackBufferType::Mono, back), Result::Ok);
        return read(back.get());
    }

    platform::Window window;
    Ref<Direct3D> d3d;
    Ref<Device> device;
    PresentParameters params;
};

} // namespace gputest
