// The controller-status popup over a real GUI manager and an interface from a bundle: the
// message for the highest missing port with its localized texts (never used as printf
// formats), the pause it takes and gives back, the show function of mode 2, mode 0 and
// unload while shown, a popup without its message text or without its interface, and an
// update that allocates nothing.
#include "gui/ControllerStatus.h"

#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "Framework/ResourceType.h"
#include "graphics/GrResourceTypes.h"
#include "gui/GuiInterface.h"
#include "gui/GuiText.h"
#include "parser/POperator.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

using namespace testsupport;

namespace {

// Resource ids of the localizer tables, apart from the interface ids 0x100 and 0x101 in the same
// bundle. The first three define the same key, so the text a test sees depends on which table it
// has pushed.
constexpr uint32_t kFrenchTable = 0x200;
constexpr uint32_t kOddTable = 0x201;
constexpr uint32_t kPercentTable = 0x202;
constexpr uint32_t kExtensionTable = 0x203;

// Module "M": int gCount; void M::onShow() { gCount += 1; } int M::count() { return gCount; }
PVMAssembler::Module showModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto count = a.global("gCount", intType);
    const auto one = a.intConstant(1);
    const auto onShow = a.label(), countEntry = a.label();
    a.function("M::onShow", onShow);
    a.function("M::count", countEntry, PVMAssembler::signature(intType));
    // The code before the first placed label belongs to neither function and returns at once.
    a.enter(a.frame({})).ret();
    a.place(onShow).enter(a.frame({}));
    // The add-assign leaves its result on the stack, and drop(1) takes it off again because onShow
    // returns nothing.
    a.global(count).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.ret();
    a.place(countEntry).enter(a.frame({})).global(count).returnValue();
    return a.finish();
}

// The missing-extension message, which no pad here ever shows, made to show.
class ExtensionStatus : public ControllerStatus {
public:
    // Each connected pad has its extension unless its bit is set in extensionMissing. With pads
    // 0x3 and extensionMissing 0x1 the result is 0x2, so port 0 lacks one. The default of 0 leaves
    // no connected pad without.
    uint32_t getExtensionMask(uint32_t connected) override { return connected & ~extensionMissing; }
    uint32_t extensionMissing = 0;
};

// Runs the popup as the program would: the GUI manager updates it, the bundle supplies its
// interface and texts, and the event manager's mirror supplies the pads. A test loads the popup,
// sets the required ports and a mode, changes the pads with connect(), and then calls frame() to
// let the popup react.
class ControllerStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        startFileManager();
        // The temporary tree becomes a search root, so a file a test writes there, such as M.pvm,
        // can be loaded by its bare name.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        // The global pointer is switched to the test's manager before init() and put back in
        // TearDown().
        gGuiMgr = &manager;
        manager.init();

        BundleWriter bundle;
        bundle.addType("Ifc", kIfcKindVersion);
        bundle.addType("LocalizerTable", 4101);
        InterfaceFileWriter full;
        full.root.attr("name", "ControllerStatus");
        full.root.add("text").attr("name", "gtMessage");
        bundle.addResource(InterfaceFileWriter::entry(0x100, "ControllerStatus.ifc", full.build()));
        InterfaceFileWriter bare;
        // A text under another name, so this interface loads but gives the popup no message text
        // to write to.
        bare.root.add("text").attr("name", "Title");
        bundle.addResource(InterfaceFileWriter::entry(0x101, "Bare.ifc", bare.build()));
        // Adds a table with a single key to the bundle. It captures the bundle by reference, so
        // every call has to come before bundle.build() below.
        const auto table = [&](uint32_t id, const std::string& key, const std::string& text) {
            LocalizerTableWriter writer;
            writer.addAll(key, text);
            bundle.addResource(id, "LocalizerTable", writer.build());
        };
        table(kFrenchTable, "CS_MissingController", "Manette %i absente");
        table(kOddTable, "CS_MissingController", "%s %n %i");
        table(kPercentTable, "CS_MissingController", "100%% %d, not %i");
        table(kExtensionTable, "CS_MissingExtension", "Extension %i");
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
        // The mirror belongs to the global event manager and outlives a test, so each test starts
        // from no pads. A required port 0 is therefore missing from the first frame on, unless the
        // test connects a pad.
        connect(0);
    }
    void TearDown() override
    {
        // The manager shuts down while gGuiMgr still points to it, and only then does the earlier
        // pointer return.
        manager.shutdown();
        gGuiMgr = saved;
        gLocalizationManager.clear();
        connect(0);
        stopFileManager();
    }

    // The pads the event manager's mirror reports.
    static void connect(uint8_t mask)
    {
        // The event carries the number of pads and their ports: a mask of 0x5 reports two pads, at
        // ports 0 and 2.
        gEventManager->mirror().handleEvent(PEvent::padCount(uint8_t(std::popcount(mask)), mask));
    }
    // A failed assertion returns from this helper only, and the calling test goes on. The mode is
    // set last, once the interface is known to be there.
    void loadFull(ControllerStatus& popup, int mode = ControllerStatus::kPause)
    {
        popup.load("ControllerStatus");
        ASSERT_NE(popup.getInterface(), nullptr);
        popup.setMode(mode);
    }
    void frame() { manager.update(1.0f / 60.0f); }
    std::string message(const ControllerStatus& popup) const
    {
        return popup.getMessageText() ? popup.getMessageText()->getText() : "<none>";
    }

    ResourceTestScope scope;
    TempTree tree;
    guitest::TestManager manager;
    // Initialised when the fixture is constructed, which is before SetUp() replaces the global
    // pointer.
    GuiManager* saved = gGuiMgr;
    std::unique_ptr<RomBundle> rom;
    // Declared last and so destroyed first, while the manager and the bundle still exist. That
    // happens after TearDown(), when the manager has already shut down.
    ControllerStatus status;
};

TEST_F(ControllerStatusTest, LoadingPlacesThePopupAndHidesItsInterface)
{
    loadFull(status);
    EXPECT_EQ(status.layerMask, 2u);
    EXPECT_EQ(status.aboveMask, 1u);
    EXPECT_TRUE(status.getInterface()->getFlags() & GuiObject::kHidden);
    ASSERT_NE(status.getMessageText(), nullptr);
    EXPECT_STREQ(status.getMessageText()->getName(), "gtMessage");
    EXPECT_EQ(manager.getPopupCount(), 1);
    status.setAllowed(false);
    EXPECT_TRUE(status.isAllowed()) << "always allowed";
}

TEST_F(ControllerStatusTest, TheMessageNamesTheHighestMissingPortCountingFromOne)
{
    // Ports count from 0 and messages from 1: required 0x3 with pad 0x1 leaves 0x2, which is port
    // 1 and "port 2" in the text. Bit 20 stands for a pad on whichever port: pad 0x4 satisfies it,
    // and without a pad it has a message of its own that names no port. With a maximum of one
    // controller the text keeps its "%i".
    const struct {
        uint32_t required;
        uint8_t connected;
        int maxControllers;
        bool shown;
        int missingPort;
        const char* message;
    } cases[] = {
        {0x3, 0x1, 8, true, 1, "(Is not localized) Controller is missing on port 2"},
        {0x5, 0x0, 8, true, 2, "(Is not localized) Controller is missing on port 3"},
        {0x1, 0x0, 1, true, 0, "(Is not localized) Controller is missing on port %i"},
        {1u << 20, 0x0, 8, true, 20, "(Is not localized) Controller is not present"},
        {1u << 20, 0x4, 8, false, -1, ""},
        {(1u << 20) | 0x2, 0x1, 8, true, 1, "(Is not localized) Controller is missing on port 2"},
        {0x80000001u, 0x1, 8, true, 31, "(Is not localized) Controller is missing on port 32"},
        {0x3, 0x3, 8, false, -1, ""},
        {0x0, 0x0, 8, false, -1, ""},
    };
    loadFull(status);
    // One popup goes through all rows, so each row first clears the ports of the row before. In
    // the first four rows it stays open, and its message has to follow the changed requirements.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.required << " " << int(c.connected));
        status.clearRequiredPorts();
        for (int port = 0; port < 32; ++port) {
            if (c.required & (1u << port))
                status.addRequiredPort(port);
        }
        status.setMaxAppControllers(c.maxControllers);
        // Emptied so that a row that shows nothing can prove the popup wrote no message.
        status.getMessageText()->setText("");
        connect(c.connected);
        frame();
        EXPECT_EQ(status.isShown(), c.shown);
        EXPECT_EQ(status.getMissingPort(), c.missingPort);
        EXPECT_EQ(status.getMissingExtensionPort(), -1);
        EXPECT_EQ(message(status), c.message);
        EXPECT_EQ((status.getInterface()->getFlags() & GuiObject::kHidden) != 0, !c.shown);
    }
}

TEST_F(ControllerStatusTest, LocalizedTextsAreNoPrintfFormats)
{
    // Only the first integer placeholder is replaced, by port 1 counted from one. "%s" and "%n"
    // stay as text, "%%" becomes a single percent sign, and in the last row "%d" takes the number
    // while the later "%i" is left alone.
    const struct {
        uint32_t table;
        const char* message;
    } cases[] = {
        {kFrenchTable, "Manette 2 absente"},
        {kOddTable, "%s %n 2"},
        {kPercentTable, "100% 2, not %i"},
    };
    loadFull(status);
    status.addRequiredPort(0);
    status.addRequiredPort(1);
    connect(0x1);
    for (const auto& c : cases) {
        // The popup stays open through the loop, so a newly pushed table must show up in the next
        // frame. Popping it again keeps one table active at a time.
        gLocalizationManager.pushTable(c.table);
        frame();
        EXPECT_EQ(message(status), c.message);
        gLocalizationManager.popTable(c.table);
    }
    status.setMaxAppControllers(1);
    gLocalizationManager.pushTable(kOddTable);
    frame();
    EXPECT_EQ(message(status), "%s %n %i") << "one controller: the text as it stands";
    gLocalizationManager.popTable(kOddTable);
}

TEST_F(ControllerStatusTest, AMissingExtensionHasItsOwnMessageBelowAMissingPad)
{
    ExtensionStatus popup;
    loadFull(popup);
    popup.addRequiredPort(0);
    popup.addRequiredPort(1);
    // Both pads are connected below, so what is missing is the extension of port 0, which the
    // message calls port 1.
    popup.extensionMissing = 0x1;
    connect(0x3);
    frame();
    EXPECT_TRUE(popup.isShown());
    EXPECT_EQ(popup.getMissingPort(), -1);
    EXPECT_EQ(popup.getMissingExtensionPort(), 0);
    EXPECT_EQ(message(popup), "(Is not localized) Controller extension is missing on port 1");
    gLocalizationManager.pushTable(kExtensionTable);
    frame();
    EXPECT_EQ(message(popup), "Extension 1");
    // Now pad 1 and the extension of port 0 are both missing. The pushed table has no
    // CS_MissingController key, so the pad message comes in its unlocalized form.
    connect(0x1);
    frame();
    EXPECT_EQ(popup.getMissingPort(), 1) << "a missing pad goes first";
    EXPECT_EQ(message(popup), "(Is not localized) Controller is missing on port 2");
    popup.extensionMissing = 0;
    connect(0x3);
    frame();
    EXPECT_FALSE(popup.isShown());
    popup.unload();
}

TEST_F(ControllerStatusTest, ModeOnePausesTheApplicationAndResumesOnlyWhatItPaused)
{
    PackageApp app;
    loadFull(status, ControllerStatus::kPause);
    status.addRequiredPort(0);
    // The first frame runs with the pad present, to show that the popup opens when the pad goes
    // and not merely because the port is required.
    connect(0x1);
    frame();
    EXPECT_FALSE(status.isShown());
    connect(0x0);
    frame();
    EXPECT_TRUE(status.isShown());
    EXPECT_TRUE(app.isPaused());
    EXPECT_TRUE(status.hasPausedApplication());
    // A second frame while shown must neither release the pause nor take it again.
    frame();
    EXPECT_TRUE(app.isPaused());
    connect(0x1);
    frame();
    EXPECT_FALSE(status.isShown());
    EXPECT_FALSE(app.isPaused()) << "resumed";

    // The application is paused before the pad goes, so the popup takes no pause of its own and
    // has none to give back when it closes.
    app.setPaused(true);
    connect(0x0);
    frame();
    EXPECT_TRUE(status.isShown());
    EXPECT_FALSE(status.hasPausedApplication());
    connect(0x1);
    frame();
    EXPECT_FALSE(status.isShown());
    EXPECT_TRUE(app.isPaused()) << "paused before the popup opened, so it stays paused";
}

TEST_F(ControllerStatusTest, ModeTwoCallsTheShowFunctionOncePerOpeningUnlessPaused)
{
    const PVMAssembler::Module module = showModule();
    // The module has to be on disk before script.load(), which finds it through the search root
    // set in SetUp().
    tree.write("M.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    GuiScript script;
    ASSERT_TRUE(script.load("M.pvm"));
    manager.setCurrentScript(&script);
    // Reads gCount by running M::count in the script, so the number is what the script itself has
    // seen.
    const auto count = [&] { return script.callFunctionInt(script.findFunction("M::count"), 0); };

    PackageApp app;
    loadFull(status, ControllerStatus::kCallFunction);
    status.setShowFunction("M::onShow");
    status.addRequiredPort(0);
    connect(0x0);
    // The second frame finds the popup already open and must not call the function again.
    frame();
    frame();
    EXPECT_TRUE(status.isShown());
    EXPECT_EQ(count(), 1) << "once per opening";
    EXPECT_FALSE(app.isPaused()) << "mode 2 does not pause";
    // Closing and opening again is a new opening, which brings the count to 2.
    connect(0x1);
    frame();
    connect(0x0);
    frame();
    EXPECT_EQ(count(), 2);
    connect(0x1);
    frame();
    app.setPaused(true);
    connect(0x0);
    frame();
    EXPECT_TRUE(status.isShown());
    EXPECT_EQ(count(), 2) << "not while the application is paused";
    // The script is a local and is gone before TearDown() shuts the manager down, so the manager
    // must not keep its pointer.
    manager.setCurrentScript(nullptr);
}

TEST_F(ControllerStatusTest, ModeZeroOrUnloadWhileShownHidesAndResumes)
{
    PackageApp app;
    loadFull(status);
    status.addRequiredPort(0);
    frame();
    ASSERT_TRUE(status.isShown());
    ASSERT_TRUE(app.isPaused());
    // Takes effect inside the call: the popup is hidden and the pause released before another
    // frame runs.
    status.setMode(ControllerStatus::kOff);
    EXPECT_FALSE(status.isShown());
    EXPECT_FALSE(app.isPaused());
    frame();
    EXPECT_FALSE(status.isShown()) << "mode 0 never shows";

    // Port 0 is still required and still missing, so turning the mode back on opens the popup in
    // the next frame.
    status.setMode(ControllerStatus::kPause);
    frame();
    ASSERT_TRUE(app.isPaused());
    // Unloading also drops the message text and takes the popup off the manager's list, besides
    // releasing the pause.
    status.unload();
    EXPECT_FALSE(status.isShown());
    EXPECT_FALSE(app.isPaused());
    EXPECT_EQ(status.getMessageText(), nullptr);
    EXPECT_EQ(manager.getPopupCount(), 0);

    {
        // The inner scope ends with the popup open, so its destructor has to release the pause and
        // leave the manager's list.
        ControllerStatus shortLived;
        loadFull(shortLived);
        shortLived.addRequiredPort(0);
        frame();
        ASSERT_TRUE(app.isPaused());
    }
    EXPECT_FALSE(app.isPaused()) << "a popup destroyed while shown resumes too";
    EXPECT_EQ(manager.getPopupCount(), 0);
}

TEST_F(ControllerStatusTest, WithoutItsMessageTextItShowsAndHides)
{
    // The interface is there but has no "gtMessage". Opening, closing and the missing port must
    // work without a text to write to.
    status.load("Bare");
    ASSERT_NE(status.getInterface(), nullptr);
    EXPECT_EQ(status.getMessageText(), nullptr) << "\"Title\" is no message";
    status.setMode(ControllerStatus::kPause);
    status.addRequiredPort(0);
    frame();
    EXPECT_TRUE(status.isShown());
    EXPECT_EQ(status.getMissingPort(), 0);
    connect(0x1);
    frame();
    EXPECT_FALSE(status.isShown());
}

TEST_F(ControllerStatusTest, WithoutItsInterfaceItStaysInactive)
{
    // A failed load leaves the popup off the manager's list, so neither the mode nor the missing
    // port can make it show.
    status.load("NoSuchInterface");
    EXPECT_EQ(status.getInterface(), nullptr);
    status.setMode(ControllerStatus::kPause);
    status.addRequiredPort(0);
    frame();
    EXPECT_EQ(manager.getPopupCount(), 0);
    EXPECT_FALSE(status.isShown());
}

TEST_F(ControllerStatusTest, AnUpdateAllocatesNothing)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in the sanitized build";
    loadFull(status);
    status.addRequiredPort(0);
    status.addRequiredPort(1);
    connect(0x3);
    // The first update runs uncounted, so that anything allocated once is out of the way. Calling
    // the popup directly keeps the manager's own work out of the count.
    status.update(0.016f);
    {
        const AllocationCounter counter;
        status.update(0.016f);
        EXPECT_EQ(counter.count(), 0u) << "idle";
    }
    connect(0x1);
    // The update that opens the popup and writes its message is not counted. The one after it
    // finds the same message and must allocate nothing.
    status.update(0.016f);
    ASSERT_TRUE(status.isShown());
    {
        const AllocationCounter counter;
        status.update(0.016f);
        EXPECT_EQ(counter.count(), 0u) << "shown, the same message";
    }
}

} // namespace
