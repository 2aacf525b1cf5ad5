// The graphics kinds on the device: texture and cube-map entries through the texture
// loader, and one entry of each kind loading through provideGraphicsResourceTypes.
#include "Framework/ResourceManager.h"
#include "graphics/BinaryResource.h"
#include "graphics/CameraDef.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/IflTexture.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9Texture.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/CameraDefWriter.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/ShaderParmBlockFixtures.h"
#include "tests/support/ShaderParmBlockWriter.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace dx9test;
using testsupport::Bytes;
using testsupport::DdsHeader;
using testsupport::textureDescription;
using testsupport::textureEntry;

// Exercises the resource types end to end: a test describes entries with the writer, mount()
// builds and opens them as a bundle, and the resource manager then loads each by id on a real
// windowed device. Entries must be added before mount(), since the bundle is built from what the
// writer holds at that point. Successful loads are checked against the expected sizes, formats,
// types and linked resources, while unusable entries must make getResource return false. The
// fixture owns the bundles and takes them down in a fixed order around the device's shared
// resources.
constexpr uint32_t kArgb = static_cast<uint32_t>(Format::A8R8G8B8);
constexpr uint32_t kDxt1 = static_cast<uint32_t>(Format::Dxt1);

std::string png(uint32_t width, uint32_t height)
{
    return testsupport::writePng(width, height, testsupport::solidRgba(width, height, 0x336699FF));
}

// DXT1 stores 4x4 texels per block, so 8x8 gives 2 * 2 = 4 blocks. Sides should be multiples of 4:
// the division drops a remainder, and a side under 4 would give no blocks at all. Only the top
// level is written.
std::string dxt1(uint32_t width, uint32_t height)
{
    std::string file = DdsHeader::dxt(width, height, "DXT1").bytes();
    for (uint32_t i = 0; i < (width / 4) * (height / 4); ++i)
        file += testsupport::dxt1SolidBlock(0xF800);
    return file;
}

// The six faces follow one another, each with its top level only; for edge 8 that is 6 * 4 = 24
// blocks. Any smaller level seen on the loaded cube therefore did not come from the file.
std::string dxt1Cube(uint32_t edge)
{
    std::string file = DdsHeader::dxt(edge, edge, "DXT1").cube().bytes();
    for (int face = 0; face < 6; ++face)
        for (uint32_t i = 0; i < (edge / 4) * (edge / 4); ++i)
            file += testsupport::dxt1SolidBlock(0x07E0);
    return file;
}

class ResourceTypesDeviceTest : public DeviceTest {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, which therefore
    // has to cope with bundles that were never opened.
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        ASSERT_TRUE(createWindowed());
        writer.addType("Texture", 13);
        writer.addType("CubeMap", 13);
    }
    // Order matters: the test's own entries go first, as their materials use the effects, then the
    // effects. The shared resources are released while the shader bundle they were loaded from is
    // still open, and the device goes last. Resetting a bundle that a test never opened does
    // nothing.
    void TearDown() override
    {
        bundle.reset();
        effects_.reset();
        gDX9Device.releaseSharedResources();
        shaders_.reset();
        DeviceTest::TearDown();
    }
    void mount()
    {
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*bundle);
    }
    ::Texture* getTexture(ResourceId id, ResourceRef& ref)
    {
        // The caller supplies the ref and must keep it alive for as long as it uses the returned
        // pointer. A failed load gives null.
        return gResourceManager.getResource(id, ref) ? asTexture(ref) : nullptr;
    }

    // Declared first so that it is constructed before the writer and the bundles and destroyed
    // after them.
    testsupport::ResourceTestScope resources;
    testsupport::BundleWriter writer;
    std::unique_ptr<testsupport::RomBundle> bundle;
    // This and effects_ stay null except in the test that loads materials.
    std::unique_ptr<testsupport::RomBundle> shaders_;
    std::unique_ptr<testsupport::RomBundle> effects_;
};

TEST_F(ResourceTypesDeviceTest, TextureEntriesLoadWithTheDescriptionsFormatAndSize)
{
    // The description is what the entry asks for and the file is the picture behind it; the
    // remaining fields are what the loaded texture must report, which differs from the description
    // where that holds a 0.
    struct Case {
        const char* name;
        Bytes description;
        std::string file;
        uint32_t width, height, format, levels;
    };
    Bytes longDescription = textureDescription(kArgb, 8, 4, 0, 1);
    longDescription.resize(100, 0xEE); // only the first 12 bytes count
    const Case cases[] = {
        {"png", textureDescription(kArgb, 8, 4, 0, 1), png(8, 4), 8, 4, kArgb, 1},
        {"png resized", textureDescription(kArgb, 4, 2, 0, 1), png(8, 4), 4, 2, kArgb, 1},
        {"dds dxt1", textureDescription(kDxt1, 8, 8, 0, 1), dxt1(8, 8), 8, 8, kDxt1, 1},
        {"long part 0", longDescription, png(8, 4), 8, 4, kArgb, 1},
        {"size 0: the file's", textureDescription(kArgb, 0, 0, 0, 0), png(16, 8), 16, 8, kArgb, 5},
        {"format 0: the file's", textureDescription(0, 8, 8, 0, 1), dxt1(8, 8), 8, 8, kDxt1, 1},
    };
    // Both loops count up from 0x100 in table order, so case n is always entry 0x100 + n. In the
    // size 0 case the level count is 0 as well, and 16x8 then gets 16, 8, 4, 2, 1: five levels.
    ResourceId id = 0x100;
    for (const Case& c : cases)
        writer.addResource(textureEntry(id++, "Texture", c.description, c.file));
    mount();
    id = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceRef ref;
        ::Texture* t = getTexture(id++, ref);
        ASSERT_TRUE(t);
        // The exact type is asserted before the static_cast below, which has no check of its own.
        ASSERT_EQ(t->getType(), &gRTTexture);
        EXPECT_EQ(t->getWidth(), c.width);
        EXPECT_EQ(t->getHeight(), c.height);
        EXPECT_EQ(t->getFormat(), c.format);
        EXPECT_EQ(t->getMipLevels(), c.levels);
        auto* device = static_cast<DX9Texture*>(t)->texture();
        ASSERT_NE(device, nullptr);
        // The device's own level 0 is compared too, so a wrapper that merely echoes the
        // description would not pass.
        SurfaceDesc level0;
        ASSERT_EQ(device->getLevelDesc(0, level0), Result::Ok);
        EXPECT_EQ(level0.width, c.width);
        EXPECT_EQ(level0.height, c.height);
        EXPECT_EQ(static_cast<uint32_t>(level0.format), c.format);
        EXPECT_EQ(device->levelCount(), c.levels);
    }
}

TEST_F(ResourceTypesDeviceTest, ACubeMapTakesItsEdgeFromTheWidth)
{
    writer.addResource(textureEntry(0x100, "CubeMap", textureDescription(kDxt1, 8, 8, 0, 0), dxt1Cube(8)));
    // Width 4 and height 9 disagree with each other and with the file's edge of 8. The expected
    // edge is 4, so the height has no say and the faces end up smaller than stored.
    writer.addResource(textureEntry(0x101, "CubeMap", textureDescription(kDxt1, 4, 9, 0, 0), dxt1Cube(8)));
    mount();
    for (ResourceId id : {0x100u, 0x101u}) {
        SCOPED_TRACE(id);
        ResourceRef ref;
        ::Texture* t = getTexture(id, ref);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->getType(), &gRTCubeMap);
        const uint32_t edge = id == 0x100 ? 8 : 4;
        EXPECT_EQ(t->getWidth(), edge);
        EXPECT_EQ(t->getHeight(), edge);
        EXPECT_EQ(t->getFormat(), kDxt1);
        auto* cube = static_cast<DX9CubeTexture*>(t)->texture();
        ASSERT_NE(cube, nullptr);
        SurfaceDesc level0;
        ASSERT_EQ(cube->getLevelDesc(0, level0), Result::Ok);
        EXPECT_EQ(level0.width, edge);
        EXPECT_EQ(level0.height, edge);
        // Halving down to 1 gives 8, 4, 2, 1 for the first cube and 4, 2, 1 for the second.
        EXPECT_EQ(cube->levelCount(), id == 0x100 ? 4u : 3u); // a full chain
    }
}

// Fewer than two parts, a part 0 under 12 bytes, a file the loader refuses and a 2D
// file for a cube map all fail the entry; the buffers are freed either way (ASan).
TEST_F(ResourceTypesDeviceTest, EntriesTheLoaderCannotUseFail)
{
    // Filled in by hand because this entry needs a description with no file part after it.
    testsupport::BundleResource onePart;
    onePart.id = 0x100;
    onePart.type = "Texture";
    onePart.parts.resize(1);
    onePart.parts[0].unpacked = textureDescription(kArgb, 8, 4, 0, 1);
    writer.addResource(onePart);
    Bytes shortDescription = textureDescription(kArgb, 8, 4, 0, 1);
    // One byte short of the 12 that are needed, so this pins the exact limit.
    shortDescription.resize(11);
    writer.addResource(textureEntry(0x101, "Texture", shortDescription, png(8, 4)));
    writer.addResource(textureEntry(0x102, "Texture", textureDescription(kArgb, 8, 4, 0, 1), "not an image"));
    writer.addResource(textureEntry(0x103, "CubeMap", textureDescription(kArgb, 8, 8, 0, 1), png(8, 8)));
    // The file is a proper cube here, which leaves the short description as the only reason to
    // fail.
    writer.addResource(textureEntry(0x104, "CubeMap", shortDescription, dxt1Cube(8)));
    mount();
    for (ResourceId id = 0x100; id <= 0x104; ++id) {
        SCOPED_TRACE(id);
        ResourceRef ref;
        EXPECT_FALSE(gResourceManager.getResource(id, ref));
    }
}

// One entry of each kind at its version, in one bundle: each loads into its own object.
TEST_F(ResourceTypesDeviceTest, AnEntryOfEachKindLoadsIntoItsObject)
{
    // The shader bundle has to be open before loadSharedResources.
    shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
    effects_ = std::make_unique<testsupport::RomBundle>(testsupport::parmBlockBundle());
    ASSERT_TRUE(*effects_);
    // Texture and CubeMap were declared in SetUp; these are the other six kinds.
    writer.addType("IflTexture", 4099);
    writer.addType("ShaderMaterial", 4100);
    writer.addType("CameraDef", 4100);
    writer.addType("Ifc", 4100);
    writer.addType("StdMaterial", 6);
    writer.addType("Binary", 4096);

    writer.addResource(textureEntry(0x10, "Texture", textureDescription(kArgb, 8, 4, 0, 1), png(8, 4)));
    writer.addResource(textureEntry(0x11, "CubeMap", textureDescription(kDxt1, 8, 8, 0, 0), dxt1Cube(8)));
    testsupport::FlipBookSpec book;
    // The second value of each frame is the id of an entry above, so the book mixes a 2D texture
    // and a cube map.
    book.frames = {{1, 0x10}, {1, 0x11}};
    writer.addResource(0x12, "IflTexture", testsupport::flipBookImage(book));
    testsupport::CameraDefSpec camera;
    camera.samples = {0.5f, 1.5f};
    writer.addResource(0x13, "CameraDef", testsupport::cameraDefImage(camera));
    writer.addResource(0x14, "Ifc", {'i', 'f', 'c'});
    testsupport::StdMaterialSpec material;
    // 0x41 sets bits 0 and 6; the same value is used at the end to look up the expected technique.
    material.features = 0x41;
    material.slots[0] = testsupport::StdMaterialSlot{0x10, 1, 0.0f};
    material.slots[3] = testsupport::StdMaterialSlot{0x11, 1, 0.0f};
    writer.addResource(0x15, "StdMaterial", testsupport::stdMaterialImage(material));
    writer.addResource(0x16, "Binary", {1, 2, 3});
    testsupport::ShaderMaterialSpec shaderMaterial;
    shaderMaterial.parmBlock =
        testsupport::writeParmBlock({testsupport::kParmShaderA, {testsupport::ParmRecord::floatValue("fScale", 3)}, {}});
    writer.addResource(0x17, "ShaderMaterial", testsupport::shaderMaterialImage(shaderMaterial));
    mount();

    const struct {
        ResourceId id;
        const char* kind;
        ::ResourceType* type;
    } entries[] = {
        {0x10, "Texture", &gRTTexture},      {0x11, "CubeMap", &gRTCubeMap},      {0x12, "IflTexture", &gRTIflTexture},
        {0x13, "CameraDef", &gRTCameraDef},  {0x14, "Ifc", &gRTIfc},          {0x15, "StdMaterial", &gRTStdMaterial},
        {0x16, "Binary", &gRTBinary},        {0x17, "ShaderMaterial", &gRTShaderMaterial},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.kind);
        // Looking up by name also shows that "Texture" still finds the real type after the test
        // texture kind was added to the registry.
        EXPECT_EQ(gResourceTypeRegistry.findType(e.kind), e.type);
        ResourceRef ref;
        ASSERT_TRUE(gResourceManager.getResource(e.id, ref));
        EXPECT_EQ(ref->getType(), e.type);
    }
    // One ref is reused for all the lookups below, so a pointer taken from it is used before the
    // next getResource call.
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x12, ref));
    EXPECT_EQ(ref.as<IflTexture>()->frameCount(), 2u);
    ASSERT_TRUE(gResourceManager.getResource(0x13, ref));
    // Halfway between the two samples: 0.5 + 0.5 * (1.5 - 0.5) = 1.0.
    EXPECT_FLOAT_EQ(asCameraDef(ref)->sampleCurve(0.5f), 1.0f);
    ASSERT_TRUE(gResourceManager.getResource(0x14, ref));
    EXPECT_EQ(ref.as<IfcDef>()->getSize(), 3u);
    ASSERT_TRUE(gResourceManager.getResource(0x16, ref));
    EXPECT_EQ(ref.as<BinaryResource>()->getSize(), 3u);
    ASSERT_TRUE(gResourceManager.getResource(0x17, ref));
    EXPECT_EQ(ref.as<DX9ShaderMaterial>()->shader(), gResourceManager.findResource(testsupport::kParmShaderA));

    // The material's features select their technique; the cube map fills a slot too.
    ASSERT_TRUE(gResourceManager.getResource(0x15, ref));
    auto* m = ref.as<DX9StdMaterial>();
    EXPECT_EQ(m->getFeatureFlags(), 0x41u);
    // Checked apart from the comparison below, which would also hold if both sides were 0.
    EXPECT_NE(m->technique(), 0u);
    EXPECT_EQ(m->technique(), gStdMaterialLib.findTechnique(0x41));
    // Pointer equality: the slot must hold the very object the manager has under that id, not a
    // second copy.
    EXPECT_EQ(m->getTexture(0), gResourceManager.findResource(0x10));
    EXPECT_EQ(m->getTexture(3), gResourceManager.findResource(0x11));
}

} // namespace
