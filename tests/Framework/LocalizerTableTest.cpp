/*
 * Checks the binary image of a string table: a row count, one key column and 13 language columns
 * of string offsets, then the strings. A hand-written image is first compared with the writer's
 * output, which ties the writer used by the other tests to the real layout. The tests then build
 * images, load them through one helper and look up keys and texts by name, row and language. The
 * last test damages a good image one field at a time and expects it to be refused as a whole.
 */
#include "Framework/LocalizerTable.h"
#include "tests/support/LocalizerTableWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::Bytes;
using testsupport::LocalizerTableWriter;

namespace {

// Tables made here belong to the test, not to the resource manager's lists.
std::unique_ptr<LocalizerTable> load(const Bytes& image)
{
    // A refused image gives null, which passes through as an empty pointer that the tests compare
    // directly. A table that was made has to leave the manager's lists before the unique_ptr owns
    // it, or two owners would hold it.
    LocalizerTable* table = LocalizerTable::constructInPlace(image.data(), static_cast<uint32_t>(image.size()));
    if (table)
        table->unlinkDynamic();
    return std::unique_ptr<LocalizerTable>(table);
}

// One row: key "Hi", "Hello" in language 0, every other language empty.
const uint8_t kSmallTable[] = {
    // 0: reserved for the resource header; 32: not read
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    // 40: one row
    0x01, 0x00, 0x00, 0x00,
    // 44: the 14 columns, one word each, at 100, 104, ..., 152
    0x64, 0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x6C, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00,
    0x74, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
    0x84, 0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x00, 0x8C, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00,
    0x94, 0x00, 0x00, 0x00, 0x98, 0x00, 0x00, 0x00,
    // 100: key at 156; 104: language 0 at 159; 108 to 152: the other languages, all at 165
    0x9C, 0x00, 0x00, 0x00, 0x9F, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00,
    0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00,
    0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00,
    0xA5, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00,
    // 156: the strings
    'H', 'i', 0, 'H', 'e', 'l', 'l', 'o', 0, 0,
};

} // namespace

TEST(LocalizerTableImage, HandCheckedImageMatchesTheWriterAndLoads)
{
    LocalizerTableWriter writer;
    writer.add("Hi", {"Hello"});
    const Bytes expected(std::begin(kSmallTable), std::end(kSmallTable));
    // Both directions are needed: the writer must produce these bytes, and the loader must read
    // them. The 13 + 1 columns take 56 bytes from 100 on, so the strings start at 156, and the
    // empty texts share the single zero byte at 165.
    EXPECT_EQ(writer.build(), expected);

    auto table = load(expected);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getRowCount(), 1);
    EXPECT_STREQ(table->lookup("hi", 0, nullptr), "Hello");
    // A single table returns an empty text as it is; falling back to another table is left to the
    // localization manager.
    EXPECT_STREQ(table->lookup("HI", 3, nullptr), "");
    EXPECT_STREQ(table->getKey(0), "Hi");
}

TEST(LocalizerTableImage, LookupsFindKeysRegardlessOfCase)
{
    LocalizerTableWriter writer;
    // The keys are added out of order on purpose, because the table has to hold them sorted
    // without regard to case.
    writer.add("menu_quit", {"Quit", "Quit", "", "Quitter", "Beenden"});
    writer.add("Menu_Start", {"Start", "Start", "", "Commencer"});
    writer.add("alpha", {"A"});
    writer.add("ZULU", {"Z"});
    writer.add("_under", {"U"});
    const Bytes image = writer.build();
    auto table = load(image);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->getRowCount(), 5);

    // A junk value that is not null, so that the checks below prove the lookup wrote the pointer.
    const char* stored = reinterpret_cast<const char*>(1);
    EXPECT_STREQ(table->lookup("MENU_QUIT", 4, &stored), "Beenden");
    EXPECT_STREQ(stored, "menu_quit");
    EXPECT_STREQ(table->lookup("menu_start", 3, &stored), "Commencer");
    EXPECT_STREQ(stored, "Menu_Start");
    EXPECT_STREQ(table->lookup("Menu_Start", 2, nullptr), "");
    for (const char* key : {"ALPHA", "zulu", "_UNDER"})
        EXPECT_NE(table->findKey(key), nullptr) << key;
    // '_' is 0x5F, 'a' is 0x61 and 'A' is 0x41. Compared as lower case, "_under" takes row 0 and
    // "alpha" row 1; compared as upper case they would change places and the search would miss
    // keys.
    EXPECT_EQ(table->findRow("alpha"), 1);  // "_" sorts before letters taken as lower case

    // "menu" is only the beginning of two keys, and "menu_quitx" below is one character longer
    // than a key. Neither may match.
    EXPECT_EQ(table->lookup("menu", 0, &stored), nullptr);
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(table->findKey(nullptr), nullptr);
    EXPECT_EQ(table->findKey("menu_quitx"), nullptr);

    // Languages outside 0 to 12 give no text; the key is still the table's.
    for (int language : {13, 14, -1, 1000}) {
        // Reset in each round, so that the key found below comes from this call and not from the
        // one before.
        stored = nullptr;
        EXPECT_EQ(table->lookup("menu_quit", language, &stored), nullptr) << language;
        EXPECT_STREQ(stored, "menu_quit");
        EXPECT_EQ(table->getText(0, language), nullptr);
    }
    EXPECT_EQ(table->getKey(-1), nullptr);
    EXPECT_EQ(table->getKey(5), nullptr);
    EXPECT_EQ(table->getText(5, 0), nullptr);
}

TEST(LocalizerTableImage, AnEmptyTableFindsNothing)
{
    LocalizerTableWriter writer;
    const Bytes image = writer.build();
    // With no rows there are no column entries and no strings, and the header alone is a valid
    // image.
    EXPECT_EQ(image.size(), LocalizerTable::kHeaderSize);
    auto table = load(image);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getRowCount(), 0);
    const char* stored = "x";
    // An empty key is searched for like any other here and clears the stored key, whereas the
    // manager refuses it beforehand.
    EXPECT_EQ(table->lookup("", 0, &stored), nullptr);
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(table->findKey("a"), nullptr);
}

TEST(LocalizerTableImage, MalformedImagesMakeNoTable)
{
    LocalizerTableWriter writer;
    writer.add("one", {"1"}).add("two", {"2"}).add("three", {"3"});
    const Bytes image = writer.build();
    // The untouched image must load, or the refusals below would prove nothing.
    ASSERT_NE(load(image), nullptr);
    const uint32_t keys = testsupport::readU32(image, LocalizerTableWriter::columnOffsetField(0));
    const uint32_t russian = testsupport::readU32(image, LocalizerTableWriter::columnOffsetField(13));

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Several values are chosen to wrap in 32 bits. 0x40000001 rows of 4 bytes give 4, which looks
    // like a single row, and a column at 0xFFFFFFFC plus the 12 bytes of three rows ends at 8. The
    // key column placed 8 bytes before the end is just one entry too long.
    const Case cases[] = {
        {"row count past the columns", 40, 4},
        {"row count overflows", 40, 0x40000001},
        {"key column misaligned", LocalizerTableWriter::columnOffsetField(0), keys + 2},
        {"key column past the end", LocalizerTableWriter::columnOffsetField(0), static_cast<uint32_t>(image.size()) - 8},
        {"last column past the end", LocalizerTableWriter::columnOffsetField(13), 0xFFFFFFFC},
        {"key past the end", keys + 4, static_cast<uint32_t>(image.size())},
        {"text past the end", russian + 8, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so exactly one field is wrong.
        Bytes bad = image;
        testsupport::writeU32(bad, c.at, c.value);
        EXPECT_EQ(load(bad), nullptr) << c.what;
    }

    Bytes unterminated = image;
    // The last byte ends the last string; without it, reading that string would run out of the
    // image.
    unterminated.back() = '!';
    EXPECT_EQ(load(unterminated), nullptr);
    // Every shorter length is tried, from nothing at all to one byte missing, where only the final
    // terminator is lost.
    for (size_t size = 0; size < image.size(); ++size) {
        Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(load(cut), nullptr) << size;
    }
    EXPECT_EQ(LocalizerTable::constructInPlace(nullptr, 0), nullptr);
}
