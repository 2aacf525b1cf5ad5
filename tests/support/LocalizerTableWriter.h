// Writes localized string table images (".loc.prd") for tests: the 100-byte header, the
// key column and the 13 language columns, then the strings (each distinct text once).
// Written from the format description alone, independently of the reader.
#pragma once

#include "tests/support/BundleWriter.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

class LocalizerTableWriter {
public:
    static constexpr int kLanguages = 13;

    struct Row {
        std::string key;
        std::array<std::string, kLanguages> texts;
    };

    // Write the rows in the order added instead of sorted by key.
    bool keepOrder = false;

    // A row; the texts are for languages 0, 1, ... in order, the rest empty.
    LocalizerTableWriter& add(const std::string& key, std::initializer_list<std::string> texts);
    // A row with the same text in every language.
    LocalizerTableWriter& addAll(const std::string& key, const std::string& text);

    Bytes build() const;

    // Where build put column c (0 the keys).
    static constexpr size_t columnOffsetField(int column) { return 44 + 4 * static_cast<size_t>(column); }

private:
    std::vector<Row> rows_;
};

} // namespace testsupport
