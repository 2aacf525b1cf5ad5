// Feeds arbitrary bytes to the image decoders, then builds textures of what
// decodes: as it is, converted to A8R8G8B8 and DXT5 at other sizes, and as a
// cube where the file holds one.
#include "platform/gpu/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace platform::gpu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
    TextureRequest converted;
    converted.format = imageFormat::A8R8G8B8;
    converted.width = 5;
    converted.height = 3;
    converted.filter = imageFilter::Point;
    buildTextureImage(file, converted, texture, error);
    converted.format = imageFormat::Dxt5;
    converted.filter = imageFilter::Box;
    buildTextureImage(file, converted, texture, error);
    if (file.cube) {
        TextureRequest cube;
        cube.cube = true;
        buildTextureImage(file, cube, texture, error);
    }
    return 0;
}
