// Feeds arbitrary bytes to the render-group configuration: as a property book read for
// its "EnumList" / "RenderGroups" sets, and as the text of group names turned into a
// mask (against the built-in groups and against the groups the book gave).
#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    volatile uint32_t sink = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    GrConfig config;
    sink = sink + config.groupMaskFromNames(text.c_str());

    std::vector<uint8_t> image(data, data + size);
    const std::unique_ptr<PropertyBook> book = fuzzBook(image);
    if (!book)
        return 0;
    if (!config.readBook(*book))
        return 0;
    for (int i = 0; i < config.groupCount(); ++i)
        sink = sink + config.groupMaskFromNames(config.group(i).name.c_str());
    sink = sink + config.groupMaskFromNames(text.c_str()) + config.defaultAlpha() + config.defaultLit();
    return 0;
}
