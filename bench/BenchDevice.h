// The headless device the graphics benches draw on: a hidden window on SDL's offscreen
// driver and the device on it, over a fixed adapter (a 1920 x 1080 desktop whose one mode
// is the window's size), so every bench starts from the same device; and the wait for the
// GPU that ends each drawing run.
#pragma once

#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Surface.h"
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

// Waits for the GPU: one pixel from the middle of the back buffer read back. Made while a
// frame is begun on the open device; false when the read-back fails.
class BenchReadback {
public:
    BenchReadback(int width, int height) : x_(width / 2), y_(height / 2)
    {
        gDX9Device.d3dDevice()->createRenderTarget(1, 1, platform::gpu::Format::A8R8G8B8,
                                                   platform::gpu::MultisampleType::None, 0, true, pixel_);
    }
    BenchReadback(const BenchReadback&) = delete;
    BenchReadback& operator=(const BenchReadback&) = delete;

    bool operator()() const
    {
        namespace gpu = platform::gpu;
        const gpu::Rect one{x_, y_, x_ + 1, y_ + 1};
        gDX9Device.d3dDevice()->stretchRect(gDX9Device.backBufferSurface()->surface.get(), &one, pixel_.get(),
                                            nullptr, gpu::TextureFilter::Point);
        gpu::LockedRect locked;
        const bool ok = gpu::succeeded(pixel_->lockRect(locked, nullptr, gpu::lockFlags::ReadOnly));
        if (ok)
            pixel_->unlockRect();
        return ok;
    }

private:
    int x_;
    int y_;
    platform::gpu::Ref<platform::gpu::Surface> pixel_;
};
