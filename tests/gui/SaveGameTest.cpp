// The save popup's file operations on real files in a temporary tree: the container's CRC in
// the file and the caller's block, the checks of a load and the dialogs they lead to, the
// answers, writes that fail over a good save (file size limit, a full file system, a
// read-only folder, a held file), deletes, refused and busy operations, unload mid-operation,
// and the debug data in save storage.
#include "gui/SaveGame.h"

#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceType.h"
#include "Framework/PC/Win32MemoryCardManager.h"
#include "graphics/GrResourceTypes.h"
#include "gui/GuiInterface.h"
#include "platform/files/Files.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SaveContainerWriter.h"
#include "tests/support/SaveFileWriter.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

// Drives the save popup through saves, loads and debug-data calls on a temporary tree and compares
// results, dialogs and bytes on disk. An operation starts with save or load and advances by
// updates until the popup is no longer busy; its callback then appends the outcome here. In these
// tests 1 is done, 2 a general error given up, and 3 a damaged file given up, a refusal or an
// unload. The list is global because the callback takes just an int, so it is cleared before a
// fresh count. Tests that change limits, mounts or users report fault bits instead.
std::vector<int> gResults;

void record(int result)
{
    gResults.push_back(result);
}

// One dialog as the popup asked for it, held as text keys. The defaulted comparison lets a test
// check the whole sequence of dialogs at once.
struct Dialog {
    std::string title, message, button0, button1;
    bool operator==(const Dialog&) const = default;
};

// Lets the test framework print a dialog readably when a comparison fails. It is found by
// argument-dependent lookup, so it has to stay in the same namespace as Dialog.
std::ostream& operator<<(std::ostream& out, const Dialog& d)
{
    return out << "{" << d.title << ", " << d.message << ", " << d.button0 << ", " << d.button1 << "}";
}

// The general dialog has just one button; the empty last field stands for a null second button, as
// showDialog records it.
const Dialog kGeneralDialog{"sgErrorTitle", "sgGeneralIOError", "sgButtonDontSave", ""};
const Dialog kNoFileDialog{"sgNoFileTitle", "sgNoFile", "sgButtonDontSave", "sgButtonDelete"};
const Dialog kDamagedDialog{"sgCorruptTitle", "sgCorrupt", "sgButtonDontSave", "sgButtonDelete"};

// The game's popup as far as the steps see it: it records each dialog and answers it from a
// queue (2 don't save, 3 delete); without an answer the dialog waits.
class AnsweringSaveGame : public SaveGame {
public:
    // Records the dialog before answering, so the list holds the order in which they came. A null
    // button is stored as an empty string, which keeps a std::string from being built from a null
    // pointer. The countdown, visibility and third button are the same for the dialogs here and
    // are checked on the spot.
    void showDialog(const char* title, const char* message, float countdown, bool visible, const char* button0,
                    const char* button1, const char* button2) override
    {
        dialogs.push_back({title, message, button0 ? button0 : "", button1 ? button1 : ""});
        EXPECT_FLOAT_EQ(countdown, 0.25f);
        EXPECT_TRUE(visible);
        EXPECT_EQ(button2, nullptr);
        // One answer is used up per dialog. With an empty queue nothing is set and the operation
        // stays busy, which the test of destruction mid-operation relies on.
        if (!answers.empty()) {
            setDialogAnswer(answers.front());
            answers.pop_front();
        }
    }
    std::vector<Dialog> dialogs;
    std::deque<int> answers;
};

constexpr char kSaveFile[] = "Saves/QVSave.dat";
// Sixteen bytes of data behind a 48-byte header make a container of 64 bytes, so byte 63 is the
// final 'F'.
const std::string kData = "0123456789ABCDEF";

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Copies the word out because the offset need not be aligned for a direct read. The caller must
// know that offset + 4 lies within the string; the save test asserts the file size first.
uint32_t wordAt(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

class SaveGameTest : public ::testing::Test {
protected:
    // The results are cleared because the list is global and would still hold those of the test
    // before.
    void SetUp() override
    {
        startFileManager();
        gResults.clear();
        describe(popup, tree.enginePath(kSaveFile));
    }
    // The popup is a member and would be destroyed only after this method, so it is unloaded here
    // while the file manager still runs.
    void TearDown() override
    {
        popup.unload();
        stopFileManager();
    }

    // Static and taking its target, so that it also serves the popups that tests create for
    // themselves.
    static void describe(SaveGameBase& target, const std::string& path)
    {
        SaveDescription description;
        std::snprintf(description.path, sizeof description.path, "%s", path.c_str());
        target.setSaveDescription(13, description, nullptr);
    }
    // Each GUI update takes one step; an operation ends within a few.
    static void run(SaveGameBase& target)
    {
        // The limit of 64 updates turns an operation that never ends, such as one waiting for an
        // unqueued answer, into a failed expectation instead of a hang.
        for (int i = 0; i < 64 && target.isBusy(); ++i)
            target.update(1.0f / 60.0f);
        EXPECT_FALSE(target.isBusy());
    }
    void writeSave(const Bytes& bytes) const { tree.write(kSaveFile, text(bytes)); }
    std::string saved() const { return tree.read(kSaveFile); }
    std::vector<std::string> saveFolder() const { return tree.list("Saves"); }

    // Declared before the popup and so destroyed after it: the folder outlives the popup that
    // works in it.
    TempTree tree;
    AnsweringSaveGame popup;
    // The block as a caller holds it, with its size word set but without the CRC that build()
    // includes. A save or a load of a missing file fills that in.
    Bytes block = SaveContainer(kData).block();
};

TEST_F(SaveGameTest, ASaveWritesTheCrcIntoTheFileAndOnlyTheCrcBackIntoTheBlock)
{
    // Compares a new popup with one that has been given a description: the description adds 0x2 to
    // the flags.
    const SaveGame fresh;
    EXPECT_EQ(fresh.getFlags(), 0x4u);
    EXPECT_EQ(popup.getFlags(), 0x6u);
    EXPECT_EQ(popup.getSaveKind(), 13);

    popup.save(block.data(), record);
    EXPECT_TRUE(popup.isBusy());
    EXPECT_TRUE(popup.isShown());
    // Byte 50 is the third data byte, '2', behind the 48-byte header. The file must still hold
    // '2', which shows that the save works from a copy taken when it started.
    block[50] = 'x';  // the game goes on changing its block while the popup works
    run(popup);
    EXPECT_EQ(gResults, std::vector<int>{1});
    const std::string file = saved();
    ASSERT_EQ(file.size(), 64u);
    // A fixed number rather than a computed one, so that the helper building the expected file in
    // the next check is tested against it too.
    EXPECT_EQ(wordAt(file, 40), 0x983C37B5u);
    EXPECT_EQ(file, text(SaveContainer(kData).build())) << "the block as it was when the save started";
    EXPECT_EQ(wordAt(std::string(block.begin(), block.end()), 40), 0x983C37B5u);
    EXPECT_EQ(block[50], 'x') << "only the CRC goes back";
    EXPECT_EQ(saveFolder(), std::vector<std::string>{"QVSave.dat"});
    EXPECT_TRUE(popup.hasSucceeded());
    EXPECT_EQ(popup.getLastError(), 0);
    EXPECT_STREQ(popup.getLastGoodPath(), tree.enginePath(kSaveFile).c_str());

    Bytes loaded(64, 0);
    // Sets the low byte of the little-endian size word at offset 4, so the block declares 64
    // bytes. A zero size word would be refused before the file is looked at.
    loaded[4] = 64;
    popup.load(loaded.data(), record, 0);
    run(popup);
    EXPECT_EQ(gResults, (std::vector<int>{1, 1}));
    // The load fills the whole block from the file, including the '2' that the game's own block no
    // longer has.
    EXPECT_EQ(text(loaded), file);
    EXPECT_EQ(popup.getFlags(), 0x1C07u);
}

TEST_F(SaveGameTest, LoadChecksTheFileAndNeverTakesABadOne)
{
    const Bytes good = SaveContainer(kData).build();
    // Changes the size the container states about itself, while the caller's block goes on
    // declaring 64 bytes.
    const auto withSizeWord = [](uint32_t word) {
        SaveContainer c(kData);
        c.sizeWord = word;
        return c.build();
    };
    Bytes shortFile = good;
    shortFile.pop_back();
    Bytes longFile = good;
    longFile.push_back(0);
    Bytes changed = good;
    changed[63] = 'G';
    // Makes sure the changed byte really changes the CRC: the file still stores 0x983C37B5, so the
    // load has a mismatch to find.
    ASSERT_EQ(saveContainerCrc(changed), 0xEF3B0723u);
    // Each case in a folder of its own: what it writes there, or a folder in the file's place.
    const struct {
        const char* name;
        // No value means that no file is written, while an empty Bytes writes a file of zero
        // length. The two end differently: a missing file is created with result 1, an empty one
        // counts as damaged with result 3.
        std::optional<Bytes> file;
        bool folder;
        int result;
        std::vector<Dialog> dialogs;
        int lastError;
    } cases[] = {
        {"missing", {}, false, 1, {}, 0},
        {"63 bytes", shortFile, false, 3, {kDamagedDialog}, 23},
        {"65 bytes", longFile, false, 3, {kDamagedDialog}, 23},
        {"byte 63 changed", changed, false, 3, {kDamagedDialog}, 23},
        {"own size 40", withSizeWord(40), false, 3, {kDamagedDialog}, 23},
        {"own size 200", withSizeWord(200), false, 3, {kDamagedDialog}, 23},
        {"own size 63", withSizeWord(63), false, 3, {kDamagedDialog}, 23},
        {"empty", Bytes(), false, 3, {kDamagedDialog}, 23},
        {"a folder", {}, true, 2, {kGeneralDialog}, 5},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(index++) + "/QVSave.dat";
        // The index has already moved on in the line above, so index - 1 names the same folder:
        // case0 for the first case.
        tree.makeFolder("case" + std::to_string(index - 1));
        if (c.file)
            tree.write(name, text(*c.file));
        if (c.folder)
            tree.makeFolder(name);
        AnsweringSaveGame load;
        describe(load, tree.enginePath(name));
        // Queued for each case, though the missing file shows no dialog and leaves the answer
        // unused.
        load.answers = {2};
        // Other data than in the files, so that a block overwritten by a rejected load would show
        // up against the copy taken next.
        Bytes caller = SaveContainer("fedcba9876543210").block();
        const Bytes original = caller;
        gResults.clear();
        load.load(caller.data(), record, 0);
        run(load);
        EXPECT_EQ(gResults, std::vector<int>{c.result});
        EXPECT_EQ(load.dialogs, c.dialogs);
        EXPECT_EQ(load.getLastError(), c.lastError);
        // A load that finds no file turns into a first save: the caller's block gets its CRC and
        // is written out, and the result is the same 1 as for a real load.
        if (c.result == 1) {
            EXPECT_EQ(text(caller), text(SaveContainer("fedcba9876543210").build())) << "the block with its CRC";
            EXPECT_EQ(tree.read(name), text(caller)) << "a missing file is written from the block";
            EXPECT_TRUE(load.hasSucceeded());
        } else {
            EXPECT_EQ(caller, original) << "the block unchanged";
            EXPECT_FALSE(load.hasSucceeded());
            if (c.file) {
                EXPECT_EQ(tree.read(name), text(*c.file)) << "the file untouched";
            }
        }
        load.unload();
    }
}

// A path longer than the file volume takes (255 characters) would give a file that no load
// can open again: a general error, and nothing is written.
TEST_F(SaveGameTest, APathBeyondTheVolumesLengthIsAGeneralError)
{
    std::string path = tree.enginePath("");
    // Grows the path in steps of 41 characters and then cuts it to 246, so the final length does
    // not depend on how long the temporary folder's own path is.
    while (path.size() < 250)
        path += "\\" + std::string(40, 'd');
    path.resize(246);
    // The cut may fall right after a separator; replacing it avoids two separators in a row once
    // the file name is added.
    if (path.back() == '\\')
        path.back() = 'd';
    // Adds 11 characters to the 246, giving 257: beyond the volume's 255 and below 260.
    path += "\\QVSave.dat";
    ASSERT_GT(path.size(), 255u);
    ASSERT_LT(path.size(), 260u);
    describe(popup, path);
    // One answer for the load and one for the save, as both are expected to stop at the general
    // dialog.
    popup.answers = {2, 2};
    popup.load(block.data(), record, 0);
    run(popup);
    popup.save(block.data(), record);
    run(popup);
    EXPECT_EQ(gResults, (std::vector<int>{2, 2}));
    EXPECT_EQ(popup.dialogs, (std::vector<Dialog>{kGeneralDialog, kGeneralDialog}));
    EXPECT_EQ(popup.getLastError(), 206);
    // The tree must be empty, so not even the first of the long path's folders was created.
    EXPECT_EQ(tree.list(""), std::vector<std::string>{});
}

TEST_F(SaveGameTest, TheAnswersToADamagedFile)
{
    Bytes damaged = SaveContainer(kData).build();
    damaged[63] = 'G';
    writeSave(damaged);

    // Don't save: given up, writes refused from then on, the file as it was.
    popup.answers = {2};
    Bytes caller = SaveContainer("fedcba9876543210").block();
    popup.load(caller.data(), record, 0);
    run(popup);
    EXPECT_EQ(gResults, std::vector<int>{3});
    // Giving up on a damaged file blocks later saves, so that the game cannot silently replace a
    // file the player chose to keep.
    EXPECT_FALSE(popup.isWriteAllowed());
    EXPECT_EQ(popup.getFlags() & (0x400u | 0x1000u), 0u) << "a given-up operation has not ended";
    // The refusal calls back inside save itself, without an update, so the second 3 is there at
    // once.
    popup.save(caller.data(), record);
    EXPECT_FALSE(popup.isBusy());
    EXPECT_EQ(gResults, (std::vector<int>{3, 3})) << "at once";
    EXPECT_EQ(saved(), text(damaged));

    // Delete: a fresh file from the caller's data, and writes allowed again.
    popup.answers = {3};
    popup.dialogs.clear();
    // A load is still accepted while writes are refused, and it is the way back: answering its
    // dialog with delete allows writing again.
    popup.load(caller.data(), record, 0);
    run(popup);
    EXPECT_EQ(gResults, (std::vector<int>{3, 3, 1}));
    EXPECT_EQ(popup.dialogs, std::vector<Dialog>{kDamagedDialog});
    // The caller's block has survived the earlier load and refused save, so its data is what the
    // new file holds.
    EXPECT_EQ(saved(), text(SaveContainer("fedcba9876543210").build()));
    EXPECT_TRUE(popup.isWriteAllowed());
    EXPECT_EQ(saveFolder(), std::vector<std::string>{"QVSave.dat"});
}

TEST_F(SaveGameTest, DeletingAFileThatWentMeanwhileWritesItAndAHeldOneIsKept)
{
    Bytes damaged = SaveContainer(kData).build();
    damaged[63] = 'G';
    writeSave(damaged);
    popup.answers = {3};
    popup.load(block.data(), record, 0);
    // Stops with the delete chosen but not yet carried out, since an update takes one step. That
    // leaves a gap in which the file can vanish.
    for (int i = 0; i < 64 && popup.getStep() != SaveGameBase::kDelete; ++i)
        popup.update(1.0f / 60.0f);
    ASSERT_EQ(popup.getStep(), SaveGameBase::kDelete);
    // The delete now finds no file. This counts as done and the operation goes on to write the
    // block, ending with 1.
    tree.remove(kSaveFile);
    run(popup);
    EXPECT_EQ(gResults, std::vector<int>{1});
    EXPECT_EQ(saved(), text(SaveContainer(kData).build()));

    writeSave(damaged);
    platform::FileHandle holder;
    // Holds the file exclusively to the end of the test, so that the delete asked for by the
    // answer cannot succeed.
    ASSERT_TRUE(holder.open(tree.path(kSaveFile), platform::OpenMode::ReadWrite, platform::Share::Exclusive));
    // Two answers, because the failed delete leads to a second dialog: 3 for the damaged file,
    // then 2 for the general error.
    popup.answers = {3, 2};
    popup.dialogs.clear();
    popup.load(block.data(), record, 0);
    run(popup);
    EXPECT_EQ(gResults, (std::vector<int>{1, 2}));
    EXPECT_EQ(popup.dialogs, (std::vector<Dialog>{kDamagedDialog, kGeneralDialog}));
    EXPECT_EQ(popup.getErrorKind(), 1);
    // The error number of the file being held, the same one that a save over a held file gives
    // further down.
    EXPECT_EQ(popup.getLastError(), 32);
    EXPECT_EQ(saved(), text(damaged)) << "kept";
}

// A save over a good one that fails as it writes: the general dialog, "don't save" gives 2,
// the old file stays as it was and no temporary file is left.
class SaveGameWriteFailureTest : public SaveGameTest {
protected:
    // Powers of two, so that one int can carry several findings out of a child process: 9 means a
    // wrong result and a changed old file. All bits together make 127.
    enum Fault : int {
        kWrongResult = 1,
        kWrongKind = 2,
        kWrongError = 4,
        kOldFileChanged = 8,
        kLeftovers = 16,
        kSucceeded = 32,
        kNotPermitted = 64,
    };

    // Runs the save and names what went wrong as fault bits (0: as expected).
    int saveOverGoodOne(const std::string& folder, int expectedError)
    {
        const std::string name = folder + "/QVSave.dat";
        const std::string old = text(SaveContainer("the old save....").build());
        // Callers that restrict writing create the old save beforehand, since it could not be
        // written under those limits. Its text has 16 characters, so the old and new containers
        // are both 64 bytes long.
        if (!tree.exists(name))
            tree.write(name, old);
        AnsweringSaveGame save;
        describe(save, tree.enginePath(name));
        save.answers = {2};
        gResults.clear();
        save.save(block.data(), record);
        run(save);
        int faults = 0;
        if (gResults != std::vector<int>{2})
            faults |= kWrongResult;
        if (save.getErrorKind() != 1 || save.dialogs != std::vector<Dialog>{kGeneralDialog})
            faults |= kWrongKind;
        if (save.getLastError() != expectedError)
            faults |= kWrongError;
        // Checks that the old save still opens and that its bytes are the same, so a truncated or
        // half-written file counts as changed.
        if (platform::FileHandle probe; !probe.open(tree.path(name), platform::OpenMode::Read) || tree.read(name) != old)
            faults |= kOldFileChanged;
        const std::vector<std::string> left = tree.list(folder);
        // Another name in the folder would be a temporary file left behind. The filler is allowed
        // because the full file system test puts it there itself.
        if (left != std::vector<std::string>{"QVSave.dat"} && left != std::vector<std::string>{"QVSave.dat", "filler"})
            faults |= kLeftovers;
        if (save.hasSucceeded())
            faults |= kSucceeded;
        save.unload();
        return faults;
    }
};

TEST_F(SaveGameWriteFailureTest, AFileSizeLimit)
{
    // Written before the limit applies, as the container's 64 bytes would not fit under it either.
    tree.write("Limited/QVSave.dat", text(SaveContainer("the old save....").build()));
    // The limit holds for a whole process, so it is set in a child and cannot disturb other tests.
    ChildProcess child([&] {
        // Going over the limit raises this signal, whose default action ends the process. Ignored,
        // it lets the write return an error that the popup can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // 32 bytes is half of the 64-byte container, so the write fails after it has begun.
        const rlimit limit{32, 32};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return int(kNotPermitted);
        return saveOverGoodOne("Limited", 112);
    });
    // Lowering a limit needs no privilege, so unlike the mount test this one has no reason to
    // skip.
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(SaveGameWriteFailureTest, AFullFileSystem)
{
    tree.makeFolder("Full");
    const std::string mountPoint = tree.path("Full");
    ChildProcess child([&] {
        // Read before unshare, because in a new user namespace without mappings the process no
        // longer sees its own ids.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (uid != 0) {
            // Mounting needs privileges that an ordinary user has only inside a user namespace of
            // its own. Root needs just the mount namespace and takes the other branch.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return int(kNotPermitted);
            // The kernel lets an unprivileged process write its gid_map only after setgroups has
            // been denied, so this has to come first.
            writeFile("/proc/self/setgroups", "deny");
            // Maps the user and group to id 0 inside the namespace, one id each.
            if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
                || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                return int(kNotPermitted);
        } else if (::unshare(CLONE_NEWNS) != 0) {
            return int(kNotPermitted);
        }
        // Mounts are made private first, so that the small file system is not passed on to the
        // rest of the machine. It covers the folder for this child alone and goes away with it.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            return int(kNotPermitted);
        // The mount starts empty and hides what the folder held, so the old save is written here,
        // while there is still room.
        writeFile(mountPoint + "/QVSave.dat", text(SaveContainer("the old save....").build()));
        // Fill what is left.
        const int fill = ::open((mountPoint + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
        const std::string page(4096, 'f');
        // Whole pages fill the space quickly until a write fails; single bytes then use up what a
        // page no longer fitted into. If the filler could not be opened, both loops are skipped.
        while (fill >= 0 && ::write(fill, page.data(), page.size()) > 0) {
        }
        while (fill >= 0 && ::write(fill, page.data(), 1) > 0) {
        }
        ::close(fill);
        return saveOverGoodOne("Full", 112);
    });
    const int faults = child.wait();
    // Returned alone before the save is tried, so it means that the system forbids the setup, not
    // that the popup failed.
    if (faults == kNotPermitted)
        GTEST_SKIP() << "no mount namespace of our own here";
    EXPECT_EQ(faults, 0);
}

TEST_F(SaveGameWriteFailureTest, AReadOnlyFolderAndAHeldFile)
{
    // Has to exist before the folder loses its write permission, because saveOverGoodOne creates
    // the file only when it is missing.
    tree.write("ReadOnly/QVSave.dat", text(SaveContainer("the old save....").build()));
    ::chmod(tree.path("ReadOnly").c_str(), 0555);
    // Run as an ordinary user because permission bits do not stop root, for whom the save would
    // succeed.
    EXPECT_EQ(runAsOrdinaryUser(tree.root(), [&] { return saveOverGoodOne("ReadOnly", 5); }), 0);
    ::chmod(tree.path("ReadOnly").c_str(), 0755);
    tree.write("Held/QVSave.dat", text(SaveContainer("the old save....").build()));
    platform::FileHandle holder;
    // The holder stays open until the test ends and so covers the whole save that follows.
    ASSERT_TRUE(holder.open(tree.path("Held/QVSave.dat"), platform::OpenMode::ReadWrite, platform::Share::Exclusive));
    EXPECT_EQ(saveOverGoodOne("Held", 32), 0);
}

TEST_F(SaveGameWriteFailureTest, AnUnreadableSaveIsAGeneralErrorAndStaysAsItIs)
{
    const std::string old = text(SaveContainer(kData).build());
    tree.write("Unreadable/QVSave.dat", old);
    ::chmod(tree.path("Unreadable/QVSave.dat").c_str(), 0);
    // Root could read the file in spite of its mode, so the load runs as an ordinary user. The
    // danger tested for is taking a file that cannot be read for a missing one, which would be
    // written anew from the caller's block.
    const int faults = runAsOrdinaryUser(tree.root(), [&] {
        AnsweringSaveGame load;
        describe(load, tree.enginePath("Unreadable/QVSave.dat"));
        load.answers = {2};
        Bytes caller = SaveContainer("fedcba9876543210").block();
        const Bytes original = caller;
        gResults.clear();
        load.load(caller.data(), record, 0);
        run(load);
        int found = 0;
        if (gResults != std::vector<int>{2})
            found |= kWrongResult;
        if (load.dialogs != std::vector<Dialog>{kGeneralDialog})
            found |= kWrongKind;
        if (load.getLastError() != 5)
            found |= kWrongError;
        // A changed block and a reported success share one bit, as either would mean that the
        // failed load was taken for a good one.
        if (caller != original || load.hasSucceeded())
            found |= kSucceeded;
        return found;
    });
    EXPECT_EQ(faults, 0);
    ::chmod(tree.path("Unreadable/QVSave.dat").c_str(), 0600);
    // The child saw only the load's outcome; the file itself is compared here, once its mode lets
    // the parent read it.
    EXPECT_EQ(tree.read("Unreadable/QVSave.dat"), old) << "never replaced by the caller's block";
    EXPECT_EQ(tree.list("Unreadable"), std::vector<std::string>{"QVSave.dat"});
}

TEST_F(SaveGameTest, RefusedOperationsTouchNothing)
{
    // The block itself stays 64 bytes long whatever its size word says, so an operation that
    // trusted a large word would read past its end.
    const auto withSize = [](uint32_t size) {
        Bytes b = SaveContainer(kData).block();
        writeU32(b, 4, size);
        return b;
    };
    struct Case {
        const char* name;
        Bytes block;
        std::string path;
    };
    const std::string path = tree.enginePath(kSaveFile);
    // The sizes sit just outside the accepted range: 47 is one less than the header's 48 bytes,
    // and (16 << 20) + 1 is 16777217, one more than 16 MiB.
    std::vector<Case> cases = {
        {"size word 47", withSize(47), path},
        {"size word above 16 MiB", withSize((16u << 20) + 1), path},
        {"size word -1", withSize(0xFFFFFFFFu), path},
        {"empty path", SaveContainer(kData).block(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveGame target;
        describe(target, c.path);
        Bytes caller = c.block;
        gResults.clear();
        // No updates are run: both refusals call back within the call and leave the popup idle.
        target.save(caller.data(), record);
        target.load(caller.data(), record, 0);
        EXPECT_EQ(gResults, (std::vector<int>{3, 3}));
        EXPECT_FALSE(target.isBusy());
        EXPECT_EQ(caller, c.block);
    }
    // A path that fills its field without an end.
    SaveGame target;
    SaveDescription description;
    // Fills every byte, so there is no terminating zero and reading the field as a string would
    // run beyond it.
    std::memset(description.path, 'a', sizeof description.path);
    target.setSaveDescription(13, description, nullptr);
    gResults.clear();
    target.save(block.data(), record);
    // A null block is refused as well, through the same callback and with the same 3.
    target.save(nullptr, record);
    EXPECT_EQ(gResults, (std::vector<int>{3, 3}));
    // The folder is created by the first write, so its absence shows that no refused call got that
    // far.
    EXPECT_FALSE(tree.exists("Saves"));
}

TEST_F(SaveGameTest, ASecondOperationWhileBusyIsRefusedAtOnce)
{
    popup.save(block.data(), record);
    // Different data from the first block, so the final comparison shows which of the two was
    // written.
    Bytes other = SaveContainer("another block...").block();
    popup.save(other.data(), record);
    popup.load(other.data(), record, 0);
    popup.bootCheck(19312, record);
    popup.requestOperation(record);
    // The four refusals report before the first operation has taken a step, so their results come
    // ahead of its 1.
    EXPECT_EQ(gResults, (std::vector<int>{3, 3, 3, 3}));
    run(popup);
    EXPECT_EQ(gResults, (std::vector<int>{3, 3, 3, 3, 1}));
    EXPECT_EQ(saved(), text(SaveContainer(kData).build())) << "the first operation's block";

    // Idle, the checks have nothing to do.
    popup.bootCheck(19312, record);
    popup.requestOperation(record);
    // Two more than the five before: even with nothing to do, both calls run the callback at once,
    // so a caller is not left waiting.
    EXPECT_EQ(gResults.size(), 7u);
    EXPECT_EQ(gResults.back(), 3);
    EXPECT_EQ(popup.getLastResult(), 3);
}

TEST_F(SaveGameTest, UnloadOrDestructionMidOperationFinishesWithThreeOnce)
{
    popup.save(block.data(), record);
    // The callback runs inside unload. The update further down must not report the same operation
    // a second time.
    popup.unload();
    EXPECT_EQ(gResults, std::vector<int>{3});
    EXPECT_FALSE(popup.isBusy());
    EXPECT_FALSE(popup.hasFlags(SaveGameBase::kOpen));
    popup.update(1.0f / 60.0f);
    EXPECT_EQ(gResults.size(), 1u);

    Bytes damaged = SaveContainer(kData).build();
    damaged[63] = 'G';
    writeSave(damaged);
    // On the heap, so that the test can decide when the popup is destroyed.
    auto waiting = std::make_unique<AnsweringSaveGame>();
    describe(*waiting, tree.enginePath(kSaveFile));
    waiting->load(block.data(), record, 0);
    // Eight steps are enough to read the damaged file and reach the dialog. No answer is queued,
    // so the popup stays there.
    for (int i = 0; i < 8; ++i)
        waiting->update(1.0f / 60.0f);
    ASSERT_EQ(waiting->getStep(), SaveGameBase::kDialog) << "waiting for an answer that does not come";
    // The destructor finishes the waiting operation with 3, as unload does, so its callback must
    // still be valid at this point.
    waiting.reset();
    EXPECT_EQ(gResults, (std::vector<int>{3, 3}));
    EXPECT_EQ(saved(), text(damaged));
}

TEST_F(SaveGameTest, AnIdleUpdateAllocatesNothing)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in the sanitized build";
    popup.open();
    // One update runs before counting begins, so that one-time allocations on the first pass are
    // not taken for the cost of an idle frame.
    popup.update(0.016f);
    const AllocationCounter counter;
    popup.update(0.016f);
    EXPECT_EQ(counter.count(), 0u);
}

// Debug data in save storage's own folder.
class SaveGameDebugDataTest : public ::testing::Test {
protected:
    // The folder name is set before init. Together with the data home below, it places the saves
    // in the temporary tree.
    void SetUp() override
    {
        gWin32MemoryCardManager.setSaveFolderName("Saves");
        ASSERT_TRUE(gWin32MemoryCardManager.init());
    }
    // The manager is a global shared with other tests, so its default folder name is put back.
    void TearDown() override
    {
        gWin32MemoryCardManager.shutdown();
        gWin32MemoryCardManager.setSaveFolderName(Win32MemoryCardManager::kDefaultSaveFolderName);
    }
    std::string savePath(const char* name) const { return gWin32MemoryCardManager.saveFolder() + "/" + name + ".sav"; }
    std::vector<std::string> saves() const { return tree.list("Saves"); }

    TempTree tree;
    // Set while the fixture is constructed and so before SetUp starts the manager. It is declared
    // after the tree because it needs the tree's root.
    ScopedEnv home{"XDG_DATA_HOME", tree.root().c_str()};
    SaveGame popup;
};

// Saves 100 bytes and then 40 under the same name. The second load must give exactly 40, with
// nothing of the longer payload left.
TEST_F(SaveGameDebugDataTest, DataRoundTripsAndShrinksWithTheNextSave)
{
    const std::string hundred = savePayload(100, 3);
    ASSERT_TRUE(popup.saveDebugData("Debug", hundred.data(), 100));
    // The load hands its buffer over to this pointer, and the second load replaces the first
    // buffer.
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    ASSERT_TRUE(popup.loadDebugData("Debug", data, size));
    ASSERT_EQ(size, 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), size), hundred);
    const std::string file = *readFile(savePath("Debug"));
    // Compares the complete file, so the header and titles are covered as well as the payload that
    // came back.
    EXPECT_EQ(file, saveFileBytes(SaveFileSpec(hundred, 0).titles("DebugData", "DebugData")));

    const std::string forty = savePayload(40, 9);
    ASSERT_TRUE(popup.saveDebugData("Debug", forty.data(), 40));
    ASSERT_TRUE(popup.loadDebugData("Debug", data, size));
    ASSERT_EQ(size, 40u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), size), forty);
    EXPECT_EQ(saves(), std::vector<std::string>{"Debug.sav"});
}

TEST_F(SaveGameDebugDataTest, ADamagedSaveIsDeletedAndHeldOrMissingOnesAreLeftAlone)
{
    tree.write("Saves/Damaged.sav", saveFileBytes(SaveFileSpec(savePayload(20), 5)));
    std::unique_ptr<uint8_t[]> data;
    // Starts at 7 so that the later 0 shows the size being reset, not merely left alone.
    uint32_t size = 7;
    // For a damaged save the result tells whether the delete worked, so true does not mean that
    // there is data. A caller has to look at the pointer too.
    EXPECT_TRUE(popup.loadDebugData("Damaged", data, size)) << "the delete's answer";
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(tree.exists("Saves/Damaged.sav"));
    // A header that opens over a payload whose CRC fails is as damaged.
    tree.write("Saves/BadCrc.sav", saveFileBytes(SaveFileSpec(savePayload(20), 0).storedCrc(0x1234)));
    EXPECT_TRUE(popup.loadDebugData("BadCrc", data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(tree.exists("Saves/BadCrc.sav"));

    // A missing save gives false, which sets it apart from a damaged one that was deleted.
    EXPECT_FALSE(popup.loadDebugData("Missing", data, size));
    EXPECT_EQ(saves(), std::vector<std::string>{});

    const std::string good = saveFileBytes(SaveFileSpec(savePayload(20), 0));
    tree.write("Saves/Held.sav", good);
    platform::FileHandle holder;
    ASSERT_TRUE(holder.open(savePath("Held"), platform::OpenMode::ReadWrite, platform::Share::Exclusive));
    // A save that cannot be opened is not judged damaged: the load fails without deleting it, and
    // once the file is free its data is still there.
    EXPECT_FALSE(popup.loadDebugData("Held", data, size));
    const std::string other = savePayload(30, 1);
    EXPECT_FALSE(popup.saveDebugData("Held", other.data(), 30));
    EXPECT_EQ(saves(), std::vector<std::string>{"Held.sav"});
    EXPECT_EQ(*readFile(savePath("Held")), good);

    SaveGameBase base;
    // The base class stores no debug data: the call fails here, where the derived popup's would
    // save.
    EXPECT_FALSE(base.saveDebugData("Debug", other.data(), 30));
}

// The popup with its interface and message table from a mounted bundle, stepped by the GUI
// manager's updates.
class SaveGamePopupTest : public SaveGameTest {
protected:
    // The resource types must be known before a bundle is mounted, and the global manager is
    // replaced before its init.
    void SetUp() override
    {
        SaveGameTest::SetUp();
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        gGuiMgr = &manager;
        manager.init();
    }
    // The base teardown comes first, because unloading the popup takes it off the manager and pops
    // its message table; both must still exist then.
    void TearDown() override
    {
        SaveGameTest::TearDown();
        manager.shutdown();
        gGuiMgr = savedManager;
        gLocalizationManager.clear();
    }
    // Mounts a bundle with the message table and, if asked, the interface. A failed assertion in
    // here returns from this helper only, not from the test that called it.
    void mount(bool withInterface)
    {
        BundleWriter bundle;
        bundle.addType("Ifc", kIfcKindVersion);
        bundle.addType("LocalizerTable", 4101);
        if (withInterface) {
            InterfaceFileWriter ui;
            ui.root.attr("name", "SaveGame");
            ui.root.add("text").attr("name", "sg_message");
            bundle.addResource(InterfaceFileWriter::entry(0x300, "Gui\\SaveGame.ifc", ui.build()));
        }
        LocalizerTableWriter table;
        table.addAll("sgCorrupt", "The save is damaged.");
        bundle.addResource(namedEntry(0x301, "LocalizerTable", "Localization\\SaveGameMessages.loc", table.build()));
        // Kept in a member, so that the bundle stays mounted for the rest of the test.
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    // Steps the popup through the manager instead of directly, so an operation moves on only if
    // the popup is registered there.
    void frames()
    {
        for (int i = 0; i < 64 && popup.isBusy(); ++i)
            manager.update(1.0f / 60.0f);
    }

    ResourceTestScope scope;
    guitest::TestManager manager;
    // Initialised before SetUp puts in the test's manager, so it holds the earlier one for
    // TearDown to restore.
    GuiManager* savedManager = gGuiMgr;
    std::unique_ptr<RomBundle> rom;
};

TEST_F(SaveGamePopupTest, OpenPushesTheTableLoadsTheInterfaceAndUnloadPopsIt)
{
    mount(true);
    const char* const key = "sgCorrupt";
    // Nothing is found before open, which shows that the text found afterwards comes from the
    // table the popup pushed.
    EXPECT_EQ(gLocalizationManager.lookup(key, nullptr, 0), nullptr);
    popup.open();
    // 0x301 is the id under which mount adds the table.
    EXPECT_EQ(popup.getMessageTable(), 0x301u);
    EXPECT_STREQ(gLocalizationManager.lookup(key, nullptr, 0), "The save is damaged.");
    ASSERT_NE(popup.getInterface(), nullptr);
    EXPECT_FLOAT_EQ(popup.getInterface()->getFade(), 0.0f);
    EXPECT_EQ(popup.layerMask, 16u);
    EXPECT_EQ(popup.aboveMask, 0x80000000u);
    EXPECT_EQ(popup.getFlags() & 0x1u, 0x1u);
    EXPECT_EQ(manager.getPopupCount(), 1);

    Bytes damaged = SaveContainer(kData).build();
    damaged[63] = 'G';
    writeSave(damaged);
    popup.answers = {2};
    // The popup is already open here, and the load runs in it with the manager's updates as its
    // only clock.
    popup.load(block.data(), record, 0);
    frames();
    EXPECT_EQ(popup.dialogs, std::vector<Dialog>{kDamagedDialog});
    EXPECT_EQ(gResults, std::vector<int>{3});

    popup.unload();
    EXPECT_EQ(gLocalizationManager.lookup(key, nullptr, 0), nullptr) << "popped";
    EXPECT_EQ(manager.getPopupCount(), 0);
    // A second unload must do nothing: popping once more could take away a table that belongs to
    // someone else.
    popup.unload();
    EXPECT_EQ(gLocalizationManager.lookup(key, nullptr, 0), nullptr);
}

TEST_F(SaveGamePopupTest, WithoutItsInterfaceAnOperationStillRuns)
{
    mount(false);
    // There is no call to open here; the save opens the popup itself, which is why it is
    // registered with the manager.
    popup.save(block.data(), record);
    // The interface is absent from the bundle, so the pointer stays null and the operation has to
    // run without it.
    EXPECT_EQ(popup.getInterface(), nullptr);
    EXPECT_EQ(manager.getPopupCount(), 1) << "registered at open";
    frames();
    EXPECT_EQ(gResults, std::vector<int>{1});
    EXPECT_EQ(saved(), text(SaveContainer(kData).build()));
}

TEST_F(SaveGamePopupTest, TheManagerNamesTheGamesPopupUntilItGoes)
{
    auto game = std::make_unique<SaveGame>();
    EXPECT_EQ(guiFrameworkHost()->saveGamePopup(), nullptr);
    manager.setSaveGamePopup(game.get());
    EXPECT_EQ(guiFrameworkHost()->saveGamePopup(), game.get());
    // Destroying the popup clears the manager's pointer to it, so a later caller gets null instead
    // of a dangling address.
    game.reset();
    EXPECT_EQ(manager.saveGamePopup(), nullptr);
}

} // namespace
