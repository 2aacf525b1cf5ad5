// The fuzz corpus in fuzz/corpus/Settings is written by this test when
// SETTINGS_FUZZ_SEED_DIR names a folder; every run checks that each seed reads as the
// writer meant it to (a malformed file reads as empty).
#include "platform/settings/Settings.h"

#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SettingsFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using testsupport::SettingsFileValue;

namespace {

struct Seed {
    std::string fileName;
    std::string bytes;
    std::optional<std::uint32_t> width;  // the DWORD "Width" reads as, when it does
    std::optional<std::string> title;    // the string "title" reads as, when it does
};

std::vector<Seed> seeds()
{
    using testsupport::dwordBytes;
    using testsupport::settingsFileBytes;
    const SettingsFileValue width{4, "Width", dwordBytes(1024)};
    const SettingsFileValue title{1, "Title", "Glass"};
    const SettingsFileValue blob{3, "Blob", std::string("\x01\x02\x00\x03", 4)};
    const SettingsFileValue name{1, "Name", "x"};
    return {
        {"every_type.dat", settingsFileBytes({width, title, blob, name}), 1024, "Glass"},
        {"empty.dat", settingsFileBytes({}), {}, {}},
        {"no_values.dat", "", {}, {}},
        // The same name twice in other cases, and a DWORD of the wrong size.
        {"repeated.dat", settingsFileBytes({width, {4, "WIDTH", dwordBytes(7)}, {4, "title", "abc"}}), {}, {}},
        // Texts are stored without a terminator; one inside a text is kept.
        {"embedded_nul.dat", settingsFileBytes({{1, "Title", std::string("Gla\0ss", 6)}, width}), 1024,
         std::string("Gla\0ss", 6)},
        {"long_name.dat", settingsFileBytes({{4, std::string(255, 'n'), dwordBytes(1)}, width}), 1024, {}},
        {"name_too_long.dat", settingsFileBytes({{4, std::string(256, 'n'), dwordBytes(1)}, width}), {}, {}},
        {"unknown_type.dat", settingsFileBytes({{2, "Odd", "zz"}, width}), {}, {}},
        {"count_short.dat", settingsFileBytes({width, title}, 1), {}, {}},
        {"count_long.dat", settingsFileBytes({width}, 4097), {}, {}},
        {"name_length_past_end.dat", settingsFileBytes({{4, "Width", dwordBytes(1), 0xFFFFFFF0u}}), {}, {}},
        {"data_length_past_end.dat", settingsFileBytes({{3, "Blob", "ab", {}, 0x7FFFFFFFu}}), {}, {}},
        {"bad_magic.dat", "SKV2" + settingsFileBytes({width}).substr(4), {}, {}},
        {"trailing_bytes.dat", settingsFileBytes({width}) + "xyz", {}, {}},
    };
}

} // namespace

TEST(SettingsFuzzSeeds, ReadAsWrittenAndCanBeWritten)
{
    testsupport::TempFolder temp;
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp.path().c_str());
    platform::SettingsKey key;
    ASSERT_TRUE(key.open("Software\\Fuzz\\Settings"));
    const char* folder = std::getenv("SETTINGS_FUZZ_SEED_DIR");
    for (const Seed& seed : seeds()) {
        SCOPED_TRACE(seed.fileName);
        ASSERT_TRUE(testsupport::writeFile(key.filePath(), seed.bytes));
        std::uint32_t width = 0;
        EXPECT_EQ(key.getDword("width", width) ? std::optional<std::uint32_t>(width) : std::nullopt, seed.width);
        std::string title;
        EXPECT_EQ(key.getString("TITLE", title) ? std::optional<std::string>(title) : std::nullopt, seed.title);
        if (folder) {
            EXPECT_TRUE(testsupport::writeFile(std::string(folder) + "/" + seed.fileName, seed.bytes));
        }
    }
}
