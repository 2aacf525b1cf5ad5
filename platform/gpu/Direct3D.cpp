// The factory and its one adapter: display modes and the format, multisample
// and device checks, answered from the adapter description.
#include "platform/gpu/GpuLocal.h"

#include <SDL.h>

#include <algorithm>

namespace platform::gpu {

namespace {

// The two listed 16-bit layouts map exactly; other formats are sorted by depth alone. A further
// 16-bit format counts as R5G6B5, and the rest, such as 24 or 32 bits, as X8R8G8B8, so a result
// always exists.
Format displayFormatOf(Uint32 sdlFormat)
{
    switch (sdlFormat) {
    case SDL_PIXELFORMAT_RGB565:
        return Format::R5G6B5;
    case SDL_PIXELFORMAT_RGB555:
        return Format::X1R5G5B5;
    default:
        return SDL_BITSPERPIXEL(sdlFormat) == 16 ? Format::R5G6B5 : Format::X8R8G8B8;
    }
}

DisplayMode modeOf(const SDL_DisplayMode& m)
{
    // SDL's fields are signed, so negatives are clamped before the cast; -1 would otherwise turn
    // into 4294967295.
    return {static_cast<uint32_t>(std::max(m.w, 0)), static_cast<uint32_t>(std::max(m.h, 0)),
            static_cast<uint32_t>(std::max(m.refresh_rate, 0)), displayFormatOf(m.format)};
}

// Answers queries from the stored adapter description without asking SDL or GL again, so the
// answers stay the same for the object's lifetime. Adapter 0 is the only valid index.
class GlDirect3D final : public Direct3D {
public:
    GlDirect3D(AdapterInfo adapter, bool videoStarted) : adapter_(std::move(adapter)), videoStarted_(videoStarted) {}

    uint32_t adapterCount() const override { return 1; }

    // Counts only modes of the exact format; the result is the upper bound for the index of
    // enumAdapterModes, which filters the same way.
    uint32_t adapterModeCount(uint32_t adapter, Format format) const override
    {
        if (adapter != 0)
            return 0;
        return static_cast<uint32_t>(std::count_if(adapter_.modes.begin(), adapter_.modes.end(),
                                                   [&](const DisplayMode& m) { return m.format == format; }));
    }

    Result enumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode& mode) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        for (const DisplayMode& m : adapter_.modes) {
            if (m.format != format)
                continue;
            // The index counts matching modes only. With modes X8R8G8B8, R5G6B5, X8R8G8B8 and
            // index 1 for X8R8G8B8, the first match lowers it to 0, the second entry is skipped
            // and the third is returned. An index past the last match falls out of the loop,
            // leaving mode untouched.
            if (index-- == 0) {
                mode = m;
                return Result::Ok;
            }
        }
        return Result::InvalidCall;
    }

    Result getAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        mode = adapter_.desktop;
        return Result::Ok;
    }

    Result checkDeviceType(uint32_t adapter, DevType type, Format displayFormat, Format backBufferFormat,
                           bool windowed) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        if (type == DevType::Sw || !isDisplayFormat(displayFormat))
            return Result::NotAvailable;
        // A window shares the desktop's format.
        if (windowed && displayFormat != adapter_.desktop.format)
            return Result::NotAvailable;
        // In a window, an Unknown back buffer format is accepted at once, as the display format
        // has already been matched to the desktop.
        if (windowed && backBufferFormat == Format::Unknown)
            return Result::Ok;
        // Besides an equal format, the back buffer may only differ by having alpha bits where the
        // display format has unused ones.
        const bool matches = backBufferFormat == displayFormat ||
                             (displayFormat == Format::X8R8G8B8 && backBufferFormat == Format::A8R8G8B8) ||
                             (displayFormat == Format::X1R5G5B5 && backBufferFormat == Format::A1R5G5B5);
        return matches ? Result::Ok : Result::NotAvailable;
    }

    Result checkDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t use,
                             ResourceType resourceType, Format checkFormat) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        const FormatInfo* info = formatInfo(checkFormat);
        if (type == DevType::Sw || !isDisplayFormat(adapterFormat) || !info)
            return Result::NotAvailable;
        // Depth use is settled here by the adapter's own list, and only for plain surfaces. Below
        // this branch a depth format is refused, so it has to be asked for with the DepthStencil
        // usage.
        if (use & usage::DepthStencil) {
            const bool listed = std::find(adapter_.depthFormats.begin(), adapter_.depthFormats.end(), checkFormat) !=
                                adapter_.depthFormats.end();
            return listed && resourceType == ResourceType::Surface ? Result::Ok : Result::NotAvailable;
        }
        if (info->depth)
            return Result::NotAvailable;
        if ((use & usage::RenderTarget) && !info->renderTarget)
            return Result::NotAvailable;
        const bool texture = resourceType == ResourceType::Texture || resourceType == ResourceType::CubeTexture;
        if (texture && !info->texture)
            return Result::NotAvailable;
        // A plain surface needs no texture support, so a format that fails as a texture can still
        // pass here. Resource types other than these are refused.
        return texture || resourceType == ResourceType::Surface ? Result::Ok : Result::NotAvailable;
    }

    Result checkDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat, Format renderTargetFormat,
                                  Format depthStencilFormat) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        const FormatInfo* target = formatInfo(renderTargetFormat);
        const FormatInfo* depth = formatInfo(depthStencilFormat);
        if (!target || !target->renderTarget || !depth || !depth->depth)
            return Result::NotAvailable;
        return Result::Ok;
    }

    Result checkDeviceMultiSampleType(uint32_t adapter, DevType type, Format surfaceFormat, bool windowed,
                                      MultisampleType multiSample, uint32_t* qualityLevels) const override
    {
        // Cleared before the first check, so a caller reading the count after a failure finds 0.
        if (qualityLevels)
            *qualityLevels = 0;
        if (adapter != 0)
            return Result::InvalidCall;
        const FormatInfo* info = formatInfo(surfaceFormat);
        if (type == DevType::Sw || !info || !(info->renderTarget || info->depth))
            return Result::NotAvailable;
        const uint32_t samples = static_cast<uint32_t>(multiSample);
        uint32_t levels = 0;
        if (multiSample == MultisampleType::None)
            levels = 1;
        else if (multiSample == MultisampleType::NonMaskable)
            levels = adapter_.maxSamples >= 2 ? adapter_.maxSamples - 1 : 0;
        else if (samples >= 2 && samples <= adapter_.maxSamples)
            levels = 1;
        if (levels == 0)
            return Result::NotAvailable;
        if (qualityLevels)
            *qualityLevels = levels;
        return Result::Ok;
    }

    Result getDeviceCaps(uint32_t adapter, DevType type, Caps& caps) const override
    {
        if (adapter != 0 || type == DevType::Sw)
            return Result::InvalidCall;
        caps = adapter_.caps;
        // The stored caps are shared by the accepted device types, so the requested type is put
        // into the caller's copy.
        caps.deviceType = type;
        return Result::Ok;
    }

    Result createDevice(uint32_t adapter, DevType type, platform::Window* focusWindow, uint32_t behaviourFlags,
                        PresentParameters& params, Ref<Device>& device) override
    {
        // Dropped first, so a refused call never leaves the caller holding an earlier device.
        device.reset();
        if (adapter != 0)
            return Result::InvalidCall;
        if (type == DevType::Sw)
            return Result::NotAvailable;
        // The window in the parameters takes precedence; the focus window is only the fallback
        // when that one is null.
        return GlDevice::create(adapter_, type, params.deviceWindow ? params.deviceWindow : focusWindow, params,
                                device);
    }

private:
    // Private, so outside code cannot place the object on the stack. SDL counts subsystem starts,
    // so the quit must happen only if createDirect3D's own start succeeded.
    ~GlDirect3D() override
    {
        if (videoStarted_)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    AdapterInfo adapter_;
    bool videoStarted_;
};

} // namespace

// Describes display 0. SDL video is started just for the query and stopped again on both outcomes
// after a successful start; on failure adapter is left as it was.
bool systemAdapter(AdapterInfo& adapter)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_DisplayMode desktop{};
    const bool ok = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    std::vector<DisplayMode> modes;
    if (ok) {
        const int count = SDL_GetNumDisplayModes(0);
        // A negative count, SDL's sign of an error, skips the loop and leaves the mode list empty.
        // Single modes that cannot be read are left out.
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(0, i, &m) == 0)
                modes.push_back(modeOf(m));
        }
        adapter = AdapterInfo::fromDisplay(modeOf(desktop), modes);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

Ref<Direct3D> createDirect3D(uint32_t sdkVersion)
{
    // A caller built against another SdkVersion gets null before SDL is touched.
    if (sdkVersion != SdkVersion)
        return nullptr;
    AdapterInfo adapter;
    if (!systemAdapter(adapter))
        return nullptr;
    // Keeps SDL video up for the factory's lifetime, as the display belongs to it.
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // If the second start failed, the factory is still made, and the false flag keeps its
    // destructor from stopping a subsystem it does not hold.
    return Ref<Direct3D>::adopt(new GlDirect3D(std::move(adapter), started));
}

// Takes a ready description and leaves SDL alone, hence the false flag: the destructor has nothing
// to stop.
Ref<Direct3D> createDirect3D(AdapterInfo adapter)
{
    return Ref<Direct3D>::adopt(new GlDirect3D(std::move(adapter), false));
}

} // namespace platform::gpu
