/*
 * Collects rows and turns them into one image: a header, 14 columns of string offsets, then the
 * zero-terminated strings. build sorts a copy of the rows, so more can be added and the image
 * built again. Offsets count from the image's start, and equal texts share one, keys included.
 */
#include "tests/support/LocalizerTableWriter.h"

#include <algorithm>

namespace testsupport {

namespace {

// The 14 column offset fields start at 44, so the header ends at 44 + 14 * 4 = 100.
constexpr uint32_t kHeader = 100;
constexpr int kColumns = LocalizerTableWriter::kLanguages + 1;

// Bytes compare as unsigned with A-Z folded: "Key" and "key" tie, and '_' (95) sorts before the
// letters (from 97).
bool keyLess(const std::string& a, const std::string& b)
{
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
}

} // namespace

LocalizerTableWriter& LocalizerTableWriter::add(const std::string& key, std::initializer_list<std::string> texts)
{
    Row row;
    row.key = key;
    size_t i = 0;
    for (const std::string& text : texts) {
        if (i < row.texts.size())
            row.texts[i++] = text;
    }
    rows_.push_back(row);
    return *this;
}

LocalizerTableWriter& LocalizerTableWriter::addAll(const std::string& key, const std::string& text)
{
    Row row;
    row.key = key;
    row.texts.fill(text);
    rows_.push_back(row);
    return *this;
}

Bytes LocalizerTableWriter::build() const
{
    std::vector<Row> rows = rows_;
    if (!keepOrder)
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return keyLess(a.key, b.key); });
    const uint32_t count = static_cast<uint32_t>(rows.size());

    // The cells are reserved before any string is appended, so string offsets are final at once:
    // with two rows the first is 100 + 14 * 4 * 2 = 212.
    Bytes image(kHeader + kColumns * 4 * count, 0);
    writeU32(image, 40, count);
    std::vector<std::pair<std::string, uint32_t>> written;
    auto place = [&](const std::string& text) {
        for (const auto& [s, at] : written) {
            if (s == text)
                return at;
        }
        const uint32_t at = static_cast<uint32_t>(image.size());
        image.insert(image.end(), text.begin(), text.end());
        image.push_back(0);
        written.emplace_back(text, at);
        return at;
    };
    for (int c = 0; c < kColumns; ++c) {
        const uint32_t column = kHeader + static_cast<uint32_t>(c) * 4 * count;
        writeU32(image, columnOffsetField(c), column);
        for (uint32_t r = 0; r < count; ++r) {
            const std::string& text = c == 0 ? rows[r].key : rows[r].texts[static_cast<size_t>(c - 1)];
            writeU32(image, column + 4 * r, place(text));
        }
    }
    return image;
}

} // namespace testsupport
