/*
 * Holds the base MemoryCardManager to its contract as an interface that does no card work: card
 * and file requests get fixed refusals and no callback, while the manager's own state (started
 * flag, last error, user value) does work. The last test overrides notify to show that
 * notifyDefault goes through the virtual call, so a derived manager receives it.
 */
#include "Framework/MemoryCardManager.h"

#include <gtest/gtest.h>

namespace {

int gCalls = 0;
void countCall(void*, uint32_t)
{
    ++gCalls;
}

} // namespace

TEST(MemoryCardManagerTest, TheInterfaceAnswersNotSupportedNullFalseAndZero)
{
    MemoryCardManager manager;
    // The counter is global, so it is cleared before the calls it is to judge.
    gCalls = 0;
    uint8_t buffer[16] = {};
    MemoryCardFile file;

    EXPECT_EQ(manager.checkCard(0), MemoryCardError::NotSupported);
    EXPECT_EQ(manager.checkCanSave(0, "a", 10), MemoryCardError::NotSupported);
    EXPECT_EQ(manager.createFile("a", "t", "s", 16, 0, 0, buffer), nullptr);
    EXPECT_EQ(manager.openFile("a", 0, 0, buffer, sizeof buffer), nullptr);
    EXPECT_FALSE(manager.deleteFile("a", 0, countCall, nullptr));
    EXPECT_FALSE(manager.fileExists("a", 0));
    EXPECT_FALSE(manager.writeFile(&file, countCall));
    EXPECT_FALSE(manager.readFile(&file, countCall));
    EXPECT_FALSE(manager.closeFile(&file, countCall));
    EXPECT_EQ(gCalls, 0) << "no callback from the interface's own bodies";
    EXPECT_EQ(manager.blocksNeeded(0, 100), 0u);
    EXPECT_EQ(manager.freeBlocks(0), 0u);
    EXPECT_EQ(manager.blocksShort(0, "a", 100), 0u);
    EXPECT_EQ(manager.fileBlocks(0, "a"), 0u);
    EXPECT_FALSE(manager.isSlotValid(0));
    EXPECT_EQ(manager.getSlotCount(), 0);
    EXPECT_EQ(manager.getDeviceInfo(0), nullptr);
    EXPECT_FALSE(manager.refreshFileList());
    EXPECT_FALSE(manager.notify(1, 2, 3));
    EXPECT_FALSE(manager.notifyDefault());
    EXPECT_EQ(manager.getFileCount(), 0);
    EXPECT_EQ(manager.findFileInfo("a", -1), nullptr);
    EXPECT_EQ(manager.getFileInfo(0), nullptr);

    EXPECT_EQ(file.getData(), nullptr);
    EXPECT_EQ(file.getSize(), 0u);
    EXPECT_EQ(file.getChecksum(), 0xFFFFFFFFu);
}

TEST(MemoryCardManagerTest, InitOnceShutdownAndTheLastError)
{
    MemoryCardManager manager;
    manager.setLastError(19, 3);
    EXPECT_EQ(manager.lastError().code, 19u);
    EXPECT_EQ(manager.lastError().slot, 3);
    // The code stays 19 from the call above: the base leaves the last error alone when given a
    // Win32 code.
    manager.setLastWin32Error(2, 0);
    EXPECT_EQ(manager.getLastError(), 19u) << "the interface maps nothing";

    EXPECT_TRUE(manager.init());
    EXPECT_TRUE(manager.isInitialized());
    // A successful init also clears the 19 left from before; a second init is refused until
    // shutdown.
    EXPECT_EQ(manager.getLastError(), 0u);
    EXPECT_FALSE(manager.init()) << "already started";
    manager.shutdown();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_TRUE(manager.init());

    manager.setUserValue(42);
    EXPECT_EQ(manager.userValue(), 42);
}

TEST(MemoryCardManagerTest, NotifyDefaultAsksNotifyWithZeroFiveZero)
{
    struct Recorder : MemoryCardManager {
        bool notify(int32_t a, int32_t b, int32_t c) override
        {
            seen[0] = a;
            seen[1] = b;
            seen[2] = c;
            return true;
        }
        // Starts at -1 because 0 is one of the expected arguments and would hide a call that never
        // came. notify returns true here, where the base returns false, so the result also shows
        // which body ran.
        int32_t seen[3] = {-1, -1, -1};
    } manager;
    EXPECT_TRUE(manager.notifyDefault());
    EXPECT_EQ(manager.seen[0], 0);
    EXPECT_EQ(manager.seen[1], 5);
    EXPECT_EQ(manager.seen[2], 0);
}
