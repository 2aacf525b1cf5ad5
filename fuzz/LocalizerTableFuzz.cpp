// Feeds arbitrary bytes to the string-table loader, then reads every key and text and looks
// every key up in every language, the bad indices included.
#include "Framework/LocalizerTable.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::vector<uint8_t> image(data, data + size);
    std::unique_ptr<LocalizerTable> table(LocalizerTable::constructInPlace(image.data(), static_cast<uint32_t>(size)));
    if (!table)
        return 0;
    table->unlinkDynamic();
    volatile size_t sink = 0;
    for (int row = 0; row < table->getRowCount() && row < 4096; ++row) {
        const char* key = table->getKey(row);
        for (int language = -1; language <= LocalizerTable::kLanguageCount; ++language) {
            const char* stored = nullptr;
            if (const char* text = table->lookup(key, language, &stored))
                sink = sink + std::strlen(text);
            if (const char* text = table->getText(row, language))
                sink = sink + std::strlen(text);
        }
    }
    sink = sink + (table->findKey("") != nullptr);
    return 0;
}
