/*
 * Exercises SettingsKey against real files in a temporary config folder: how a key path becomes a
 * folder, what the typed getters and setters accept, and how damaged files and failing or
 * competing writes are handled. The fixture points XDG_CONFIG_HOME at the folder, so tests can
 * reach the same settings.dat both through a key and as raw bytes. Files that the setters would
 * not produce come from settingsFileBytes. Outputs are preset to a marker value before most
 * failing reads, because a getter that returns false must leave them as they were.
 */
#include "platform/settings/Settings.h"

#include "platform/system/System.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SettingsFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>

using platform::SettingsKey;
using testsupport::ChildProcess;
using testsupport::ScopedEnv;
using testsupport::SettingsFileValue;
using testsupport::TempFolder;

namespace {

// The leading "Software" part does not appear in the folder path, as filePath() below shows.
constexpr const char* gameKey = "Software\\Tarnwell\\Glasshollow 2";

class Settings : public ::testing::Test {
protected:
    Settings() : config_("XDG_CONFIG_HOME", temp_.path().c_str()) {}

    // Checks with EXPECT because ASSERT needs a function that returns void. After a failed open
    // the test goes on with a closed key.
    SettingsKey openKey()
    {
        SettingsKey key;
        EXPECT_TRUE(key.open(gameKey));
        return key;
    }
    // Spelled out by hand rather than taken from a key, so that it can serve as the expected value
    // for SettingsKey::filePath.
    std::string filePath() const { return temp_ / "Tarnwell/Glasshollow 2/settings.dat"; }

    // Must stay declared before config_, whose initializer reads its path. Destruction runs the
    // other way round, so config_ goes while the folder still exists.
    TempFolder temp_;
    ScopedEnv config_;
};

} // namespace

TEST_F(Settings, KeyPathNamesTheFolderBelowTheConfigFolder)
{
    SettingsKey key;
    ASSERT_TRUE(key.open(gameKey));
    EXPECT_EQ(key.filePath(), filePath());
    EXPECT_TRUE(std::filesystem::is_directory(temp_ / "Tarnwell/Glasshollow 2"));
    EXPECT_FALSE(std::filesystem::exists(filePath()));  // the file comes with the first value

    // The framework's default prefix, a trailing separator, and no "Software" at all.
    ASSERT_TRUE(key.open("Software\\Morvantic\\Morvantic D3D Application"));
    EXPECT_EQ(key.filePath(), temp_ / "Morvantic/Morvantic D3D Application/settings.dat");
    // "Software" is dropped whatever its case, and one separator at the end is tolerated as long
    // as a name stands before it.
    ASSERT_TRUE(key.open("SOFTWARE\\Tarnwell\\"));
    EXPECT_EQ(key.filePath(), temp_ / "Tarnwell/settings.dat");
    ASSERT_TRUE(key.open("Maker\\Title"));
    EXPECT_EQ(key.filePath(), temp_ / "Maker/Title/settings.dat");
}

TEST_F(Settings, FallsBackToHomeConfig)
{
    // The fixture has XDG_CONFIG_HOME pointing at the same folder; while that holds, the path
    // would have no ".config" part.
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", temp_.path().c_str());
    SettingsKey key;
    ASSERT_TRUE(key.open(gameKey));
    EXPECT_EQ(key.filePath(), temp_ / ".config/Tarnwell/Glasshollow 2/settings.dat");
}

TEST_F(Settings, RefusedKeyPathsLeaveAClosedKeyThatFindsNothing)
{
    // Refused are paths with nothing below "Software", with "." or ".." as a part, with an empty
    // part in the middle or at the front, and with a slash inside a part, which would otherwise
    // add a folder level of its own.
    for (const char* path : {"", "Software", "Software\\", "Software\\..\\x", "Software\\.\\x", "Software\\a\\\\b",
                             "Software\\a/b", "\\Software\\x"}) {
        SettingsKey key;
        EXPECT_FALSE(key.open(path)) << path;
        EXPECT_FALSE(key.isOpen()) << path;
    }
    SettingsKey closed;
    std::uint32_t value = 7;
    EXPECT_FALSE(closed.setDword("A", 1));
    EXPECT_FALSE(closed.getDword("A", value));
    EXPECT_EQ(value, 7u);
    // Neither the refused opens nor the write through a closed key may have created a folder or
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(Settings, ValuesSurviveAReopenAndNamesIgnoreCase)
{
    // Zeros at both ends show that the length is stored and that the bytes are not treated as
    // text.
    const unsigned char blob[] = {0, 1, 2, 0xFF, 0};
    {
        SettingsKey key = openKey();
        ASSERT_TRUE(key.setDword("DisplayWindowedWidth", 1024));
        ASSERT_TRUE(key.setDword("DisplayWindowedLeft", 0xFFFFFFF6u));  // -10 stored as a DWORD
        ASSERT_TRUE(key.setString("Region", "Europe"));
        ASSERT_TRUE(key.setString("Empty", ""));
        ASSERT_TRUE(key.setBinary("Blob", blob, sizeof blob));
        ASSERT_TRUE(key.setBinary("NoBytes", nullptr, 0));
        ASSERT_TRUE(key.setDword("", 5));  // the key's unnamed default value
    }
    // The first key went out of scope with the block above, so these values can only come from the
    // file.
    SettingsKey key = openKey();
    std::uint32_t dword = 0;
    EXPECT_TRUE(key.getDword("displaywindowedwidth", dword));
    EXPECT_EQ(dword, 1024u);
    EXPECT_TRUE(key.getDword("DISPLAYWINDOWEDLEFT", dword));
    EXPECT_EQ(static_cast<std::int32_t>(dword), -10);
    EXPECT_TRUE(key.getDword("", dword));
    EXPECT_EQ(dword, 5u);
    std::string text;
    EXPECT_TRUE(key.getString("region", text));
    EXPECT_EQ(text, "Europe");
    EXPECT_TRUE(key.getString("Empty", text));
    EXPECT_EQ(text, "");
    unsigned char read[8];
    std::memset(read, 0xAA, sizeof read);
    std::size_t length = 99;
    EXPECT_TRUE(key.getBinary("blob", read, sizeof read, &length));
    EXPECT_EQ(length, sizeof blob);
    EXPECT_EQ(std::memcmp(read, blob, sizeof blob), 0);
    EXPECT_EQ(read[sizeof blob], 0xAA);  // bytes past the value are not touched
    // A null buffer is accepted here because the value is empty. For a value that has bytes it is
    // refused, as StringsAreTerminatedAndMustFitWithTheTerminator checks.
    EXPECT_TRUE(key.getBinary("NoBytes", nullptr, 0, &length));
    EXPECT_EQ(length, 0u);

    // Overwriting keeps one value, with the new type and the first spelling.
    ASSERT_TRUE(key.setString("REGION", "Russia"));
    // "Empty" held a string until now. The write changes its type in place, so the string getter
    // no longer finds it and the DWORD getter does.
    ASSERT_TRUE(key.setDword("Empty", 3));
    EXPECT_TRUE(key.getString("Region", text));
    EXPECT_EQ(text, "Russia");
    EXPECT_FALSE(key.getString("Empty", text));
    EXPECT_TRUE(key.getDword("Empty", dword));
    EXPECT_EQ(dword, 3u);
    // Lookups ignore case and cannot tell which spelling was kept, so the raw bytes are searched.
    const auto bytes = testsupport::readFile(filePath());
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find("Region"), std::string::npos);
    EXPECT_EQ(bytes->find("REGION"), std::string::npos);
}

TEST_F(Settings, AValueOfAnotherTypeIsNotFoundAndLeavesTheOutputAlone)
{
    SettingsKey key = openKey();
    ASSERT_TRUE(key.setString("AsString", "1234"));
    ASSERT_TRUE(key.setDword("AsDword", 1234));
    // Four bytes, the size of a DWORD, so only the stored type can make getDword refuse this
    // value.
    ASSERT_TRUE(key.setBinary("AsBinary", "\x01\x02\x03\x04", 4));

    for (const char* name : {"AsString", "AsBinary", "Missing"}) {
        std::uint32_t dword = 77;
        EXPECT_FALSE(key.getDword(name, dword)) << name;
        EXPECT_EQ(dword, 77u) << name;
    }
    // Both string getters, the one that fills a caller's buffer and the one that assigns a
    // std::string, have to keep their output unchanged.
    for (const char* name : {"AsDword", "AsBinary", "Missing"}) {
        char buffer[16] = "default";
        std::string text = "default";
        EXPECT_FALSE(key.getString(name, buffer, sizeof buffer)) << name;
        EXPECT_FALSE(key.getString(name, text)) << name;
        EXPECT_STREQ(buffer, "default") << name;
        EXPECT_EQ(text, "default") << name;
    }
    for (const char* name : {"AsDword", "AsString", "Missing"}) {
        char buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        std::size_t length = 42;
        EXPECT_FALSE(key.getBinary(name, buffer, sizeof buffer, &length)) << name;
        EXPECT_EQ(length, 42u) << name;
        EXPECT_EQ(buffer[0], 9) << name;
    }
}

TEST_F(Settings, StringsAreTerminatedAndMustFitWithTheTerminator)
{
    SettingsKey key = openKey();
    ASSERT_TRUE(key.setString("Language", "English"));  // 7 characters
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // 8 is the exact fit: 7 characters and the terminator. With 7 the call fails and writes
    // nothing, rather than handing back a shortened "Englis".
    EXPECT_TRUE(key.getString("Language", buffer, 8));
    EXPECT_STREQ(buffer, "English");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(key.getString("Language", buffer, 7));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_FALSE(key.getString("Language", buffer, 0));
    EXPECT_FALSE(key.getString("Language", nullptr, 16));

    ASSERT_TRUE(key.setBinary("Blob", "abcdef", 6));
    std::size_t length = 0;
    // Binary values get no terminator, so 6 bytes fit a buffer of 6.
    EXPECT_TRUE(key.getBinary("Blob", buffer, 6, &length));
    EXPECT_FALSE(key.getBinary("Blob", buffer, 5, &length));
    EXPECT_FALSE(key.getBinary("Blob", nullptr, 6, &length));
}

TEST_F(Settings, LimitsAreRefusedWithoutTouchingTheFile)
{
    SettingsKey key = openKey();
    ASSERT_TRUE(key.setDword("Kept", 1));
    const auto before = testsupport::readFile(filePath());
    // Both limits are inclusive: one past the maximum is refused here, and exactly the maximum is
    // accepted further down.
    EXPECT_FALSE(key.setDword(std::string(SettingsKey::maxNameLength + 1, 'n'), 1));
    EXPECT_FALSE(key.setString("Big", std::string(SettingsKey::maxValueSize + 1, 'v')));
    // Null with a length above zero is refused; null with length 0 stores an empty value.
    EXPECT_FALSE(key.setBinary("Null", nullptr, 3));
    EXPECT_EQ(testsupport::readFile(filePath()), before);
    EXPECT_TRUE(key.setDword(std::string(SettingsKey::maxNameLength, 'n'), 1));
    EXPECT_TRUE(key.setString("Big", std::string(SettingsKey::maxValueSize, 'v')));
    std::string text;
    EXPECT_TRUE(key.getString("big", text));
    EXPECT_EQ(text.size(), SettingsKey::maxValueSize);
}

TEST_F(Settings, FileWrittenFromTheLayoutReads)
{
    // Opened before the file is written, for two reasons: opening creates the folder that
    // writeFile needs, and the reads below then show that an open key picks up a file put there
    // later.
    SettingsKey key = openKey();
    // The leading number is the stored type. The getters below confirm 4 as DWORD, 1 as string and
    // 3 as binary.
    ASSERT_TRUE(testsupport::writeFile(filePath(), testsupport::settingsFileBytes({
        {4, "DisplayFullscreen", testsupport::dwordBytes(1)},
        {1, "Language", "French"},
        {3, "Raw", std::string("\0\x7F", 2)},
    })));
    std::uint32_t dword = 0;
    std::string text;
    EXPECT_TRUE(key.getDword("DisplayFullscreen", dword));
    EXPECT_EQ(dword, 1u);
    EXPECT_TRUE(key.getString("Language", text));
    EXPECT_EQ(text, "French");
    // A value shorter than the buffer is fine, 2 bytes into 4 here, and the length output may be
    // left out.
    EXPECT_TRUE(key.getBinary("Raw", &dword, 4));
}

TEST_F(Settings, MalformedFilesReadAsEmptyAndAreReplacedByTheNextWrite)
{
    // The sound file from which several cases are made by changing the first four bytes, adding a
    // byte or cutting one off.
    const std::string valid = testsupport::settingsFileBytes({{4, "Width", testsupport::dwordBytes(800)}});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The count and the two lengths can be forged apart from the real data. Lengths near the top
    // of the 32-bit range catch an end check that adds before it compares: 32 + 0xFFFFFFF0 wraps
    // round to 16, which would look as if it were inside the file.
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"short header", "SKV1\x01"},
        {"wrong magic", "XKV1" + valid.substr(4)},
        {"count beyond the values", testsupport::settingsFileBytes({{4, "Width", testsupport::dwordBytes(800)}}, 2)},
        {"count beyond the limit", testsupport::settingsFileBytes({}, 0xFFFFFFFF)},
        {"trailing byte", valid + "x"},
        {"truncated value", valid.substr(0, valid.size() - 1)},
        {"truncated value header", testsupport::settingsFileBytes({}, 1) + "\x04\0\0"},
        {"name length past the end", testsupport::settingsFileBytes({{4, "Width", testsupport::dwordBytes(800), 0x7FFFFFFF}})},
        {"name length beyond the limit", testsupport::settingsFileBytes({{1, std::string(300, 'n'), "x"}})},
        {"data length past the end", testsupport::settingsFileBytes({{1, "S", "abc", std::nullopt, 0xFFFFFFF0}})},
        {"data length beyond the limit",
         testsupport::settingsFileBytes({{3, "B", std::string(SettingsKey::maxValueSize + 1, 'b')}})},
        {"DWORD of three bytes", testsupport::settingsFileBytes({{4, "Width", "\x20\x03\x00"}})},
        {"unknown type", testsupport::settingsFileBytes({{7, "Width", testsupport::dwordBytes(800)}})},
    };
    openKey();  // makes the folder
    std::vector<std::string> reports;
    auto previous = platform::setDebugSink([&](std::string_view t) { reports.emplace_back(t); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the count below covers this file alone. It is still 1 after
        // the failed read, so reading does not repeat the report.
        reports.clear();
        ASSERT_TRUE(testsupport::writeFile(filePath(), c.bytes));
        SettingsKey key = openKey();
        std::uint32_t width = 640;
        EXPECT_FALSE(key.getDword("Width", width));
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(reports.size(), 1u);  // said once, when the key opens
        // Malformed content counts as no values, so a write may replace it. Nothing is salvaged
        // from the old bytes: "Width" is still missing afterwards. A path that cannot be read at
        // all is treated differently, see AnUnreadableFileIsNeverWrittenOver.
        ASSERT_TRUE(key.setDword("Height", 600));
        std::uint32_t height = 0;
        EXPECT_TRUE(key.getDword("Height", height));
        EXPECT_EQ(height, 600u);
        EXPECT_FALSE(key.getDword("Width", width));
    }
    // The installed sink writes to the local `reports`, so the previous one has to be back before
    // that vector goes.
    platform::setDebugSink(previous);
}

TEST_F(Settings, OversizedFileReadsAsEmpty)
{
    SettingsKey key = openKey();
    std::string huge = testsupport::settingsFileBytes({{4, "Width", testsupport::dwordBytes(800)}});
    // Begins with a well-formed "Width" value, yet nothing of it is returned: an oversized file is
    // refused as a whole, not read up to the limit.
    huge.resize(SettingsKey::maxFileSize + 10, '\0');
    ASSERT_TRUE(testsupport::writeFile(filePath(), huge));
    std::uint32_t width = 640;
    EXPECT_FALSE(key.getDword("Width", width));
    EXPECT_EQ(width, 640u);
}

TEST_F(Settings, AnUnreadableFileIsNeverWrittenOver)
{
    SettingsKey key = openKey();
    // A folder where the file should be: it cannot be read, and it is not empty data to replace.
    std::filesystem::create_directories(filePath() + "/inside");
    std::uint32_t value = 1;
    EXPECT_FALSE(key.getDword("A", value));
    EXPECT_FALSE(key.setDword("A", 2));
    // The inner folder still being there shows that the refused write did not clear the path to
    // make room for its own file.
    EXPECT_TRUE(std::filesystem::is_directory(filePath() + "/inside"));
}

TEST_F(Settings, AFailedWriteLeavesThePreviousFileWhole)
{
    SettingsKey key = openKey();
    ASSERT_TRUE(key.setString("Region", "Europe"));
    const auto before = testsupport::readFile(filePath());

    // The child may write only a few bytes, so the temporary file comes out short.
    ChildProcess child([&] {
        // By default SIGXFSZ ends the process that passes its file size limit. Ignored, it lets
        // the write fail with an error that setString can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 16 bytes is far below the 4096-byte value, so the write cannot complete. The limit is
        // set in the child, which leaves the parent free to write files in later tests.
        rlimit limit{16, 16};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        // Turned round on purpose: 0 means that the write failed as intended, 1 that it went
        // through, and 2 that the limit could not be set.
        return key.setString("Big", std::string(4096, 'b')) ? 1 : 0;
    });
    ASSERT_EQ(child.wait(), 0);
    EXPECT_EQ(testsupport::readFile(filePath()), before);
    std::string text;
    EXPECT_TRUE(key.getString("Region", text));
    EXPECT_FALSE(key.getString("Big", text));
    // No temporary file may be left behind; besides the settings file only the lock file is
    // allowed.
    for (const auto& entry : std::filesystem::directory_iterator(temp_ / "Tarnwell/Glasshollow 2"))
        EXPECT_TRUE(entry.path().filename() == "settings.dat" || entry.path().filename() == "settings.lock")
            << entry.path();
}

TEST_F(Settings, WritesOfTwoProcessesAtOnceAreAllKeptAndSeenAtOnce)
{
    // The two writers use different names, a0 to a39 and b0 to b39, so a lost update shows as a
    // missing name. It would happen if one process wrote back contents it had read before the
    // other's latest write.
    constexpr int perProcess = 40;
    auto writer = [](const char* prefix) {
        // Each writer opens its own key inside the child, so the two share nothing but the file. A
        // failed open gives 2 and a failed write gives 1.
        return [prefix] {
            SettingsKey key;
            if (!key.open(gameKey))
                return 2;
            for (int i = 0; i < perProcess; ++i) {
                if (!key.setDword(prefix + std::to_string(i), static_cast<std::uint32_t>(i)))
                    return 1;
            }
            return 0;
        };
    };
    SettingsKey reader = openKey();  // opened before the writes: reads still see them
    ChildProcess first(writer("a"));
    ChildProcess second(writer("b"));
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < perProcess; ++i) {
            // 9999 lies outside the written range 0 to 39, so a value that was never filled in
            // cannot pass for a stored one.
            std::uint32_t value = 9999;
            EXPECT_TRUE(reader.getDword(prefix + std::to_string(i), value)) << prefix << i;
            EXPECT_EQ(value, static_cast<std::uint32_t>(i));
        }
    }
}
