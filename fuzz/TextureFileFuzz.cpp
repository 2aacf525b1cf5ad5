// Feeds arbitrary bytes to the texture loaders of the GPU stand-in on a real (headless)
// device: bytes 0-3 choose the size, level count, format, pool, filters and colour key of
// the request, the rest is the image file, made into a texture and, where the request
// allows, into a cube texture.
#include "platform/gpu/Gpu.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/TextureFile.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

using namespace platform::gpu;

namespace {

// A hidden window and a device on it, made once; the loaders' refusals go nowhere.
struct Screen {
    platform::Window window;
    Ref<Direct3D> d3d;
    Ref<Device> device;

    Screen()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        platform::setDebugSink([](std::string_view) {});
        platform::WindowDesc desc;
        desc.title = "texture fuzz";
        desc.width = 64;
        desc.height = 64;
        desc.visible = false;
        PresentParameters params;
        params.windowed = true;
        params.presentationInterval = presentInterval::Immediate;
        params.deviceWindow = &window;
        if (!window.create(desc) || !(d3d = createDirect3D(SdkVersion)) ||
            failed(d3d->createDevice(0, DevType::Hal, &window, createFlags::HardwareVertexProcessing, params, device)))
            std::abort();
    }
};

constexpr uint32_t kSizes[] = {DefaultValue, DefaultNonPow2, FromFile, 0, 1, 3, 4, 17};
constexpr uint32_t kLevels[] = {DefaultValue, FromFile, 0, 1, 2, 5, 40, 0xFFFFFFF0u};
constexpr Format kFormats[] = {
    Format::Unknown,  Format::R8G8B8,   Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5,   Format::X1R5G5B5,
    Format::A1R5G5B5, Format::A4R4G4B4, Format::A8,       Format::L8,       Format::A8L8,     Format::D24S8,
    Format::R32F,     Format::Dxt1,     Format::Dxt2,     Format::Dxt3,     Format::Dxt4,     Format::Dxt5,
    Format(FromFile), Format(7),
};
constexpr Pool kPools[] = {Pool::Managed, Pool::Default, Pool::SystemMem, Pool::Scratch};
constexpr uint32_t kFilters[] = {DefaultValue, imageFilter::None, imageFilter::Point, imageFilter::Linear,
                                 imageFilter::Triangle | imageFilter::Dither, imageFilter::Box, 0, 9};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Screen screen;
    if (size < 4)
        return 0;
    fuzzReached();
    const uint32_t width = kSizes[data[0] % std::size(kSizes)];
    const uint32_t height = kSizes[(data[0] >> 3) % std::size(kSizes)];
    const uint32_t levels = kLevels[data[1] % std::size(kLevels)];
    const Format format = kFormats[data[2] % std::size(kFormats)];
    const Pool pool = kPools[(data[1] >> 3) % std::size(kPools)];
    const uint32_t filter = kFilters[data[3] % std::size(kFilters)];
    const uint32_t mipFilter = kFilters[(data[3] >> 3) % std::size(kFilters)];
    const uint32_t colorKey = (data[1] & 0x80) ? 0xFF000000u | data[2] * 0x010101u : 0;
    const uint8_t* file = data + 4;
    const size_t fileSize = size - 4;
    // Large images only make the fuzzer slow.
    FileImage decoded;
    std::string error;
    if (decodeImageFile(file, fileSize, decoded, error) && uint64_t(decoded.width) * decoded.height > 65536)
        return 0;

    ImageInfo info;
    Ref<Texture> texture;
    createTextureFromFileInMemoryEx(screen.device.get(), file, fileSize, width, height, levels, 0, format, pool, filter,
                                    mipFilter, colorKey, &info, texture);
    texture.reset();
    Ref<CubeTexture> cube;
    createCubeTextureFromFileInMemoryEx(screen.device.get(), file, fileSize, width, levels, 0, format, pool, filter,
                                        mipFilter, colorKey, &info, cube);
    return 0;
}
