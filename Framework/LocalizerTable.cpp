/*
 * Checks a table image once, then serves keys and texts straight from its bytes. createInstance
 * wraps the loaded part in an owning image and passes it to constructInPlace, which tests the
 * column and string offsets before a table exists. The accessors rest on those tests: they check
 * only that row and language are in range, and stringAt checks nothing. lookup finds the row with
 * findRow, then reads key and text from it.
 */
#include "Framework/LocalizerTable.h"

#include "Framework/String.h"

#include <cstring>

LocalizerTable::LocalizerTable(const uint8_t* image, uint32_t rowCount, const uint32_t* columns)
    : image_(image), rowCount_(rowCount)
{
    std::memcpy(columns_, columns, sizeof columns_);
}

RTLocalizerTable gRTLocalizerTable;

ResourceType* LocalizerTable::getType() const
{
    return &gRTLocalizerTable;
}

LocalizerTable* LocalizerTable::constructInPlace(ResourceImage image)
{
    LocalizerTable* table = constructInPlace(image.data(), image.size());
    if (table)
        table->owned_ = std::move(image);  // the bytes stay where they are
    return table;
}

const LocalizerTable* asLocalizerTable(const ResourceRef& ref)
{
    ResourceBase* resource = ref.get();
    // The address of the one type object identifies the class, which is what makes the static_cast
    // valid.
    return resource && resource->getType() == &gRTLocalizerTable ? static_cast<const LocalizerTable*>(resource)
                                                                   : nullptr;
}

ResourceBase* RTLocalizerTable::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                               const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    return LocalizerTable::constructInPlace(ResourceImage::take(parts[0], records[0]));
}

LocalizerTable* LocalizerTable::constructInPlace(const uint8_t* image, uint32_t size)
{
    if (!image || size < kHeaderSize)
        return nullptr;
    const uint32_t rowCount = loadU32(image + 40);
    uint32_t columns[kColumnCount];
    for (int c = 0; c < kColumnCount; ++c) {
        columns[c] = loadU32(image + 44 + 4 * c);
        // The sum is taken in 64 bits: 0x40000000 rows times 4 would wrap to 0 in 32 bits and
        // pass. A column at offset 100 with 10 rows needs an image of at least 140 bytes.
        if (columns[c] % 4 != 0 || uint64_t(columns[c]) + uint64_t(rowCount) * 4 > size)
            return nullptr;
    }
    // A string is terminated inside the image when it starts at or before the last NUL.
    const auto* last = static_cast<const uint8_t*>(memrchr(image, 0, size));
    if (rowCount && !last)
        return nullptr;
    const uint64_t lastNul = last ? uint64_t(last - image) : 0;
    for (int c = 0; c < kColumnCount; ++c) {
        for (uint32_t row = 0; row < rowCount; ++row) {
            if (loadU32(image + columns[c] + 4 * uint64_t(row)) > lastNul)
                return nullptr;
        }
    }
    return new LocalizerTable(image, rowCount, columns);
}

const char* LocalizerTable::stringAt(int column, uint32_t row) const
{
    return reinterpret_cast<const char*>(image_ + loadU32(image_ + columns_[column] + 4 * uint64_t(row)));
}

const char* LocalizerTable::getKey(int row) const
{
    return row >= 0 && uint32_t(row) < rowCount_ ? stringAt(0, uint32_t(row)) : nullptr;
}

const char* LocalizerTable::getText(int row, int language) const
{
    if (row < 0 || uint32_t(row) >= rowCount_ || language < 0 || language >= kLanguageCount)
        return nullptr;
    return stringAt(language + 1, uint32_t(row));
}

int LocalizerTable::findRow(const char* key) const
{
    if (!key)
        return -1;
    // The search needs the rows in compareNoCase order. Signed bounds let an empty table start
    // with high at -1, which skips the loop. With 5 rows the first probe is row 2; if its key
    // sorts before the wanted one, low moves to 3.
    int64_t low = 0;
    int64_t high = int64_t(rowCount_) - 1;
    while (low <= high) {
        const int64_t middle = low + (high - low) / 2;
        const int order = compareNoCase(stringAt(0, uint32_t(middle)), key);
        if (order == 0)
            return static_cast<int>(middle);
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

const char* LocalizerTable::findKey(const char* key) const
{
    return getKey(findRow(key));
}

const char* LocalizerTable::lookup(const char* key, int language, const char** storedKey) const
{
    // A missing key gives row -1, which getKey and getText both turn into null, so no separate
    // test is needed.
    const int row = findRow(key);
    if (storedKey)
        *storedKey = getKey(row);
    return getText(row, language);
}
