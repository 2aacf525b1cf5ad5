// Interface files that make the widgets: list boxes, rectangles, spinners, sliders, lines,
// regions, line strips, polygons, lights, effects, shapes and buttons, each configured by
// its rows; cross-references loading and owning the interface they show; files that name
// themselves; and malformed files that load nothing or what stands built.
#include "gui/GuiIfcLoader.h"

#include "Framework/FileManager.h"
#include "Framework/ResourceType.h"
#include "graphics/CameraDef.h"
#include "graphics/GrQuadMaterial.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTreeAnim.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiCamController.h"
#include "gui/GuiCamera.h"
#include "gui/GuiEffect.h"
#include "gui/GuiInterface.h"
#include "gui/GuiLight.h"
#include "gui/GuiLine.h"
#include "gui/GuiListBox.h"
#include "gui/GuiQuad.h"
#include "gui/GuiRect.h"
#include "gui/GuiRegion.h"
#include "gui/GuiScreen.h"
#include "gui/GuiShape.h"
#include "gui/GuiSlider.h"
#include "gui/GuiSpinner.h"
#include "gui/GuiText.h"
#include "gui/GuiXref.h"
#include "tests/World/AnimFixture.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/support/CameraDefWriter.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/ShapeImageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Counts the GUI objects made and freed.
struct CountingHook : GuiAllocatorHook {
    // The count rises before malloc runs, so it records requests. Memory comes straight from the C
    // heap without a header, which is why free can pass the same pointer back unchanged.
    void* allocate(size_t size) override
    {
        ++made;
        return std::malloc(size);
    }
    // Each call counts, one with a null pointer too. The pointer must come from allocate above or
    // plain malloc, because it goes to std::free as it is.
    void free(void* pointer) override
    {
        ++freed;
        std::free(pointer);
    }
    // Both totals only grow. Their difference is what alive() reports, so a leak shows as a number
    // above 0 at the end of a scope.
    int made = 0;
    int freed = 0;
};

// Counts the objects of one scope and takes the hook away at its end.
struct CountedScope {
    // The global hook points into this object from here on. Scopes must not nest, since the
    // destructor sets the hook to null and does not bring back an outer one. An object has to be
    // made and deleted within the same scope for the two counts to match.
    CountedScope() { gGuiAllocatorHook = &hook; }
    ~CountedScope() { gGuiAllocatorHook = nullptr; }
    // The global holds the address of this object's own hook. A copy going out of scope would
    // clear that global while the first scope is still counting, so copying is ruled out.
    CountedScope(const CountedScope&) = delete;
    CountedScope& operator=(const CountedScope&) = delete;
    // Covers what passes through the GUI allocator hook while it is installed; other heap use,
    // such as the strings and writers of a test, does not enter the number.
    int alive() const { return hook.made - hook.freed; }
    CountingHook hook;
};

// These identifiers must stay apart from the ones the tests give their interface files, which run
// from 0x100 to 0x107 and from 0x200 to 0x213, because all of them go into the same bundle.
constexpr ResourceId kWalkId = 0x7301, kShapeId = 0x7302, kFlatShapeId = 0x7303, kCameraId = 0x7304;

// Compares within 1e-6. One step of an 8-bit channel is 1/255, about 0.0039, so rounding in the
// division passes while a channel that is off by one step fails.
bool sameColour(const Color& c, float r, float g, float b, float a)
{
    const auto near = [](float x, float y) { return std::fabs(x - y) < 1e-6f; };
    return near(c.r, r) && near(c.g, g) && near(c.b, b) && near(c.a, a);
}

// Tests describe their files first with add() or through the bundle, then call mount() once, then
// load by name. load() does all three steps for the common case of a single interface file; other
// resources that file needs must be in the bundle before it is called.
class GuiIfcLoaderWidgetTest : public ::testing::Test {
protected:
    // The global manager is switched to the fixture's before init(), so code that reaches the
    // manager through gGuiMgr during start-up meets this one. The resource types are provided
    // before the file manager starts.
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        startFileManager();
        gGuiMgr = &manager;
        manager.init();
        bundle.addType("Ifc", kIfcKindVersion);
    }
    // Undoes SetUp in reverse: the manager shuts down while gGuiMgr still points at it and the
    // file manager still runs, and then the earlier global comes back. Interfaces held in a test's
    // local pointers are already deleted, since the test body ends first.
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved;
        stopFileManager();
    }
    // Must come before mount(), which builds the image from what the bundle holds at that moment;
    // a file added later would not be in the mounted image.
    void add(uint32_t id, const std::string& path, const InterfaceFileWriter& w)
    {
        bundle.addResource(InterfaceFileWriter::entry(id, path, w.build()));
    }
    // A failed assertion here leaves only this function, not the calling test. The test then goes
    // on and stops at its own check that the interface was loaded. The mounted bundle lives in a
    // member, so it lasts through TearDown.
    void mount()
    {
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    // The one file of that writer, loaded.
    std::unique_ptr<GuiInterface> load(const InterfaceFileWriter& w)
    {
        // The identifier and the name are fixed, so a test can call this once. Tests with several
        // files use add() and mount() themselves.
        add(0x100, "Test.ifc", w);
        mount();
        // The caller owns the interface and everything below it. The pointer is null when the load
        // fails, which is why each test asserts it before looking anything up.
        return std::unique_ptr<GuiInterface>(manager.loadInterface("Test.ifc", -1));
    }
    // The object of that name and class; a test finding none ends there.
    template <class T>
    static T& find(GuiInterface& ui, const char* name, int code)
    {
        // The class is checked before the static_cast, as a cast to the wrong class would be
        // undefined. isType also accepts the code of a base class, so a rectangle passes as a
        // text. Throwing lets GoogleTest report a failure and unwinds the test's owning pointers,
        // and the function can return a reference without a null case.
        GuiObject* const object = ui.findObject(name);
        if (!object || !object->isType(code))
            throw std::runtime_error(std::string("no object ") + name + " of code " + std::to_string(code));
        return static_cast<T&>(*object);
    }

    // Members are destroyed in reverse order, so this first one outlives the mounted bundle, the
    // bundle writer and the manager.
    ResourceTestScope scope;
    guitest::TestManager manager;
    // Taken when the fixture is constructed, which is before SetUp replaces the global; TearDown
    // puts this value back.
    GuiManager* saved = gGuiMgr;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
};

// Each row is checked through the getter it should reach, and next to most good rows stands a
// variant that must leave the defaults alone: an extra attribute, a short list of numbers, an
// unknown sound name or a capitalised "True".
TEST_F(GuiIfcLoaderWidgetTest, ListBoxRows)
{
    InterfaceFileWriter w;
    IfcElement& list = w.root.add("listbox").attr("name", "List");
    // Colours in the files are written red, green, blue, alpha from the top byte down. 0xFF000080
    // gives red 1 and alpha 0x80, which is 128/255. The attribute's name picks the colour slot;
    // its value is empty here.
    list.add("color", "0xFF000080").attr("selector", "");
    list.add("color", "0x00FF00FF").attr("disabled", "1").attr("normal", "1");  // the first counts
    list.add("color", "0x0000FFFF");                                            // as "diffuse": the bar
    list.add("attr", "0x30");
    list.add("spacing", "2.5");
    // The leading 3 is the count of numbers that follow: the scale of the selected item 1.5, the
    // grow rate 2 and the shrink rate 8.
    list.add("growth", "3 1.5 2 8");
    list.add("dimension", "200 40 0");
    // The same row name with a "highlight" attribute sets the selector margins, 6 and 3, and
    // leaves the extent of 200 by 40 from the row above as it was.
    list.add("dimension", "6 3 0").attr("highlight", "yes");
    // A sound row without an attribute fills slot 0, "scroll" fills slot 2, and "loud" matches no
    // slot, so its file name must turn up nowhere.
    list.add("sound", "Click.wav");
    list.add("sound", "Scroll.wav").attr("scroll", "");
    list.add("sound", "Lost.wav").attr("loud", "");
    IfcElement& sorted = w.root.add("listbox").attr("name", "Sorted").attr("sorted", "true");
    sorted.add("growth", "2 9 9");  // shorter than the three numbers it takes
    sorted.add("diffuse", "0x11223344");
    // The comparison is exact: "True" with a capital does not count as "true", and this list stays
    // unsorted.
    w.root.add("listbox").attr("name", "Capital").attr("sorted", "True");
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);

    auto& l = find<GuiListBoxControl>(*ui, "List", GuiObject::kListBox);
    EXPECT_TRUE(sameColour(l.getColor(GuiListBox::kSelector), 1.0f, 0.0f, 0.0f, 128.0f / 255.0f));
    EXPECT_TRUE(sameColour(l.getColor(GuiListBox::kDisabled), 0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_TRUE(sameColour(l.getColor(GuiListBox::kNormal), 1.0f, 1.0f, 1.0f, 1.0f)) << "only the first attribute";
    EXPECT_TRUE(sameColour(l.getColor(GuiListBox::kBar), 0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(l.getDisplayFlags(), 0x30u);
    EXPECT_EQ(l.getExtraSpacing(), 2.5f);
    EXPECT_EQ(l.getSelectedScale(), 1.5f);
    EXPECT_EQ(l.getGrowRate(), 2.0f);
    EXPECT_EQ(l.getShrinkRate(), 8.0f);
    EXPECT_EQ(l.getExtent().x, 200.0f);
    EXPECT_EQ(l.getExtent().y, 40.0f);
    EXPECT_EQ(l.getSelectorMarginX(), 6.0f);
    EXPECT_EQ(l.getSelectorMarginY(), 3.0f);
    EXPECT_STREQ(l.getSound(0), "Click.wav");
    EXPECT_STREQ(l.getSound(2), "Scroll.wav");
    // Slots 0 and 2 were checked above; these are the remaining ones, where "Lost.wav" would show
    // if an unknown attribute fell through to some slot.
    for (int slot : {1, 3, 4})
        EXPECT_STREQ(l.getSound(slot), "") << slot << ": another first attribute names no slot";
    EXPECT_EQ(l.getListFlags(), GuiListBox::kActive) << "sorted cleared without sorted=\"true\"";
    EXPECT_EQ(l.getItemType(), GuiObject::kText);

    auto& s = find<GuiListBoxControl>(*ui, "Sorted", GuiObject::kListBox);
    EXPECT_EQ(s.getListFlags(), GuiListBox::kActive | GuiListBox::kSorted);
    EXPECT_EQ(s.getSelectedScale(), 1.0f) << "a short growth changes nothing";
    EXPECT_EQ(s.getGrowRate(), 4.0f);
    EXPECT_TRUE(sameColour(s.getColor(GuiListBox::kBar), 0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f));
    EXPECT_EQ(find<GuiListBoxControl>(*ui, "Capital", GuiObject::kListBox).getListFlags(), GuiListBox::kActive);
}

// Plain rectangles, scrolled rectangles and spinners. The class of a rectangle depends on the
// "scrolled" attribute, and the same row name, such as "boxfade" or "value", means different
// things depending on the object it stands in.
TEST_F(GuiIfcLoaderWidgetTest, RectangleAndSpinnerRows)
{
    InterfaceFileWriter w;
    w.root.add("rect").attr("name", "Capital").attr("scrolled", "True");
    IfcElement& framed = w.root.add("rect").attr("name", "Framed");
    // The border is taken off on both sides: a width of 3 on 100 by 40 leaves 100 - 6 = 94 by 40 -
    // 6 = 34, while the outer width stays 100.
    framed.add("border", "3");
    framed.add("dimension", "100 40 0");
    framed.add("rflags", "0x6");
    framed.add("margin", "7");
    framed.add("bbias", "1.5");
    framed.add("textVertBias", "-2");
    framed.add("bkgdColor", "0x10203040");
    framed.add("borderColor", "0xFF0000FF");
    framed.add("value", "Caption");
    IfcElement& wide = w.root.add("rect").attr("name", "Wide");
    // The border takes 50 from each direction. The width goes from 100 to 50; the height would be
    // 40 - 50 = -10 and is held at 0.
    wide.add("border", "25");
    wide.add("dimension", "100 40 0");
    IfcElement& scrolled = w.root.add("rect").attr("name", "Scrolled").attr("scrolled", "true");
    // The row's 0x100 joins the bit 0x1 that the object already carries, hence the 0x101 expected
    // below; the row does not overwrite that bit.
    scrolled.add("rflags", "0x100");
    // A count of 8 and then the settings in order. The numbers 1 to 8 all differ, so two settings
    // swapped on the way would fail the loop below.
    scrolled.add("boxfade", "8 1 2 3 4 5 6 7 8");
    IfcElement& shortFade = w.root.add("rect").attr("name", "ShortFade").attr("scrolled", "true");
    shortFade.add("boxfade", "5 1 2 3 4 5");  // a text's five numbers: not a scrolled rectangle's eight
    IfcElement& spin = w.root.add("spin").attr("name", "Spin");
    // Each "value" row appends an item instead of replacing the last one, and the "locId" row
    // appends a third. An identifier that cannot be looked up gives its own text with an "x" in
    // front, and no stored identifier.
    spin.add("value", "Low");
    spin.add("value", "High");
    spin.add("locId", "menu_none");
    // The count, then the minimum width 40 and the added separation 6. The second spinner's row
    // has a count of 1 and is ignored as a whole, so its minimum width stays 0.
    spin.add("seperate", "2 40 6");
    spin.add("attr", "0x14");
    IfcElement& shortSpin = w.root.add("spin").attr("name", "ShortSpin");
    shortSpin.add("seperate", "1 40");
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);

    GuiObject* capital = ui->findObject("Capital");
    ASSERT_NE(capital, nullptr);
    EXPECT_EQ(capital->getType(), GuiObject::kRect);
    EXPECT_FALSE(capital->isType(GuiObject::kScrolledRect));
    EXPECT_TRUE(capital->isType(GuiObject::kText)) << "a rectangle is a text object";

    auto& f = find<GuiRect>(*ui, "Framed", GuiObject::kRect);
    EXPECT_EQ(f.getInnerWidth(), 94.0f);
    EXPECT_EQ(f.getInnerHeight(), 34.0f);
    EXPECT_EQ(f.getWidth(), 100.0f);
    EXPECT_EQ(f.getRectFlags(), 0x6u);
    EXPECT_EQ(f.getTextMargin(), 7.0f);
    EXPECT_EQ(f.getBkgdExtension(), 1.5f);
    EXPECT_EQ(f.getTextVertBias(), -2.0f);
    // The file's order is red, green, blue, alpha, but the stored word has alpha in the top byte.
    // 0x10203040 therefore becomes 0x40102030, and 0xFF0000FF becomes 0xFFFF0000.
    EXPECT_EQ(f.getBkgdColor(), 0x40102030u);
    EXPECT_EQ(f.getBorderColor(), 0xFFFF0000u);
    EXPECT_STREQ(f.getText(), "Caption");
    auto& wd = find<GuiRect>(*ui, "Wide", GuiObject::kRect);
    EXPECT_EQ(wd.getInnerWidth(), 50.0f);
    EXPECT_EQ(wd.getInnerHeight(), 0.0f) << "never below 0";

    auto& sc = find<GuiScrolledRect>(*ui, "Scrolled", GuiObject::kScrolledRect);
    EXPECT_EQ(sc.getType(), GuiObject::kScrolledRect);
    EXPECT_EQ(sc.getRectFlags(), 0x101u) << "the pending scroll range stays";
    float settings[8];
    sc.getScrollSettings(settings);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(settings[k], float(k + 1)) << k;
    find<GuiScrolledRect>(*ui, "ShortFade", GuiObject::kScrolledRect).getScrollSettings(settings);
    EXPECT_EQ(settings[1], 40.0f) << "the defaults stay";
    EXPECT_EQ(settings[5], 20.0f);

    auto& sp = find<GuiSpinner>(*ui, "Spin", GuiObject::kSpinner);
    ASSERT_EQ(sp.getItemCount(), 3);
    EXPECT_STREQ(sp.getString(0), "Low");
    EXPECT_STREQ(sp.getString(1), "High");
    EXPECT_STREQ(sp.getString(2), "xmenu_none") << "an identifier no table knows";
    EXPECT_STREQ(sp.getIdentifier(2), "");
    EXPECT_EQ(sp.getMinimumWidth(), 40.0f);
    EXPECT_EQ(sp.getAddedSeperation(), 6.0f);
    EXPECT_EQ(sp.getAttributes(), 0x14u);
    EXPECT_EQ(find<GuiSpinner>(*ui, "ShortSpin", GuiObject::kSpinner).getMinimumWidth(), 0.0f);
}

// The rows of a slider, including those that act by being present, whatever their text, and those
// that do nothing when the part they colour is missing.
TEST_F(GuiIfcLoaderWidgetTest, SliderRows)
{
    InterfaceFileWriter w;
    IfcElement& slider = w.root.add("slider").attr("name", "Slider");
    slider.add("range", "10 50 0");
    // 70 lies above the maximum of 50 set by the row before, so the stored value is 50.
    slider.add("val", "70");
    slider.add("dimension", "120 16 0");
    slider.add("thumbOverscan", "4");
    slider.add("barColor", "0x00FF00FF");
    slider.add("hasMaskBar", "no");  // on whatever the text
    slider.add("maskColor", "0x0000FF80");
    slider.add("thumbColor", "0x0000FF80");  // no thumb: nothing
    slider.add("isVertical", "");
    slider.add("slidersBehBkgd", "");
    IfcElement& flagged = w.root.add("slider").attr("name", "Flagged");
    // Writing 0 clears the flags a file can set, but the pending layout bit must survive,
    // otherwise the first layout would be lost.
    flagged.add("hflags", "0");
    IfcElement& quiet = w.root.add("quad").attr("name", "Quad");
    // The quad is not looked up again: what matters is that a row belonging to another class does
    // not stop the file from loading.
    quiet.add("val", "5");  // a slider's row inside a quad
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);

    auto& s = find<GuiSlider>(*ui, "Slider", GuiObject::kSlider);
    EXPECT_EQ(s.getMinimum(), 10.0f);
    EXPECT_EQ(s.getMaximum(), 50.0f);
    EXPECT_EQ(s.getValue(), 50.0f) << "clamped into the range";
    EXPECT_EQ(s.getLength(), 120.0f);
    EXPECT_EQ(s.getThickness(), 16.0f);
    EXPECT_EQ(s.getThumbOverscan(), 4.0f);
    EXPECT_EQ(s.getBarColor(), 0xFF00FF00u);
    EXPECT_TRUE(s.hasMaskBar());
    EXPECT_EQ(s.getMaskColor(), 0x800000FFu);
    EXPECT_EQ(s.getThumbColor(), 0xFFFFFFFFu);
    EXPECT_EQ(s.getSliderFlags(), GuiSlider::kLayoutPending | GuiSlider::kMaskBar | GuiSlider::kVertical |
                                      GuiSlider::kBehindBackground);
    EXPECT_EQ(find<GuiSlider>(*ui, "Flagged", GuiObject::kSlider).getSliderFlags(), GuiSlider::kLayoutPending)
        << "0 over a set word keeps the layout pending";
}

// Points: lines, regions, line strips and polygons. A point list shorter or longer than
// the polygon's points sets as many as both have.
TEST_F(GuiIfcLoaderWidgetTest, LineRegionStripAndPolygonRows)
{
    InterfaceFileWriter w;
    IfcElement& line = w.root.add("line").attr("name", "Line");
    // Two points of three numbers: start (1, 2, 3) and end (4, 5, 6). The short line below gives
    // one point, so neither end is changed and the default end at x = 100 remains.
    line.add("endpoints", "2 1 2 3 4 5 6");
    line.add("width", "5");
    line.add("diffuse", "0xFF0000FF");
    IfcElement& shortLine = w.root.add("line").attr("name", "ShortLine");
    shortLine.add("endpoints", "1 1 2 3");
    IfcElement& strip = w.root.add("linestrip").attr("name", "Strip");
    strip.add("verts", "2 0 0 10 5");
    strip.add("attr", "0x1");
    strip.add("width", "2");
    strip.add("diffuse", "0x00FF00FF");
    IfcElement& polygon = w.root.add("polygon").attr("name", "Polygon");
    polygon.add("verts", "3 0 0 10 0 10 10");
    // Two colours for three points: the first two are set and the third keeps the default white.
    polygon.add("vertcolors", "2 0xFF0000FF 0x00FF00FF");
    // Five pairs for three points: (0.5, 0.25), (1, 1) and (0, 1) are used, and the pairs of nines
    // must be dropped without writing past the polygon's points.
    polygon.add("texcoords", "5 0.5 0.25 1 1 0 1 9 9 9 9");
    // A width of 0 switches the outline off, and the outline colour below is still stored. The
    // attributes read back later must hold the fill bit and no outline bit.
    polygon.add("border", "0");
    polygon.add("borderColor", "0x0000FFFF");
    polygon.add("attributes", "0x8");
    // The text announces five pairs and holds one. The row is refused as a whole, so the region
    // ends with 0 points, not with one.
    w.root.add("region").attr("name", "Region").add("verts", "5 1 2");  // the count the text cannot hold
    // No "verts" row at all, which is different from a bad one: this region keeps its four default
    // points.
    w.root.add("region").attr("name", "Square");
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);

    auto& l = find<GuiLine>(*ui, "Line", GuiObject::kLine);
    EXPECT_EQ(l.getStartPoint().x, 1.0f);
    EXPECT_EQ(l.getStartPoint().z, 3.0f);
    EXPECT_EQ(l.getEndPoint().x, 4.0f);
    EXPECT_EQ(l.getEndPoint().z, 6.0f);
    EXPECT_EQ(l.getWidth(), 5.0f);
    EXPECT_EQ(l.getColor(), 0xFFFF0000u);
    auto& sl = find<GuiLine>(*ui, "ShortLine", GuiObject::kLine);
    EXPECT_EQ(sl.getEndPoint().x, 100.0f) << "one point: nothing";

    auto& st = find<GuiLineStrip>(*ui, "Strip", GuiObject::kLineStrip);
    ASSERT_EQ(st.getNumPoints(), 2);
    EXPECT_EQ(st.getPoint(1).x, 10.0f);
    EXPECT_EQ(st.getPoint(1).y, 5.0f);
    EXPECT_EQ(st.getAttributes(), GuiLineStrip::kOpen);
    EXPECT_EQ(st.getWidth(), 2.0f);
    EXPECT_EQ(st.getColor(), 0xFF00FF00u);

    auto& p = find<GuiPolygon>(*ui, "Polygon", GuiObject::kPolygon);
    ASSERT_EQ(p.getNumPoints(), 3);
    EXPECT_EQ(p.getVtxColor(0), 0xFFFF0000u);
    EXPECT_EQ(p.getVtxColor(1), 0xFF00FF00u);
    EXPECT_EQ(p.getVtxColor(2), 0xFFFFFFFFu) << "past the shorter list: the default";
    EXPECT_EQ(p.getTexCoord(0).x, 0.5f);
    EXPECT_EQ(p.getTexCoord(2).y, 1.0f) << "the longer list is cut at the points";
    EXPECT_EQ(p.getOutlineWidth(), 0.0f);
    EXPECT_EQ(p.getAttributes(), GuiPolygon::kFill | GuiPolygon::kOutlineUsesFill) << "width 0: outline off";
    EXPECT_EQ(p.getOutlineColor(), 0xFF0000FFu);

    EXPECT_EQ(find<GuiRegion>(*ui, "Region", GuiObject::kRegion).getNumPoints(), 0)
        << "a value that does not convert gives no pairs";
    auto& square = find<GuiRegion>(*ui, "Square", GuiObject::kRegion);
    ASSERT_EQ(square.getNumPoints(), 4);
    EXPECT_EQ(square.getPoint(2).x, 50.0f);
    EXPECT_EQ(square.getFlags(), GuiObject::kPickEmpty);
}

// Lights, light sets, effects and buttons without a cross-reference. The bare "Plain" light pins
// the defaults that the first light's rows override.
TEST_F(GuiIfcLoaderWidgetTest, LightEffectAndButtonRows)
{
    InterfaceFileWriter w;
    IfcElement& light = w.root.add("light").attr("name", "Light");
    light.add("ambient", "0x336699FF");
    light.add("diffuse", "0xFF000080");
    light.add("lrange", "50");
    light.add("spotangle", "0.25 0.5");
    light.add("type", "3");
    light.add("attr", "0x1");
    w.root.add("light").attr("name", "Plain");
    // The inner light becomes a child of the set, so the set ends with a child count of 1 and has
    // a light set of its own.
    w.root.add("lightset").attr("name", "Lights").add("light").attr("name", "Inner");
    // The effect's definition can be named by an attribute of the element or, as in "Later", by a
    // row inside it; both end in the same name field.
    IfcElement& effect = w.root.add("effect").attr("name", "Effect").attr("edf", "Sparks.emf");
    effect.add("eflags", "0x3");
    IfcElement& later = w.root.add("effect").attr("name", "Later");
    later.add("edf", "Smoke.emf");
    IfcElement& button = w.root.add("button").attr("name", "Button");
    button.add("statefunction", "Menu::pressed").attr("state", "1");
    // State 7 is not read back below. The row is there to show that such a number does not keep
    // the button or its other states from loading.
    button.add("statefunction", "Menu::never").attr("state", "7");
    button.add("statefunction", "Menu::unnamed");  // no attribute: no state
    // The attribute is called "s" here and "state" above, and both choose the state. The 60
    // characters are cut to 39 in the stored name.
    button.add("statefunction", std::string(60, 'f')).attr("s", "2");
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);

    auto& l = find<GuiLight>(*ui, "Light", GuiObject::kLight);
    EXPECT_TRUE(sameColour(l.getAmbient(), 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f));
    EXPECT_TRUE(sameColour(l.getDesc().diffuse, 1.0f, 0.0f, 0.0f, 128.0f / 255.0f));
    EXPECT_FLOAT_EQ(l.getDesc().range(), 50.0f);
    EXPECT_EQ(l.getDesc().Theta, 0.25f);
    EXPECT_EQ(l.getDesc().Phi, 0.5f);
    EXPECT_EQ(l.getDesc().type, LightDesc::kSpot);
    EXPECT_EQ(l.getOptions(), GuiLight::kFollowCamera);
    EXPECT_TRUE(l.isChanged());
    auto& plain = find<GuiLight>(*ui, "Plain", GuiObject::kLight);
    EXPECT_EQ(plain.getDesc().type, LightDesc::kDirectional);
    EXPECT_FLOAT_EQ(plain.getDesc().range(), 1000.0f);
    EXPECT_EQ(plain.getOptions(), 2u);
    GuiObject* lights = ui->findObject("Lights");
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->getType(), GuiObject::kLightSet);
    EXPECT_NE(lights->getOwnLightSet(), nullptr);
    EXPECT_EQ(lights->getChildCount(), 1);

    auto& e = find<GuiEffect>(*ui, "Effect", GuiObject::kEffect);
    EXPECT_STREQ(e.getEffectName(), "Sparks.emf") << "kept though no definition is found";
    EXPECT_EQ(e.getInstance(), nullptr);
    EXPECT_EQ(e.getEffectFlags(), 0x3u);
    EXPECT_STREQ(find<GuiEffect>(*ui, "Later", GuiObject::kEffect).getEffectName(), "Smoke.emf");

    auto& b = find<GuiButton>(*ui, "Button", GuiObject::kButton);
    EXPECT_EQ(b.getFlags(), 0x88u);
    EXPECT_STREQ(b.getStateFunction(0), "");
    EXPECT_STREQ(b.getStateFunction(1), "Menu::pressed");
    EXPECT_EQ(std::string(b.getStateFunction(2)), std::string(39, 'f')) << "at most 39 characters";
    EXPECT_EQ(b.getReference(), nullptr);
}

// Every code scripts create by, and copies into the class of the original.
TEST_F(GuiIfcLoaderWidgetTest, ScriptsCreateEachWidgetByItsCodeAndCopiesKeepTheClass)
{
    // A code added for scripts belongs in this list as well. For each one the object and its copy
    // must report exactly this code, which catches a class whose clone falls back to a base class.
    const int codes[] = {GuiObject::kQuad,     GuiObject::kShape,  GuiObject::kEffect,    GuiObject::kText,
                         GuiObject::kListBox,  GuiObject::kLine,   GuiObject::kLightSet,  GuiObject::kLight,
                         GuiObject::kRect,     GuiObject::kSlider, GuiObject::kSpinner,   GuiObject::kScrolledRect,
                         GuiObject::kRegion,   GuiObject::kLineStrip, GuiObject::kPolygon};
    for (int code : codes) {
        // createObject hands over ownership. Objects made this way carry the run-time flag, which
        // is checked below.
        std::unique_ptr<GuiObject> made(manager.createObject(code));
        ASSERT_NE(made, nullptr) << code;
        EXPECT_EQ(made->getType(), code);
        EXPECT_TRUE(made->isType(code)) << code;
        EXPECT_TRUE(made->isType(GuiObject::kObject)) << code;
        EXPECT_TRUE(made->getFlags() & GuiObject::kRunTime) << code;
        std::unique_ptr<GuiObject> copy(made->clone(nullptr));
        EXPECT_EQ(copy->getType(), code);
        EXPECT_TRUE(copy->isType(code)) << code << ": the copy is of the same class";
    }
    // Buttons come from interface files, as the test above shows, but a script's request by code
    // gets null.
    EXPECT_EQ(manager.createObject(GuiObject::kButton), nullptr);
}

// The sequence row on a shape with a node tree: a count, then {loop count, next, hold,
// frames of transition}.
TEST_F(GuiIfcLoaderWidgetTest, SequencesOnAShape)
{
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", NodeTreeAnim::kVersion);
    bundle.addType("Shape", 4100);
    bundle.addResource(animfixture::kTreeId, "NodeTree", animfixture::chainTree().build());
    bundle.addResource(namedEntry(kWalkId, "NodeTreeAnim", "Anims\\Walk.vrx", animfixture::turnAnim(2.0f).build()));
    ShapeImageSpec shape;
    shape.nodeTreeId = animfixture::kTreeId;
    bundle.addResource(namedEntry(kShapeId, "Shape", "Shapes\\Hero.shp", shapeImage(shape)));
    // The shape refers to its node tree by identifier, and the bundle records that dependency too.
    // The flat shape has neither, and that is what makes its sequence row fail.
    bundle.addDependency(kShapeId, animfixture::kTreeId);
    bundle.addResource(namedEntry(kFlatShapeId, "Shape", "Shapes\\Flat.shp", shapeImage(ShapeImageSpec{})));

    InterfaceFileWriter w;
    IfcElement& hero = w.root.add("shape").attr("name", "Hero").attr("mesh", "Hero.shp");
    // Count 4, loop count 5, next 1, hold 1 and a transition of 15 frames. The transition is
    // stored in seconds at 30 frames a second, so 15 becomes 0.5.
    hero.add("sequence", "4 5 1 1 15").attr("a", "Walk.vrx").attr("n", "walking");
    // Three numbers are enough, and the transition is then 0. The animation's name is found under
    // "anim" here and under "a" in the row above.
    hero.add("sequence", "3 0 1 0").attr("anim", "Walk.vrx");
    hero.add("sequence", "3 0 0 0").attr("a", "Missing.vrx");  // not found: no sequence
    hero.add("sequence", "2 1 1").attr("a", "Walk.vrx");         // shorter than three: nothing
    hero.add("sequence", "3 1 1 1");                              // no animation name: nothing
    IfcElement& flat = w.root.add("shape").attr("name", "Flat").attr("mesh", "Flat.shp");
    flat.add("sequence", "3 0 0 0").attr("a", "Walk.vrx");  // no node tree to animate
    w.root.add("shape").attr("name", "None");
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);

    auto& h = find<GuiShape>(*ui, "Hero", GuiObject::kShape);
    ASSERT_NE(h.getContent(), nullptr);
    ASSERT_NE(h.getTreeInst(), nullptr);
    GuiSequencer& sequences = h.getSequencer();
    // Five rows, two sequences: the three refused rows leave no empty entries, so the indexes 0
    // and 1 belong to the two good rows.
    ASSERT_EQ(sequences.size(), 2);
    const GuiSequence& first = *sequences.getSequence(0);
    ASSERT_NE(first.getAnim(), nullptr);
    EXPECT_TRUE(first.getAnim()->loop) << "a loop count of 5";
    EXPECT_TRUE(first.getAnim()->hold);
    EXPECT_EQ(first.getNext(), 1);
    EXPECT_EQ(first.loopLimit, 5);
    EXPECT_STREQ(first.getName(), "walking");
    EXPECT_FLOAT_EQ(first.getTransitionTime(), 0.5f);
    const GuiSequence& second = *sequences.getSequence(1);
    EXPECT_FALSE(second.getAnim()->loop) << "a loop count of 0";
    EXPECT_FALSE(second.getAnim()->hold);
    EXPECT_EQ(second.getNext(), 1);
    EXPECT_EQ(second.getTransitionTime(), 0.0f) << "no fourth number";

    auto& f = find<GuiShape>(*ui, "Flat", GuiObject::kShape);
    EXPECT_NE(f.getContent(), nullptr);
    EXPECT_EQ(f.getSequencer().size(), 0);
    auto& none = find<GuiShape>(*ui, "None", GuiObject::kShape);
    EXPECT_EQ(none.getContent(), nullptr);
    EXPECT_STREQ(none.getShapeName(), "");

    // A copy loads the same shape and copies the sequences onto its own tree.
    std::unique_ptr<GuiObject> copy(h.clone(nullptr));
    // The cast relies on clone() keeping the class, which the test of the widget codes checks for
    // shapes.
    auto& c = static_cast<GuiShape&>(*copy);
    ASSERT_NE(c.getTreeInst(), nullptr);
    // The two shapes must not share a tree instance: each owns its own, and the copied sequences
    // have to drive the copy's tree, not the original's.
    EXPECT_NE(c.getTreeInst(), h.getTreeInst());
    EXPECT_EQ(c.getSequencer().size(), 2);
}

// With a camera name, the GUI camera adds a camera sequence for the definition; the
// sequence fields as on a shape.
TEST_F(GuiIfcLoaderWidgetTest, SequencesOnTheGuiCamera)
{
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", NodeTreeAnim::kVersion);
    bundle.addType("CameraDef", CameraDef::kVersion);
    bundle.addResource(animfixture::kTreeId, "NodeTree", animfixture::chainTree().build());
    bundle.addResource(kWalkId, "NodeTreeAnim", animfixture::turnAnim(2.0f).build());
    CameraDefSpec track;
    // The camera definition names its animation by identifier. That is why the animation is added
    // here without a file name, unlike in the test for shapes.
    track.animation = kWalkId;
    track.node = 1;
    track.samples = {0.5f, 1.0f};
    bundle.addResource(namedEntry(kCameraId, "CameraDef", "Cams\\Intro.vrx", cameraDefImage(track)));

    InterfaceFileWriter w;
    // "a" now names a camera definition and "c" a camera; "Cam1" ends up as camera index 1. The
    // numbers read as on a shape: loop 5, next 1, hold 1, 15 frames or 0.5 seconds.
    w.root.add("sequence", "4 5 1 1 15").attr("a", "Intro.vrx").attr("c", "Cam1").attr("n", "opening");
    // This row sits in an object and not at the top, and it still lands in the same sequencer,
    // which belongs to the manager's camera and not to the interface.
    w.root.add("object").add("sequence", "3 0 0 0").attr("a", "Missing.vrx").attr("c", "Cam2");
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);

    GuiSequencer& sequences = manager.getCamController()->getCamera().getSequencer();
    ASSERT_EQ(sequences.size(), 2) << "a definition not found still adds its sequence";
    auto& intro = static_cast<GuiCameraSequence&>(*sequences.getSequence(0));
    EXPECT_EQ(intro.getCameraIndex(), 1);
    ASSERT_NE(intro.getAnim(), nullptr);
    EXPECT_NE(intro.getAnim()->getAnimation(), nullptr);
    EXPECT_TRUE(intro.getAnim()->loop);
    EXPECT_TRUE(intro.getAnim()->hold);
    EXPECT_EQ(intro.getNext(), 1);
    EXPECT_EQ(intro.loopLimit, 5);
    EXPECT_STREQ(intro.getName(), "opening");
    EXPECT_FLOAT_EQ(intro.getTransitionTime(), 0.5f);
    auto& missing = static_cast<GuiCameraSequence&>(*sequences.getSequence(1));
    // Without a definition there is no animation and no camera index, so -1 remains, and "Cam2" is
    // found as the sequence's name instead of its camera name.
    EXPECT_EQ(missing.getAnim(), nullptr);
    EXPECT_EQ(missing.getCameraIndex(), -1);
    EXPECT_STREQ(missing.getName(), "Cam2");
    EXPECT_STREQ(missing.getCameraName(), "");

    std::unique_ptr<GuiSequence> copy(intro.clone(nullptr, nullptr));
    // The dynamic_cast fails if clone() were to make a plain sequence. The copy points to the same
    // definition as the original and does not load another one.
    auto* cameraCopy = dynamic_cast<GuiCameraSequence*>(copy.get());
    ASSERT_NE(cameraCopy, nullptr);
    EXPECT_EQ(cameraCopy->getCameraIndex(), 1);
    EXPECT_EQ(cameraCopy->getDefinition(), intro.getDefinition());
}

// Resolved names: a name longer than the 256-byte buffer is used whole. The rows of three
// leave each row's fourth component as it was.
TEST_F(GuiIfcLoaderWidgetTest, LongNamesAreUsedWholeAndFourthComponentsStay)
{
    // 304 characters in all, so the name would be cut if it went through the buffer alone.
    const std::string longName = std::string(300, 'n') + ".tif";
    InterfaceFileWriter w;
    w.root.add("bundle", longName);
    IfcElement& moved = w.root.add("object").attr("name", "Moved");
    // Twelve numbers fill four rows of three: the axes and then the position (5, 6, 7). The
    // position row after it replaces the last row, which gives x = 8.
    moved.add("xform", "1 0 0  0 1 0  0 0 1  5 6 7");
    moved.add("position", "8 9 10");
    std::unique_ptr<GuiInterface> ui = load(w);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->getContentCount(), 1);
    EXPECT_EQ(std::string(ui->getContent(0)->getName()), longName);

    // An untouched object supplies the expected fourth components, so the test does not depend on
    // what their defaults are.
    const GuiObject fresh;
    GuiObject& m = *ui->findObject("Moved");
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(m.localXForm().row[r].w, fresh.localXForm().row[r].w) << r;
    EXPECT_EQ(m.getPosition().x, 8.0f);
}

// ---- Cross-references ------------------------------------------------------------------

// "Part.ifc" holds a quad; "Host.ifc" shows it twice through an xref and a button.
class GuiIfcLoaderXrefTest : public GuiIfcLoaderWidgetTest {
protected:
    // Both states hold a quad of the same name, so a property change has to look inside the chosen
    // state. A search of the whole interface would find the first "Face" whichever state was
    // meant.
    void addPart()
    {
        InterfaceFileWriter part;
        part.root.attr("name", "Part");
        part.root.add("object").attr("name", "State0").add("quad").attr("name", "Face");
        IfcElement& state1 = part.root.add("object").attr("name", "State1");
        state1.add("text").attr("name", "Label").add("value", "Off");
        state1.add("quad").attr("name", "Face");
        // The file is stored under a folder, yet the tests load it as "Part.ifc": the lookup goes
        // by the file name.
        add(0x101, "Parts\\Part.ifc", part);
    }
};

TEST_F(GuiIfcLoaderXrefTest, XfileGivesTheXrefItsInterfaceWithOrWithoutAnActiveScreen)
{
    addPart();
    InterfaceFileWriter host;
    host.root.add("xref").attr("name", "X").add("xfile", "Part.ifc");
    IfcElement& button = host.root.add("button").attr("name", "B");
    button.add("xfile", "Part.ifc");
    // "state" is the index of a child of the shown interface, "name" an object below that child
    // and "prop" the property to set; the row's text is the new value.
    button.add("propchangeS", "On").attr("state", "1").attr("name", "Label").attr("prop", "text");
    button.add("propchangeP3", "30 20 0").attr("state", "1").attr("name", "Face").attr("prop", "dim");
    button.add("propchangeC32", "0x00FF00FF").attr("state", "0").attr("name", "Face").attr("prop", "color");
    // This and the next three rows each break one condition: a state that does not exist, no name,
    // no state, and a property spelled with a capital. They come after the good row, so one that
    // took effect would replace "On" by "Lost".
    button.add("propchangeS", "Lost").attr("state", "5").attr("name", "Label").attr("prop", "text");
    button.add("propchangeS", "Lost").attr("state", "1").attr("prop", "text");
    button.add("propchangeS", "Lost").attr("name", "Label").attr("prop", "text");
    button.add("propchangeS", "Lost").attr("state", "1").attr("name", "Label").attr("prop", "Text");
    host.root.add("object").attr("name", "O").add("xfile", "Part.ifc");  // neither: nothing
    add(0x100, "Host.ifc", host);
    mount();

    // Loads the same file under both conditions. The screen made in the second round stays, so the
    // round without a screen has to come first.
    for (const bool withScreen : {false, true}) {
        SCOPED_TRACE(withScreen ? "active screen" : "no screen");
        if (withScreen)
            manager.createScreen(true);
        manager.events.clear();
        std::unique_ptr<GuiInterface> ui(manager.loadInterface("Host.ifc", -1));
        ASSERT_NE(ui, nullptr);
        auto& x = find<GuiXref>(*ui, "X", GuiObject::kXref);
        ASSERT_NE(x.getReference(), nullptr);
        EXPECT_STREQ(x.getReference()->getName(), "Part");
        EXPECT_EQ(x.getReference()->getHost(), &x);
        auto& b = find<GuiButton>(*ui, "B", GuiObject::kButton);
        ASSERT_NE(b.getReference(), nullptr);
        // The two must be separate objects, or the property changes of the button would also show
        // in the plain xref.
        EXPECT_NE(b.getReference(), x.getReference()) << "each loads its own";
        EXPECT_EQ(b.getReference()->getHost(), &b);

        GuiInterface& shown = *b.getReference();
        auto* label = static_cast<GuiText*>(shown.getChild(1)->findObject("Label"));
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->getText(), "On");
        auto* face1 = static_cast<GuiQuad*>(shown.getChild(1)->findObject("Face"));
        EXPECT_EQ(face1->width(), 30.0f);
        EXPECT_EQ(face1->height(), 20.0f);
        auto* face0 = static_cast<GuiQuad*>(shown.getChild(0)->findObject("Face"));
        EXPECT_EQ(face0->quad().material().getColor(), 0xFF00FF00u);
        // The new size was meant for state 1, so the quad of the same name in state 0 keeps its
        // default width of 100.
        EXPECT_EQ(face0->width(), 100.0f);
    }
}

TEST_F(GuiIfcLoaderXrefTest, AnXrefOwnsItsInterfaceAndAGoingInterfaceClearsTheReference)
{
    addPart();
    mount();
    // Starts after mounting, so the counts cover the xref and the interfaces made from here on and
    // can be expected to return to 0.
    CountedScope counted;
    auto* xref = new GuiXref();
    GuiInterface* first = manager.loadInterface("Part.ifc", -1);
    ASSERT_NE(first, nullptr);
    // One xref together with one loaded part. Loading a second part and handing it over must bring
    // the count back to this number, which proves that the first was deleted.
    const int onePart = counted.alive();
    xref->setInterface(first);
    xref->setInterface(manager.loadInterface("Part.ifc", -1));
    EXPECT_EQ(counted.alive(), onePart) << "the first deleted when replaced";
    GuiInterface* second = xref->getReference();
    EXPECT_EQ(second->getHost(), xref);
    // Deletes the interface behind the owner's back. The interface must clear its host's reference
    // while it goes, or the xref would later delete it a second time.
    delete second;
    EXPECT_EQ(xref->getReference(), nullptr);
    xref->setInterface(manager.loadInterface("Part.ifc", -1));
    delete xref;
    EXPECT_EQ(counted.alive(), 0) << "the interface goes with the xref";
}

// Files that load themselves, directly or through another, load once; loads nest 16
// deep at most.
TEST_F(GuiIfcLoaderXrefTest, FilesThatNameThemselvesLoadOnce)
{
    InterfaceFileWriter self;
    self.root.attr("name", "Self");
    // The spelling differs in case from the file's name, so the check for a file already being
    // loaded has to ignore case. The xref itself is made, but its reference stays null.
    self.root.add("xref").attr("name", "Again").add("xfile", "self.IFC");
    add(0x100, "Self.ifc", self);
    InterfaceFileWriter a;
    a.root.attr("name", "A");
    a.root.add("xref").attr("name", "ToB").add("xfile", "B.ifc");
    add(0x101, "A.ifc", a);
    InterfaceFileWriter b;
    b.root.attr("name", "B");
    b.root.add("xref").attr("name", "ToA").add("xfile", "A.ifc");
    add(0x102, "B.ifc", b);
    // More links than the limit of 16, so the chain is cut by the depth and not by running out of
    // files. The last link names a file that is not in the bundle, which does no harm.
    constexpr int kChain = 20;
    for (int i = 0; i < kChain; ++i) {
        InterfaceFileWriter link;
        link.root.attr("name", "L" + std::to_string(i));
        link.root.add("xref").attr("name", "Next").add("xfile", "L" + std::to_string(i + 1) + ".ifc");
        add(0x200 + uint32_t(i), "L" + std::to_string(i) + ".ifc", link);
    }
    mount();

    CountedScope counted;
    {
        std::unique_ptr<GuiInterface> ui(manager.loadInterface("Self.ifc", -1));
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(find<GuiXref>(*ui, "Again", GuiObject::kXref).getReference(), nullptr);
        std::unique_ptr<GuiInterface> ab(manager.loadInterface("A.ifc", -1));
        ASSERT_NE(ab, nullptr);
        // A shows B as usual. The cut comes one step later, where B names A while A is still
        // loading.
        GuiInterface* shownB = find<GuiXref>(*ab, "ToB", GuiObject::kXref).getReference();
        ASSERT_NE(shownB, nullptr);
        EXPECT_EQ(find<GuiXref>(*shownB, "ToA", GuiObject::kXref).getReference(), nullptr);

        std::unique_ptr<GuiInterface> chain(manager.loadInterface("L0.ifc", -1));
        ASSERT_NE(chain, nullptr);
        // Counts loaded interfaces, with L0 as the first. The walk stops at the interface whose
        // xref has no reference: L15 is the sixteenth, so depth is 16 there.
        int depth = 1;
        for (GuiInterface* at = chain.get();; ++depth) {
            GuiInterface* next = find<GuiXref>(*at, "Next", GuiObject::kXref).getReference();
            if (!next)
                break;
            at = next;
        }
        EXPECT_EQ(depth, 16) << "16 nested loads";
    }
    EXPECT_EQ(counted.alive(), 0);
}

// ---- Malformed files ------------------------------------------------------------------

std::string nested(int levels)
{
    // The interface element is one level itself, so the text is levels + 1 deep. The opening and
    // closing tags match, which leaves the depth as the one unusual thing about the file.
    std::string text = "<?xml version=\"1.0\"?><interface name=\"Deep\">";
    for (int i = 0; i < levels; ++i)
        text += "<object>";
    for (int i = 0; i < levels; ++i)
        text += "</object>";
    return text + "</interface>";
}

TEST_F(GuiIfcLoaderWidgetTest, MalformedFilesLoadNothingOrWhatStandsBuiltWithoutLeaks)
{
    // Turns text into the raw contents of a file. The broken files go into the bundle this way
    // because the writer produces well-formed ones.
    const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    bundle.addResource(InterfaceFileWriter::entry(0x101, "NotXml.ifc", bytes("this is not { xml")));
    bundle.addResource(InterfaceFileWriter::entry(
        0x102, "Encoding.ifc", bytes("<?xml version=\"1.0\" encoding=\"x-unknown-42\"?><interface/>")));
    // 300 levels must be refused and the 200 of "Shallow.ifc" accepted, so the limit lies
    // somewhere between the two.
    bundle.addResource(InterfaceFileWriter::entry(0x103, "Deep.ifc", bytes(nested(300))));
    InterfaceFileWriter huge;
    // A run of one repeated letter packs into little space, so the bundle stays small while the
    // text unpacks to more than 17 MiB.
    huge.compress = true;
    huge.root.add("object").attr("name", "Big").add("name", std::string((17u << 20), 'x'));
    bundle.addResource(InterfaceFileWriter::entry(0x104, "Huge.ifc", huge.build()));
    bundle.addResource(InterfaceFileWriter::entry(0x105, "Shallow.ifc", bytes(nested(200))));

    // Inner interface elements: the last one processed is the result, every other goes.
    InterfaceFileWriter twice;
    // The root is given another name, so the interfaces in this file are all inner elements and
    // the choice between them is what is tested.
    twice.root.name = "group";
    twice.root.add("interface").attr("name", "First").add("object").attr("name", "One");
    IfcElement& outer = twice.root.add("interface").attr("name", "Outer");
    outer.add("object").attr("name", "Kept");
    outer.add("interface").attr("name", "Inner").add("object").attr("name", "Two");
    add(0x106, "Nested.ifc", twice);

    // Counts above their numbers, property elements at the top, missing attributes.
    InterfaceFileWriter odd;
    odd.root.name = "group";
    // These two rows stand outside an interface, where there is no object for them to configure;
    // the load must pass over them.
    odd.root.add("verts", "2 1 1 2 2");
    odd.root.add("bitmap", "Nothing.tif").attr("center", "true");
    IfcElement& ui = odd.root.add("interface").attr("name", "Odd");
    // The count is far beyond the one pair that follows. The polygon must end with 0 points and
    // must not trust the count; the growth row of the list box below is the same case and leaves
    // the scale at 1.
    ui.add("polygon").attr("name", "P").add("verts", "99999999 1 2");
    ui.add("listbox").attr("name", "L").add("growth", "1000000 1 2 3");
    ui.add("sizeritem", "4 5").attr("x", "3");
    ui.add("sequence", "3 1 1 1").attr("c", "Cam");
    ui.add("button").attr("name", "B").add("propchangeI", "4");
    // The resource is in no bundle, but the interface still records it as content, so the count
    // expected below is 1.
    ui.add("bundle", "Missing.tif");
    add(0x107, "Odd.ifc", odd);
    mount();

    // A refused load returns null, and whatever it had built before giving up must be deleted: a
    // count above 0 is a leak in the failure path.
    for (const char* name : {"NotXml.ifc", "Encoding.ifc", "Deep.ifc", "Huge.ifc"}) {
        SCOPED_TRACE(name);
        CountedScope counted;
        EXPECT_EQ(manager.loadInterface(name, -1), nullptr);
        EXPECT_EQ(counted.alive(), 0);
    }
    {
        // The order of the two declarations matters. Locals are destroyed in reverse, so the
        // interface goes while the hook is still installed and its memory is returned through the
        // same hook.
        CountedScope counted;
        std::unique_ptr<GuiInterface> shallow(manager.loadInterface("Shallow.ifc", -1));
        EXPECT_NE(shallow, nullptr) << "200 levels are within the depth";
    }
    {
        CountedScope counted;
        std::unique_ptr<GuiInterface> result(manager.loadInterface("Nested.ifc", -1));
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result->getName(), "Inner");
        EXPECT_EQ(result->getParent(), nullptr) << "out of the tree it was built in";
        EXPECT_EQ(result->getChildCount(), 1);
        // The two survivors are "Inner" and its child "Two". "First", "One", "Outer" and "Kept"
        // must be gone, and deleting "Outer" must not take "Inner" with it although it was built
        // inside it.
        EXPECT_EQ(counted.alive(), 2) << "the first interface and the outer one deleted";
        // Deleted by hand and not at the end of the block, so that the count can be checked while
        // the scope still exists.
        result.reset();
        EXPECT_EQ(counted.alive(), 0);
    }
    {
        CountedScope counted;
        std::unique_ptr<GuiInterface> result(manager.loadInterface("Odd.ifc", -1));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(find<GuiPolygon>(*result, "P", GuiObject::kPolygon).getNumPoints(), 0);
        EXPECT_EQ(find<GuiListBoxControl>(*result, "L", GuiObject::kListBox).getSelectedScale(), 1.0f);
        EXPECT_EQ(result->getSizerItem()->before, 4);
        EXPECT_EQ(result->getContentCount(), 1) << "kind 0 without \"type\": the extension decides";
        result.reset();
        EXPECT_EQ(counted.alive(), 0);
    }
}

} // namespace
