// Camera tracks: the curve, the animation and node they name, and images that do not hold
// their sample table.
#include "AnimTestFixtures.h"
#include "Framework/ResourceManager.h"
#include "graphics/CameraDef.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTreeAnim.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/support/CameraDefWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::CameraDefSpec;

// Ids of the bundle's resources, kept apart from animtest::kTreeId. Cameras made by addCamera
// count up from 0x200, and the malformed entries start at 0x300, so the two ranges stay clear of
// each other for up to 256 cameras.
constexpr ResourceId kAnimId = 0x7002;
constexpr ResourceId kTextureId = 0x10;
constexpr ResourceId kFirstCamera = 0x200;

// Builds an image around the samples and loads it without a resource bundle; the empty ResourceRef
// means that no animation is handed over. A loaded camera is unlinked from the dynamic list
// because the unique_ptr owns it from here on. A failed load gives an empty pointer, so callers
// assert before use.
std::unique_ptr<CameraDef> cameraOf(const std::vector<float>& samples)
{
    CameraDefSpec spec;
    spec.samples = samples;
    CameraDef* camera = CameraDef::create(testsupport::partImage(testsupport::cameraDefImage(spec)), ResourceRef());
    if (camera)
        camera->unlinkDynamic();
    return std::unique_ptr<CameraDef>(camera);
}

TEST(CameraDefTest, TheCurveIsLinearBetweenEvenlySpacedSamples)
{
    struct Case {
        std::vector<float> samples;
        float t;
        float expected;
    };
    // With n samples, t maps to position t x (n - 1): 0.25 over three samples is position 0.5,
    // halfway between 0 and 10, so 5. Close to either end the curve snaps instead: a plain blend
    // at 0.0005 would give 2.001 and at 0.9995 would give 3.999, both too far from the expected
    // values for EXPECT_FLOAT_EQ. Values outside 0..1 clamp to the end samples.
    const Case cases[] = {
        {{2.0f, 4.0f}, 0.5f, 3.0f},          // the mean
        {{2.0f, 4.0f}, 0.0005f, 2.0f},       // the first
        {{2.0f, 4.0f}, 0.9995f, 4.0f},       // the last
        {{0.0f, 10.0f, 20.0f}, 0.25f, 5.0f},
        {{0.0f, 10.0f, 20.0f}, 0.75f, 15.0f},
        {{0.0f, 10.0f, 20.0f}, 0.5f, 10.0f},
        {{0.0f, 10.0f, 20.0f}, -3.0f, 0.0f},
        {{0.0f, 10.0f, 20.0f}, 7.0f, 20.0f},
        {{0.0f, 10.0f, 20.0f}, std::nanf(""), 0.0f}, // NaN: the first
        {{6.0f}, 0.5f, 6.0f},                          // one sample
        {{}, 0.5f, 0.0f},                               // none
        {{}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples.size() << " samples at " << c.t);
        std::unique_ptr<CameraDef> camera = cameraOf(c.samples);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->getSampleCount(), c.samples.size());
        EXPECT_FLOAT_EQ(camera->sampleCurve(c.t), c.expected);
    }
}

// Just below 0.999 with many samples: the last segment, interpolated without float loss.
TEST(CameraDefTest, WithManySamplesTheCurveStaysExactNearTheEnd)
{
    // Each sample equals its own index, which a float holds exactly up to 100000, so the right
    // curve value at t is simply t x 100000.
    std::vector<float> samples(100001);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    std::unique_ptr<CameraDef> camera = cameraOf(samples);
    ASSERT_TRUE(camera);
    // The largest float below 0.999 still interpolates, giving about 99899.995. Floats are 1/128
    // apart at that size, so the tolerance of 0.01 leaves room for little more than one step. The
    // expected product is taken in double to add no rounding of its own.
    const float t = std::nextafter(0.999f, 0.0f);
    EXPECT_NEAR(camera->sampleCurve(t), double(t) * 100000.0, 0.01);
}

// The name serves as trace text, as the key to the expected result in the seed test and as the
// seed's file name, so it must be unique and usable in a path.
struct MalformedCamera {
    const char* name;
    Bytes bytes;
};

// Each entry spoils one thing in a valid two-sample image, so a failure points to the check
// concerned. The order is the same on every call, which lets callers match entries by index.
std::vector<MalformedCamera> malformedCameras()
{
    CameraDefSpec two;
    two.samples = {1.0f, 2.0f};
    Bytes cutTable = testsupport::cameraDefImage(two);
    cutTable.pop_back();
    // One byte short of 0x4C, the size at which an image without samples still loads.
    const Bytes cutHeader(cutTable.begin(), cutTable.begin() + 0x4B);
    CameraDefSpec wrapping = two;
    wrapping.sampleCount = 0x40000000; // 4 x count wraps to 0 in 32 bits
    CameraDefSpec most = two;
    most.sampleCount = 0xFFFFFFFF;
    CameraDefSpec past = two;
    // 0xFFFFFFFC + 8 comes to 4 in 32 bits, which would look like a table ending well inside the
    // image.
    past.sampleOffset = 0xFFFFFFFC; // offset + 8 wraps in 32 bits
    CameraDefSpec beyond = two;
    beyond.sampleOffset = 0x58; // the table ends 8 bytes past the image
    CameraDefSpec unaligned = two;
    // The 8-byte table would end at 0x56, inside the image, so the offset not being a multiple of
    // 4 is what has to reject it.
    unaligned.sampleOffset = 0x4E;
    return {
        {"empty", {}},
        {"header_cut", cutHeader},
        {"table_cut", cutTable},
        {"wrapping_count", testsupport::cameraDefImage(wrapping)},
        {"largest_count", testsupport::cameraDefImage(most)},
        {"wrapping_offset", testsupport::cameraDefImage(past)},
        {"table_past_end", testsupport::cameraDefImage(beyond)},
        {"unaligned_offset", testsupport::cameraDefImage(unaligned)},
    };
}

TEST(CameraDefTest, ImagesThatDoNotHoldTheirSampleTableFail)
{
    for (const MalformedCamera& m : malformedCameras()) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(CameraDef::create(testsupport::partImage(m.bytes), ResourceRef()), nullptr);
    }
    // The boundary case that must still load: an empty table may start exactly where the image
    // ends, since it needs no bytes.
    CameraDefSpec none; // no samples, the table at the very end
    none.sampleOffset = 0x4C;
    Bytes bytes = testsupport::cameraDefImage(none);
    bytes.resize(0x4C);
    std::unique_ptr<CameraDef> camera(CameraDef::create(testsupport::partImage(bytes), ResourceRef()));
    ASSERT_TRUE(camera);
    camera->unlinkDynamic();
    EXPECT_EQ(camera->sampleCurve(0.5f), 0.0f);
}

// Cameras from a bundle with a node tree, its animation and a texture.
class CameraDefResourceTest : public ::testing::Test {
protected:
    // Registers the types and fills the writer, but loads nothing yet. The tree goes in along with
    // the animation because the animation refers to it by id, and its five nodes set the valid
    // camera nodes to 0..4.
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
        writer.addType("NodeTree", 4097);
        writer.addType("NodeTreeAnim", 4100);
        writer.addType("TestTexture", 1);
        writer.addType("CameraDef", 4100);
        writer.addResource(animtest::kTreeId, "NodeTree", animtest::chainTree().build());
        writer.addResource(kAnimId, "NodeTreeAnim", animtest::keyedAnim(false).build());
        writer.addResource(kTextureId, "TestTexture", texturetest::testTextureImage(21, 4, 4, 0, 1));
    }
    // Returns the new camera's id, counting up from kFirstCamera. Call it before mount(), which
    // builds the bundle from what the writer holds at that moment.
    ResourceId addCamera(uint32_t animation, uint32_t node, std::vector<float> samples = {1.0f, 3.0f})
    {
        CameraDefSpec spec;
        spec.animation = animation;
        spec.node = node;
        spec.samples = std::move(samples);
        const ResourceId id = kFirstCamera + uint32_t(cameras_++);
        writer.addResource(id, "CameraDef", testsupport::cameraDefImage(spec));
        return id;
    }
    void mount()
    {
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*bundle);
    }
    // Null when the resource does not load or is not a camera. The reference belongs to the caller
    // and should stay alive for as long as the returned pointer is used.
    const CameraDef* get(ResourceId id, ResourceRef& ref)
    {
        return gResourceManager.getResource(id, ref) ? asCameraDef(ref) : nullptr;
    }

    // Members are destroyed in reverse order, so the bundle goes away before the resource scope
    // does.
    testsupport::ResourceTestScope resources;
    testsupport::BundleWriter writer;
    std::unique_ptr<testsupport::RomBundle> bundle;

private:
    int cameras_ = 0;
};

TEST_F(CameraDefResourceTest, ACameraHoldsItsAnimationAndReadsItsNodeAndCurve)
{
    // Node 4 is the last one in the tree, the highest index that must be accepted.
    const ResourceId id = addCamera(kAnimId, animtest::kNodes - 1, {1.0f, 3.0f});
    mount();
    ResourceRef ref;
    const CameraDef* camera = get(id, ref);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->getType(), &gRTCameraDef);
    ASSERT_NE(camera->getAnimation(), nullptr);
    EXPECT_EQ(camera->getAnimation(), gResourceManager.findResource(kAnimId));
    // The test takes no reference to the animation itself, so this one comes from the camera.
    EXPECT_TRUE(gResourceManager.findResource(kAnimId)->isReferenced());
    EXPECT_EQ(camera->getNode(), uint32_t(animtest::kNodes - 1));
    EXPECT_EQ(camera->getSampleCount(), 2u);
    EXPECT_FLOAT_EQ(camera->sampleCurve(0.5f), 2.0f);
}

// Ids 0 and 0xFFFFFFFF, a texture's and one no bundle holds give a camera without an
// animation, whose node is then not checked.
TEST_F(CameraDefResourceTest, AnIdThatNamesNoAnimationGivesACameraWithoutOne)
{
    const uint32_t ids[] = {0, 0xFFFFFFFF, kTextureId, 0x9999};
    std::vector<ResourceId> cameras;
    // Node 77 lies far outside the five-node tree, so these cameras load only if the node goes
    // unchecked.
    for (uint32_t animation : ids)
        cameras.push_back(addCamera(animation, 77));
    mount();
    for (size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        ResourceRef ref;
        const CameraDef* camera = get(cameras[i], ref);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->getAnimation(), nullptr);
        EXPECT_EQ(camera->getNode(), 77u);
    }
    // The texture was fetched and let go.
    ASSERT_NE(gResourceManager.findResource(kTextureId), nullptr);
    EXPECT_FALSE(gResourceManager.findResource(kTextureId)->isReferenced());
}

TEST_F(CameraDefResourceTest, ANodeOutsideTheAnimationsTreeFailsTheEntry)
{
    // Node 5 is the first index past the tree.
    const ResourceId outside = addCamera(kAnimId, animtest::kNodes);
    // Read as a signed number this would be -1 and slip under an upper bound, so the comparison
    // has to be unsigned.
    const ResourceId far = addCamera(kAnimId, 0xFFFFFFFF);
    mount();
    ResourceRef ref;
    EXPECT_EQ(get(outside, ref), nullptr);
    EXPECT_EQ(get(far, ref), nullptr);
}

TEST_F(CameraDefResourceTest, AMalformedEntryFailsCleanly)
{
    std::vector<ResourceId> ids;
    for (const MalformedCamera& m : malformedCameras()) {
        // The size is read before the push, so the ids run from 0x300 in the order of
        // malformedCameras(), and the loop below can look up names by index.
        ids.push_back(kFirstCamera + 0x100 + uint32_t(ids.size()));
        writer.addResource(ids.back(), "CameraDef", m.bytes);
    }
    mount();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(malformedCameras()[i].name);
        ResourceRef ref;
        EXPECT_FALSE(gResourceManager.getResource(ids[i], ref));
    }
}

// The fuzz corpus in fuzz/corpus/CameraDef is written by this test when
// CAMERA_DEF_FUZZ_SEED_DIR names that folder.
TEST(CameraDefTest, FuzzSeedsLoadAsExpected)
{
    std::vector<MalformedCamera> seeds = malformedCameras();
    CameraDefSpec three;
    // The animation id and node just fill the image here: create() gets an empty ResourceRef, so
    // no animation has to exist for the seed to load.
    three.animation = kAnimId;
    three.node = 2;
    three.samples = {0.0f, 10.0f, 20.0f};
    seeds.push_back({"three_samples", testsupport::cameraDefImage(three)});
    seeds.push_back({"no_samples", testsupport::cameraDefImage(CameraDefSpec{})});
    // Null when the variable is unset; the seeds are then checked but not written.
    const char* folder = std::getenv("CAMERA_DEF_FUZZ_SEED_DIR");
    for (const MalformedCamera& seed : seeds) {
        SCOPED_TRACE(seed.name);
        std::unique_ptr<CameraDef> camera(CameraDef::create(testsupport::partImage(seed.bytes), ResourceRef()));
        if (camera)
            camera->unlinkDynamic();
        const std::string name = seed.name;
        // The two seeds added above must load and the malformed ones must not. The std::string
        // copy makes == compare text rather than pointers.
        EXPECT_EQ(camera != nullptr, name == "three_samples" || name == "no_samples");
        if (folder) {
            // Binary mode keeps bytes that look like newlines unchanged on Windows. The folder
            // must already exist, as ofstream does not create it; a failed open shows up in the
            // good() check.
            std::ofstream out(std::string(folder) + "/" + seed.name + ".cam", std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
