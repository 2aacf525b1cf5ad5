// Shapes: parts on the nodes of a pose (drawing under node matrices, bounds that follow
// the pose), sharing and copying by createInstance, light parts, addPart and the "Shape" kind.
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GridLightMgr.h"
#include "graphics/LightStateSet.h"
#include "graphics/NodePose.h"
#include "graphics/ShapeBase.h"
#include "graphics/ShapeImage.h"
#include "graphics/XFormTreeInst.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "tests/graphics/AnimTestFixtures.h"
#include "tests/graphics/ContentTestSupport.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/ShapeImageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace animtest;
using contenttest::TestContent;

namespace {

// A part with a sphere, a box and the instance flags it reports.
class Part : public TestContent {
public:
    Part(const Point3& centre, float radius, std::vector<contenttest::DrawEntry>* log = nullptr) : TestContent(log)
    {
        setBounds(centre, radius);
        // The box is the cube around the sphere: centre (1, 0, 0) with radius 1 gives (0, -1, -1)
        // to (2, 1, 1). A test that needs the box and the sphere to disagree overwrites the box
        // afterwards.
        bounds.min = centre - Point3(radius, radius, radius);
        bounds.max = centre + Point3(radius, radius, radius);
    }
    // A shape asks its parts for these flags when it decides between sharing itself and making a
    // copy, so changing the field between two createInstance calls changes the outcome.
    uint32_t getInstanceFlags() override { return instanceFlags; }
    uint32_t instanceFlags = 0;
};

// A shape without a tree over the parts, each on the shape's own frame.
std::unique_ptr<ShapeBase> shapeOf(const std::vector<RenderContent*>& parts)
{
    // The callers pass addresses of local parts and declare them ahead of the shape, so the parts
    // are destroyed after it. Keep that order in new tests.
    auto shape = std::make_unique<ShapeBase>();
    for (RenderContent* content : parts)
        shape->addPart(content);
    return shape;
}

// Compares each axis on its own with an absolute tolerance. Near 30, the largest coordinate used
// here, neighbouring floats are about 2e-6 apart, so 1e-5 leaves room for only a few rounding
// steps.
bool near3(const Point3& a, const Point3& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// The ids must differ from one another, and 0x6999 has to stay unused because a malformed case
// below names it as a part that is in no bundle.
constexpr ResourceId kTree = 0x7001;
constexpr ResourceId kBlob = 0x5002;
constexpr ResourceId kMaterial = 0x5001;
constexpr ResourceId kMeshA = 0x6001;
constexpr ResourceId kMeshB = 0x6002;
constexpr ResourceId kShape = 0x6100;

// Gives each test an open device and registered resource types. A test then calls load with a
// shape description to get a shape through the resource manager, and calls loadShared first if it
// is going to draw.
class ShapeTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        provideGraphicsResourceTypes();
        gDX9Device.pushCullState(GrCullState{0, 0xFFFFFFFFu, 0});
    }
    void TearDown() override
    {
        // Pops down to one entry rather than popping once, so the state pushed in SetUp goes away
        // together with whatever a failed test left above it.
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        // The loaded resources are flushed while their bundle is still mounted, and both go before
        // the shared resources and the device.
        gResourceManager.flush();
        bundle_.reset();
        gDX9Device.releaseSharedResources();
        DeviceTest::TearDown();
    }
    // A bundle of a material, a blob, a two-node tree, two quad meshes and the shape.
    bool load(const testsupport::ShapeImageSpec& spec, ResourceRef& ref)
    {
        testsupport::BundleWriter writer;
        writer.addType("StdMaterial", 6);
        writer.addType("Binary", 4096);
        writer.addType("NodeTree", 4097);
        writer.addType("Mesh", 4100);
        writer.addType("Shape", 4100);
        testsupport::StdMaterialSpec material;
        // Both meshes use this material, so 0x5 is the group mask that a shape made of them is
        // expected to report.
        material.renderGroups = 0x5;
        writer.addResource(kMaterial, "StdMaterial", testsupport::stdMaterialImage(material));
        writer.addResource(kBlob, "Binary", {1, 2, 3, 4});
        writer.addResource(kTree, "NodeTree", chainTree(2).build());
        for (ResourceId mesh : {kMeshA, kMeshB}) {
            writer.addResource(mesh, "Mesh", testsupport::meshImage(testsupport::quadMeshSpec(kMaterial)));
            writer.addDependency(mesh, kMaterial);
        }
        writer.addResource(kShape, "Shape", testsupport::shapeImage(spec));
        // Both 0 and 0xFFFFFFFF count as no tree here, and neither gets a dependency entry. Any
        // other id does, even one that belongs to a resource of the wrong kind.
        if (spec.nodeTreeId && spec.nodeTreeId != 0xFFFFFFFFu)
            writer.addDependency(kShape, spec.nodeTreeId);
        for (const testsupport::ShapePartSpec& part : spec.parts)
            writer.addDependency(kShape, part.contentId);
        bundle_ = std::make_unique<testsupport::RomBundle>(writer.build());
        // Checked apart from the result below, so that a malformed case which returns false has
        // failed while loading the shape and not because the bundle could not be mounted. It is
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(*bundle_);
        return gResourceManager.getResource(kShape, ref);
    }

    void loadShared()
    {
        // The shader bundle has to be mounted before the device loads its shared resources. A
        // failed ASSERT leaves only this helper, not the test that called it.
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());
    }

    // Members are destroyed in reverse order, so both bundles go before the resource scope. Keep
    // the scope declared first.
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> shaders_;
    std::unique_ptr<testsupport::RomBundle> bundle_;
};

// Follows the decision in createInstance. A request for an own material is ignored while no part
// reports that flag, is passed on to the parts once one does, and a shape with a tree is copied
// when an own pose is requested.
TEST_F(ShapeTest, CreateInstanceSharesAShapeOfPlainPartsAndCopiesOneWithATree)
{
    Part a(Point3(0, 0, 0), 1.0f);
    std::unique_ptr<ShapeBase> plain = shapeOf({&a});
    EXPECT_EQ(plain->getInstanceFlags(), 0u);
    ResourceRef shared;
    plain->createInstance(RenderContent::kOwnMaterial, shared);
    EXPECT_EQ(shared.get(), plain.get());

    // A part asking for its own material makes the request a copy's.
    a.instanceFlags = RenderContent::kOwnMaterial;
    ResourceRef copied;
    plain->createInstance(RenderContent::kOwnMaterial, copied);
    ASSERT_NE(copied.get(), plain.get());
    auto* copy = dynamic_cast<ShapeBase*>(copied.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->partCount(), 1);
    EXPECT_NE(copy->part(0).content.get(), &a); // the part's own instance
    EXPECT_EQ(a.lastRequest, RenderContent::kOwnMaterial);
    copied.release();

    ResourceRef ref;
    testsupport::ShapeImageSpec spec;
    spec.nodeTreeId = kTree;
    spec.parts = {{1, kMeshA}};
    ASSERT_TRUE(load(spec, ref));
    auto* withTree = ref.as<ShapeBase>();
    EXPECT_EQ(withTree->getFlags() & RenderContent::kUsesNodeTree, RenderContent::kUsesNodeTree);
    EXPECT_EQ(withTree->getInstanceFlags(), RenderContent::kOwnMaterial | RenderContent::kOwnPose);
    ResourceRef posed;
    withTree->createInstance(RenderContent::kOwnPose, posed);
    auto* posedCopy = dynamic_cast<ShapeBase*>(posed.get());
    ASSERT_TRUE(posedCopy);
    EXPECT_NE(posedCopy, withTree);
    // The copy gets its own parts and pose but points at the same tree object, and its parts keep
    // their node indices.
    EXPECT_EQ(posedCopy->getNodeTree(), withTree->getNodeTree());
    EXPECT_EQ(posedCopy->part(0).node, 1);
    EXPECT_EQ(posedCopy->getFlags() & 0x30600u, 0x30600u); // tree, bounds, copy bits
}

TEST_F(ShapeTest, UpdateTakesOnePartsBoundsMergesTwoAndKeepsThemWithoutParts)
{
    ShapeBase empty;
    // Starts from a recognisable sphere, because an update that merged zero parts would replace it
    // with an empty or zero one.
    empty.boundSphere.set(7, 8, 9, 2);
    empty.update();
    EXPECT_EQ(empty.boundSphere.x, 7.0f);

    ResourceRef ref;
    testsupport::ShapeImageSpec spec;
    spec.nodeTreeId = kTree;
    spec.parts = {{1, kMeshA}};
    ASSERT_TRUE(load(spec, ref));
    auto* shape = ref.as<ShapeBase>();
    // A tree but no pose: the part on node 1 is taken in the shape's frame.
    shape->update();
    const auto* mesh = dynamic_cast<CullableContent*>(shape->part(0).content.get());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(shape->boundSphere.z, mesh->boundSphere.z);
    EXPECT_EQ(shape->boundSphere.radius, mesh->boundSphere.radius);

    // Posed: node 1 turned a quarter about x and moved.
    CharXFormTreeInst inst;
    ASSERT_TRUE(inst.bindTree(*shape->getNodeTree()));
    // The tree has two nodes, so index 1 is the last valid one. Points are row vectors: a point
    // maps to x * row[0] + y * row[1] + z * row[2] + row[3], which turns y into z and z into -y
    // before the move.
    XForm3& node = inst.getNodeMatrices()[1];
    node.row[0].set(1, 0, 0);
    node.row[1].set(0, 0, 1);
    node.row[2].set(0, -1, 0);
    node.row[3] = Point3(10, 20, 30);
    NodePose pose;
    pose.bind(*shape->getNodeTree(), inst);
    NodePose* poses[] = {&pose};
    shape->bindPose(poses, 1);
    EXPECT_EQ(shape->getPose(), &pose);
    EXPECT_EQ(shape->getFlags() & RenderContent::kBoundsFollowPose, RenderContent::kBoundsFollowPose);
    shape->update();
    // The mesh's centre (0, 0, 0.5) becomes 0.5 * (0, -1, 0) + (10, 20, 30) = (10, 19.5, 30). A
    // rigid transform leaves the radius alone.
    EXPECT_TRUE(near3(shape->boundSphere.getCentre(), Point3(10, 19.5f, 30)));
    EXPECT_EQ(shape->boundSphere.radius, mesh->boundSphere.radius);
    // The quad's flat box (x, y in -1..1, z 0.5) stands up: its y extent goes to z.
    EXPECT_TRUE(near3(shape->bounds.min, Point3(9, 19.5f, 29)));
    EXPECT_TRUE(near3(shape->bounds.max, Point3(11, 19.5f, 31)));

    // Two parts: the boxes' union and a sphere around both.
    Part wide(Point3(1, 0, 0), 1.0f);
    // This box reaches y = 3 while the part's sphere stops at y = 1, so the union checked below
    // comes out right only if update merges the boxes and does not derive one from the spheres.
    wide.bounds.min = Point3(-1, -3, 0);
    wide.bounds.max = Point3(3, 3, 0);
    shape->addPart(&wide); // on the shape's frame
    EXPECT_EQ(shape->part(0).node, 1);
    EXPECT_EQ(shape->part(1).node, -1);
    shape->update();
    // Taken per axis from (-1, -3, 0)..(3, 3, 0) and the posed quad's (9, 19.5, 29)..(11, 19.5,
    // 31): the minimum is all from the new part, the maximum all from the quad.
    EXPECT_TRUE(near3(shape->bounds.min, Point3(-1, -3, 0)));
    EXPECT_TRUE(near3(shape->bounds.max, Point3(11, 19.5f, 31)));
    const Point3 toFar = Point3(10, 19.5f, 30) - shape->boundSphere.getCentre();
    const Point3 toNear = Point3(1, 0, 0) - shape->boundSphere.getCentre();
    // One sphere lies inside another when the distance between the centres plus its own radius is
    // no more than the outer radius. The part centres are about 36.9 apart, so enclosing radii 1.5
    // and 1 takes at least (36.9 + 1.5 + 1) / 2, about 19.7. The factor allows for rounding.
    EXPECT_LE(std::sqrt(toFar.length2()) + 1.5f, shape->boundSphere.radius * 1.0001f);
    EXPECT_LE(std::sqrt(toNear.length2()) + 1.0f, shape->boundSphere.radius * 1.0001f);
}

TEST_F(ShapeTest, AddPartGrowsTheBoundsAndKeepsTheOldNodes)
{
    ResourceRef ref;
    testsupport::ShapeImageSpec spec;
    spec.nodeTreeId = kTree;
    spec.centre[0] = 0;
    spec.radius = 1.0f;
    spec.parts = {{0, kMeshA}, {1, kMeshB}};
    ASSERT_TRUE(load(spec, ref));
    auto* shape = ref.as<ShapeBase>();
    ContentGroupMasks groups;
    EXPECT_EQ(shape->getRenderGroups(groups).memberGroups, 0x5u);
    Part far(Point3(10, 0, 0), 1.0f);
    far.groups = ContentGroupMasks{0x8, 0x1};
    // No update runs in this test, so the new part is merged into the sphere that came from the
    // image: centres 10 apart with radii 1 and 1 give (10 + 1 + 1) / 2 = 6.
    shape->addPart(&far);
    ASSERT_EQ(shape->partCount(), 3);
    EXPECT_EQ(shape->part(0).node, 0);
    EXPECT_EQ(shape->part(1).node, 1);
    EXPECT_EQ(shape->part(2).node, -1);
    EXPECT_EQ(shape->part(2).content.get(), &far);
    EXPECT_TRUE(shape->hasValidBounds());
    EXPECT_NEAR(shape->boundSphere.radius, 6.0f, 1e-4f); // -1 .. 11 on x
    EXPECT_EQ(shape->bounds.max.x, 11.0f);
    // The member groups are joined, 0x5 | 0x8 = 0xD. The call also fills the caller's struct,
    // which the next line reads.
    EXPECT_EQ(shape->getRenderGroups(groups).memberGroups, 0xDu);
    EXPECT_EQ(groups.exclusionTestGroups, 0x1u);

    // This part never gets bounds. One such part is enough to make the whole shape's bounds
    // invalid, since nothing can be said to enclose it.
    TestContent unbounded;
    shape->addPart(&unbounded);
    EXPECT_FALSE(shape->hasValidBounds());
}

TEST_F(ShapeTest, APosedShapeDrawsPartsUnderTheirNodeMatricesAndAnswersItsTree)
{
    loadShared();
    ResourceRef ref;
    testsupport::ShapeImageSpec spec;
    spec.nodeTreeId = kTree;
    // One part on the shape's own frame and one on node 1, so a draw that ignored the nodes would
    // leave the wrong world matrix behind at the end.
    spec.parts = {{-1, kMeshA}, {1, kMeshB}};
    ASSERT_TRUE(load(spec, ref));
    auto* shape = ref.as<ShapeBase>();
    ASSERT_TRUE(shape->getNodeTree());
    EXPECT_EQ(shape->getNodeTree()->getNodeCount(), 2);

    CharXFormTreeInst inst;
    ASSERT_TRUE(inst.bindTree(*shape->getNodeTree()));
    inst.getNodeMatrices()[1].row[3] = Point3(4, 5, 6);
    NodePose pose;
    pose.bind(*shape->getNodeTree(), inst);
    NodePose* poses[] = {&pose};
    shape->bindPose(poses, 1);
    // Records: the shape's and one for each part; each mesh takes its own.
    LightStateSet set;
    // Binding without a manager still lays out the records, parent first: index 0 is the shape,
    // and its span of 3 covers itself and its two parts.
    set.bind(shape, nullptr, nullptr);
    ASSERT_EQ(set.recordCount(), 3);
    EXPECT_EQ(set.record(0).span, 3);
    EXPECT_EQ(set.record(1).parentIndex, 0);
    ContentDrawCursor cursor;
    set.getLights(cursor);
    const size_t depth = gDX9Device.transformDepth();
    log.clear();
    shape->draw(&cursor);
    // The shape and each mesh move the cursor past their own record, so ending exactly at the end
    // shows that none was skipped or taken twice. The depth check after it shows that each pushed
    // node matrix was popped.
    EXPECT_EQ(cursor.next, cursor.end);
    EXPECT_EQ(gDX9Device.transformDepth(), depth);
    EXPECT_EQ(log.count("drawIndexedPrimitive(5, 0, 0, 4, 0, 2)"), 2u);
    // The part on node 1 drew last, under node 1's matrix: the world the effect was sent.
    platform::gpu::Effect* effect = gStdMaterialLib.effect();
    ASSERT_TRUE(effect);
    float world[16];
    // With row vectors the translation is the fourth row, elements 12 to 14. Nothing else was
    // pushed around the shape, so it equals the node's own position.
    ASSERT_EQ(effect->getMatrix(effect->getParameterByName(0, "mWorld"), world), platform::gpu::Result::Ok);
    EXPECT_EQ(world[12], 4.0f);
    EXPECT_EQ(world[13], 5.0f);
    EXPECT_EQ(world[14], 6.0f);
}

TEST_F(ShapeTest, AShapeWithoutLightPartsMakesOneFromItsBoundsWhenBoundWithAManager)
{
    GridLightMgr manager;
    Part a(Point3(1, 2, 3), 2.0f);
    a.groups = ContentGroupMasks{0x6, 0x2};
    std::unique_ptr<ShapeBase> shape = shapeOf({&a});
    LightStateSet set;
    set.bind(shape.get(), nullptr, nullptr);
    EXPECT_EQ(shape->lightPartCount(), 0); // no manager: none made
    shape->update();                       // the bounds of its part
    const uint32_t masks[2] = {0, 0xFFFFFFFFu};
    // Binds the same set again, this time with a manager. The shape has no light part of its own,
    // so one is made from its sphere and its group masks.
    set.bind(shape.get(), &manager, masks);
    ASSERT_EQ(shape->lightPartCount(), 1);
    const LightPart& made = shape->lightParts()[0];
    EXPECT_TRUE(near3(made.position, Point3(1, 2, 3)));
    EXPECT_EQ(made.position.w, 4.0f);
    EXPECT_EQ(made.radius, 2.0f);
    EXPECT_EQ(made.includeMask, 0x6u);
    EXPECT_EQ(made.excludeMask, 0x2u);
    EXPECT_EQ(set.lightPartCount(), 1);
    // One record for the shape and one for its part; the light part is counted separately and
    // takes no record.
    EXPECT_EQ(set.recordCount(), 2);
    EXPECT_EQ(set.record(0).span, 2);
    set.clear();
}

// Each fails through the resource manager's error path, under ASan.
TEST_F(ShapeTest, MalformedEntriesFailCleanly)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a single thing in a description that loads in the drawing test above, so the failure can
        // only come from that change.
        void (*change)(testsupport::ShapeImageSpec&);
    };
    // With two nodes the valid part nodes are -1, 0 and 1, so the first two cases use the nearest
    // value outside each end of the range.
    const Case cases[] = {
        {"a part node at the tree's node count", [](testsupport::ShapeImageSpec& s) { s.parts[1].node = 2; }},
        {"a part node below -1", [](testsupport::ShapeImageSpec& s) { s.parts[1].node = -2; }},
        {"a tree id of another kind", [](testsupport::ShapeImageSpec& s) { s.nodeTreeId = kBlob; }},
        {"a part of another kind", [](testsupport::ShapeImageSpec& s) { s.parts[0].contentId = kMaterial; }},
        {"a part naming nothing", [](testsupport::ShapeImageSpec& s) { s.parts[0].contentId = 0x6999; }},
        {"a shape naming itself", [](testsupport::ShapeImageSpec& s) { s.parts[0].contentId = kShape; }},
        {"more parts than bytes", [](testsupport::ShapeImageSpec& s) {
             s.overrideCounts = true;
             // The largest signed 32-bit count: a test for negative values does not catch it, so
             // it has to be rejected against the bytes that remain.
             s.partCount = 0x7FFFFFFF;
         }},
        {"more light parts than bytes", [](testsupport::ShapeImageSpec& s) {
             s.overrideCounts = true;
             // The override replaces both counts, so the true part count is repeated here and the
             // light part count is the only wrong one.
             s.partCount = 2;
             s.lightPartCount = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ShapeImageSpec spec;
        spec.nodeTreeId = kTree;
        spec.parts = {{-1, kMeshA}, {1, kMeshB}};
        c.change(spec);
        ResourceRef ref;
        EXPECT_FALSE(load(spec, ref));
        EXPECT_FALSE(ref);
        // The next case mounts a bundle with the same ids, so nothing loaded from this one may
        // remain in the manager.
        gResourceManager.flush();
        bundle_.reset();
    }
    // Without a tree no pose can bind: any node index loads.
    testsupport::ShapeImageSpec spec;
    // Node 5 would be out of range for the two-node tree used above.
    spec.parts = {{5, kMeshA}};
    ResourceRef ref;
    EXPECT_TRUE(load(spec, ref));
}

} // namespace
