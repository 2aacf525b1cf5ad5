// The headless device the graphics benches draw on: a hidden window on SDL's offscreen
// driver and the device on it, over a fixed adapter (a 1920 x 1080 desktop whose one mode
// is the window's size), so every bench starts from the same device.
#pragma once

#include "graphics/dx9/DX9Device.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>

class BenchDevice {
public:
    // False, with a message on stderr, when the window or the device cannot be made.
    bool open(const char* title, int width, int height)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        modeWidth() = width;
        modeHeight() = height;
        DX9Device::setDirect3DFactory(&direct3D);
        platform::WindowDesc desc;
        desc.title = title;
        desc.width = width;
        desc.height = height;
        desc.visible = false;
        if (!window_.create(desc) || !gDX9Device.create(&window_, 0x2D, width, height, 32)) {
            std::fprintf(stderr, "no device\n");
            return false;
        }
        return true;
    }

private:
    static int& modeWidth()
    {
        static int width = 0;
        return width;
    }
    static int& modeHeight()
    {
        static int height = 0;
        return height;
    }
    static platform::gpu::Ref<platform::gpu::Direct3D> direct3D()
    {
        using platform::gpu::Format;
        return platform::gpu::createDirect3D(platform::gpu::AdapterInfo::fromDisplay(
            {1920, 1080, 60, Format::X8R8G8B8},
            {{static_cast<uint32_t>(modeWidth()), static_cast<uint32_t>(modeHeight()), 60, Format::X8R8G8B8}}));
    }

    platform::Window window_;
};
