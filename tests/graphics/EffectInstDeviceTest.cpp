// Effect instances on the headless device: the level of detail by the camera's distance and
// by the refresh rate (thresholds as floats), and the render groups of mesh particles.
#include "graphics/GrView.h"
#include "tests/graphics/EffectTestSupport.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"

#include <bit>

namespace {

using namespace effecttest;

// Builds a bundle holding a material, a mesh that uses it and two effects, then creates effect
// instances on the headless device. The level-of-detail tests encode the answer in geometry: each
// list places its child at its own x offset, so the child's matrix tells which list was chosen.
// That choice falls inside EffectInst::create, so the camera view has to be set before it. The
// mesh test loads its effect by id and compares render group masks.
constexpr ResourceId kChild = 0x600;
constexpr ResourceId kMaterial = 0x601;
constexpr ResourceId kMesh = 0x602;
constexpr ResourceId kRocks = 0x603;

class EffectInstDeviceTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        ASSERT_TRUE(createWindowed());
        testsupport::BundleWriter writer;
        writer.addType("WispenFile", 17);
        writer.addType("StdMaterial", 6);
        writer.addType("Mesh", 4100);
        testsupport::StdMaterialSpec material;
        material.renderGroups = 0x30;
        writer.addResource(kMaterial, "StdMaterial", testsupport::stdMaterialImage(material));
        testsupport::BundleResource& mesh =
            writer.addResource(kMesh, "Mesh", testsupport::meshImage(testsupport::quadMeshSpec(kMaterial)));
        mesh.folder = "fx";
        mesh.name = "rock";
        mesh.extension = "msh";
        writer.addDependency(kMesh, kMaterial);
        testsupport::BundleResource& child = writer.addResource(kChild, "WispenFile", testsupport::effectImage(plainSpec()));
        child.folder = "fx";
        child.name = "child";
        child.extension = "emf";
        testsupport::EffectImageSpec rocks = plainSpec();
        // The path has to match the folder, name and extension given to the mesh above; the mesh
        // test asserts that it resolved.
        rocks.meshName = "\\fx\\rock.msh.prd";
        writer.addResource(kRocks, "WispenFile", testsupport::effectImage(rocks));
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*bundle);
    }
    void TearDown() override
    {
        // The device points at a member of this fixture, so the view is detached while it still
        // exists.
        if (view.isCurrent())
            gDX9Device.setView(nullptr);
        bundle.reset();
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
        DeviceTest::TearDown();
    }

    // A container at `at` whose list k holds the child at offset (k, 0, 0), under float thresholds.
    static ResourceRef container(int32_t mode, float t1, float t2)
    {
        return makeEffect([&](EffectDefData& d) {
            d.params.drawKind = 3;
            SubEffectSet& set = d.subEffectSets[EffectDefData::kUsedSet];
            set.mode = mode;
            // The thresholds are kept as 32-bit words; bit_cast preserves the float's bits, where
            // a numeric conversion would store 59.5 as the integer 59.
            set.threshold1 = std::bit_cast<uint32_t>(t1);
            set.threshold2 = std::bit_cast<uint32_t>(t2);
            for (int k = 0; k < 3; ++k) {
                SubEffectRef ref;
                ref.offset = Point3(float(k), 0, 0);
                ref.name = effectName("child").c_str();
                set.lists[k].push_back(ref);
            }
        });
    }
    // The only child's x, less at.x, is the list number. Without a single child the result is -1,
    // which matches no list; EXPECT is used because ASSERT cannot stand in a function that returns
    // a value.
    static float chosenOffset(const ResourceRef& def, const Point3& at)
    {
        const std::unique_ptr<EffectInst> inst = EffectInst::create(def, translation(at.x, at.y, at.z));
        const EmitterInst* child = inst->root->childCount == 1 ? inst->root->children[0] : nullptr;
        EXPECT_NE(child, nullptr);
        return child ? child->matrix.row[3].x - at.x : -1.0f;
    }

    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> bundle;
    GrView view;
};

TEST_F(EffectInstDeviceTest, TheRefreshRateChoosesTheList)
{
    ASSERT_EQ(gDX9Device.refreshRate(), 60u);
    // At 60 Hz a threshold has to be exceeded, not just reached: 50 and 70 give list 1, 50 and
    // 59.5 give list 2. With 60 and 30 the first comparison fails, so list 0 results although 60
    // exceeds 30. A second threshold of 0 sets no limit: 59.5 and 0 stay at list 1.
    const struct {
        int32_t mode;
        float t1, t2;
        float list;
    } cases[] = {
        {3, 50.0f, 70.0f, 1}, {3, 50.0f, 59.5f, 2}, {7, 59.5f, 0.0f, 1}, {3, 60.0f, 30.0f, 0},
        {3, 0.0f, 30.0f, 0},  // t1 0: list 0 whatever t2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.t1 << " " << c.t2);
        EXPECT_EQ(chosenOffset(container(c.mode, c.t1, c.t2), Point3(0, 0, 0)), c.list);
    }
}

TEST_F(EffectInstDeviceTest, TheSquaredDistanceToTheCameraChoosesTheList)
{
    XForm3 camera = identity();
    camera.row[3].set(0, 0, 10);
    view.setCameraMatrix(camera);
    ASSERT_TRUE(gDX9Device.setView(&view));
    const struct {
        int32_t mode;
        Point3 at;
        float list;
    } cases[] = {
        {2, Point3(0, 0, 0), 1},    // 100 beyond 50, not beyond 200
        {6, Point3(0, 0, -10), 2},  // 400
        {2, Point3(0, 0, 5), 0},    // 25
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " at z " << c.at.z);
        // The plain distances are 10, 20 and 5, all below 50, so comparing them unsquared would
        // give list 0 in every case.
        EXPECT_EQ(chosenOffset(container(c.mode, 50.0f, 200.0f), c.at), c.list);
    }
}

TEST_F(EffectInstDeviceTest, MeshParticlesTakeTheMeshsGroups)
{
    ResourceRef rocks;
    ASSERT_TRUE(gResourceManager.getResource(kRocks, rocks));
    ASSERT_TRUE(asEffectDef(rocks)->mesh);
    const std::unique_ptr<EffectInst> inst = EffectInst::create(rocks, identity());
    EXPECT_EQ(inst->root->getRenderGroups(), 0x30u);
    EXPECT_EQ(inst->root->getCommonGroups(), 0x30u);
    inst->addEmitter(makeEffect(), 0, identity());  // default alpha, 4
    // 0x30 | 4 is 0x34, the groups used by either emitter, while 0x30 & 4 is 0 because they share
    // none.
    EXPECT_EQ(inst->getRenderGroups(), 0x34u);
    EXPECT_EQ(inst->getCommonGroups(), 0u);
    inst->restart();
    inst->drawOpaque();
    inst->drawAlpha();
}

} // namespace
