/*
 * Runs a popup against a host that writes each callback into a log, so a test can check both what
 * the popup returns and which host calls it made, in order. The fixture installs that host through
 * a global setter before a test body and clears it afterwards. A load asks the host for a layout
 * first, then for the interface, and registers the popup if one came back; an unload releases the
 * interface and then unregisters. The last two tests install no host and cover the states a popup
 * keeps by itself and the formatting of text lines.
 */
#include "Framework/GuiPopup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GuiInterface {
public:
    std::string name;
};

namespace {

// Records what popups ask of the GUI manager.
class RecordingHost : public GuiPopupHost {
public:
    std::vector<std::string> log;
    // Set to false to make loadInterface return null; the request is still logged first.
    bool loads = true;

    void popupsChanged() override { log.push_back("changed"); }
    void resetIdleTimer() override { log.push_back("idle reset"); }
    GuiInterface* loadInterface(const char* name) override
    {
        log.push_back(std::string("load ") + name);
        if (!loads)
            return nullptr;
        // The interface is allocated here and deleted in releaseInterface, so one that the popup
        // never hands back would leak.
        return new GuiInterface{name};
    }
    void releaseInterface(GuiInterface* ui) override
    {
        // The name must be read before the delete below.
        log.push_back("release " + ui->name);
        delete ui;
    }
    void registerPopup(GuiPopup&) override { log.push_back("register"); }
    void unregisterPopup(GuiPopup&) override { log.push_back("unregister"); }
    void layoutPopup(GuiPopup& popup) override
    {
        log.push_back("layout");
        popup.setView(std::make_unique<GuiPopupView>());
    }
    // The time step is logged in whole hundredths, cut off by the int conversion: 0.5 becomes
    // "50".
    void updateInterface(GuiInterface& ui, float dt) override { log.push_back("update " + ui.name + " " + std::to_string(int(dt * 100))); }
    // Reads the interface without a null check, so the popup may ask for a draw only while one is
    // loaded.
    void drawPopup(GuiPopup& popup) override { log.push_back("draw " + popup.getInterface()->name); }
    GuiObject* pickInInterface(GuiInterface& ui, float, float, uint32_t, int* part, Point3*) override
    {
        // The part is set to 1 even though no object is returned; that 1 shows the test that the
        // pick reached the host.
        log.push_back("pick " + ui.name);
        *part = 1;
        return nullptr;
    }
};

class GuiPopupTest : public testing::Test {
protected:
    void SetUp() override { setGuiPopupHost(&host); }
    // The host is a member of the fixture and dies with it, so the global pointer is cleared
    // first. Popups local to a test body are already destroyed by then and could still reach the
    // host from their destructors.
    void TearDown() override { setGuiPopupHost(nullptr); }
    RecordingHost host;
};

} // namespace

TEST_F(GuiPopupTest, ShowsOnlyWhenAllowedAndHidesOnlyWhenShown)
{
    GuiPopup popup;
    EXPECT_FALSE(popup.isShown());
    EXPECT_TRUE(popup.isAllowed());
    EXPECT_TRUE(popup.show());
    EXPECT_FALSE(popup.show());
    popup.hide();
    popup.hide();
    EXPECT_EQ(host.log, (std::vector<std::string>{"changed", "changed"}));

    popup.setAllowed(false);
    EXPECT_FALSE(popup.show());
    popup.setAllowed(true);
    EXPECT_TRUE(popup.show());
    popup.setAllowed(false);  // disallowing a shown popup hides it
    EXPECT_FALSE(popup.isShown());
    EXPECT_FALSE(popup.isAllowed());
}

TEST_F(GuiPopupTest, HandleEventPassesOnlyControlChanges)
{
    GuiPopup popup;
    EXPECT_TRUE(popup.handleEvent(0, gevt_ControlChange, 0, 0.0f));
    EXPECT_FALSE(popup.handleEvent(0, gevt_Select, 0, 0.0f));
    EXPECT_FALSE(popup.handleEvent(1, 0x10000, 3, 1.0f));
    // Three copies of the string: the idle timer is reset for each event, including the one that
    // returns true.
    EXPECT_EQ(host.log, (std::vector<std::string>(3, "idle reset")));
}

TEST_F(GuiPopupTest, LoadReplacesTheInterfaceAndRegistersUnloadUndoes)
{
    {
        GuiPopup popup;
        popup.load("First.ifc");
        ASSERT_NE(popup.getInterface(), nullptr);
        EXPECT_NE(popup.view(), nullptr);
        popup.show();
        popup.setAllowed(false);
        popup.load("Second.ifc");  // not shown, allowed again, the old interface released
        EXPECT_FALSE(popup.isShown());
        EXPECT_TRUE(popup.isAllowed());
        EXPECT_EQ(popup.getInterface()->name, "Second.ifc");
        popup.unload();
        EXPECT_EQ(popup.getInterface(), nullptr);
        popup.load(nullptr);  // none: nothing loaded, nothing registered
        EXPECT_EQ(popup.getInterface(), nullptr);
        // The inner scope ends before the log is compared, so the destructor's release and
        // unregister are part of the expected list.
        popup.load("Third.ifc");
    }  // the destructor unloads
    // The second load releases the first interface without an "unregister" and hides the popup
    // without a "changed". Loading null still asks for a layout.
    EXPECT_EQ(host.log, (std::vector<std::string>{
                            "layout", "load First.ifc", "register", "changed", "changed",
                            "layout", "release First.ifc", "load Second.ifc", "register",
                            "release Second.ifc", "unregister",
                            "layout",
                            "layout", "load Third.ifc", "register",
                            "release Third.ifc", "unregister"}));
}

TEST_F(GuiPopupTest, AFailedLoadRegistersNothing)
{
    host.loads = false;
    GuiPopup popup;
    popup.load("Missing.ifc");
    EXPECT_EQ(popup.getInterface(), nullptr);
    EXPECT_EQ(host.log, (std::vector<std::string>{"layout", "load Missing.ifc"}));
}

TEST_F(GuiPopupTest, UpdateDrawAndPickWorkOnTheShownInterface)
{
    GuiPopup popup;
    EXPECT_FALSE(popup.update(0.5f));
    popup.draw();
    // Starts as the opposite of the expected value, so the popup has to write it: true with no
    // interface, false once a shown one is picked.
    bool passThrough = false;
    int part = 0;
    EXPECT_EQ(popup.pickObject(1, 2, 0, &part, nullptr, &passThrough), nullptr);
    EXPECT_TRUE(passThrough);
    EXPECT_TRUE(host.log.empty());

    popup.load("Pop.ifc");
    host.log.clear();
    EXPECT_FALSE(popup.update(0.5f));  // loaded but hidden: no update
    popup.draw();
    EXPECT_TRUE(host.log.empty());
    popup.show();
    host.log.clear();
    EXPECT_FALSE(popup.update(0.5f));
    popup.draw();
    popup.pickObject(1, 2, 8, &part, nullptr, &passThrough);
    EXPECT_FALSE(passThrough);
    EXPECT_EQ(part, 1);
    EXPECT_EQ(host.log, (std::vector<std::string>{"update Pop.ifc 50", "draw Pop.ifc", "pick Pop.ifc"}));
}

TEST(GuiPopup, WithoutAHostLoadsNothingButKeepsItsStates)
{
    ASSERT_EQ(guiPopupHost(), nullptr);
    GuiPopup popup;
    popup.load("Any.ifc");
    EXPECT_EQ(popup.getInterface(), nullptr);
    EXPECT_TRUE(popup.show());
    EXPECT_FALSE(popup.handleEvent(0, gevt_Select, 0, 0.0f));
    EXPECT_FALSE(popup.update(1.0f));
    popup.draw();
    popup.unload();
    EXPECT_FALSE(popup.isShown());
}

namespace {

class RecordingText : public GuiFrameworkText {
public:
    std::string text;
    void setJustify(const char*) override {}
    void setTextColor(uint32_t) override {}
    void setText(const char* t) override { text = t; }
    float initialTextHeight() const override { return 0.0f; }
    void draw(float) override {}
};

} // namespace

TEST(GuiFrameworkHost, StartsUnsetAndTextsFormatIntoABoundedBuffer)
{
    EXPECT_EQ(guiFrameworkHost(), nullptr);
    RecordingText line;
    line.setTextf("FPS %02.2f", 59.5);
    EXPECT_EQ(line.text, "FPS 59.50");
    const std::string wide(2000, 'x');
    line.setTextf("%s", wide.c_str());
    // Of 2000 characters 1023 remain, as fits a 1024-byte buffer with its terminating null.
    EXPECT_EQ(line.text, std::string(1023, 'x'));
}
