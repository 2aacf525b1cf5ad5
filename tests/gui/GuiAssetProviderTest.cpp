// The asset provider without a device: the kind table and its extension lookup, ids by
// name, the name cache, and fetches of fonts, string tables, animations and interface
// files from mounted bundles, each refusing a resource of another kind.
#include "gui/GuiAssetProvider.h"

#include "Framework/BundleManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "graphics/GrAlloc.h"
#include "graphics/GrFontData.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/IflTexture.h"
#include "graphics/NodeTreeAnim.h"
#include "gui/GuiFont.h"
#include "tests/World/AnimFixture.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/DefaultFontBundle.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The ids differ from one another, so an expectation on an id also tells which resource a name led
// to.
constexpr ResourceId kMenuFont = 0x7201;
constexpr ResourceId kStrings = 0x7301;
constexpr ResourceId kOtherStrings = 0x7302;
constexpr ResourceId kSpin = 0x7401;
constexpr ResourceId kMainIfc = 0x7501;

// Counts the bundle manager's lookups and passes them on.
class CountingBundles : public BundleManagerBase {
public:
    // Passed on uncounted, so asks reflects the two lookups from a name to an id and nothing else.
    bool findBundle(ResourceId id, BMountedBundleBase*& bundle, const BundleDirEntry*& first) const override
    {
        return gBundleManager.findBundle(id, bundle, first);
    }
    ResourceId nameToId(const char* name) const override
    {
        ++asks;
        return gBundleManager.nameToId(name);
    }
    const char* idToName(ResourceId id) const override { return gBundleManager.idToName(id); }
    ResourceId bareNameToId(const char* name) const override
    {
        ++asks;
        return gBundleManager.bareNameToId(name);
    }
    // Mutable because the overridden lookups are const. One counter serves both lookups, so a full
    // name that misses and then a bare name that misses add 2.
    mutable int asks = 0;
};

// Counts its own nameToId calls by name.
class CountingProvider : public GuiAssetProvider {
public:
    // Counts before handing over to the base class. It sees direct calls as well as those
    // cachedNameToId makes on a miss, so a count that stays the same after a cached lookup means
    // the cache answered.
    ResourceId nameToId(const char* name, const char* typeName, int extra) override
    {
        // The key is a std::string, so spelling counts here: "font2" and "FONT2" have separate
        // counters even though the cache treats them as one name. The name must not be null, as a
        // string is built from it.
        ++asks[name];
        return GuiAssetProvider::nameToId(name, typeName, extra);
    }
    std::map<std::string, int> asks;
};

class GuiAssetProviderTest : public ::testing::Test {
protected:
    // Registers the resource types with the global registry before a test can mount a bundle or
    // load from one, then declares the same kinds in the writer.
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        addTypes(bundle);
    }
    // The localization manager is global, so tables still pushed would show up in the next test's
    // counts. TearDown runs before the fixture's members are destroyed, so the bundles in roms are
    // still there when the tables go.
    void TearDown() override { gLocalizationManager.clear(); }

    // Takes the writer as a parameter because each new writer starts without these declarations;
    // mount() calls it again for the one it creates.
    static void addTypes(BundleWriter& w)
    {
        w.addType("Font", 4102);
        w.addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
        w.addType("NodeTree", 4097);
        w.addType("NodeTreeAnim", 4100);
        w.addType("Ifc", kIfcKindVersion);
    }
    // A bundle of a font, two string tables, a 2 s animation and an interface file.
    void addStandardContent()
    {
        // The named entries carry a folder and an extension, so tests can ask for the same
        // resource by full name, by file name or by a bare name with the wrong extension.
        bundle.addResource(namedEntry(kMenuFont, "Font", "Gui\\Menu.fdx", defaultFontFdx(0)));
        LocalizerTableWriter strings;
        strings.addAll("Title", "Main menu");
        bundle.addResource(namedEntry(kStrings, "LocalizerTable", "Gui\\Strings.loc", strings.build()));
        // Both tables are built from the same contents, so only the id tells which one a holder
        // pushed.
        bundle.addResource(namedEntry(kOtherStrings, "LocalizerTable", "Gui\\Other.loc", strings.build()));
        bundle.addResource(animfixture::kTreeId, "NodeTree", animfixture::chainTree().build());
        bundle.addResource(namedEntry(kSpin, "NodeTreeAnim", "Anims\\Spin.vrx", animfixture::turnAnim(2.0f).build()));
        InterfaceFileWriter ifc;
        bundle.addResource(InterfaceFileWriter::entry(kMainIfc, "Menus\\Main.ifc", ifc.build()));
    }
    // Builds what the writer has gathered, mounts it and keeps it mounted for the rest of the
    // test. A failed ASSERT in here returns from mount() only; the calling test goes on.
    void mount()
    {
        roms.push_back(std::make_unique<RomBundle>(bundle.build()));
        ASSERT_TRUE(*roms.back());
        // Starts over with an empty writer, so a second mount() brings in only what was added
        // since the first, while the earlier bundle stays mounted beside it.
        bundle = BundleWriter();
        addTypes(bundle);
    }

    // Declared first and therefore destroyed last: members go in reverse order, so the bundles in
    // roms are gone before the scope ends.
    ResourceTestScope scope;
    BundleWriter bundle;
    std::vector<std::unique_ptr<RomBundle>> roms;
};

TEST_F(GuiAssetProviderTest, TheKindTableHoldsTheEighteenRowsInOrder)
{
    const GuiAssetProvider provider;
    // The row order is not the bit order: row 1 holds 0x20000 and row 15 holds 0x4000. The
    // eighteen values are the bits 0x1 to 0x20000, each once.
    const uint32_t bits[] = {0x1,   0x20000, 0x8,    0x2,    0x4,    0x10,   0x20,   0x40,   0x80,
                             0x100, 0x200,   0x400,  0x800,  0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
    // An ASSERT, because the loop below reads 18 rows and must not run on a shorter table. The
    // capacity of 20 is 18 rounded up to a multiple of 4.
    ASSERT_EQ(provider.getKindCount(), 18);
    EXPECT_EQ(provider.getKindCapacity(), 20);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(provider.getKind(i).bit, bits[i]) << "row " << i;
    const GuiAssetKind& image = provider.getKind(0);
    EXPECT_STREQ(image.name.c_str(), "Image");
    EXPECT_STREQ(image.filter.c_str(), "Image Files|*.tif;*.bmp;*.png;*.jpg");
    EXPECT_STREQ(image.extensions.c_str(), "tif;bmp;png;jpg");
    EXPECT_STREQ(image.typeName.c_str(), "PRDTexture");
    EXPECT_STREQ(provider.getKind(4).typeName.c_str(), "") << "videos have no resource type";
    EXPECT_STREQ(provider.getKind(15).filter.c_str(), "All Files|*.*");
    // This row has bit 0x4000 and an empty extension list, which is why the extension test expects
    // "x.", whose extension is empty, to land on it.
    EXPECT_STREQ(provider.getKind(15).extensions.c_str(), "");
}

TEST_F(GuiAssetProviderTest, FileNamesAreClassifiedByTheirExtension)
{
    const GuiAssetProvider provider;
    // Case is ignored, and trailing ".prd" suffixes do not count, even two of them:
    // "a.pvm.prd.prd" is judged as "a.pvm" and gives 0x100, while "a.b.prd.prd" is left with "b",
    // which no row lists. A name without a dot is taken as an extension itself ("tif"), and a
    // partial extension such as "ti" matches nothing.
    const struct {
        const char* name;
        uint32_t bit;  // 0: no kind
    } cases[] = {
        {"Gui\\X.TIF.prd", 0x1},   {"a.vrx", 0x20},         {"tif", 0x1},          {"x.prd", 0},
        {"x.", 0x4000},            {"a.txt", 0x200},        {"Menus\\Main.ifc", 0x8}, {"clip.Bik", 0x4},
        {"a.b.prd.prd", 0},        {"a.pvm.prd.prd", 0x100}, {"x.ti", 0},
        {"Scripts\\Gui.pvm", 0x100}, {"strings.loc.prd", 0x40},
    };
    for (const auto& c : cases) {
        const GuiAssetKind* kind = provider.findKindByExtension(c.name);
        EXPECT_EQ(kind ? kind->bit : 0u, c.bit) << c.name;
    }
    EXPECT_EQ(provider.findKindByExtension(nullptr), nullptr);
    // 251 letters and the four characters of ".tif" make 255. The second name has one more letter
    // in front and the same ending, so length alone decides between the two results.
    const std::string longest = std::string(251, 'a') + ".tif";
    ASSERT_NE(provider.findKindByExtension(longest.c_str()), nullptr) << "255 characters fit";
    EXPECT_EQ(provider.findKindByExtension(("a" + longest).c_str()), nullptr) << "256 do not";
}

TEST_F(GuiAssetProviderTest, AddKindAppendsANewBitAndOverwritesAKnownOne)
{
    GuiAssetProvider grown;
    // 0x40000 is the first bit the default table leaves free, so this becomes a nineteenth row and
    // still fits the capacity of 20.
    grown.addKind(0x40000, "Sound", "Sound Files|*.wav", "wav", "PRDSound");
    EXPECT_EQ(grown.getKindCount(), 19);
    EXPECT_EQ(grown.getKindCapacity(), 20);
    ASSERT_NE(grown.findKindByExtension("hit.WAV"), nullptr);
    EXPECT_EQ(grown.findKindByExtension("hit.WAV")->bit, 0x40000u);

    GuiAssetProvider replaced;
    // Bit 0x1 already belongs to row 0, so that row is rewritten in place. Its old extensions go
    // with it, and "a.tif" no longer has a kind.
    replaced.addKind(0x1, "Picture", "Pictures|*.dds", "dds", "PRDTexture");
    EXPECT_EQ(replaced.getKindCount(), 18);
    EXPECT_STREQ(replaced.getKind(0).name.c_str(), "Picture");
    EXPECT_EQ(replaced.findKindByExtension("a.tif"), nullptr);
    EXPECT_EQ(replaced.findKindByExtension("a.dds")->bit, 0x1u);

    // Four passes, 0x80000, 0x100000, 0x200000 and 0x400000, take the table from 18 rows to 22.
    // That exceeds 20, so the capacity moves on to 24.
    for (uint32_t bit = 0x80000; bit <= 0x400000; bit <<= 1)
        replaced.addKind(bit, "More", "", "more", "");
    EXPECT_EQ(replaced.getKindCount(), 22);
    EXPECT_EQ(replaced.getKindCapacity(), 24) << "grown to the next multiple of 4";
}

TEST_F(GuiAssetProviderTest, AQuestionMarkAndHexDigitsAreAnIdWithoutAskingTheBundles)
{
    CountingBundles counting;
    // The global is put back at the end of the test, since it points at a local object until then.
    // The checks in between are EXPECTs for that reason: a failing ASSERT would return early and
    // leave the global dangling.
    BundleManagerBase* const saved = gBundleManagerBase;
    gBundleManagerBase = &counting;
    GuiAssetProvider provider;
    EXPECT_EQ(provider.nameToId("?FF", "PRDFont", 0), 0xFFu);
    EXPECT_EQ(provider.nameToId("?1A2B", "PRDTexture", 0), 0x1A2Bu);
    EXPECT_EQ(provider.nameToId("?12G", nullptr, 0), 0u) << "not hexadecimal";
    // Nine hexadecimal digits need 36 bits. The result is 0 instead of a value cut down to 32
    // bits.
    EXPECT_EQ(provider.nameToId("?123456789", nullptr, 0), 0u) << "more than 32 bits";
    EXPECT_EQ(counting.asks, 0);
    // No bundle is mounted here, so each lookup misses and the provider goes through its whole
    // sequence. "Title" costs two questions, and "Gui\\Title" costs one because its folder rules
    // out the bare lookup.
    provider.nameToId("Title", "PRDTexture", 0);
    EXPECT_EQ(counting.asks, 2) << "the full name, then the bare name";
    provider.nameToId("Gui\\Title", "PRDTexture", 0);
    EXPECT_EQ(counting.asks, 3) << "no bare lookup for a name with a folder";
    gBundleManagerBase = saved;
}

TEST_F(GuiAssetProviderTest, ResolveNameGivesTheBareFileName)
{
    GuiAssetProvider provider;
    char buffer[GuiAssetProvider::kNameBufferSize];
    ASSERT_TRUE(provider.resolveName("Gui\\Fonts\\Menu.fdx", buffer, sizeof buffer, 0));
    EXPECT_STREQ(buffer, "Menu.fdx");
    ASSERT_TRUE(provider.resolveName("Plain.tif", buffer, sizeof buffer, 0));
    EXPECT_STREQ(buffer, "Plain.tif");
    // Five bytes leave room for four characters and the terminator, so "Longer.tif" becomes "Long"
    // and the call still succeeds.
    ASSERT_TRUE(provider.resolveName("Gui\\Longer.tif", buffer, 5, 0));
    EXPECT_STREQ(buffer, "Long") << "cut to the size with its terminator";
    // With no buffer to fill, the call only reports whether the name resolves.
    EXPECT_TRUE(provider.resolveName("Gui\\Menu.fdx", nullptr, 256, 0));
    // A known text goes in first, so the check after the call with size 0 shows that nothing was
    // written, not even a terminator.
    std::strcpy(buffer, "kept");
    EXPECT_FALSE(provider.resolveName("Gui\\Menu.fdx", buffer, 0, 0)) << "nothing bounds the copy";
    EXPECT_STREQ(buffer, "kept");
    // 255 characters and the terminator take 256 bytes, so kNameBufferSize must be at least that
    // for the comparison to hold. One more character makes the call fail, unlike the small buffer
    // above, where the name was cut.
    const std::string bare(255, 'b');
    EXPECT_TRUE(provider.resolveName(("Gui\\" + bare).c_str(), buffer, sizeof buffer, 0));
    EXPECT_EQ(std::string(buffer), bare);
    EXPECT_FALSE(provider.resolveName(("Gui\\" + bare + "b").c_str(), buffer, sizeof buffer, 0))
        << "a bare name over 255 characters fits no caller's buffer";
}

TEST_F(GuiAssetProviderTest, TheCacheKeepsEightNamesLeastRecentlyUsedFirst)
{
    addStandardContent();
    mount();
    CountingProvider provider;
    EXPECT_EQ(provider.cachedNameToId("", "PRDFont"), 0u);
    EXPECT_EQ(provider.cachedNameToId(nullptr, "PRDFont"), 0u);
    // Has to come before the first asks[...] below, because operator[] on a map inserts a zero
    // entry and the map would no longer be empty.
    EXPECT_TRUE(provider.asks.empty()) << "an empty name asks nothing";

    // Nine names go through eight places: font8 pushes out font0, leaving font1 to font8. None of
    // them is in a bundle, so the cache is shown to hold failed lookups as well.
    for (int i = 0; i < 9; ++i)
        provider.cachedNameToId(("font" + std::to_string(i)).c_str(), "PRDFont");
    provider.cachedNameToId("font8", "PRDFont");
    EXPECT_EQ(provider.asks["font8"], 1) << "a hit";
    // Asking for font0 again evicts font1, now the oldest. The hit on FONT2 then moves font2 to
    // the recent end, so the return of font1 pushes out font3 and not font2.
    provider.cachedNameToId("font0", "PRDFont");
    EXPECT_EQ(provider.asks["font0"], 2) << "the ninth name evicted the first";
    provider.cachedNameToId("FONT2", "PRDFont");
    EXPECT_EQ(provider.asks["FONT2"], 0) << "names compare without regard to case";
    provider.cachedNameToId("font1", "PRDFont");
    EXPECT_EQ(provider.asks["font1"], 2) << "font0 came back in its place";
    provider.cachedNameToId("font3", "PRDFont");
    EXPECT_EQ(provider.asks["font3"], 2) << "font2 was used since, so font3 was the oldest";

    // A name that does resolve: the second spelling gets the same id from the cache, so the
    // provider is asked once.
    EXPECT_EQ(provider.cachedNameToId("Menu.fdx", "PRDFont"), kMenuFont);
    EXPECT_EQ(provider.cachedNameToId("MENU.FDX", "PRDFont"), kMenuFont);
    EXPECT_EQ(provider.asks["Menu.fdx"], 1);
}

TEST_F(GuiAssetProviderTest, AFailedNameStaysFailedUntilItsEntryIsEvicted)
{
    addStandardContent();
    mount();
    CountingProvider provider;
    EXPECT_FALSE(isValidResourceId(provider.cachedNameToId("Late.fdx", "PRDFont")));
    // The font arrives after its name has already failed. mount() adds it in a second bundle
    // beside the first.
    bundle.addResource(namedEntry(0x7601, "Font", "Gui\\Late.fdx", defaultFontFdx(0)));
    mount();
    // A direct nameToId call goes past the cache and finds the font. It is also counted, which
    // makes it the second of the three questions about Late.fdx.
    EXPECT_EQ(provider.nameToId("Late.fdx", "PRDFont", 0), 0x7601u) << "the bundles hold it now";
    std::unique_ptr<GuiFont> slot;
    EXPECT_EQ(provider.fetchFont("Late.fdx", slot), nullptr) << "the failure is cached";
    // Seven more names fill the cache to eight with Late.fdx as its oldest entry. The check that
    // follows reads the counter and does not look the name up, since a lookup would make the entry
    // recent again and other7 would evict a different one.
    for (int i = 0; i < 7; ++i)
        provider.cachedNameToId(("other" + std::to_string(i)).c_str(), "PRDFont");
    EXPECT_EQ(provider.asks["Late.fdx"], 2) << "asked by the test and once by the cache";
    provider.cachedNameToId("other7", "PRDFont");
    EXPECT_NE(provider.fetchFont("Late.fdx", slot), nullptr) << "evicted, asked again, found";
    EXPECT_EQ(provider.asks["Late.fdx"], 3);
}

TEST_F(GuiAssetProviderTest, FontsReplaceTheSlotsFontOnTheGraphicsHeap)
{
    addStandardContent();
    mount();
    GuiAssetProvider provider;
    std::unique_ptr<GuiFont> slot;
    // Taken after mounting, and the checks below compare differences, so graphics allocations made
    // earlier do not matter.
    const GrAllocCounts before = grAllocCounts();
    GuiFont* const first = provider.fetchFont("Menu.fdx", slot);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slot.get(), first);
    ASSERT_NE(first->fontData(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(grAllocCounts().allocated, before.allocated + 1);

    // The full name, with its leading backslash and ".prd", leads to the same font resource as the
    // file name. A new GuiFont is still built, and the one in the slot is freed.
    GuiFont* const second = provider.fetchFont("\\Gui\\Menu.fdx.prd", slot);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(slot.get(), second);
    EXPECT_EQ(grAllocCounts().freed, before.freed + 1) << "the first font freed by the graphics heap";

    // A failed fetch returns null but keeps the slot's font, so a caller has to look at the return
    // value: a filled slot does not mean that the last fetch succeeded.
    EXPECT_EQ(provider.fetchFont("Unknown.fdx", slot), nullptr);
    EXPECT_EQ(slot.get(), second) << "slot unchanged";
    EXPECT_EQ(provider.fetchFont("", slot), nullptr);
    // The slot is a plain unique_ptr with the default deleter, so deleting a GuiFont must itself
    // lead back to the graphics heap for this count to rise.
    slot.reset();
    EXPECT_EQ(grAllocCounts().freed, before.freed + 2);
}

TEST_F(GuiAssetProviderTest, StringTableHoldersPopTheirTableWhenReplacedOrDeleted)
{
    addStandardContent();
    mount();
    GuiAssetProvider provider;
    std::unique_ptr<GuiLocalizerHolder> slot;
    GuiLocalizerHolder* const first = provider.fetchLocalizerTable("Strings.loc", slot);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, kStrings);
    EXPECT_EQ(gLocalizationManager.getTableCount(), 1);
    // Fetching the same table again creates a new holder with its own push, and the replaced
    // holder takes its push back. Without that pop the push count would be 2 while the table count
    // still read 1.
    ASSERT_NE(provider.fetchLocalizerTable("Strings.loc", slot), nullptr);
    EXPECT_EQ(gLocalizationManager.getTableCount(), 1);
    EXPECT_EQ(gLocalizationManager.getPushCount(kStrings), 1) << "the old holder popped its push";
    // With a different table in the slot, the pop removes the Strings table altogether, so the
    // table count stays at 1.
    ASSERT_NE(provider.fetchLocalizerTable("Other.loc", slot), nullptr);
    EXPECT_EQ(gLocalizationManager.getTableCount(), 1);
    EXPECT_EQ(gLocalizationManager.getPushCount(kOtherStrings), 1);
    EXPECT_EQ(provider.fetchLocalizerTable("Missing.loc", slot), nullptr);
    EXPECT_EQ(slot->id, kOtherStrings) << "slot unchanged";
    slot.reset();
    EXPECT_EQ(gLocalizationManager.getTableCount(), 0);
}

// A bare name finds a resource of another kind when its own does not exist; every typed
// fetch refuses it and leaves its reference empty.
TEST_F(GuiAssetProviderTest, ATypedFetchRefusesAResourceOfAnotherKind)
{
    addStandardContent();
    mount();
    GuiAssetProvider provider;
    ResourceRef ref;
    // No Strings.ifc exists, so the lookup falls back to "Strings" and returns the string table's
    // id. A valid id therefore says nothing about the kind, and each typed fetch has to check the
    // type of what it loaded.
    EXPECT_EQ(provider.nameToId("Strings.ifc", "PRDIFC", 0), kStrings) << "found by its bare name";
    EXPECT_EQ(provider.fetchInterfaceFile("Strings.ifc", ref), nullptr);
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(provider.fetchNodeTreeAnim("Menu.vrx", ref), nullptr);
    // Spin.vrx is the animation's own file name, so here the extension matches and only the
    // resource type can refuse it.
    EXPECT_EQ(provider.fetchShape("Spin.vrx", ref), nullptr);
    EXPECT_EQ(provider.fetchEffect("Main.emf", ref), nullptr);
    EXPECT_EQ(provider.fetchCameraDef("Spin.vrx", 0, ref), nullptr);
    EXPECT_EQ(provider.fetchPropertyBook("Strings.prx", ref), nullptr);
    EXPECT_EQ(ref.get(), nullptr);
    std::unique_ptr<GuiFont> font;
    EXPECT_EQ(provider.fetchFont("Strings.fdx", font), nullptr);
    EXPECT_EQ(font, nullptr);
    std::unique_ptr<GuiLocalizerHolder> holder;
    EXPECT_EQ(provider.fetchLocalizerTable("Main.loc", holder), nullptr);
    // A refused table must not be pushed either: the manager would keep it with no holder left to
    // pop it.
    EXPECT_EQ(gLocalizationManager.getTableCount(), 0);

    // Their own kinds load.
    ResourceBase* animation = provider.fetchNodeTreeAnim("Spin.vrx", ref);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getType(), &gRTNodeTreeAnim);
    // The 2 seconds are the length addStandardContent() gave the animation, so the cast reads the
    // resource that was mounted.
    EXPECT_FLOAT_EQ(static_cast<NodeTreeAnim*>(animation)->getLength(), 2.0f);
    EXPECT_NE(provider.fetchInterfaceFile("Main.ifc", ref), nullptr);
    EXPECT_NE(provider.fetchInterfaceFile("\\Menus\\Main.ifc.prd", ref), nullptr) << "the full name";
}

TEST_F(GuiAssetProviderTest, FetchByIdWantsAValidIdThatLoads)
{
    addStandardContent();
    mount();
    GuiAssetProvider provider;
    ResourceRef ref;
    // 0 and 0xFFFFFFFF are not valid ids. 0x9999 could be one, but no mounted bundle holds it, so
    // that fetch fails at loading.
    EXPECT_EQ(provider.fetchById(0, ref), nullptr);
    EXPECT_EQ(provider.fetchById(0xFFFFFFFFu, ref), nullptr);
    EXPECT_EQ(provider.fetchById(0x9999, ref), nullptr);
    EXPECT_EQ(ref.get(), nullptr);
    ASSERT_NE(provider.fetchById(kSpin, ref), nullptr);
    EXPECT_EQ(ref->getId(), kSpin);
    provider.release(ref);
    EXPECT_EQ(ref.get(), nullptr);
}

// Textures and flip books need the device.
class GuiAssetProviderDeviceTest : public dx9test::DeviceTest {
protected:
    static constexpr ResourceId kTitle = 0x7701;
    static constexpr ResourceId kPulse = 0x7702;

    // The device comes first, then the resource types, then the bundle, so the tests can create
    // textures as soon as they fetch them.
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(createWindowed());
        provideGraphicsResourceTypes();
        BundleWriter w;
        w.addType("Texture", 13);
        w.addType("IflTexture", 4099);
        BundleResource title = textureEntry(kTitle, "Texture", textureDescription(21, 4, 2, 0, 1),
                                            writePng(4, 2, std::vector<uint8_t>(4 * 2 * 4, 0xFF)));
        title.folder = "gui";
        title.name = "title";
        title.extension = "tif";
        w.addResource(title);
        FlipBookSpec pulse;
        // Both frames refer to the texture in the same bundle by its id, so the flip book needs no
        // second image.
        pulse.frames = {{1, kTitle}, {1, kTitle}};
        w.addResource(namedEntry(kPulse, "IflTexture", "Gui\\Pulse.ifl", flipBookImage(pulse)));
        rom = std::make_unique<RomBundle>(w.build());
        ASSERT_TRUE(*rom);
    }
    // Bundle and resource scope end before the base class takes the device down, so what they hold
    // is let go while the device still exists.
    void TearDown() override
    {
        rom.reset();
        scope.reset();
        DeviceTest::TearDown();
    }

    // Held by pointer so that TearDown can end it early. A plain member would live until the
    // fixture's destructor, which runs after the device is gone.
    std::unique_ptr<ResourceTestScope> scope = std::make_unique<ResourceTestScope>();
    std::unique_ptr<RomBundle> rom;
};

TEST_F(GuiAssetProviderDeviceTest, TexturesAndFlipBooksAreFetchedByBareNameAndNothingElseTakesThem)
{
    GuiAssetProvider provider;
    ResourceRef ref;
    // "Title" has neither folder nor extension and differs in case from the stored "title", yet it
    // finds the texture.
    ResourceBase* title = provider.fetchTexture("Title", ref);
    ASSERT_NE(title, nullptr) << "the bare name finds \\gui\\title.tif.prd";
    EXPECT_EQ(title->getId(), kTitle);
    EXPECT_EQ(title->getType(), &gRTTexture);
    ResourceBase* pulse = provider.fetchTexture("Pulse.ifl", ref);
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->getType(), &gRTIflTexture);
    EXPECT_EQ(provider.fetchTexture(nullptr, ref), nullptr);
    // Empties the reference first, so the null check after the refused fetches shows that they
    // stored nothing.
    provider.release(ref);

    EXPECT_EQ(provider.fetchInterfaceFile("Title.ifc", ref), nullptr);
    EXPECT_EQ(provider.fetchNodeTreeAnim("Title.vrx", ref), nullptr);
    EXPECT_EQ(ref.get(), nullptr);
    std::unique_ptr<GuiFont> font;
    EXPECT_EQ(provider.fetchFont("Title.fdx", font), nullptr);
    EXPECT_EQ(font, nullptr);
}

} // namespace
