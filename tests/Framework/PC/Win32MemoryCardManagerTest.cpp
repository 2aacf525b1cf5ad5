/*
 * Runs the save manager against real files in a temporary tree and checks the bytes on disk, the
 * returned values, the last error and the callbacks. A save goes through create or open, then read
 * or write, then close, which ends the life of the object. XDG_DATA_HOME points into the tree, so
 * it has to be set before init works out the save folder. Callbacks land in a global list that is
 * cleared wherever a test counts them, and child processes stand in for writes that are cut off.
 */
#include "Framework/PC/Win32MemoryCardManager.h"

#include "Framework/AssertionHandler.h"
#include "Framework/Crc32.h"
#include "Framework/Startup.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SaveFileWriter.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

using testsupport::SaveFileSpec;
using testsupport::saveFileBytes;
using testsupport::savePayload;
using testsupport::TempTree;

namespace {

// One callback as it arrived: the object or caller's value it was given, and the error code.
struct Call {
    void* target;
    uint32_t error;
};
std::vector<Call> gCalls;

void record(void* target, uint32_t error)
{
    gCalls.push_back({target, error});
}

// Copies getSize bytes from the object's buffer, so it needs an object that has one; a file opened
// with too small a buffer has null data.
std::string payloadOf(MemoryCardFile* file)
{
    return std::string(reinterpret_cast<const char*>(file->getData()), file->getSize());
}

class SaveStorageTest : public ::testing::Test {
protected:
    static constexpr const char* kSaves = "Game/Saves";

    void SetUp() override
    {
        // The list is global and outlives the fixture, so calls left by an earlier test would
        // spoil the counts.
        gCalls.clear();
        manager.setSaveFolderName("Game\\Saves");
        ASSERT_TRUE(manager.init());
        // The folder name is given with a backslash and comes back as a host path with a slash.
        ASSERT_EQ(manager.saveFolder(), tree.path(kSaves));
    }

    std::string save(const std::string& name) const { return std::string(kSaves) + "/" + name + ".sav"; }
    void put(const std::string& name, const SaveFileSpec& spec) const { tree.write(save(name), saveFileBytes(spec)); }

    // A save written through the manager and closed again.
    void store(const char* name, const std::string& payload, uint32_t kind)
    {
        // The object is closed before store returns, so the save is free to be opened, replaced or
        // deleted by the test that follows.
        MemoryCardFile* file = manager.createFile(name, "Title", "Sub", uint32_t(payload.size()), kind, 0, nullptr);
        ASSERT_NE(file, nullptr);
        std::memcpy(file->getData(), payload.data(), payload.size());
        ASSERT_TRUE(manager.writeFile(file, nullptr));
        ASSERT_TRUE(manager.closeFile(file, nullptr));
    }

    TempTree tree;
    // The member order counts: tree must exist before its path is put in the environment, and the
    // variable must outlive manager. Destruction runs the other way, so the folder goes last.
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", tree.root().c_str()};
    Win32MemoryCardManager manager;
};

} // namespace

// ---- The header and a save's life ---------------------------------------------------------

TEST_F(SaveStorageTest, AWrittenSaveHasTheFormatsBytesAndReadsBack)
{
    const std::string payload = savePayload(1000, 3);
    // The subtitle has 33 characters. The first 31 are kept, so the stored text ends in the space
    // before the number.
    MemoryCardFile* file = manager.createFile("Slot", "Glasshollow", "A subtitle that is longer than 31", 1000, 77, 0,
                                              nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(manager.getLastError(), 0u);
    EXPECT_TRUE(file->ownsBuffer());
    EXPECT_EQ(file->getSize(), 1000u);
    EXPECT_EQ(payloadOf(file), std::string(1000, '\0')) << "a new save's buffer starts zero-filled";
    EXPECT_EQ(tree.read(save("Slot")), "") << "nothing is written before writeFile";

    std::memcpy(file->getData(), payload.data(), payload.size());
    ASSERT_TRUE(manager.writeFile(file, record));
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].target, file);
    EXPECT_EQ(gCalls[0].error, 0u);
    // The checksum covers the payload alone, not the header. The next check compares it with a
    // separate reference, so an error in Crc32 cannot hide by being on both sides.
    EXPECT_EQ(file->getChecksum(), Crc32(0, payload.data(), payload.size()));
    EXPECT_EQ(file->getChecksum(), testsupport::referenceCrc32(payload));
    // The whole file is compared with bytes built outside the manager. Reading it back through the
    // manager alone would miss a mistake made the same way in both directions.
    EXPECT_EQ(tree.read(save("Slot")), saveFileBytes(SaveFileSpec(payload, 77).titles("Glasshollow", "A subtitle that is longer than 31")));
    ASSERT_TRUE(manager.closeFile(file, record));
    EXPECT_EQ(gCalls.back().error, 0u);

    file = manager.openFile("slot", 77, 0, nullptr, 0);
    ASSERT_NE(file, nullptr) << "names match in any letter case";
    EXPECT_EQ(payloadOf(file), std::string(1000, '\0')) << "open reads only the header";
    // The buffer is filled only by this call. Code that opens a save and uses its data at once
    // would see zeros.
    ASSERT_TRUE(manager.readFile(file, record));
    EXPECT_EQ(gCalls.back().error, 0u);
    EXPECT_EQ(payloadOf(file), payload);
    auto* win32File = static_cast<Win32MemoryCardFile*>(file);
    EXPECT_STREQ(win32File->header().title, "Glasshollow");
    EXPECT_STREQ(win32File->header().subtitle, "A subtitle that is longer than ") << "cut to 31 characters";
    // The total is the 80-byte header plus the 1000 bytes of payload.
    EXPECT_EQ(win32File->totalSize(), 1080u);
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, CreateWriteThenReadOnOneObjectGivesTheWrittenBytes)
{
    std::string buffer = savePayload(500, 9);
    const std::string written = buffer;
    // With a buffer passed in, the object works directly on the caller's memory and does not own
    // it, so that memory must stay in place until the close.
    MemoryCardFile* file = manager.createFile("one", "", "", 500, 1, 0, buffer.data());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->ownsBuffer());
    EXPECT_EQ(file->getData(), reinterpret_cast<uint8_t*>(buffer.data()));
    ASSERT_TRUE(manager.writeFile(file, nullptr));
    // Assigning the same length reuses the string's storage, so the pointer held by the object
    // stays valid. A longer text could move it.
    buffer.assign(500, 'x');
    ASSERT_TRUE(manager.readFile(file, nullptr));
    EXPECT_EQ(buffer, written);
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, CreatingOverASaveKeepsItUntilTheWrite)
{
    store("keep", "old payload", 4);
    const std::string before = tree.read(save("keep"));
    // The old file has 80 + 11 = 91 bytes and the new one 80 + 3 = 83, so a write over the old
    // file without cutting it would leave 8 stale bytes at the end.
    MemoryCardFile* file = manager.createFile("keep", "", "", 3, 4, 0, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(tree.read(save("keep")), before);
    std::memcpy(file->getData(), "new", 3);
    ASSERT_TRUE(manager.writeFile(file, nullptr));
    EXPECT_EQ(tree.read(save("keep")), saveFileBytes(SaveFileSpec("new", 4)))
        << "the replacement is exactly header and payload, without the old tail";
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, AFileLongerThanItsPayloadReads)
{
    // Extra bytes after the payload are accepted: the file needs at least header plus payload, not
    // exactly that.
    put("tail", SaveFileSpec("abc", 2).withTail("leftover of an older, longer save"));
    MemoryCardFile* file = manager.openFile("tail", 2, 0, nullptr, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(manager.readFile(file, nullptr));
    EXPECT_EQ(payloadOf(file), "abc");
    manager.closeFile(file, nullptr);
}

// ---- Damaged, foreign and missing files ---------------------------------------------------

TEST_F(SaveStorageTest, OpenRefusesFilesThatDoNotFitTheirHeaderOrTheKind)
{
    const std::string payload = savePayload(200);
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t kind;
    };
    // A good file has 80 + 200 = 280 bytes, so 279 and 79 are each one short of a limit. In 32
    // bits, 80 + 0xFFFFFFFF wraps to 79 and 0xFFFFFF00 + 0x100 wraps to 0, and both would seem to
    // fit. A header size of 16 gives 216, which does fit, so it is refused only because the size
    // must be 80.
    const Case cases[] = {
        {"wrong kind", saveFileBytes(SaveFileSpec(payload, 5)), 6},
        {"truncated below 80 + payload", saveFileBytes(SaveFileSpec(payload, 5)).substr(0, 279), 5},
        {"shorter than the header", saveFileBytes(SaveFileSpec(payload, 5)).substr(0, 79), 5},
        {"empty file", "", 0},
        {"payload size near 4 GiB", saveFileBytes(SaveFileSpec(payload, 5).storedPayloadSize(0xFFFFFFFF)), 5},
        {"header size that wraps the sum",
         saveFileBytes(SaveFileSpec(payload, 5).storedPayloadSize(0x100).storedHeaderSize(0xFFFFFF00)), 5},
        {"header size other than 80", saveFileBytes(SaveFileSpec(payload, 5).storedHeaderSize(16)), 5},
    };
    for (const Case& c : cases) {
        tree.write(save("bad"), c.bytes);
        // Clearing the code first proves that this case set it and that it is not left from the
        // one before.
        manager.setLastError(0, 0);
        EXPECT_EQ(manager.openFile("bad", c.kind, 0, nullptr, 0), nullptr) << c.what;
        EXPECT_EQ(manager.getLastError(), MemoryCardError::Damaged) << c.what;
    }
    // The refused file was closed: it opens again once it is whole.
    put("bad", SaveFileSpec(payload, 5));
    MemoryCardFile* file = manager.openFile("bad", 5, 0, nullptr, 0);
    ASSERT_NE(file, nullptr);
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, AFlippedPayloadByteFailsTheReadUnlessTheCrcIsZero)
{
    for (bool checked : {true, false}) {
        SaveFileSpec spec(savePayload(300), 1);
        if (!checked)
            spec.unchecked();
        std::string bytes = saveFileBytes(spec);
        // Offset 80 + 123 lies in the payload, so the header stays valid and the open succeeds.
        // Only the checksum can notice the changed bit, and a stored checksum of zero turns that
        // check off.
        bytes[80 + 123] ^= 0x10;
        tree.write(save("flip"), bytes);
        MemoryCardFile* file = manager.openFile("flip", 1, 0, nullptr, 0);
        ASSERT_NE(file, nullptr);
        gCalls.clear();
        EXPECT_EQ(manager.readFile(file, record), !checked);
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].error, checked ? MemoryCardError::Damaged : 0u);
        if (checked) {
            EXPECT_EQ(manager.getLastError(), MemoryCardError::Damaged);
        }
        manager.closeFile(file, nullptr);
    }
}

TEST_F(SaveStorageTest, ReadGives19WhenTheFileChangedUnderTheObject)
{
    const std::string payload = savePayload(64);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The object was opened for 64 bytes of payload. The first case would put 128 bytes into that
    // buffer if the read trusted the file's new header. The cuts at 100 and 50 bytes leave 20
    // bytes of payload and a partial header.
    const Case cases[] = {
        {"larger payload than the object's buffer", saveFileBytes(SaveFileSpec(payload + payload, 3))},
        {"smaller payload", saveFileBytes(SaveFileSpec(payload.substr(0, 32), 3))},
        {"other kind", saveFileBytes(SaveFileSpec(payload, 4))},
        {"header size changed", saveFileBytes(SaveFileSpec(payload, 3).storedHeaderSize(96))},
        {"cut inside the payload", saveFileBytes(SaveFileSpec(payload, 3)).substr(0, 100)},
        {"cut inside the header", saveFileBytes(SaveFileSpec(payload, 3)).substr(0, 50)},
    };
    for (const Case& c : cases) {
        put("moved", SaveFileSpec(payload, 3));
        // The buffer is exactly as large as the first payload, so there is no spare room to hide a
        // read that goes too far.
        std::vector<uint8_t> buffer(64);
        MemoryCardFile* file = manager.openFile("moved", 3, 0, buffer.data(), uint32_t(buffer.size()));
        ASSERT_NE(file, nullptr) << c.what;
        // The lock is advisory: another program can still rewrite the file in place.
        tree.write(save("moved"), c.bytes);
        gCalls.clear();
        EXPECT_FALSE(manager.readFile(file, record)) << c.what;
        EXPECT_EQ(manager.getLastError(), MemoryCardError::Damaged) << c.what;
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].error, MemoryCardError::Damaged);
        manager.closeFile(file, nullptr);
    }
}

TEST_F(SaveStorageTest, ABufferOneByteShortGives12AndAFileThatCannotBeReadOrWritten)
{
    put("short", SaveFileSpec(savePayload(100), 8));
    std::vector<uint8_t> buffer(100);
    MemoryCardFile* file = manager.openFile("short", 8, 0, buffer.data(), 99);
    // The open still gives an object, although an error is set and its data is null. The caller
    // can learn the needed size from getSize, and has to close the object like any other.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(manager.getLastError(), MemoryCardError::NoSpace);
    EXPECT_EQ(file->getData(), nullptr);
    EXPECT_EQ(file->getSize(), 100u);
    for (bool write : {false, true}) {
        gCalls.clear();
        // The open already left this same code, so it is cleared to show that each read or write
        // reports it again.
        manager.setLastError(0, 0);
        EXPECT_FALSE(write ? manager.writeFile(file, record) : manager.readFile(file, record));
        EXPECT_EQ(manager.getLastError(), MemoryCardError::NoSpace);
        // A refusal that never reaches the file still calls back once, so a caller waiting for the
        // callback is not left hanging.
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].error, MemoryCardError::NoSpace);
    }
    EXPECT_EQ(buffer, std::vector<uint8_t>(100)) << "the caller's buffer is untouched";
    EXPECT_TRUE(manager.closeFile(file, nullptr));

    // The exact size is enough.
    file = manager.openFile("short", 8, 0, buffer.data(), 100);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(manager.getLastError(), 0u);
    EXPECT_TRUE(manager.readFile(file, nullptr));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), savePayload(100));
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, ASizeBeyondTheBufferIsNeverWritten)
{
    MemoryCardFile* file = manager.createFile("grow", "", "", 10, 0, 0, nullptr);
    ASSERT_NE(file, nullptr);
    // The buffer was made for 10 bytes. setSize changes the size without growing it: the total
    // becomes 80 + 11 = 91, and the write is refused because it would read past the buffer. A
    // smaller size is fine and gives a file of 80 + 4 = 84 bytes.
    file->setSize(11);
    EXPECT_EQ(static_cast<Win32MemoryCardFile*>(file)->totalSize(), 91u);
    EXPECT_FALSE(manager.writeFile(file, nullptr));
    EXPECT_EQ(manager.getLastError(), MemoryCardError::NoSpace);
    file->setSize(4);
    EXPECT_TRUE(manager.writeFile(file, nullptr));
    EXPECT_EQ(tree.read(save("grow")).size(), 84u);
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, MissingSavesAndRefusedNames)
{
    // A missing save is no error of open or exists (the save popup reads these codes).
    manager.setLastError(19, 0);
    EXPECT_EQ(manager.openFile("none", 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(manager.getLastError(), 0u);
    manager.setLastError(19, 0);
    EXPECT_FALSE(manager.fileExists("none", 0));
    EXPECT_EQ(manager.getLastError(), 0u);
    manager.setLastError(19, 0);
    // Even when the code is zero, the slot of the request is stored with it.
    EXPECT_EQ(manager.openFile("none", 0, 3, nullptr, 0), nullptr);
    EXPECT_EQ(manager.lastError().code, 0u);
    EXPECT_EQ(manager.lastError().slot, 3);

    // A valid save is put just where a name with .. could lead, so a name that slipped through
    // would find something to open or delete.
    tree.write("outside.sav", saveFileBytes(SaveFileSpec("x")));
    // Names may have up to 63 characters; this one has 64, and the longest allowed name is tried
    // at the end.
    const std::string tooLong(64, 'n');
    // Two dots are refused even inside a plain name such as x..y, and so are both kinds of slash
    // and a colon.
    for (const char* name : {"", "../outside", "..\\outside", "a/b", "a\\b", "..", "x..y", "C:x", tooLong.c_str()}) {
        manager.setLastError(0, 0);
        EXPECT_EQ(manager.createFile(name, "", "", 1, 0, 0, nullptr), nullptr) << name;
        EXPECT_EQ(manager.getLastError(), MemoryCardError::Failure) << name;
        manager.setLastError(0, 0);
        EXPECT_EQ(manager.openFile(name, 0, 0, nullptr, 0), nullptr) << name;
        EXPECT_EQ(manager.getLastError(), MemoryCardError::Failure) << name;
        manager.setLastError(0, 0);
        EXPECT_FALSE(manager.fileExists(name, 0)) << name;
        EXPECT_EQ(manager.getLastError(), MemoryCardError::Failure) << name;
        EXPECT_FALSE(manager.deleteFile(name, 0, nullptr, nullptr)) << name;
        EXPECT_EQ(manager.getLastError(), MemoryCardError::Failure) << name;
    }
    EXPECT_TRUE(tree.exists("outside.sav"));
    EXPECT_EQ(manager.createFile(nullptr, "", "", 1, 0, 0, nullptr), nullptr);
    EXPECT_FALSE(tree.exists(kSaves)) << "refused names make nothing, not even the folder";

    const std::string longest(63, 'n');
    // Null is accepted for the title and subtitle, unlike for the name.
    MemoryCardFile* file = manager.createFile(longest.c_str(), nullptr, nullptr, 1, 0, 0, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->name(), longest.c_str());
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, NoSaveFolderMeansNotFound)
{
    // A plain file takes the place of the parent folder, so the save folder cannot be made. init
    // still succeeds, and the failure shows only when a save or its space is asked for.
    tree.write("blocked", "a file where the data folder's subfolder would go");
    Win32MemoryCardManager homeless;
    homeless.setSaveFolderName("blocked\\Saves");
    ASSERT_TRUE(homeless.init());
    EXPECT_EQ(homeless.saveFolder(), tree.path("blocked/Saves"));
    EXPECT_EQ(homeless.createFile("a", "", "", 1, 0, 0, nullptr), nullptr);
    EXPECT_EQ(homeless.getLastError(), MemoryCardError::NotFound);
    EXPECT_EQ(homeless.freeBlocks(0), 0u);
    EXPECT_EQ(homeless.checkCanSave(0, "a", 1), MemoryCardError::NotFound);
    EXPECT_FALSE(homeless.refreshFileList());
}

TEST_F(SaveStorageTest, TheSaveFolderIsMadeOnlyToSave)
{
    EXPECT_EQ(manager.openFile("a", 0, 0, nullptr, 0), nullptr);
    EXPECT_FALSE(manager.fileExists("a", 0));
    EXPECT_FALSE(manager.deleteFile("a", 0, nullptr, nullptr));
    EXPECT_FALSE(manager.refreshFileList());
    EXPECT_EQ(manager.fileBlocks(0, "a"), 0u);
    // None of the five calls above may make the folder, since each only looks for or removes a
    // save.
    EXPECT_FALSE(tree.exists("Game")) << "looking writes nothing";
    EXPECT_GT(manager.freeBlocks(0), 0u);
    EXPECT_TRUE(tree.exists(kSaves)) << "the room for a save is asked where it will go";

    // A folder name that climbs up, is absolute, has a dot part or is empty leaves the save folder
    // empty, and a later create reports that it was not found.
    for (const char* name : {"..\\Elsewhere", "/abs", "a\\.\\b", ""}) {
        Win32MemoryCardManager other;
        other.setSaveFolderName(name);
        other.init();
        EXPECT_EQ(other.saveFolder(), "") << name;
        EXPECT_EQ(other.createFile("a", "", "", 1, 0, 0, nullptr), nullptr) << name;
        EXPECT_EQ(other.getLastError(), MemoryCardError::NotFound) << name;
    }
}

// ---- Exclusive use and deleting -----------------------------------------------------------

TEST_F(SaveStorageTest, AnOpenSaveIsHeldExclusivelyAcrossItsWrites)
{
    store("held", "payload", 1);
    MemoryCardFile* file = manager.openFile("held", 1, 0, nullptr, 0);
    ASSERT_NE(file, nullptr);
    // The second open fails because of the lock, yet the code ends as zero. The null result is the
    // only sign, the same as for a missing save.
    manager.setLastError(19, 0);
    EXPECT_EQ(manager.openFile("held", 1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(manager.getLastError(), 0u) << "a failed path check reports nothing further";
    EXPECT_TRUE(manager.fileExists("held", 0)) << "a save in use still exists";

    ASSERT_TRUE(manager.readFile(file, nullptr));
    // A write replaces the file with a new one, so a lock tied to the old file would no longer
    // guard the name. The refusals below depend on the lock having moved along.
    ASSERT_TRUE(manager.writeFile(file, nullptr));
    EXPECT_EQ(manager.openFile("held", 1, 0, nullptr, 0), nullptr) << "the lock moved to the new file";
    EXPECT_EQ(manager.createFile("held", "", "", 1, 1, 0, nullptr), nullptr);
    EXPECT_FALSE(manager.deleteFile("held", 0, record, &gCalls));
    EXPECT_EQ(manager.getLastError(), MemoryCardError::Failure);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].error, MemoryCardError::Failure);
    EXPECT_TRUE(tree.exists(save("held")));

    // The object still reads the file it holds.
    ASSERT_TRUE(manager.readFile(file, nullptr));
    EXPECT_EQ(payloadOf(file), "payload");
    manager.closeFile(file, nullptr);
    file = manager.openFile("held", 1, 0, nullptr, 0);
    ASSERT_NE(file, nullptr);
    manager.closeFile(file, nullptr);
}

TEST_F(SaveStorageTest, DeletingRemovesTheFileAndItsEntryAndAMissingFileIsNoError)
{
    store("gone", "payload", 0);
    // The list is filled first, as otherwise the missing entry after the delete would prove
    // nothing.
    manager.refreshFileList();
    ASSERT_NE(manager.findFileInfo("gone", 0), nullptr);

    int value = 0;
    EXPECT_TRUE(manager.deleteFile("GONE", 0, record, &value));
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].target, &value) << "a delete's callback gets the caller's value";
    EXPECT_EQ(gCalls[0].error, 0u);
    EXPECT_FALSE(tree.exists(save("gone")));
    EXPECT_EQ(manager.findFileInfo("gone", -1), nullptr);
    EXPECT_TRUE(manager.refreshFileList()) << "the delete changed the list";

    gCalls.clear();
    manager.setLastError(19, 0);
    // Deleting a missing save returns false with a zero code, and the callback still runs. A
    // caller that must tell a failure from an absent file has to look at the code.
    EXPECT_FALSE(manager.deleteFile("gone", 0, record, &value));
    EXPECT_EQ(manager.getLastError(), 0u);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].error, 0u);
}

TEST_F(SaveStorageTest, CloseCallsBackAndDeletesTheObject)
{
    MemoryCardFile* file = manager.createFile("c", "", "", 4, 0, 0, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(manager.closeFile(file, record));
    ASSERT_EQ(gCalls.size(), 1u);
    // The object is gone by now, so its pointer is only compared, not followed.
    EXPECT_EQ(gCalls[0].target, file);
    EXPECT_EQ(gCalls[0].error, 0u);
    // Closing null returns false and makes no callback, which is why the count stays at one.
    EXPECT_FALSE(manager.closeFile(nullptr, record));
    EXPECT_EQ(gCalls.size(), 1u);
}

// ---- Interrupted writes -------------------------------------------------------------------

TEST_F(SaveStorageTest, AWriteKilledHalfwayLeavesTheOldSaveReadable)
{
    // The payload is far above the 1000-byte limit set below, so the write is sure to be cut off
    // before it ends.
    const std::string old = savePayload(4000, 1);
    store("Profile", old, 9);
    MemoryCardFile* file = manager.openFile("Profile", 9, 0, nullptr, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(manager.readFile(file, nullptr));

    // The limit and the changed payload stay in the child process. The parent's object keeps its
    // own memory and still holds the save.
    testsupport::ChildProcess child([&] {
        // The file-size limit kills the process in the middle of the payload.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::memset(file->getData(), 'N', file->getSize());
        manager.writeFile(file, nullptr);
        return 0;
    });
    EXPECT_EQ(child.wait(), -1) << "the writer died of a signal";

    std::vector<std::string> names = tree.list(kSaves);
    ASSERT_EQ(names.size(), 2u) << "the save and the cut-off new copy";
    EXPECT_EQ(names[0], "Profile.sav");
    // The cut-off copy holds the 80-byte header and 920 bytes of payload. Its header promises
    // 4000, so as a save it would be refused; it does no harm because the old file was not yet
    // replaced.
    EXPECT_EQ(tree.read(std::string(kSaves) + "/" + names[1]).size(), 1000u);

    // Reading through the surviving object and then through a fresh open checks both the file that
    // is held and the one found by name.
    ASSERT_TRUE(manager.readFile(file, nullptr)) << "the old save through the object that survived";
    EXPECT_EQ(payloadOf(file), old);
    manager.closeFile(file, nullptr);
    file = manager.openFile("profile", 9, 0, nullptr, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(manager.readFile(file, nullptr));
    EXPECT_EQ(payloadOf(file), old);
    manager.closeFile(file, nullptr);

    manager.refreshFileList();
    EXPECT_EQ(manager.getFileCount(), 1) << "the cut-off copy is no save";
}

TEST_F(SaveStorageTest, AFailedWriteReportsDiskFullAndLeavesOnlyTheOldSave)
{
    const std::string old = savePayload(4000, 1);
    store("Profile", old, 9);
    MemoryCardFile* file = manager.openFile("Profile", 9, 0, nullptr, 0);
    ASSERT_NE(file, nullptr);

    // The child has its own copy of gCalls, so it checks the callback itself and passes the result
    // back as its exit code. The 100 marks a write that succeeded or a callback that did not match
    // the last error.
    testsupport::ChildProcess child([&] {
        // Ignored, the limit makes the write fail as a full disk would.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::memset(file->getData(), 'N', file->getSize());
        gCalls.clear();
        const bool wrote = manager.writeFile(file, record);
        if (wrote || gCalls.size() != 1 || gCalls[0].error != manager.getLastError())
            return 100;
        return int(manager.getLastError());
    });
    EXPECT_EQ(child.wait(), int(MemoryCardError::DiskFull));
    // Unlike a killed process, a write that fails can clean up, so its unfinished copy must be
    // gone.
    EXPECT_EQ(tree.list(kSaves), std::vector<std::string>{"Profile.sav"});
    ASSERT_TRUE(manager.readFile(file, nullptr));
    EXPECT_EQ(payloadOf(file), old);
    manager.closeFile(file, nullptr);
}

// ---- Blocks and space ---------------------------------------------------------------------

TEST_F(SaveStorageTest, BlocksNeededRoundsTheFileToPagesPlusTwoPages)
{
    // The file is 80 + payload, rounded up to 4096-byte pages, plus two pages, then rounded up to
    // blocks of four pages. For 24496 that is 24576 bytes, 6 + 2 = 8 pages and 2 blocks; one byte
    // more makes 9 pages and 3 blocks. The largest payload gives 1048577 + 2 pages and 262145
    // blocks, which holds only if the sum does not wrap at 32 bits.
    const struct {
        uint32_t payload;
        uint32_t blocks;
    } cases[] = {
        {100, 1}, {16000, 2}, {0, 1}, {16304, 2}, {24496, 2}, {24497, 3}, {0xFFFFFFFFu, 262145},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager.blocksNeeded(0, c.payload), c.blocks) << c.payload;
}

TEST_F(SaveStorageTest, FreeBlocksShortBlocksAndCanSaveFollowTheFreeSpace)
{
    // This call comes first because it makes the save folder, which must exist before getFreeSpace
    // can be asked about it.
    const uint32_t free = manager.freeBlocks(0);
    uint64_t bytes = 0;
    ASSERT_TRUE(platform::getFreeSpace(manager.saveFolder(), bytes));
    // Part blocks do not count, and a disk with more blocks than 32 bits can hold is reported as
    // the largest value.
    const uint64_t blocks = bytes / 16384;
    // The free space moves while other programs write; allow a little drift.
    EXPECT_NEAR(double(free), double(blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : blocks), 4096.0);

    // On a nearly full disk the small save might not fit, so these checks run only when there is
    // clear room.
    if (free > 10) {
        EXPECT_EQ(manager.blocksShort(0, "x", 100), 0u);
        EXPECT_EQ(manager.checkCanSave(0, "x", 100), 0u);
    }
    // The largest payload needs about 4 GiB. Whether that fits depends on the machine, so the
    // expected shortage is worked out from the free space and may be zero.
    const uint32_t needed = manager.blocksNeeded(0, 0xFFFFFFFFu);
    const uint32_t shortBy = manager.blocksShort(0, "x", 0xFFFFFFFFu);
    const uint32_t freeNow = manager.freeBlocks(0);
    EXPECT_EQ(shortBy, needed > freeNow ? needed - freeNow : 0u);
    EXPECT_EQ(manager.checkCanSave(0, "x", 0xFFFFFFFFu), shortBy > 0 ? MemoryCardError::NoSpace : 0u);
}

TEST_F(SaveStorageTest, FileBlocksCountsTheListedSize)
{
    EXPECT_EQ(manager.fileBlocks(0, "big"), 0u);
    store("big", savePayload(20000), 0);  // 20080 bytes: 5 pages + 2 = 7 pages
    store("small", savePayload(100), 0);  // 1 page + 2 = 3 pages
    // Here pages are rounded down to blocks, while blocksNeeded rounds up: 7 pages give 1, 3 give
    // 0 and 10 give 2. A small save can therefore count as no blocks even though it exists.
    EXPECT_EQ(manager.fileBlocks(0, "big"), 1u);
    EXPECT_EQ(manager.fileBlocks(0, "small"), 0u);
    store("big", savePayload(30000), 0);  // 30080 bytes: 8 pages + 2 = 10 pages
    EXPECT_EQ(manager.fileBlocks(0, "BIG"), 2u) << "a write flags the list for a refresh";
    // A slot other than 0 has no files, so the answer is zero even for a name that is listed.
    EXPECT_EQ(manager.fileBlocks(1, "big"), 0u);
}

// ---- The file list ------------------------------------------------------------------------

TEST_F(SaveStorageTest, TheFileListIsBuiltLazilyAndKeepsVanishedEntries)
{
    put("Alpha", SaveFileSpec("a"));
    // The list goes by name and file type alone: this file could not be opened as a save but is
    // listed with its 17 bytes. The text file, the temporary copy and the folder ending in .sav
    // are left out.
    tree.write(save("beta"), "not even a header");
    tree.write(std::string(kSaves) + "/notes.txt", "x");
    tree.write(std::string(kSaves) + "/beta.sav.tmp123-0", "a cut-off write");
    tree.makeFolder(std::string(kSaves) + "/folder.sav");

    // init does not read the folder; the list stays empty until the first refresh.
    EXPECT_EQ(manager.getFileCount(), 0);
    EXPECT_TRUE(manager.refreshFileList());
    ASSERT_EQ(manager.getFileCount(), 2);
    const MemoryCardFileInfo* alpha = manager.findFileInfo("alpha", 0);
    ASSERT_NE(alpha, nullptr);
    EXPECT_STREQ(alpha->name, "Alpha");
    // The listed size is that of the whole file, 80 + 1, not of the payload.
    EXPECT_EQ(alpha->size, 81u);
    EXPECT_EQ(alpha->slot, 0);
    // A slot of -1 matches any slot, while any other value must be the entry's own.
    ASSERT_NE(manager.findFileInfo("BETA", -1), nullptr);
    EXPECT_EQ(manager.findFileInfo("BETA", -1)->size, 17u);
    EXPECT_EQ(manager.findFileInfo("beta", 1), nullptr);
    EXPECT_EQ(manager.findFileInfo(nullptr, -1), nullptr);
    EXPECT_NE(manager.getFileInfo(0), nullptr);
    EXPECT_NE(manager.getFileInfo(1), nullptr);
    EXPECT_EQ(manager.getFileInfo(2), nullptr);
    EXPECT_EQ(manager.getFileInfo(-1), nullptr);
    // The result says whether the list changed, not whether the refresh worked.
    EXPECT_FALSE(manager.refreshFileList()) << "nothing changed";

    // A file that appears unseen is found only after something touches the folder.
    put("gamma", SaveFileSpec("g"));
    EXPECT_FALSE(manager.refreshFileList());
    EXPECT_EQ(manager.getFileCount(), 2);
    // Finding the file flags the list as out of date, so the next refresh reads the folder again.
    EXPECT_TRUE(manager.fileExists("gamma", 0));
    EXPECT_TRUE(manager.refreshFileList());
    EXPECT_EQ(manager.getFileCount(), 3);

    // Entries of files removed behind the manager's back stay.
    tree.remove(save("Alpha"));
    EXPECT_FALSE(manager.fileExists("alpha", 0));
    EXPECT_FALSE(manager.refreshFileList());
    // A listed name is thus no proof that the file is there. Only a delete made through the
    // manager takes an entry away.
    EXPECT_NE(manager.findFileInfo("alpha", 0), nullptr);
}

TEST_F(SaveStorageTest, ShutdownDropsTheListAndASecondInitRebuildsIt)
{
    store("kept", "k", 0);
    manager.refreshFileList();
    ASSERT_EQ(manager.getFileCount(), 1);
    manager.shutdown();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getFileCount(), 0);
    EXPECT_TRUE(manager.init());
    // A second init leaves the list empty too, so callers have to refresh after each start.
    EXPECT_EQ(manager.getFileCount(), 0);
    EXPECT_TRUE(manager.refreshFileList());
    EXPECT_EQ(manager.getFileCount(), 1);
}

// ---- Constant answers, errors and the unstarted manager ----------------------------------

TEST(Win32MemoryCardManagerTest, DeviceSlotsAndTheErrorMapping)
{
    Win32MemoryCardManager manager;
    const MemoryCardDeviceInfo* info = manager.getDeviceInfo(0);
    ASSERT_NE(info, nullptr);
    // The 11 bytes are the first byte, the nine letters and the ending zero, so the text must
    // follow that byte without padding.
    EXPECT_EQ(std::memcmp(info, "\x13memoryHDD", 11), 0);
    EXPECT_EQ(manager.getSlotCount(), 1);
    EXPECT_TRUE(manager.isSlotValid(0));
    EXPECT_FALSE(manager.isSlotValid(1));
    EXPECT_FALSE(manager.isSlotValid(-1));
    EXPECT_EQ(manager.checkCard(0), 0u);

    // Several system codes share one result: 2 and 3 both give 6, while 5, 32 and 19 have no code
    // of their own and fall back to 1.
    const struct {
        uint32_t win32;
        uint32_t code;
    } cases[] = {{0, 0}, {2, 6}, {3, 6}, {1167, 7}, {82, 12}, {1005, 21}, {112, 22}, {5, 1}, {32, 1}, {19, 1}};
    for (const auto& c : cases) {
        manager.setLastWin32Error(c.win32, 4);
        EXPECT_EQ(manager.lastError().code, c.code) << c.win32;
        EXPECT_EQ(manager.lastError().slot, 4);
    }
}

namespace {

std::vector<std::string> gReports;

// Keeps the report text and answers that the program should go on, so one test can pass through
// many assertions without stopping.
int recordReport(const char* text)
{
    gReports.push_back(text);
    return AssertionHandler::ContinueAnswer;
}

} // namespace

TEST(Win32MemoryCardManagerTest, AnUnstartedManagerAssertsAndAnswersNothing)
{
    TempTree tree;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", tree.root().c_str()};
    Win32MemoryCardManager manager;
    uint8_t buffer[8] = {};
    MemoryCardFile* none = nullptr;
    gReports.clear();
    // The handler is global, so the previous hook is kept and put back after the calls; later
    // tests would otherwise report into this list.
    const AssertionHandler::Hook previous = gAssertionHandler.setHook(recordReport);
    EXPECT_EQ(manager.createFile("a", "", "", 8, 0, 0, buffer), nullptr);
    EXPECT_EQ(manager.openFile("a", 0, 0, buffer, 8), nullptr);
    EXPECT_FALSE(manager.deleteFile("a", 0, nullptr, nullptr));
    EXPECT_FALSE(manager.fileExists("a", 0));
    // The null file is never followed, because the check for a started manager comes before any
    // use of it.
    EXPECT_FALSE(manager.writeFile(none, nullptr));
    EXPECT_FALSE(manager.readFile(none, nullptr));
    EXPECT_EQ(manager.freeBlocks(0), 0u);
    // Zero here does not mean that the save fits: an unstarted manager has no answer. checkCanSave
    // tells the difference by returning a failure.
    EXPECT_EQ(manager.blocksShort(0, "a", 8), 0u);
    EXPECT_EQ(manager.fileBlocks(0, "a"), 0u);
    EXPECT_EQ(manager.checkCanSave(0, "a", 8), MemoryCardError::Failure);
    EXPECT_FALSE(manager.refreshFileList());
    gAssertionHandler.setHook(previous);

    // Eleven calls were made above and each must report exactly once, so a function that calls
    // another one must not assert twice.
    EXPECT_EQ(gReports.size(), 11u);
    for (const std::string& text : gReports) {
        EXPECT_NE(text.find("Win32MemoryCardManager not initialized."), std::string::npos) << text;
        EXPECT_NE(text.find("PCMemoryCard"), std::string::npos) << text;
    }
    EXPECT_EQ(manager.blocksNeeded(0, 100), 1u) << "plain arithmetic needs no start";
}

TEST(Win32MemoryCardManagerTest, TheGlobalManagerIsStoppedWithTheFrameworkGlobals)
{
    TempTree tree;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", tree.root().c_str()};
    // The general pointer and the platform object are the same manager, so starting one starts the
    // other.
    EXPECT_EQ(gMemoryCardManager, &gWin32MemoryCardManager);
    startFrameworkGlobals();
    EXPECT_FALSE(gMemoryCardManager->isInitialized()) << "the shell's init starts it";
    // Starting the framework globals does not start the manager. Without this init, the last check
    // would pass even if the stop did nothing.
    ASSERT_TRUE(gMemoryCardManager->init());
    // No folder name is set in this test, so the path shows the name the global manager already
    // carries.
    EXPECT_EQ(gWin32MemoryCardManager.saveFolder(), tree.path("Morvantic/Saves"));
    stopFrameworkGlobals();
    EXPECT_FALSE(gMemoryCardManager->isInitialized());
}
