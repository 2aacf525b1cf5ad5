// Skinned meshes on the device: bone palettes from a bound pose (or identity without
// one), subsets drawn with their base vertex and start index, the group test alone,
// instances, override drawing, the "Skin" kind and a skinned quad read back from the screen.
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Material.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/SkinImage.h"
#include "graphics/SkinMesh.h"
#include "graphics/XFormTreeInst.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "tests/graphics/AnimTestFixtures.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/SkinImageWriter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dx9test;
using namespace animtest;

namespace {

// A material that draws nothing itself and counts its passes.
class ProbeMaterial : public Material {
public:
    // The pass count is what begin() hands to the drawing code, so a probe of two passes has each
    // subset drawn twice.
    explicit ProbeMaterial(uint32_t passes = 1) : passes_(passes) {}
    ::ResourceType* getType() const override
    {
        // One static object serves all probes, so they share a single type address.
        static ::ResourceType kind("ProbeMaterial", 1);
        return &kind;
    }
    uint32_t getVertexComponents() const override { return 0xC; }
    // The probe holds no resources, so there is nothing to find here or to replace below.
    bool referencesResource(const ResourceBase*) const override { return false; }
    void replaceResource(ResourceBase*, ResourceBase*) override {}
    // Counts calls of begin(), not passes: a draw with two passes still adds one.
    uint32_t begin() override
    {
        ++begins;
        return passes_;
    }
    void beginPass(uint32_t) override {}

    int begins = 0;

private:
    uint32_t passes_;
};

// The hook is a plain function with no object to record into, so its results go to these globals.
// Nothing sets them back, so a further test that installs the hook has to clear them first.
Material* gHookMaterial = nullptr;
bool gHookSkinned = false;
int gHookCalls = 0;

// Keeps the content's own material; the first argument, the material being drawn with, is left
// out.
void recordHook(Material&, Material* contentMaterial, bool skinned)
{
    gHookMaterial = contentMaterial;
    gHookSkinned = skinned;
    ++gHookCalls;
}

// A two-node tree; with inverse binds its poses have skinning matrices.
std::unique_ptr<NodeTree> twoNodeTree(bool inverseBinds)
{
    NodeTreeWriter w = chainTree(2);
    if (inverseBinds) {
        // The nodes get different angles, 0.4 and 0.7, and different offsets, (0, 2, -1) and (1,
        // 2, -1), so swapped nodes or factors multiplied in the wrong order change the result.
        for (int i = 0; i < 2; ++i) {
            XForm3 m;
            about(Point3(0, 0, 1), 0.4f + 0.3f * float(i)).toXForm3(m);
            m.row[3] = Point3(float(i), 2, -1);
            w.inverseBinds.push_back(m);
        }
    }
    return loadTree(w.build());
}

// Negates x and z, then adds the translation held in row 3. With the translation (1, 0, 1), the
// point (1, y, 0.5) goes to (-1 + 1, y, -0.5 + 1) = (0, y, 0.5).
XForm3 rotationAboutY180(const Point3& translation)
{
    XForm3 m;
    m.row[0].set(-1, 0, 0);
    m.row[1].set(0, 1, 0);
    m.row[2].set(0, 0, -1);
    m.row[3] = translation;
    return m;
}

// Gives each test an open device and undoes what the test left on it. Materials, trees and skins
// belong to the test body and are already destroyed when TearDown runs, while the members below
// outlive TearDown.
class SkinMeshTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The shared effect loads through the "Shader" kind: link it even when this suite
        // runs alone.
        provideGraphicsResourceTypes();
        open();
        // Admits all groups and excludes none, so tests that aren't about groups don't have their
        // draws skipped by the group test.
        gDX9Device.pushCullState(GrCullState{0, 0xFFFFFFFFu, 0});
    }
    void TearDown() override
    {
        // Pops down to the bottom entry, which removes the state pushed in SetUp and also those a
        // test left behind when an assertion ended it early.
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        gDX9Device.setCurrentLightState(nullptr);
        gDX9Device.unbindCurrentMaterial();
        gDX9Device.setCurrentEffect(nullptr);
        // An assertion that fails between beginFrame and endFrame leaves the scene open.
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        // The shared resources are released and the manager flushed while the device is still
        // there; the base class goes last.
        gDX9Device.releaseSharedResources();
        gResourceManager.flush();
        DeviceTest::TearDown();
    }

    // Reads and checks the image, then creates the skin from it. The bytes are freed on return, so
    // the skin can't keep pointers into them. The caller owns the result and keeps the material
    // and the tree alive longer than the skin, which the tests do by declaring them first.
    DX9SkinMesh* makeSkin(const testsupport::SkinImageSpec& spec, ResourceBase* material, NodeTree& tree)
    {
        const testsupport::Bytes bytes = testsupport::skinImage(spec);
        SkinImage image;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(readSkinImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image));
        EXPECT_TRUE(skinBonesFitTree(image, tree.getNodeCount()));
        return DX9SkinMesh::create(image, material, &tree);
    }
    // The instance a drawing object holds.
    DX9SkinMeshInst* instanceOf(DX9SkinMesh& skin, ResourceRef& out)
    {
        // Asking for these two bits yields a separate instance; a request with none of the bits
        // the skin offers would return the skin itself. The reference in out keeps the instance
        // alive, so the returned pointer is good only as long as out holds it.
        skin.createInstance(RenderContent::kOwnMaterial | RenderContent::kOwnPose, out);
        return dynamic_cast<DX9SkinMeshInst*>(out.get());
    }
    // An ASSERT that fails here returns from this helper only, and the calling test goes on.
    void loadShared()
    {
        // Kept in a member so that the bundle stays until after TearDown has released the shared
        // resources.
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        ASSERT_TRUE(gStdMaterialLib.isLoaded());
    }
    // The first `count` bones of "aBone" as the effect holds them: 12 floats each.
    std::vector<float> bones(uint32_t count)
    {
        Effect* e = gStdMaterialLib.effect();
        // The fill of -7 is neither an identity value nor the garbage the tests send, so a read
        // that writes nothing can't pass for a match.
        std::vector<float> values(12 * count, -7.0f);
        EXPECT_EQ(e->getFloatArray(e->getParameterByName(0, "aBone"), values.data(), 12 * count), Result::Ok);
        return values;
    }
    // Three rows of rotation and then the translation, x, y, z each: the same 12 floats and order
    // as one bone from bones().
    static std::vector<float> rowsOf(const XForm3& m)
    {
        std::vector<float> out;
        for (const Point3& r : m.row)
            out.insert(out.end(), {r.x, r.y, r.z});
        return out;
    }

    // Declared before the bundle and so destroyed after it.
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

TEST_F(SkinMeshTest, WithoutAPoseOrWithAPoseOfNoMatricesTheBonesAreIdentity)
{
    loadShared();
    const auto tree = twoNodeTree(false);
    DX9StdMaterial material;
    material.setFeatureFlags(StdMaterialFeatures::Skinning);
    std::unique_ptr<DX9SkinMesh> skin(makeSkin(testsupport::twoBoneQuadSkinSpec(0, 0), &material, *tree));
    ASSERT_TRUE(skin);
    ResourceRef ref;
    DX9SkinMeshInst* inst = instanceOf(*skin, ref);
    ASSERT_TRUE(inst);
    XForm3 identity;
    identity.setIdentity();
    std::vector<float> expected = rowsOf(identity);
    expected.insert(expected.end(), expected.begin(), expected.end());

    const float garbage[32] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                               5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    // Overwrites the bones first, so the identity read back must have been sent by this draw.
    gDX9EffectManager.setShared(DX9EffectManager::kBone, garbage, 2);
    inst->draw(nullptr);
    EXPECT_EQ(bones(2), expected);

    // A pose of the skin's tree, which has no inverse binds: no skinning matrices.
    CharXFormTreeInst treeInst;
    ASSERT_TRUE(treeInst.bindTree(*tree));
    NodePose pose;
    pose.bind(*tree, treeInst);
    pose.update(1.0f);
    // The pose is bound but offers no matrices. This is the second way to identity, apart from
    // having no pose at all.
    ASSERT_EQ(pose.getSkinningMatrixCount(), 0);
    NodePose* poses[] = {&pose};
    inst->bindPose(poses, 1);
    // The pose is accepted although it has no matrices, so the fallback to identity is made when
    // drawing and not when binding.
    ASSERT_EQ(inst->pose(), &pose);
    // The first draw left identity in the effect. Without new garbage, the check below would pass
    // even if this draw sent nothing.
    gDX9EffectManager.setShared(DX9EffectManager::kBone, garbage, 2);
    inst->draw(nullptr);
    EXPECT_EQ(bones(2), expected);
}

TEST_F(SkinMeshTest, ABoundPoseSendsInverseBindTimesNodeForEachBoneOfTheSubset)
{
    loadShared();
    const auto tree = twoNodeTree(true);
    DX9StdMaterial material;
    material.setFeatureFlags(StdMaterialFeatures::Skinning);
    testsupport::SkinImageSpec spec = testsupport::twoBoneQuadSkinSpec(0, 0);
    spec.subsets[0].bones = {1, 0}; // palette entry 0 is node 1
    std::unique_ptr<DX9SkinMesh> skin(makeSkin(spec, &material, *tree));
    ASSERT_TRUE(skin);
    ResourceRef ref;
    DX9SkinMeshInst* inst = instanceOf(*skin, ref);
    CharXFormTreeInst treeInst;
    ASSERT_TRUE(treeInst.bindTree(*tree));
    // Moves node 1 away from the matrix bindTree gave it, and does so before pose.update(), which
    // comes after all the node matrices are in place.
    treeInst.getNodeMatrices()[1] = rotationAboutY180(Point3(3, 4, 5));
    NodePose other; // a pose of another tree is passed over
    // Built the same way as the skin's tree, so the two differ only in being separate objects;
    // node counts or contents can't tell them apart.
    const auto otherTree = twoNodeTree(true);
    CharXFormTreeInst otherInst;
    ASSERT_TRUE(otherInst.bindTree(*otherTree));
    other.bind(*otherTree, otherInst);
    NodePose pose;
    pose.bind(*tree, treeInst);
    pose.update(1.0f);
    ASSERT_EQ(pose.getSkinningMatrixCount(), 2);
    // The foreign pose comes first, so taking the first pose of the list would be caught.
    NodePose* poses[] = {&other, &pose};
    inst->bindPose(poses, 2);
    ASSERT_EQ(inst->pose(), &pose);
    inst->draw(nullptr);

    std::vector<float> expected;
    // Follows the subset's bone list, not the tree's order: the first 12 floats belong to node 1.
    for (int node : {1, 0}) {
        XForm3 m;
        // The inverse bind comes first and the node matrix second. The product is compared exactly
        // with the pose's matrix, while the values read back from the effect get a small
        // tolerance.
        mulXForm3(tree->getInverseBinds()[node], treeInst.getNodeMatrices()[node], m);
        const std::vector<float> rows = rowsOf(m);
        expected.insert(expected.end(), rows.begin(), rows.end());
        const std::vector<float> sent = rowsOf(pose.getSkinningMatrices()[node]);
        EXPECT_EQ(rows, sent);
    }
    const std::vector<float> got = bones(2);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;
}

TEST_F(SkinMeshTest, SubsetsDrawWithTheirBaseVertexTheRestOfTheVerticesAndTheirStartIndex)
{
    const auto tree = twoNodeTree(false);
    // With two passes, each of the two draw calls has to appear twice in the log while begin()
    // runs once for the whole skin.
    ProbeMaterial material(2);
    testsupport::SkinImageSpec spec = testsupport::twoBoneQuadSkinSpec(0, 0);
    spec.indices = {0, 1, 2, 0, 1, 2};
    // Subset 0 takes indices 0 to 2. Subset 1 starts at index 3, where the first one ended, and
    // its base vertex 1 turns the indices 0, 1, 2 into the vertices 1, 2, 3.
    spec.subsets = {{0, 1, {0}}, {1, 1, {0, 1}}};
    std::unique_ptr<DX9SkinMesh> skin(makeSkin(spec, &material, *tree));
    ASSERT_TRUE(skin);
    ResourceRef ref;
    DX9SkinMeshInst* inst = instanceOf(*skin, ref);
    // Drops the calls made while the buffers were created, so only the draw is counted.
    log.clear();
    inst->draw(nullptr);
    EXPECT_EQ(material.begins, 1);
    // (type, base vertex, min index, vertices, start index, triangles): a list is type 4.
    EXPECT_EQ(log.count("drawIndexedPrimitive(4, 0, 0, 4, 0, 1)"), 2u);
    // Four vertices less the base vertex 1 leave 3.
    EXPECT_EQ(log.count("drawIndexedPrimitive(4, 1, 0, 3, 3, 1)"), 2u);
}

TEST_F(SkinMeshTest, ASkinSkipsOnTheGroupTestAloneAndMovesTheCursorByOneRecord)
{
    const auto tree = twoNodeTree(false);
    ProbeMaterial material;
    material.renderGroups = 0x2;
    testsupport::SkinImageSpec spec = testsupport::twoBoneQuadSkinSpec(0, 0);
    spec.centre[0] = 1.0e6f; // far outside anything
    spec.radius = 0.001f;
    std::unique_ptr<DX9SkinMesh> skin(makeSkin(spec, &material, *tree));
    ResourceRef ref;
    DX9SkinMeshInst* inst = instanceOf(*skin, ref);
    ContentGroupMasks groups;
    // The material's groups come back both as the groups the skin is a member of and as those
    // tested for exclusion.
    EXPECT_EQ(inst->getRenderGroups(groups).memberGroups, 0x2u);
    EXPECT_EQ(groups.exclusionTestGroups, 0x2u);

    struct Case {
        GrCullState state;
        int begins;
    };
    // The material is in group 0x2. The first state admits only 0x1, and 0x1 & 0x2 is 0. The
    // second admits 0x2 but also excludes it. The third admits 0x3 and excludes 0x1, which leaves
    // 0x2 drawn.
    const Case cases[] = {
        {{0, 0x1, 0}, 0},   // not a member
        {{0, 0x2, 0x2}, 0}, // a member, but excluded
        {{0, 0x3, 0x1}, 1}, // drawn, whatever the sphere
    };
    for (const Case& c : cases) {
        material.begins = 0;
        gDX9Device.pushCullState(c.state);
        // Three records leave room for a wrong step: following the span of 3 would put the cursor
        // at records + 3.
        ContentDrawRecord records[3];
        records[0].span = 3; // a span is never followed: a skin has one record
        ContentDrawCursor cursor{records, records + 3};
        inst->draw(&cursor);
        // The cursor moves on for a skipped skin too; otherwise whatever is drawn next would read
        // the skin's record.
        EXPECT_EQ(cursor.next, records + 1);
        EXPECT_EQ(material.begins, c.begins);
        gDX9Device.popCullState();
    }
}

TEST_F(SkinMeshTest, InstancesShareTheSourceAndTakeTheRequestedBits)
{
    const auto tree = twoNodeTree(false);
    ProbeMaterial material;
    testsupport::SkinImageSpec spec = testsupport::twoBoneQuadSkinSpec(0, 0);
    spec.lightPart = 3;
    std::unique_ptr<DX9SkinMesh> skin(makeSkin(spec, &material, *tree));
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->getType(), &gRTSkin);
    // Own material, 0x4000, together with own pose, 0x10000.
    EXPECT_EQ(skin->getInstanceFlags(), 0x14000u);
    EXPECT_EQ(skin->getNodeTree(), tree.get());
    // Valid bounds and the node-tree bit, no mesh bits; an instance adds its own bits.
    const uint32_t kKindBits = ~ResourceBase::kManagerBits;
    EXPECT_EQ(skin->getFlags() & kKindBits, 0x600u);
    ResourceRef full;
    skin->createInstance(0x14000, full);
    ASSERT_NE(full.get(), skin.get());
    // The skin's own 0x600 with the requested 0x14000 added.
    EXPECT_EQ(full->getFlags() & kKindBits, 0x14600u);

    ResourceRef same;
    // 0x20000 is not among the skin's instance flags, so there is nothing to instance and the skin
    // itself is returned.
    skin->createInstance(0x20000, same);
    EXPECT_EQ(same.get(), skin.get());

    ResourceRef a;
    skin->createInstance(RenderContent::kOwnMaterial, a);
    auto* first = dynamic_cast<DX9SkinMeshInst*>(a.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getType(), &gRTSkinInst);
    EXPECT_EQ(first->getFlags() & 0x14400u, 0x4400u); // own material, bounds copied
    EXPECT_EQ(first->getNodeTree(), tree.get());
    EXPECT_EQ(first->getLightPart(), 3);
    EXPECT_EQ(first->getMaterial(), &material);
    // The same pointers, not equal copies: an instance shares the skin's buffers and subset table,
    // and so must not outlive the skin.
    EXPECT_EQ(first->getVertexArray(), skin->getVertexArray());
    EXPECT_EQ(first->subsets(), skin->subsets());
    EXPECT_EQ(first->boundSphere.radius, skin->boundSphere.radius);

    ResourceRef b;
    skin->createInstance(RenderContent::kOwnPose, b);
    // Only the requested bit is set; asking for a pose of its own doesn't add the material bit.
    EXPECT_EQ(b->getFlags() & 0x14000u, 0x10000u);

    ResourceRef c;
    // An instance made from an instance. The mask below also shows that the 0x20000 of the request
    // doesn't appear in the flags.
    first->createInstance(RenderContent::kOwnPose | 0x20000, c);
    auto* second = dynamic_cast<DX9SkinMeshInst*>(c.get());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Refers to the skin and not to the instance it was made from, so instances don't form chains
    // and the first may be released before the second.
    EXPECT_EQ(second->source(), skin.get());
    EXPECT_EQ(second->getFlags() & 0x34400u, 0x10000u); // no bounds copied
    // Instances go first; the source frees what they shared.
    a.release();
    b.release();
    c.release();
}

TEST_F(SkinMeshTest, OverrideDrawingRunsTheHookAsSkinnedUnderTheCurrentMaterial)
{
    const auto tree = twoNodeTree(false);
    ProbeMaterial own;
    own.renderGroups = 0x1;
    ProbeMaterial shadow;
    shadow.setPerDrawHook(recordHook);
    std::unique_ptr<DX9SkinMesh> skin(makeSkin(testsupport::twoBoneQuadSkinSpec(0, 0), &own, *tree));
    ResourceRef ref;
    DX9SkinMeshInst* inst = instanceOf(*skin, ref);
    inst->drawOverride(nullptr);
    EXPECT_EQ(gHookCalls, 0); // no current material: nothing

    // The skin's material is in group 0x1 and this state admits only 0x2, so the ordinary draw
    // would skip the skin.
    gDX9Device.pushCullState(GrCullState{0, 0x2, 0}); // no group test under an override
    gDX9Device.setCurrentMaterial(&shadow);
    log.clear();
    inst->drawOverride(nullptr);
    EXPECT_EQ(gHookCalls, 1);
    // The hook gets the skin's own material, although the passes run under the current one.
    EXPECT_EQ(gHookMaterial, &own);
    EXPECT_TRUE(gHookSkinned);
    EXPECT_EQ(shadow.begins, 1);
    EXPECT_EQ(own.begins, 0);
    // One subset of two triangles in a single pass makes one call.
    EXPECT_EQ(log.count("drawIndexedPrimitive(4, 0, 0, 4, 0, 2)"), 1u);
    // The shadow material is a local and is gone before TearDown runs, so the device has to let go
    // of it here.
    gDX9Device.unbindCurrentMaterial();
}

// On llvmpipe: node 1 turned half about y and moved onto x = 0 takes the quad's right
// edge with it; the left edge (bone 0) stays, so only the left half is covered.
TEST_F(SkinMeshTest, ATwoBoneQuadWithBoneOneTurnedMovesOnlyTheVerticesOfBoneOne)
{
    loadShared();
    NodeTreeWriter w = chainTree(2);
    XForm3 identity;
    identity.setIdentity();
    // With identity inverse binds, each skinning matrix is simply the node's matrix, so the vertex
    // positions below can be worked out from the node matrices alone.
    w.inverseBinds = {identity, identity};
    const auto tree = loadTree(w.build());
    ASSERT_TRUE(tree);
    DX9StdMaterial material;
    material.setFeatureFlags(StdMaterialFeatures::Skinning);
    ASSERT_EQ(material.getVertexComponents(), 0xCu);
    material.setDiffuse(Color(0.25f, 0.5f, 1.0f, 1.0f));
    // Both the mask and the state are set, so that neither winding of the quad's triangles is
    // culled and the pixels depend on the bones alone.
    material.renderState.flagMask |= GrRenderState::kCullFlags;
    material.renderState.stateFlags |= GrRenderState::CullNone;
    std::unique_ptr<DX9SkinMesh> skin(makeSkin(testsupport::twoBoneQuadSkinSpec(0, 0), &material, *tree));
    ASSERT_TRUE(skin);
    ResourceRef ref;
    DX9SkinMeshInst* inst = instanceOf(*skin, ref);

    // An assertion that fails in here leaves only the lambda, not the test.
    auto drawFrame = [&] {
        ASSERT_TRUE(gDX9Device.beginFrame());
        const Rect whole{0, 0, kWidth, kHeight};
        gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
        inst->draw(nullptr);
        ASSERT_TRUE(gDX9Device.endFrame());
    };
    drawFrame();
    // The diffuse colour in bytes: 0.25 * 255 rounds to 0x40, 0.5 * 255 to 0x80 and 1 to 0xFF. The
    // mask drops alpha. Without a pose the bones are identity, so both halves are covered.
    EXPECT_EQ(backBufferPixel(kWidth / 4, kHeight / 2) & 0xFFFFFF, 0x4080FFu);
    EXPECT_EQ(backBufferPixel(3 * kWidth / 4, kHeight / 2) & 0xFFFFFF, 0x4080FFu);

    CharXFormTreeInst treeInst;
    ASSERT_TRUE(treeInst.bindTree(*tree));
    treeInst.getNodeMatrices()[0] = identity;
    // The depth of 0.5 is kept as well as x being moved to the centre, so the moved edge stays in
    // the visible range.
    treeInst.getNodeMatrices()[1] = rotationAboutY180(Point3(1, 0, 1)); // (1, y, 0.5) -> (0, y, 0.5)
    NodePose pose;
    pose.bind(*tree, treeInst);
    pose.update(1.0f);
    NodePose* poses[] = {&pose};
    inst->bindPose(poses, 1);
    drawFrame();
    EXPECT_EQ(backBufferPixel(kWidth / 4, kHeight / 2) & 0xFFFFFF, 0x4080FFu);
    // Black is the clear colour, so nothing was drawn here. The frame before covered this very
    // pixel, which makes the bone the only cause.
    EXPECT_EQ(backBufferPixel(3 * kWidth / 4, kHeight / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(backBufferPixel(3 * kWidth / 4, kHeight / 4) & 0xFFFFFF, 0u);
}

// ---------------------------------------------------------------------------
// The "Skin" kind

constexpr ResourceId kMaterial = 0x5001;
// A resource of a kind that is neither a material nor a tree, for the cases where the skin names
// the wrong one.
constexpr ResourceId kBlob = 0x5002;
constexpr ResourceId kTree = 0x5003;
constexpr ResourceId kSkin = 0x6001;

// Loads skins by id through the resource manager from a bundle written for each load, so the
// entry's dependencies and the creation of the "Skin" kind are tested along with the reader.
class SkinCreatorTest : public SkinMeshTest {
protected:
    void SetUp() override
    {
        SkinMeshTest::SetUp();
        provideGraphicsResourceTypes();
    }
    bool load(const testsupport::SkinImageSpec& spec, ResourceRef& ref)
    {
        testsupport::BundleWriter writer;
        writer.addType("StdMaterial", 6);
        writer.addType("Binary", 4096);
        writer.addType("NodeTree", 4097);
        writer.addType("Skin", 6);
        testsupport::StdMaterialSpec material;
        // A recognisable value, by which the next test sees that the skin got this very material.
        material.renderGroups = 0x3;
        writer.addResource(kMaterial, "StdMaterial", testsupport::stdMaterialImage(material));
        writer.addResource(kBlob, "Binary", {1, 2, 3, 4});
        writer.addResource(kTree, "NodeTree", chainTree(2).build());
        writer.addResource(kSkin, "Skin", testsupport::skinImage(spec));
        // The dependencies follow the ids in the spec, not the constants. When a case names the
        // blob, that resource is in the bundle and listed, so the load fails over its kind and not
        // because it can't be found.
        writer.addDependency(kSkin, spec.materialId);
        writer.addDependency(kSkin, spec.nodeTreeId);
        bundle_ = std::make_unique<testsupport::RomBundle>(writer.build());
        // Checks the bundle apart from the skin, so a bundle that wasn't built right isn't taken
        // for the failure a malformed case expects.
        EXPECT_TRUE(*bundle_);
        return gResourceManager.getResource(kSkin, ref);
    }
    void TearDown() override
    {
        // The loaded resources go before the bundle they came from, and both before the base class
        // takes the device down.
        gResourceManager.flush();
        bundle_.reset();
        SkinMeshTest::TearDown();
    }

    std::unique_ptr<testsupport::RomBundle> bundle_;
};

TEST_F(SkinCreatorTest, ASkinEntryLoadsWithItsMaterialTreeBuffersAndSubsets)
{
    testsupport::SkinImageSpec spec = testsupport::twoBoneQuadSkinSpec(kMaterial, kTree);
    spec.lightPart = 1;
    {
        // The inner block ends the reference before TearDown flushes the manager.
        ResourceRef ref;
        ASSERT_TRUE(load(spec, ref));
        ASSERT_EQ(ref->getType(), &gRTSkin);
        auto* skin = ref.as<DX9SkinMesh>();
        EXPECT_EQ(skin->getMaterial()->renderGroups, 0x3u);
        EXPECT_EQ(skin->getNodeTree()->getNodeCount(), 2);
        EXPECT_TRUE(skin->hasValidBounds());
        EXPECT_EQ(skin->getLightPart(), 1);
        EXPECT_EQ(skin->vertexArray()->vertexCount, 4u);
        EXPECT_EQ(skin->vertexArray()->stride, 28u);
        ASSERT_EQ(skin->subsetCount(), 1u);
        EXPECT_EQ(skin->subsets()[0].boneCount, 2u);
        // The table holds node numbers of the tree: entry 1 is node 1.
        EXPECT_EQ(skin->subsets()[0].bones[1], 1u);
        EXPECT_EQ(skin->subsets()[0].triangleCount, 2u);
    }
}

// Each fails through the resource manager's error path, under ASan with the part buffer
// freed once.
TEST_F(SkinCreatorTest, MalformedEntriesFailCleanly)
{
    struct Case {
        const char* what;
        void (*change)(testsupport::SkinImageSpec&);
    };
    // The tree has nodes 0 and 1, so bone 2 is the first one outside it. The quad's 6 indices hold
    // two triangles and a third would need 9. Its largest index 3 plus base vertex 1 gives 4, the
    // vertex count.
    const Case cases[] = {
        {"a bone index at the tree's node count", [](testsupport::SkinImageSpec& s) { s.subsets[0].bones[1] = 2; }},
        {"65 bones", [](testsupport::SkinImageSpec& s) { s.subsets[0].bones.assign(65, 0); }},
        {"triangles beyond the indices", [](testsupport::SkinImageSpec& s) { s.subsets[0].triangleCount = 3; }},
        {"an index plus the base vertex at the vertex count",
         [](testsupport::SkinImageSpec& s) { s.subsets[0].baseVertex = 1; }},
        {"a base vertex at the vertex count",
         [](testsupport::SkinImageSpec& s) {
             // The quad has four vertices, so 4 is one past the last. The subset has no triangles
             // or bones, which leaves the base vertex as the only thing to refuse.
             s.subsets.push_back({4, 0, {}});
         }},
        {"more subsets than bytes", [](testsupport::SkinImageSpec& s) {
             // The largest count 32 bits can hold, with a single subset written. It has to be
             // refused for lack of bytes.
             s.overrideSubsetCount = true;
             s.subsetCount = 0xFFFFFFFFu;
         }},
        {"a tree id of another kind", [](testsupport::SkinImageSpec& s) { s.nodeTreeId = kBlob; }},
        {"a material id of another kind", [](testsupport::SkinImageSpec& s) { s.materialId = kBlob; }},
        {"no position bits", [](testsupport::SkinImageSpec& s) {
             s.vertexFormat = 0x10;
             s.stride = 28;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::SkinImageSpec spec = testsupport::twoBoneQuadSkinSpec(kMaterial, kTree);
        c.change(spec);
        ResourceRef ref;
        EXPECT_FALSE(load(spec, ref));
        // A failed load must leave the reference empty, not holding a half-made skin.
        EXPECT_FALSE(ref);
        // The next case uses the same resource ids in a new bundle, so nothing of this one may
        // stay in the manager.
        gResourceManager.flush();
        bundle_.reset();
    }
}

} // namespace
