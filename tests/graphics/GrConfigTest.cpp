// The render-group configuration: the built-in groups, "\GrConfig.prx.prd" read as a
// property book, group masks from names, and the device making and deleting gGrConfig.
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "graphics/GrConfig.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using testsupport::Bytes;
using testsupport::PropertyBookWriter;

namespace {

using Fill = std::function<void(PropertyBookWriter&)>;

// Each call runs fill on a fresh writer, so a case can be given as a named function or a lambda
// and no entries carry over from one book to the next.
Bytes book(const Fill& fill)
{
    PropertyBookWriter writer;
    fill(writer);
    return writer.build();
}

// The game's kind of configuration: ground 1, sky 2, fade 4 and a name that extends
// another; sky is the default alpha group.
void gameGroups(PropertyBookWriter& w)
{
    PropertyBookWriter::Set& groups = w.addSet("EnumList").addSet("RenderGroups");
    groups.addSet("rg_Ground").addInt("Value", 1);
    PropertyBookWriter::Set& sky = groups.addSet("rg_Sky");
    sky.addInt("Value", 2);
    // DefaultOpaque is present but 0, which must not count as set: were presence enough,
    // defaultOpaque() would give rg_Sky's 2 instead of the 1 that TheBookGivesTheGroupsAndDefaults
    // expects.
    sky.addSet("properties").addInt("DefaultAlpha", 1).addInt("DefaultOpaque", 0);
    groups.addSet("rg_Fade").addInt("Value", 4);
    groups.addSet("rg_SkyBox").addInt("Value", 8);
}

// Mounts the book under "\GrConfig.prx.prd" for the life of the object.
class ConfigBundle {
public:
    explicit ConfigBundle(const Bytes& image)
    {
        // The kind is registered before the bundle is mounted, so it is known by the time
        // GrConfig::load() asks for the book.
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        testsupport::BundleWriter writer;
        writer.addType("PropertyBook", PropertyBook::kVersion);
        testsupport::BundleResource& r = writer.addResource(0x6100, "PropertyBook", image);
        // The stored name is lower case although the path is written "\GrConfig.prx.prd", and only
        // "prx" is stored as the extension.
        r.name = "grconfig";
        r.extension = "prx";
        // Owning the mounted bundle here ties it to this object's scope; a loop that makes one
        // ConfigBundle per pass drops the old book before the next one takes the same id and name.
        rom_ = std::make_unique<testsupport::RomBundle>(writer.build());
    }
    explicit operator bool() const { return *rom_ ? true : false; }

private:
    std::unique_ptr<testsupport::RomBundle> rom_;
};

// Checks the complete built-in state, so it also shows that a failed load left nothing half
// changed. A failed ASSERT in here returns from this helper only; the calling test carries on.
void expectBuiltIns(const GrConfig& config)
{
    ASSERT_EQ(config.groupCount(), 4);
    const char* names[] = {"Opaque", "Alpha", "Skinned", "Lit"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(config.group(i).name.c_str(), names[i]);
        // The masks are 2, 4, 8 and 16. Bit 1 belongs to no built-in group; it is the value the
        // default getters give after a book that names no default.
        EXPECT_EQ(config.group(i).bits, 2u << i);
    }
    EXPECT_EQ(config.defaultOpaque(), 2u);
    EXPECT_EQ(config.defaultAlpha(), 4u);
    EXPECT_EQ(config.defaultSkinned(), 8u);
    EXPECT_EQ(config.defaultLit(), 16u);
}

class GrConfigTest : public ::testing::Test {
protected:
    // As a fixture member this outlives the locals of the test body, so bundles and configurations
    // are gone before the scope ends.
    testsupport::ResourceTestScope resources;
};

} // namespace

TEST_F(GrConfigTest, ANewConfigurationHoldsTheBuiltInGroups)
{
    GrConfig config;
    expectBuiltIns(config);
    // Opaque is 2 and Lit is 16, which gives 18; the lower-case spelling also shows that case is
    // ignored.
    EXPECT_EQ(config.groupMaskFromNames("opaque lit"), 18u);
}

TEST_F(GrConfigTest, TheBookGivesTheGroupsAndDefaults)
{
    ConfigBundle bundle(book(gameGroups));
    ASSERT_TRUE(bundle);
    GrConfig config;
    ASSERT_TRUE(config.load());
    ASSERT_EQ(config.groupCount(), 4);
    uint32_t all = 0;
    // The masks are combined rather than compared one by one, so the test does not depend on the
    // order in which groups are stored: 1 | 2 | 4 | 8 = 15.
    for (int i = 0; i < config.groupCount(); ++i)
        all |= config.group(i).bits;
    EXPECT_EQ(all, 15u);
    EXPECT_EQ(config.groupMaskFromNames("rg_Ground"), 1u);
    EXPECT_EQ(config.defaultAlpha(), 2u);
    EXPECT_EQ(config.defaultOpaque(), 1u) << "a default of 0 names no group";
    EXPECT_EQ(config.defaultSkinned(), 1u);
    EXPECT_EQ(config.defaultLit(), 1u);
}

TEST_F(GrConfigTest, EntriesThatAreNoGroupAreSkipped)
{
    ConfigBundle bundle(book([](PropertyBookWriter& w) {
        PropertyBookWriter::Set& groups = w.addSet("EnumList").addSet("RenderGroups");
        groups.addInt("rg_NotASet", 64);
        // This entry has properties but no "Value", so its DefaultLit flag must be dropped along
        // with it.
        groups.addSet("rg_NoValue").addSet("properties").addInt("DefaultLit", 1);
        groups.addSet("rg_FloatValue").addFloat("Value", 32.0f);
        PropertyBookWriter::Set& lit = groups.addSet("rg_Lit");
        lit.addInt("Value", 16);
        // A default property is a flag, not a mask: 5 is merely nonzero, so defaultSkinned()
        // becomes the group's own 16.
        lit.addSet("properties").addInt("DefaultLit", 1).addInt("DefaultSkinned", 5);
    }));
    GrConfig config;
    ASSERT_TRUE(config.load());
    ASSERT_EQ(config.groupCount(), 1);
    EXPECT_STREQ(config.group(0).name.c_str(), "rg_Lit");
    EXPECT_EQ(config.defaultLit(), 16u);
    EXPECT_EQ(config.defaultSkinned(), 16u);
    EXPECT_EQ(config.defaultAlpha(), 1u);
    EXPECT_EQ(config.groupMaskFromNames("rg_NotASet rg_NoValue rg_FloatValue"), 0u);
}

// A load that finds no usable group list must return false and keep the groups made by the
// constructor, whichever step of the lookup fails.
TEST_F(GrConfigTest, WithoutTheGroupListTheBuiltInsStay)
{
    struct Case {
        const char* what;
        Fill fill;
    };
    const Case cases[] = {
        {"no EnumList", [](PropertyBookWriter& w) {
             // RenderGroups exists here but under the wrong parent, so a search that ignored the
             // path through EnumList would wrongly accept it.
             w.addSet("Other").addSet("RenderGroups").addSet("rg_Sky").addInt("Value", 2);
         }},
        {"no RenderGroups", [](PropertyBookWriter& w) { w.addSet("EnumList").addSet("Others"); }},
        {"RenderGroups not a set", [](PropertyBookWriter& w) { w.addSet("EnumList").addInt("RenderGroups", 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigBundle bundle(book(c.fill));
        ASSERT_TRUE(bundle);
        GrConfig config;
        EXPECT_FALSE(config.load());
        expectBuiltIns(config);
    }
    {
        SCOPED_TRACE("not a book");
        // The resource has the right name and type, but its 64 bytes are not a book, so the
        // failure comes from the contents and not from the lookup.
        ConfigBundle bundle(Bytes(64, 0xAB));
        GrConfig config;
        EXPECT_FALSE(config.load());
        expectBuiltIns(config);
    }
    {
        SCOPED_TRACE("no resource of that name");
        // The bundle of the block above has been destroyed by now, so nothing is mounted under the
        // name.
        GrConfig config;
        EXPECT_FALSE(config.load());
        expectBuiltIns(config);
    }
}

TEST_F(GrConfigTest, MasksFromNames)
{
    ConfigBundle bundle(book(gameGroups));
    GrConfig config;
    ASSERT_TRUE(config.load());
    struct Case {
        const char* text;
        uint32_t mask;
    };
    // In the first case the comment runs to the line end, so rg_Ground drops out and rg_Sky |
    // rg_Fade = 6 remains. Masks are ORed and not added, which is why a repeated name still gives
    // 2, and an unknown name adds nothing without spoiling the rest.
    const Case cases[] = {
        {"rg_Sky // rg_Ground\nrg_Fade", 2 | 4},
        {"RG_SKY", 2},
        {"rg_sKy", 2},
        {"rg_Sk", 0},          // the start of a name
        {"rg_SkyBoxes", 0},    // a name and more
        {"rg_SkyBox", 8},      // not rg_Sky
        {"rg_Sky,rg_Fade;rg_Ground", 7},
        {"rg_Sky/rg_Fade", 6}, // a single slash separates
        {"3rg_Sky", 2},        // tokens start at a letter
        {"_rg_Fade", 4},
        {"rg_Sky rg_Sky", 2},
        {"rg_Unknown rg_Fade", 4},
        {"// rg_Sky", 0},
        {"rg_Ground //\r\n rg_Sky", 3},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(config.groupMaskFromNames(c.text), c.mask);
    }
    EXPECT_EQ(config.groupMaskFromNames(nullptr), 0u);
}

TEST_F(GrConfigTest, TheFirstGroupOfANameWins)
{
    ConfigBundle bundle(book([](PropertyBookWriter& w) {
        PropertyBookWriter::Set& groups = w.addSet("EnumList").addSet("RenderGroups");
        // Which entry is first only has meaning if the book keeps the order of the calls below,
        // hence the request to the writer.
        groups.keepOrder = true;
        groups.addSet("rg_Twice").addInt("Value", 16);
        groups.addSet("RG_TWICE").addInt("Value", 32);
    }));
    GrConfig config;
    ASSERT_TRUE(config.load());
    // Both entries are kept as groups; only the name lookup stops at the first match, giving 16
    // and not 16 | 32 = 48.
    ASSERT_EQ(config.groupCount(), 2);
    EXPECT_EQ(config.groupMaskFromNames("Rg_Twice"), 16u);
}

namespace {

class GrConfigDeviceTest : public dx9test::DeviceTest {
protected:
    void TearDown() override
    {
        // The device is global, so its shared resources must go before the base class tears down
        // and while the resource scope still exists. This also runs after a failed ASSERT, and
        // after a test that has already released them, so a second release has to be harmless.
        gDX9Device.releaseSharedResources();
        DeviceTest::TearDown();
    }
    testsupport::ResourceTestScope resources;
};

} // namespace

TEST_F(GrConfigDeviceTest, TheDeviceMakesTheConfigurationWithItsSharedResources)
{
    ConfigBundle bundle(book(gameGroups));
    // A closed device takes the built-ins whatever the bundles hold.
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    ASSERT_NE(gGrConfig, nullptr);
    expectBuiltIns(*gGrConfig);

    // From here the device is open, and the second load follows without a release in between, so
    // it has to replace the built-in configuration made above.
    ASSERT_TRUE(createWindowed());
    provideGraphicsResourceTypes();
    testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
    ASSERT_TRUE(shaders);
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    ASSERT_NE(gGrConfig, nullptr);
    // The built-ins know neither name and would give 0, so 2 | 4 = 6 proves that the book was
    // read.
    EXPECT_EQ(gGrConfig->groupMaskFromNames("rg_Sky rg_Fade"), 6u);
    EXPECT_EQ(gGrConfig->defaultAlpha(), 2u);

    gDX9Device.releaseSharedResources();
    EXPECT_EQ(gGrConfig, nullptr);
}

// The fuzz corpus in fuzz/corpus/GrConfig is written by this test when
// GR_CONFIG_FUZZ_SEED_DIR names that folder; every run checks what each seed gives.
TEST_F(GrConfigTest, FuzzSeedsReadAsExpected)
{
    struct Seed {
        const char* name;
        Bytes bytes;
        int groups;  // -1: the book has no group list
    };
    const Seed seeds[] = {
        {"game_groups", book(gameGroups), 4},
        {"skipped_entries", book([](PropertyBookWriter& w) {
             PropertyBookWriter::Set& groups = w.addSet("EnumList").addSet("RenderGroups");
             groups.addInt("rg_NotASet", 64);
             groups.addSet("rg_NoValue");
             groups.addSet("rg_Lit").addInt("Value", 16).addSet("properties").addInt("DefaultLit", 1);
         }), 1},
        {"no_enum_list", book([](PropertyBookWriter& w) { w.addSet("Other").addInt("Value", 1); }), -1},
    };
    const char* folder = std::getenv("GR_CONFIG_FUZZ_SEED_DIR");
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const auto size = static_cast<uint32_t>(seed.bytes.size());
        // The book is built straight from the bytes, without bundle or resource manager: the
        // tables are located first, and the object is constructed only if that succeeds.
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(seed.bytes.data(), size, tables));
        std::unique_ptr<PropertyBook> image(PropertyBook::constructInPlace(seed.bytes.data(), size, 0, tables));
        ASSERT_TRUE(image);
        // The unique_ptr owns this book, so it is taken off the manager's hands before use.
        image->unlinkDynamic();
        GrConfig config;
        EXPECT_EQ(config.readBook(*image), seed.groups >= 0);
        // A seed marked -1 makes readBook() return false, and the four built-in groups remain.
        EXPECT_EQ(config.groupCount(), seed.groups >= 0 ? seed.groups : 4);
        if (folder) {
            // The stream creates no folders, so a missing one shows up as a failure of the good()
            // check below.
            std::ofstream out(std::string(folder) + "/" + seed.name + ".prd", std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
    if (folder) {
        std::ofstream out(std::string(folder) + "/names.txt", std::ios::binary);
        // One text covers a comment ended by a newline, names from the book and built-in ones, a
        // leading underscore and digit, and a single slash as separator.
        out << "rg_Sky // rg_Ground\nrg_Fade Opaque _Lit 3Alpha/Skinned";
    }
}
