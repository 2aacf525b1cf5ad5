// The localization manager's stack of string tables loaded from a bundle.
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace testsupport;

namespace {

// The first four are stored in the bundle, one of them as a property book. kMissing is in no
// bundle, which makes it the id that cannot be loaded.
constexpr ResourceId kCommon = 0x10;
constexpr ResourceId kLevel = 0x20;
constexpr ResourceId kLong = 0x30;
constexpr ResourceId kNotATable = 0x40;
constexpr ResourceId kMissing = 0x99;

// Builds one bundle for the tests, with two tables that share keys in different spellings. The
// manager is declared last and therefore destroyed first; TearDown clears it earlier still, while
// the bundle and the resource scope exist.
class Localization : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both types are registered before the bundle is mounted, so that its entries can be
        // matched to them by name.
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        BundleWriter bundle;
        bundle.addType("LocalizerTable", 4101);
        bundle.addType("PropertyBook", 260);

        LocalizerTableWriter common;
        // The texts stand in language order from 0. Languages after the last one given get an
        // empty text, so "Quit" has none from language 4 on.
        common.add("Greeting", {"Hello", "Hello", "Konnichiwa", "Bonjour", "Hallo"});
        common.add("Quit", {"Quit", "Quit", "", "Quitter"});
        common.add("Only_Common", {"common"});
        bundle.addResource(kCommon, "LocalizerTable", common.build());

        LocalizerTableWriter level;
        level.add("greeting", {"", "Howdy", "", "Salut"});  // American left to the common table
        level.add("quit", {"Leave"});
        bundle.addResource(kLevel, "LocalizerTable", level.build());

        LocalizerTableWriter longText;
        longText.add("long", {std::string(300, 'x')});
        longText.add("exact", {std::string(255, 'y')});
        bundle.addResource(kLong, "LocalizerTable", longText.build());

        PropertyBookWriter book;
        book.addSet("Greeting");
        bundle.addResource(kNotATable, "PropertyBook", book.build());
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    void TearDown() override { manager.clear(); }

    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    LocalizationManager manager;
};

} // namespace

TEST_F(Localization, NewerTablesComeFirstAndEmptyTextsFallBack)
{
    manager.pushTable(kCommon);
    manager.pushTable(kLevel);
    // The search runs from the newest table to the oldest and passes over empty texts, so the
    // empty entry of the level table does not hide "Hello".
    EXPECT_STREQ(manager.lookup("Greeting", nullptr, 0), "Hello");  // empty in the level table
    EXPECT_STREQ(manager.lookup("GREETING", nullptr, 1), "Howdy");
    EXPECT_STREQ(manager.lookup("greeting", nullptr, 3), "Salut");
    // The level table lists four texts, for languages 0 to 3. Its text for 4 is therefore empty
    // and the common table answers.
    EXPECT_STREQ(manager.lookup("greeting", nullptr, 4), "Hallo");
    EXPECT_STREQ(manager.lookup("Quit", nullptr, 0), "Leave");
    // When no table has a text the result is null, not the empty string that a single table would
    // return.
    EXPECT_EQ(manager.lookup("Quit", nullptr, 2), nullptr);  // empty everywhere
    EXPECT_STREQ(manager.lookup("only_common", nullptr, 0), "common");
    EXPECT_EQ(manager.lookup("nothing", nullptr, 0), nullptr);

    // The stored key is the copy of the table that gave the text.
    ResourceRef held(gResourceManager.findResource(kCommon));
    const LocalizerTable* common = asLocalizerTable(held);
    ASSERT_NE(common, nullptr);
    const char* stored = nullptr;
    EXPECT_STREQ(manager.lookup("GREETING", &stored, 0), "Hello");
    // This compares addresses, not characters: the key handed out lies inside the common table
    // itself and lasts no longer than that table.
    EXPECT_EQ(stored, common->findKey("greeting"));
    EXPECT_STREQ(stored, "Greeting");
    EXPECT_STREQ(manager.lookup("greeting", &stored, 1), "Howdy");
    EXPECT_STREQ(stored, "greeting");
    // A key that was searched for and not found clears the stored key.
    EXPECT_EQ(manager.lookup("nothing", &stored, 0), nullptr);
    EXPECT_EQ(stored, nullptr);
    stored = "kept";
    // An empty or null key is turned away before the search and leaves the stored key untouched,
    // unlike the unknown key above.
    EXPECT_EQ(manager.lookup("", &stored, 0), nullptr);
    EXPECT_EQ(manager.lookup(nullptr, &stored, 0), nullptr);
    EXPECT_STREQ(stored, "kept");
}

TEST_F(Localization, LanguagesOutsideTheColumnsGiveNoText)
{
    manager.pushTable(kCommon);
    // Languages 0 to 12 are valid. Column 0 holds the keys, so -1 would land on them if it were
    // not refused, and 1 << 30 times 4 bytes wraps to 0 in 32 bits, so the range must be checked
    // before an offset is formed.
    for (int language : {13, 14, -1, 1 << 30})
        EXPECT_EQ(manager.lookup("Greeting", nullptr, language), nullptr) << language;
    // Language 12 is within the range; the result is null only because the text is empty. With a
    // null argument EXPECT_STREQ passes only if both sides are null.
    EXPECT_STREQ(manager.lookup("Greeting", nullptr, 12), nullptr);  // empty Russian text
    EXPECT_STREQ(manager.lookup("Greeting", nullptr, 2), "Konnichiwa");
}

TEST_F(Localization, PushesAreCountedAndPopsRemoveAtTheLast)
{
    manager.pushTable(kCommon);
    manager.pushTable(kLevel);
    manager.pushTable(kCommon);  // counted; keeps its place below the level table
    EXPECT_EQ(manager.getTableCount(), 2);
    EXPECT_EQ(manager.getPushCount(kCommon), 2);
    // Had the second push moved the common table to the top, this would give "Quit".
    EXPECT_STREQ(manager.lookup("Quit", nullptr, 0), "Leave");

    // Two pushes need two pops: the first one only lowers the count, and the table goes on
    // answering.
    manager.popTable(kCommon);
    EXPECT_EQ(manager.getTableCount(), 2);
    EXPECT_STREQ(manager.lookup("only_common", nullptr, 0), "common");
    manager.popTable(kCommon);
    EXPECT_EQ(manager.getTableCount(), 1);
    EXPECT_EQ(manager.getPushCount(kCommon), 0);
    EXPECT_EQ(manager.lookup("only_common", nullptr, 0), nullptr);
    manager.popTable(kCommon);  // not pushed: ignored
    manager.popTable(kMissing);
    EXPECT_EQ(manager.getTableCount(), 1);

    // A popped table is unreferenced again and goes at the next flush.
    EXPECT_NE(gResourceManager.findResource(kCommon), nullptr);
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(kCommon), nullptr);
    // The level table is still pushed, and the reference held for it carries it through the same
    // flush.
    EXPECT_NE(gResourceManager.findResource(kLevel), nullptr);
    manager.clear();
    EXPECT_EQ(manager.getTableCount(), 0);
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.findResource(kLevel), nullptr);
}

TEST_F(Localization, TablesThatDoNotLoadArePushedAndSkipped)
{
    manager.pushTable(kCommon);
    manager.pushTable(kMissing);
    manager.pushTable(kNotATable);
    manager.pushTable(0);
    // A missing id, a resource of another type and id 0 each take a place, so that every push can
    // be matched by a pop.
    EXPECT_EQ(manager.getTableCount(), 4);
    EXPECT_STREQ(manager.lookup("Greeting", nullptr, 0), "Hello");
    EXPECT_STREQ(manager.getKeyByIndex(0), "Greeting");
    // The common table has rows 0 to 2 and the three others add none, so index 3 is already past
    // the end.
    EXPECT_EQ(manager.getKeyByIndex(3), nullptr);
    manager.popTable(kMissing);
    EXPECT_EQ(manager.getTableCount(), 3);
}

TEST_F(Localization, KeysAreCountedAcrossTablesFromTheOldest)
{
    // Indices run from the oldest table to the newest, the opposite of a lookup, and a key found
    // in both tables is counted twice. Index 3 is past the two level rows, which leaves row 1 of
    // the common table, "Only_Common".
    manager.pushTable(kLevel);   // 2 rows: greeting, quit
    manager.pushTable(kCommon);  // 3 rows: Greeting, Only_Common, Quit
    EXPECT_STREQ(manager.getKeyByIndex(0), "greeting");
    EXPECT_STREQ(manager.getKeyByIndex(1), "quit");
    EXPECT_STREQ(manager.getKeyByIndex(2), "Greeting");  // the first table's row count
    EXPECT_STREQ(manager.getKeyByIndex(3), "Only_Common");
    EXPECT_STREQ(manager.getKeyByIndex(4), "Quit");
    EXPECT_EQ(manager.getKeyByIndex(5), nullptr);
    EXPECT_EQ(manager.getKeyByIndex(-1), nullptr);
    LocalizationManager empty;
    EXPECT_EQ(empty.getKeyByIndex(0), nullptr);
}

TEST_F(Localization, CopiesAreCutTo255Characters)
{
    manager.pushTable(kLong);
    char buffer[LocalizationManager::kCopySize];
    // The filler makes it visible if the terminator is not written, since a leftover '#' would
    // then follow the text.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(manager.lookupCopy("long", buffer), buffer);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
    // 255 characters are the longest text that fits whole; together with the 300 above this tests
    // both sides of the limit.
    EXPECT_EQ(manager.lookupCopy("exact", buffer), buffer);
    EXPECT_EQ(std::string(buffer), std::string(255, 'y'));

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(manager.lookupCopy("missing", buffer), nullptr);
    // A failed copy returns null but still empties the buffer, so a caller that ignores the result
    // does not show old text.
    EXPECT_EQ(buffer[0], 0);
    manager.reservedHook();
}

TEST(LocalizationGlobal, TheStartupStopReleasesThePushedTables)
{
    ResourceTestScope scope;
    // An id that cannot be loaded still takes a place, so the global manager can be tested without
    // a bundle.
    gLocalizationManager.pushTable(kMissing);
    EXPECT_EQ(gLocalizationManager.getTableCount(), 1);
    stopLocalizationManager();
    EXPECT_EQ(gLocalizationManager.getTableCount(), 0);
}
