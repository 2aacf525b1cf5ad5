// Feeds arbitrary bytes to the image decoders, then builds textures of what
// decodes: as it is, converted to every format at small sizes with filters,
// levels and colour keys the input chooses, and as a cube where the file holds one.
#include "platform/gpu/Image.h"
#include "platform/gpu/TextureFile.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

using namespace platform::gpu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzReached();
    FileImage file;
    std::string error;
    if (!decodeImageFile(data, size, file, error)) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    if (uint64_t(file.width) * file.height > 65536)
        return 0; // large images only make the fuzzer slow
    TextureImage texture;
    buildTextureImage(file, TextureRequest{}, texture, error);
    // Every target format at a small size; the input's last byte chooses which filter,
    // mip filter, level count and colour key go with which format.
    static constexpr uint32_t kFormats[] = {
        imageFormat::Unknown,  imageFormat::R8G8B8,   imageFormat::A8R8G8B8, imageFormat::X8R8G8B8,
        imageFormat::R5G6B5,   imageFormat::X1R5G5B5, imageFormat::A1R5G5B5, imageFormat::A4R4G4B4,
        imageFormat::A8,       imageFormat::X4R4G4B4, imageFormat::A8B8G8R8, imageFormat::X8B8G8R8,
        imageFormat::L8,       imageFormat::A8L8,     imageFormat::Dxt1,     imageFormat::Dxt2,
        imageFormat::Dxt3,     imageFormat::Dxt4,     imageFormat::Dxt5,
    };
    static constexpr uint32_t kFilters[] = {imageFilter::None, imageFilter::Point, imageFilter::Linear,
                                            imageFilter::Triangle, imageFilter::Box, DefaultValue, 0x77};
    static constexpr uint32_t kLevels[] = {DefaultValue, FromFile, 1, 2, 0, 40};
    const unsigned choice = data[size - 1];
    for (unsigned i = 0; i < std::size(kFormats); ++i) {
        const unsigned pick = i + choice;
        TextureRequest request;
        request.format = kFormats[i];
        request.width = pick % 5 == 4 ? DefaultNonPow2 : 1 + pick % 7;
        request.height = pick % 6 == 5 ? FromFile : 1 + (pick / 3) % 5;
        request.filter = kFilters[pick % std::size(kFilters)] | ((pick & 8) ? imageFilter::Dither : 0);
        request.mipFilter = kFilters[(pick / 2) % std::size(kFilters)];
        request.levels = kLevels[(pick / 4) % std::size(kLevels)];
        request.colorKey = (pick & 16) ? 0xFF000000u | pick * 0x010101u : 0;
        buildTextureImage(file, request, texture, error);
    }
    if (file.cube) {
        TextureRequest cube;
        cube.cube = true;
        buildTextureImage(file, cube, texture, error);
    }
    return 0;
}
