// Interface files on the device: the texture rows of quads, sliders, spinners, list
// boxes, rectangles, lines and line strips with a 64 x 32 texture, and a menu loaded
// through real files: a mounted bundle holding the compressed interface, its texture, a
// font and a string table, and its module under a search root.
#include "gui/GuiIfcLoader.h"

#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceType.h"
#include "gui/GuiContent.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiLine.h"
#include "gui/GuiListBox.h"
#include "gui/GuiQuad.h"
#include "gui/GuiRect.h"
#include "gui/GuiRegion.h"
#include "gui/GuiScript.h"
#include "gui/GuiSlider.h"
#include "gui/GuiSpinner.h"
#include "gui/GuiText.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/GuiWidgetTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The interface entries use id 0x100, so these two stay clear of it when all of them are mounted
// together.
constexpr ResourceId kPanel = 0x7501, kStrings = 0x7502;

// Adds real files and interface entries to the widget fixture. A test first adds what it needs to
// textures() or to a bundle of its own, then calls mountTextures(), and loads through manager only
// after that.
class GuiIfcLoaderDeviceTest : public guitest::GuiWidgetTest {
protected:
    void SetUp() override
    {
        GuiWidgetTest::SetUp();
        startFileManager();
        // The empty engine path stands for the temp tree's own folder, so a file written with
        // tree.write() is found by its path inside the tree. Without the root the module and the
        // bundle file could not be opened, hence the assertion.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        // The interface entries share the bundle that holds the textures, so their type is
        // declared here, before addInterface() adds the first one.
        textures().addType("Ifc", kIfcKindVersion);
        // Width and height differ, so a row that swapped them or took one for both would show in
        // the sizes checked below.
        addTexture(kPanel, "panel", 64, 32, {255, 0, 0, 255});
    }
    // Runs against the order of SetUp: the string tables go first and the file manager stops last,
    // after the base fixture has let go of what it loaded.
    void TearDown() override
    {
        gLocalizationManager.clear();
        GuiWidgetTest::TearDown();
        stopFileManager();
    }
    void addInterface(uint32_t id, const std::string& path, const InterfaceFileWriter& w)
    {
        textures().addResource(InterfaceFileWriter::entry(id, path, w.build()));
    }
    // Throws instead of returning null, since callers bind the result to a reference; gtest
    // reports the exception as a failure of that test. The callers' static_cast is unchecked, so
    // the name must belong to an object of the type they cast to.
    static GuiObject& child(GuiInterface& ui, const char* name)
    {
        GuiObject* const object = ui.findObject(name);
        if (!object)
            throw std::runtime_error(std::string("no object ") + name);
        return *object;
    }
    TempTree tree;

    // Corners 0 and 2 are opposite, so two of them fix the whole rectangle. Exact comparison works
    // because the expected values, halves of 64 and 32 included, have exact float forms.
    static void expectRect(const GuiQuad& q, float x0, float y0, float x2, float y2)
    {
        EXPECT_EQ(q.quad().getCorner(0).x, x0);
        EXPECT_EQ(q.quad().getCorner(0).y, y0);
        EXPECT_EQ(q.quad().getCorner(2).x, x2);
        EXPECT_EQ(q.quad().getCorner(2).y, y2);
    }
};

TEST_F(GuiIfcLoaderDeviceTest, TextureRowsTakeTheTextureAndItsSize)
{
    InterfaceFileWriter w;
    w.root.add("quad").attr("name", "Fit").add("bitmap", "Panel.tif");
    w.root.add("quad").attr("name", "Centred").add("bitmap", "Panel.tif").attr("center", "true");
    // The order of the two rows matters: the bitmap first makes the quad 64 x 32, then the
    // dimension replaces that with 200 x 50.
    IfcElement& sized = w.root.add("quad").attr("name", "Sized");
    sized.add("bitmap", "Panel.tif");
    sized.add("dimension", "200 50 0");
    IfcElement& slider = w.root.add("slider").attr("name", "Slider");
    slider.add("barBMP", "Panel.tif");
    slider.add("thumbBMP", "Panel.tif");
    // Follows thumbBMP, which sets the thumb to 64 x 32; only the width changes, so 10 x 32 is
    // expected. bkgdHeight does the same to the background's height, giving 64 x 4.
    slider.add("thumbWidth", "10");
    // Colours are written with alpha last and kept with alpha first: 0x00FF00FF, opaque green,
    // reads back as 0xFF00FF00.
    slider.add("thumbColor", "0x00FF00FF");
    slider.add("bkgdTexture", "Panel.tif");
    slider.add("bkgdHeight", "4");
    slider.add("bgColor", "0x0000FFFF");
    IfcElement& spin = w.root.add("spin").attr("name", "Spin");
    spin.add("bitmap", "Panel.tif");
    spin.add("color", "0x00FF00FF").attr("highlight", "");
    IfcElement& list = w.root.add("listbox").attr("name", "List");
    list.add("bitmap", "Panel.tif");
    // The highlight attribute sends the second bitmap to the selector's segment, while the plain
    // one above goes to the bar.
    list.add("bitmap", "Panel.tif").attr("highlight", "");
    IfcElement& capped = w.root.add("listbox").attr("name", "Capped");
    // With endcap as the only bitmap the bar texture must stay null, which shows that the
    // attribute redirects the texture and does not copy it.
    capped.add("bitmap", "Panel.tif").attr("endcap", "");
    IfcElement& rect = w.root.add("rect").attr("name", "Rect");
    rect.add("bkgdBMP", "Panel.tif");
    rect.add("sideTexture", "Panel.tif");
    rect.add("cornerTexture", "Missing.tif");
    IfcElement& line = w.root.add("line").attr("name", "Line");
    line.add("segment", "Panel.tif");
    line.add("endcap", "Panel.tif");
    w.root.add("linestrip").attr("name", "Strip").add("segment", "Panel.tif");
    addInterface(0x100, "Textures.ifc", w);
    mountTextures();
    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Textures.ifc", -1));
    ASSERT_NE(ui, nullptr);

    auto& fit = static_cast<GuiQuad&>(child(*ui, "Fit"));
    ASSERT_NE(fit.quad().material().getTexture(), nullptr);
    expectRect(fit, 0, 0, 64, 32);
    // Centring puts the origin in the middle: half of 64 x 32 on each side gives -32, -16 to 32,
    // 16.
    expectRect(static_cast<GuiQuad&>(child(*ui, "Centred")), -32, -16, 32, 16);
    auto& sizedQuad = static_cast<GuiQuad&>(child(*ui, "Sized"));
    EXPECT_EQ(sizedQuad.width(), 200.0f) << "a later dimension overrides the texture's size";
    EXPECT_EQ(sizedQuad.height(), 50.0f);

    auto& s = static_cast<GuiSlider&>(child(*ui, "Slider"));
    EXPECT_NE(s.getBarTexture(), nullptr);
    EXPECT_EQ(s.getLength(), 64.0f) << "barBMP sizes the bar to the texture";
    EXPECT_EQ(s.getThickness(), 32.0f);
    ASSERT_NE(s.getThumb(), nullptr);
    EXPECT_EQ(s.getThumb()->width, 10.0f);
    EXPECT_EQ(s.getThumb()->height, 32.0f);
    EXPECT_EQ(s.getThumbColor(), 0xFF00FF00u);
    ASSERT_NE(s.getBackground(), nullptr);
    EXPECT_EQ(s.getBackground()->width, 64.0f);
    EXPECT_EQ(s.getBackground()->height, 4.0f);
    EXPECT_EQ(s.getBackgroundColor(), 0xFF0000FFu);

    auto& sp = static_cast<GuiSpinner&>(child(*ui, "Spin"));
    ASSERT_NE(sp.getIndicator(), nullptr);
    // The indicator has no size row of its own, so its width is the texture's 64.
    EXPECT_EQ(sp.getIndicator()->getCorner(2).x - sp.getIndicator()->getCorner(0).x, 64.0f);
    EXPECT_EQ(sp.getIndicatorColor(), 0xFF00FF00u) << "the indicator's colour whichever slot is named";

    auto& l = static_cast<GuiListBoxControl&>(child(*ui, "List"));
    EXPECT_NE(l.getBarTexture(), nullptr);
    ASSERT_NE(l.getSelector(), nullptr);
    EXPECT_NE(l.getSelector()->getSegmentTexture(), nullptr);
    EXPECT_EQ(l.getSelector()->getEndCapTexture(), nullptr);
    auto& c = static_cast<GuiListBoxControl&>(child(*ui, "Capped"));
    EXPECT_EQ(c.getBarTexture(), nullptr);
    ASSERT_NE(c.getSelector(), nullptr);
    EXPECT_NE(c.getSelector()->getEndCapTexture(), nullptr);

    auto& r = static_cast<GuiRect&>(child(*ui, "Rect"));
    EXPECT_NE(r.getBkgdTexture(), nullptr);
    EXPECT_NE(r.getSideTexture(), nullptr);
    EXPECT_EQ(r.getCornerTexture(), nullptr) << "a name not found leaves it empty";
    auto& ln = static_cast<GuiLine&>(child(*ui, "Line"));
    EXPECT_NE(ln.getSegmentTexture(), nullptr);
    EXPECT_NE(ln.getEndCapTexture(), nullptr);
    EXPECT_NE(static_cast<GuiLineStrip&>(child(*ui, "Strip")).getSegmentTexture(), nullptr);

    // Copies hold the same textures.
    std::unique_ptr<GuiObject> sliderCopy(s.clone(nullptr));
    // The width of 10 came from a row after the texture, so the copy must take the current size,
    // not the texture's 64.
    EXPECT_EQ(static_cast<GuiSlider&>(*sliderCopy).getThumb()->width, 10.0f);
    std::unique_ptr<GuiObject> listCopy(l.clone(nullptr));
    EXPECT_NE(static_cast<GuiListBoxControl&>(*listCopy).getSelector()->getSegmentTexture(), nullptr);
}

// The menu through real files: the module under a search root, the rest in a bundle file.
TEST_F(GuiIfcLoaderDeviceTest, AMenuThroughRealFiles)
{
    const PVMAssembler::Module module = guitest::digitHandlers("Menu", {1, 2});
    // Written at the root of the tree under the same name as the script row below, so the search
    // root is enough to find it.
    tree.write("Menu.pvm", std::string(module.bytes.begin(), module.bytes.end()));

    BundleWriter files;
    files.addType("Ifc", kIfcKindVersion);
    files.addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
    LocalizerTableWriter strings;
    strings.addAll("menu_play", "Play");
    files.addResource(namedEntry(kStrings, "LocalizerTable", "Gui\\MenuStrings.loc", strings.build()));
    InterfaceFileWriter menu;
    menu.compress = true;
    menu.root.attr("name", "Menu");
    // The two bundle rows become the interface's contents in file order: index 0 is the string
    // table, index 1 the texture. The checks on getContent(1) depend on that order.
    menu.root.add("bundle", "MenuStrings.loc").attr("type", "64");
    menu.root.add("bundle", "Panel.tif");
    menu.root.add("script", "Menu.pvm");
    menu.root.add("function", "Menu::d1");
    IfcElement& title = menu.root.add("text").attr("name", "Title");
    title.add("font", guitest::kFont);
    title.add("value", "Main menu");
    title.add("function", "Menu::d2");
    IfcElement& panel = menu.root.add("quad").attr("name", "Panel");
    panel.add("bitmap", "Panel.tif");
    files.addResource(InterfaceFileWriter::entry(0x100, "Menus\\Menu.ifc", menu.build()));
    const Bytes bytes = files.build();
    tree.write("bundles/menu.bd9", std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(gBundleManager.mountBundle("bundles\\menu.bd9"), nullptr);
    // menu.bd9 gets no texture of its own; Panel.tif comes from the fixture's bundle, so that must
    // be mounted before the load too.
    mountTextures();
    // Deliveries to objects are logged in manager.events only from here, and the log is emptied so
    // that it holds this load alone.
    manager.recordObjects = true;
    manager.events.clear();

    std::unique_ptr<GuiInterface> ui(manager.loadInterface("Menu.ifc", -1));
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->getScript(), nullptr);
    EXPECT_TRUE(ui->getScript()->isLoaded());
    EXPECT_NE(ui->getFunction(), nullptr) << "bound though it came before nothing: after the script";
    auto& text = static_cast<GuiText&>(child(*ui, "Title"));
    EXPECT_NE(text.getFunction(), nullptr);
    EXPECT_NE(text.getFontObject(), nullptr);
    EXPECT_STREQ(text.getText(), "Main menu");
    EXPECT_NE(static_cast<GuiQuad&>(child(*ui, "Panel")).quad().material().getTexture(), nullptr);

    ASSERT_EQ(ui->getContentCount(), 2);
    EXPECT_STREQ(gLocalizationManager.lookup("menu_play", nullptr, 0), "Play") << "the table held and pushed";
    EXPECT_NE(static_cast<GuiBitmapContent*>(ui->getContent(1))->getResource(), nullptr);

    std::vector<std::string> delivered;
    for (const guitest::Delivery& d : manager.events)
        delivered.push_back(d.who + " " + std::to_string(d.id));
    // The root comes before its child. Panel has no function, so it gets no entry.
    EXPECT_EQ(delivered, (std::vector<std::string>{"Menu " + std::to_string(gevt_Initialize),
                                                   "Title " + std::to_string(gevt_Initialize)}));
    // Destroying the interface must release its contents; the lookup after it would still find
    // "Play" if the table stayed pushed.
    ui.reset();
    EXPECT_EQ(gLocalizationManager.lookup("menu_play", nullptr, 0), nullptr) << "the table popped with the menu";
}

} // namespace
