// A localized string table (".loc.prd"): one text per key for each of 13 languages.
//
// The image (little-endian; offsets are measured from the image's first byte):
//   0   32 bytes reserved for the resource header
//   32  8 bytes that nothing reads
//   40  u32 row count N
//   44  14 u32 offsets of the columns: column 0 the keys, columns 1 to 13 the languages
//   each column: N u32 offsets of NUL-terminated strings
// Rows are sorted by key, ASCII order with A-Z taken as a-z. An empty text means that this
// table does not give the text. Language indices (column = index + 1): 0 American,
// 1 English, 2 Japanese, 3 French, 4 German, 5 Italian, 6 Spanish, 7 Dutch, 8 Portuguese,
// 9 Finnish, 10 Norwegian, 11 Swedish, 12 Russian.
//
// The table checks the image once, when it is made (every column and string inside it,
// every string terminated), keeps the checked offsets and never writes the image. It is a
// resource ("LocalizerTable", version 4101).
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"

#include <cstdint>

class LocalizerTable : public ResourceBase {
public:
    static constexpr uint32_t kVersion = 4101;
    static constexpr int kLanguageCount = 13;
    static constexpr int kColumnCount = kLanguageCount + 1;
    static constexpr uint32_t kHeaderSize = 44 + 4 * kColumnCount;

    // The table over `size` bytes at `image`, or null when the image is bad. The bytes stay
    // the caller's and must outlive the table, a run-time resource (see ResourceBase).
    static LocalizerTable* constructInPlace(const uint8_t* image, uint32_t size);
    // The same over an image that the table keeps (a bundle's part buffer).
    static LocalizerTable* constructInPlace(ResourceImage image);

    ResourceType* getType() const override;

    int getRowCount() const { return static_cast<int>(rowCount_); }
    // The key of a row, or null outside 0 .. getRowCount() - 1.
    const char* getKey(int row) const;
    // A row's text in a language, or null for a row or a language outside the table.
    const char* getText(int row, int language) const;

    // The row holding the key (binary search, case ignored), or -1.
    int findRow(const char* key) const;
    // The table's own copy of the key, or null.
    const char* findKey(const char* key) const;
    // The key's text in the language (possibly empty), or null when the key is missing or
    // the language lies outside 0 to 12. `storedKey`, when given, receives the table's copy
    // of the key, or null when the table does not hold it.
    const char* lookup(const char* key, int language, const char** storedKey) const;

private:
    LocalizerTable(const uint8_t* image, uint32_t rowCount, const uint32_t* columns);

    const char* stringAt(int column, uint32_t row) const;

    ResourceImage owned_;
    const uint8_t* image_;
    uint32_t rowCount_;
    uint32_t columns_[kColumnCount];
};

// The "LocalizerTable" resource kind: one part, the table's image.
class RTLocalizerTable final : public ResourceType {
public:
    RTLocalizerTable() : ResourceType("LocalizerTable", LocalizerTable::kVersion, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTLocalizerTable gRTLocalizerTable;

// The table a reference holds, or null when it holds none or something else.
const LocalizerTable* asLocalizerTable(const ResourceRef& ref);
