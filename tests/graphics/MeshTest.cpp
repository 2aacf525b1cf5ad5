// The static mesh on the device: its strip under the material's passes, instances that
// share its buffers, material remapping, light states from the set, override drawing, and
// a textured strip read back from the screen.
#include "graphics/GrResourceTypes.h"
#include "graphics/LightMgr.h"
#include "graphics/LightState.h"
#include "graphics/LightStateSet.h"
#include "graphics/Mesh.h"
#include "graphics/MeshImage.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace dx9test;

namespace {

// A material that draws nothing itself and logs its passes with the light state current.
class ProbeMaterial : public Material {
public:
    // The count given here is what begin() returns, so a mesh drawn with this material must run
    // that many passes; with ProbeMaterial(2) one draw makes begins 1 and passesDrawn 2.
    explicit ProbeMaterial(uint32_t passes = 1) : passes_(passes) {}
    ::ResourceType* getType() const override
    {
        // A function-local static gives all probes one type object, so its address is the same for
        // each instance and call.
        static ::ResourceType kind("ProbeMaterial", 1);
        return &kind;
    }
    // The position bit 0x2 together with the texture coordinate bit 0x100.
    uint32_t getVertexComponents() const override { return 0x102; }
    // Compares by address only. The field starts null and takes no reference, so the probe never
    // keeps a resource alive.
    bool referencesResource(const ResourceBase* resource) const override { return resource == held; }
    void replaceResource(ResourceBase*, ResourceBase* replacement) override { held = replacement; }
    uint32_t begin() override
    {
        ++begins;
        // Records the state the device holds at the moment the material begins: one entry per
        // begin(), not per pass. A null entry means that the mesh was drawn unlit.
        lights.push_back(gDX9Device.currentLightState());
        return passes_;
    }
    void beginPass(uint32_t) override { ++passesDrawn; }

    int begins = 0;
    int passesDrawn = 0;
    std::vector<const LightState*> lights;
    const ResourceBase* held = nullptr;

private:
    uint32_t passes_;
};

// Fixture for drawing meshes on an open device with a cull state that lets any non-empty group
// word through. Device state is global, so whatever a test leaves set there is cleared in TearDown
// before the base fixture closes down.
class MeshTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        // No frustum test: the meshes are drawn without a view.
        gDX9Device.pushCullState(GrCullState{0, 0xFFFFFFFFu, 0});
    }
    void TearDown() override
    {
        // Unwinds to a depth of one however many states a test pushed; the group test pushes three
        // and pops none.
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        // Tests keep their light states and materials as locals, which are gone by now. The device
        // must not carry pointers to them into the next test.
        gDX9Device.setCurrentLightState(nullptr);
        gDX9Device.unbindCurrentMaterial();
        // A scene still open has to end before the shared resources and the device go away.
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gDX9Device.releaseSharedResources();
        DeviceTest::TearDown();
    }

    // Writes the spec as image bytes, checks them at pixel-shader level 20 and creates the mesh
    // with the given material; the spec's material id is not looked up. The image's vertex and
    // index pointers point into the local bytes, so the mesh cannot rely on them after the return.
    // The caller owns the result, which is null when create refuses.
    Mesh* makeMesh(const testsupport::MeshImageSpec& spec, ResourceBase* material)
    {
        const testsupport::Bytes bytes = testsupport::meshImage(spec);
        MeshImage image;
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this
        // function returns a pointer.
        EXPECT_TRUE(readMeshImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image));
        return Mesh::create(image, material);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
    // whole test.
    testsupport::ResourceTestScope resources;
};

TEST_F(MeshTest, DrawBindsTheArraysAndDrawsTheStripUnderEachPass)
{
    ProbeMaterial material(2);
    std::unique_ptr<Mesh> mesh(makeMesh(testsupport::quadMeshSpec(0), &material));
    ASSERT_TRUE(mesh);
    // 0x4E0 is 0x20 + 0x40 + 0x80 plus 0x400 for the bounds; masking lets other flags be set
    // without failing the test.
    EXPECT_EQ(mesh->getFlags() & 0x4E0u, 0x4E0u); // 0x20-0x80 and valid bounds
    EXPECT_EQ(mesh->getInstanceFlags(), RenderContent::kOwnMaterial);
    EXPECT_EQ(mesh->getType(), &gRTMesh);
    // Drops the calls logged while the buffers were made, leaving only those of the draw.
    log.clear();
    mesh->draw(nullptr);
    EXPECT_EQ(material.passesDrawn, 2);
    // Type 5 is Direct3D's triangle strip. The four indices make 4 - 2 = 2 triangles over 4
    // vertices, and the same call is repeated for each of the two passes.
    EXPECT_EQ(log.count("drawIndexedPrimitive(5, 0, 0, 4, 0, 2)"), 2u);
}

TEST_F(MeshTest, TheMaterialsGroupWordCullsIt)
{
    ProbeMaterial material;
    material.renderGroups = 0x2;
    std::unique_ptr<Mesh> mesh(makeMesh(testsupport::quadMeshSpec(0), &material));
    ContentGroupMasks groups;
    // With a single material, its group word is both the member mask and the exclusion mask.
    EXPECT_EQ(mesh->getRenderGroups(groups).memberGroups, 0x2u);
    EXPECT_EQ(groups.exclusionTestGroups, 0x2u);
    // The mesh is in group 0x2 and this state admits only 0x1; 0x2 & 0x1 is 0, so draw returns
    // before the material begins.
    gDX9Device.pushCullState(GrCullState{0, 0x1, 0});
    mesh->draw(nullptr);
    EXPECT_EQ(material.begins, 0);
    gDX9Device.pushCullState(GrCullState{0, 0x2, 0x2}); // member, but excluded
    mesh->draw(nullptr);
    EXPECT_EQ(material.begins, 0);
    // 0x2 & 0x3 is non-zero and 0x2 & 0x1 is 0, so the mesh is admitted and not excluded. The
    // newest state stands alone: combined with the 0x1 state further down the stack it would still
    // cull.
    gDX9Device.pushCullState(GrCullState{0, 0x3, 0x1});
    mesh->draw(nullptr);
    EXPECT_EQ(material.begins, 1);
}

// Fewer than three indices make no triangle; such a mesh loads and draws nothing.
TEST_F(MeshTest, AMeshOfFewerThanThreeIndicesLoadsAndDrawsNothing)
{
    ProbeMaterial material;
    for (size_t n : {0u, 2u}) {
        testsupport::MeshImageSpec spec = testsupport::quadMeshSpec(0);
        // Only the indices shrink; the four vertices stay, so the image is still valid.
        spec.indices.resize(n);
        std::unique_ptr<Mesh> mesh(makeMesh(spec, &material));
        ASSERT_TRUE(mesh) << n;
        log.clear();
        mesh->draw(nullptr);
        EXPECT_EQ(log.count("drawIndexedPrimitive"), 0u);
    }
    // Stays zero over both sizes: the draw gives up before it begins the material, not merely
    // before the device call.
    EXPECT_EQ(material.begins, 0);
}

TEST_F(MeshTest, AFormatWithoutAPositionIsRejectedAfterItsBuffersWereMade)
{
    ProbeMaterial material;
    testsupport::MeshImageSpec spec = testsupport::quadMeshSpec(0);
    // The stride of 20 is enough for this layout, so the image check inside makeMesh passes and
    // the refusal comes from Mesh::create.
    spec.vertexFormat = 0x100; // texture coordinates only
    spec.stride = 20;
    log.clear();
    EXPECT_EQ(makeMesh(spec, &material), nullptr);
    // One buffer of each sort was created before the refusal, so the failing path has both to
    // release.
    EXPECT_EQ(log.count("createVertexBuffer"), 1u);
    EXPECT_EQ(log.count("createIndexBuffer"), 1u);
    EXPECT_EQ(makeMesh(testsupport::quadMeshSpec(0), nullptr), nullptr); // no material
}

TEST_F(MeshTest, AnInstanceSharesTheBuffersAndTheMaterialUntilItIsReplaced)
{
    ProbeMaterial material;
    auto* mesh = makeMesh(testsupport::quadMeshSpec(0), &material);
    ResourceRef meshRef(mesh);
    ResourceRef inst;
    mesh->instantiate(0, inst);
    EXPECT_EQ(inst.get(), mesh); // the request gains no bit of the mesh's own
    // Asking for an own material is the bit that matches the mesh's instance flags, so this time a
    // separate MeshInst is made.
    mesh->instantiate(RenderContent::kOwnMaterial, inst);
    auto* made = inst.as<MeshInst>();
    ASSERT_NE(inst.get(), mesh);
    EXPECT_EQ(made->getType(), &gRTMeshInst);
    EXPECT_TRUE(made->isDerived());
    EXPECT_EQ(made->source(), mesh);
    // The mesh's own 0x4E0 carried over, plus 0x4000.
    EXPECT_EQ(made->getFlags() & 0x44E0u, 0x44E0u);
    // Equal buffer addresses show that the instance refers to the source's device buffers and made
    // no copies.
    EXPECT_EQ(made->vertexArray()->buffer.get(), mesh->vertexArray()->buffer.get());
    EXPECT_EQ(made->indexArray()->buffer.get(), mesh->indexArray()->buffer.get());
    EXPECT_EQ(made->getMaterial(), &material);
    EXPECT_EQ(made->getLightPart(), mesh->getLightPart());
    EXPECT_EQ(made->boundSphere.radius, mesh->boundSphere.radius);

    // An instance of an instance is the instance itself.
    ResourceRef again;
    made->createInstance(RenderContent::kOwnMaterial, again);
    EXPECT_EQ(again.get(), made);
    again.release();

    // Its own material reference: remapping it leaves the mesh's alone.
    ProbeMaterial other;
    Material* const old[] = {&material};
    Material* const replacement[] = {&other};
    made->remapMaterials(old, replacement, 1);
    EXPECT_EQ(made->getMaterial(), &other);
    EXPECT_EQ(mesh->getMaterial(), &material);

    // The instance goes first; the source keeps its buffers and draws.
    inst.release();
    // Releasing a ResourceRef does not free the object here, so the test deletes it. This must
    // come before the locals it refers to, material and other, leave scope.
    delete made;
    log.clear();
    mesh->draw(nullptr);
    EXPECT_EQ(log.count("drawIndexedPrimitive"), 1u);
    meshRef.release();
    delete mesh;
}

// The instance holds the source's material until a resource of it is replaced: then it
// takes a private copy, once, and the source's material keeps its texture.
TEST_F(MeshTest, ReplaceMaterialResourceClonesTheMaterialOnce)
{
    // The textures are initialised without a device texture; nothing is drawn here, and only their
    // addresses matter.
    auto* a = new DX9Texture;
    a->init(TextureDescription{}, {});
    auto* b = new DX9Texture;
    b->init(TextureDescription{}, {});
    ResourceRef aRef(a), bRef(b);
    auto* shared = new DX9StdMaterial;
    shared->setFeatureFlags(StdMaterialFeatures::Tex);
    shared->setTexture(_StdMaterial::TexMain, a);
    // A distinctive group word, read back later to show that the private copy takes over more than
    // the texture.
    shared->renderGroups = 0x6;
    ResourceRef sharedRef(shared);
    ResourceRef meshRef(makeMesh(testsupport::quadMeshSpec(0), shared));
    auto* mesh = meshRef.as<Mesh>();
    ResourceRef instRef;
    mesh->instantiate(RenderContent::kOwnMaterial, instRef);
    auto* inst = instRef.as<MeshInst>();
    ASSERT_EQ(inst->getMaterial(), shared);

    inst->replaceMaterialResource(b, a); // not held: nothing copied
    EXPECT_EQ(inst->getMaterial(), shared);
    // The shared material holds a, so the instance first copies the material and then swaps a for
    // b in the copy. Writing to the shared one would change the source mesh too.
    inst->replaceMaterialResource(a, b);
    auto* copy = static_cast<DX9StdMaterial*>(inst->getMaterial());
    ASSERT_NE(copy, shared);
    ASSERT_TRUE(copy->isStdMaterial());
    EXPECT_EQ(copy->getTexture(_StdMaterial::TexMain), b);
    EXPECT_EQ(copy->renderGroups, 0x6u);
    EXPECT_EQ(shared->getTexture(_StdMaterial::TexMain), a);
    EXPECT_EQ(mesh->getMaterial(), shared);
    inst->replaceMaterialResource(a, b); // the copy no longer holds a
    EXPECT_EQ(inst->getMaterial(), copy);

    // Holders go before what they hold: the instance, the source mesh, the shared material, then
    // the textures.
    instRef.release();
    delete inst;
    meshRef.release();
    delete mesh;
    sharedRef.release();
    delete shared;
    aRef.release();
    bRef.release();
    delete a;
    delete b;
}

TEST_F(MeshTest, RemapMaterialsReplacesOnlyTheFirstMatch)
{
    ProbeMaterial m1, a, b;
    std::unique_ptr<Mesh> mesh(makeMesh(testsupport::quadMeshSpec(0), &m1));
    // Were the second pair applied after the first, a would become b.
    Material* const old[] = {&m1, &a};
    // Entries pair up by index: m1 becomes a, and a becomes b.
    Material* const replacement[] = {&a, &b};
    mesh->remapMaterials(old, replacement, 2);
    EXPECT_EQ(mesh->getMaterial(), &a);
    // With a count of 0 the arrays are not consulted; otherwise the second pair would now turn a
    // into b.
    mesh->remapMaterials(old, replacement, 0);
    EXPECT_EQ(mesh->getMaterial(), &a);
}

TEST_F(MeshTest, AMeshOfLightPartZeroDrawsWithThatPartsState)
{
    BruteForceLightMgr manager;
    ProbeMaterial material;
    testsupport::MeshImageSpec spec = testsupport::quadMeshSpec(0);
    spec.lightPart = 0;
    std::unique_ptr<Mesh> mesh(makeMesh(spec, &material));
    ASSERT_EQ(mesh->getLightPart(), 0);

    LightStateSet set;
    // Bound without content, so the set starts with no mesh and the part and the record are added
    // by hand below.
    set.bind(nullptr, &manager, nullptr);
    LightPart part;
    LightState* state = set.addLightPart(0, part);
    ASSERT_NE(state, nullptr);
    // The mesh asks the set for its part 0 and adds one record, which now carries that part's
    // state.
    EXPECT_EQ(mesh->collectLightParts(set, -1), 1);
    EXPECT_EQ(set.record(0).lightState, state);
    ContentDrawCursor cursor;
    set.getLights(cursor);
    mesh->draw(&cursor);
    ASSERT_EQ(material.lights.size(), 1u);
    EXPECT_EQ(material.lights[0], state);
    // The draw consumed exactly the one record that belongs to this mesh.
    EXPECT_EQ(cursor.next, cursor.end);

    // Without a manager the record stays without a state.
    LightStateSet unlit;
    unlit.bind(mesh.get(), nullptr, nullptr);
    EXPECT_EQ(unlit.record(0).lightState, nullptr);
    // The drawn state goes away with the locals of this test, so the device lets go of it first.
    gDX9Device.setCurrentLightState(nullptr);
}

TEST_F(MeshTest, DrawOverrideUsesTheCurrentMaterialAndNoLightState)
{
    ProbeMaterial own, shadow;
    std::unique_ptr<Mesh> mesh(makeMesh(testsupport::quadMeshSpec(0), &own));
    // An ordinary draw would cull this mesh, since a group word of 0 matches no member mask.
    own.renderGroups = 0; // the default pair does not look at the material's groups
    mesh->drawOverride(nullptr); // no current material: nothing
    EXPECT_EQ(own.begins + shadow.begins, 0);

    LightState state;
    LightStateSet set;
    set.bind(mesh.get(), nullptr, nullptr);
    // A real state is put in the record so that the null checks below prove it is ignored, not
    // merely absent.
    set.record(0).lightState = &state;
    ContentDrawCursor cursor;
    set.getLights(cursor);
    gDX9Device.setCurrentMaterial(&shadow);
    // The hook lambda captures nothing, so it reports through statics.
    static Material* hookMaterial;
    static Material* hookContentMaterial;
    static int hookSkinned;
    // Neither 0 nor 1, so reading 0 afterwards proves that the hook ran and was passed false.
    hookSkinned = -1;
    shadow.setPerDrawHook([](Material& material, Material* contentMaterial, bool skinned) {
        hookMaterial = &material;
        hookContentMaterial = contentMaterial;
        hookSkinned = skinned;
    });
    mesh->drawOverride(&cursor);
    EXPECT_EQ(hookMaterial, &shadow);
    EXPECT_EQ(hookContentMaterial, &own);
    EXPECT_EQ(hookSkinned, 0);
    EXPECT_EQ(shadow.begins, 1);
    EXPECT_EQ(own.begins, 0);
    EXPECT_EQ(shadow.lights[0], nullptr);
    EXPECT_EQ(gDX9Device.currentLightState(), nullptr);
    // The record is skipped though its state goes unused; a mesh drawn next from the same cursor
    // would otherwise get the wrong one.
    EXPECT_EQ(cursor.next, cursor.end);
}

TEST_F(MeshTest, ATexturedStripShowsItsTexels)
{
    provideGraphicsResourceTypes();
    testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    Ref<platform::gpu::Texture> t;
    ASSERT_EQ(gDX9Device.d3dDevice()->createTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, t), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(t->lockRect(0, locked, nullptr, 0), Result::Ok);
    // Row by row in A8R8G8B8: red and green on top, blue and white below.
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Rows are copied one at a time, 2 texels * 4 bytes = 8, because the locked pitch can be
    // larger than a row.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels + 2 * y, 8);
    t->unlockRect(0);
    auto texture = std::make_unique<DX9Texture>();
    texture->init(TextureDescription{}, std::move(t));

    auto* material = new DX9StdMaterial;
    material->setFeatureFlags(StdMaterialFeatures::Tex);
    material->setTexture(_StdMaterial::TexMain, texture.get());
    material->setSamplerFlags(_StdMaterial::TexMain, 0);
    material->renderState.flagMask |= GrRenderState::kCullFlags;
    // Culling is off, so the winding of the strip cannot hide it.
    material->renderState.stateFlags |= GrRenderState::CullNone;
    ResourceRef materialRef(material);
    std::unique_ptr<Mesh> mesh(makeMesh(testsupport::quadMeshSpec(0), material));
    ASSERT_TRUE(mesh);

    ASSERT_TRUE(gDX9Device.beginFrame());
    const Rect whole{0, 0, kWidth, kHeight};
    // Opaque black differs from all four texels, so a spot the strip misses fails the checks.
    gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    mesh->draw(nullptr);
    ASSERT_TRUE(gDX9Device.endFrame());
    // The centres of two texels lie at 1/4 and 3/4 of the texture, the same fractions sampled on
    // screen, which keeps the probes away from texel borders. The mask drops alpha.
    EXPECT_EQ(backBufferPixel(kWidth / 4, kHeight / 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(backBufferPixel(3 * kWidth / 4, kHeight / 4) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(backBufferPixel(kWidth / 4, 3 * kHeight / 4) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(backBufferPixel(3 * kWidth / 4, 3 * kHeight / 4) & 0xFFFFFF, 0xFFFFFFu);
    // The mesh goes before its material, and the material before the texture, which is freed at
    // the end of the scope.
    mesh.reset();
    materialRef.release();
    delete material;
}

// ---------------------------------------------------------------------------
// The "Mesh" kind

constexpr ResourceId kMaterial = 0x5001;
// Loads as a resource but is no material, for the case of an id of the wrong kind.
constexpr ResourceId kBlob = 0x5002;
constexpr ResourceId kMesh = 0x6001;

// Takes the route through the resource manager, where the material is found by the id in the image
// instead of being handed in as in makeMesh.
class MeshCreatorTest : public MeshTest {
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        provideGraphicsResourceTypes();
    }
    // A bundle of a material, a blob and the mesh entry, which depends on what its
    // material id names; the mesh loaded from it.
    bool load(const testsupport::MeshImageSpec& spec, ResourceRef& ref)
    {
        testsupport::BundleWriter writer;
        writer.addType("StdMaterial", 6);
        writer.addType("Binary", 4096);
        writer.addType("Mesh", 4100);
        testsupport::StdMaterialSpec material;
        // A mark to recognise the material by once the mesh has been loaded.
        material.renderGroups = 0x3;
        writer.addResource(kMaterial, "StdMaterial", testsupport::stdMaterialImage(material));
        writer.addResource(kBlob, "Binary", {1, 2, 3, 4});
        writer.addResource(kMesh, "Mesh", testsupport::meshImage(spec));
        // Recorded for whatever id the spec names, even one the bundle has no entry for.
        writer.addDependency(kMesh, spec.materialId);
        // A local, so it is gone when load returns; the tests examine the mesh and its material
        // without it.
        testsupport::RomBundle bundle(writer.build());
        EXPECT_TRUE(bundle);
        // Cleared right before the fetch, so a caller counting device calls sees only those of
        // this load.
        log.clear();
        const bool loaded = gResourceManager.getResource(kMesh, ref);
        return loaded;
    }
};

TEST_F(MeshCreatorTest, AMeshEntryLoadsWithItsMaterialAndBuffers)
{
    testsupport::MeshImageSpec spec = testsupport::quadMeshSpec(kMaterial);
    spec.lightPart = 2;
    ResourceRef ref;
    ASSERT_TRUE(load(spec, ref));
    ASSERT_EQ(ref->getType(), &gRTMesh);
    auto* mesh = ref.as<Mesh>();
    ASSERT_NE(asMaterial(mesh->materialRef()), nullptr);
    EXPECT_EQ(mesh->getMaterial()->renderGroups, 0x3u);
    EXPECT_TRUE(mesh->hasValidBounds());
    EXPECT_EQ(mesh->boundSphere.radius, 1.5f);
    EXPECT_EQ(mesh->boundSphere.z, 0.5f);
    EXPECT_EQ(mesh->getLightPart(), 2);
    EXPECT_EQ(mesh->vertexArray()->vertexCount, 4u);
    EXPECT_EQ(mesh->vertexArray()->stride, 20u);
    EXPECT_EQ(mesh->indexArray()->indexCount, 4u);
    EXPECT_EQ(mesh->indexArray()->bitsPerIndex, 16);
    void* indices = nullptr;
    ASSERT_TRUE(mesh->indexArray()->lock(&indices));
    uint16_t read[4];
    // Four 16-bit indices are 8 bytes, copied out while the lock still holds.
    std::memcpy(read, indices, 8);
    mesh->indexArray()->unlock();
    EXPECT_EQ(read[3], 3);
}

// Each fails through the resource manager's error path, under ASan with the part buffer
// freed once; the image is checked and the material fetched before any buffer is made.
TEST_F(MeshCreatorTest, MalformedEntriesFailCleanly)
{
    struct Case {
        const char* what;
        void (*change)(testsupport::MeshImageSpec&);
    };
    // Each case breaks one property of a quad that otherwise loads, so the failure can be traced
    // to that property.
    const Case cases[] = {
        {"bits 8", [](testsupport::MeshImageSpec& s) { s.bitsPerIndex = 8; }},
        {"an index equal to the vertex count", [](testsupport::MeshImageSpec& s) { s.indices[2] = 4; }},
        {"a stride below the layout's", [](testsupport::MeshImageSpec& s) { s.stride = 16; }},
        {"truncated data", [](testsupport::MeshImageSpec& s) { s.vertices.resize(60); }},
        {"counts whose product overflows 32 bits",
         [](testsupport::MeshImageSpec& s) {
             // 0x10000 * 0x10000 is 2^32, which is 0 in 32 bits; a size check done in that width
             // would find room for the vertices.
             s.vertexCount = 0x10000;
             s.stride = 0x10000;
         }},
        {"a material id of another kind", [](testsupport::MeshImageSpec& s) { s.materialId = kBlob; }},
        {"a material id naming nothing", [](testsupport::MeshImageSpec& s) { s.materialId = 0x5999; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MeshImageSpec spec = testsupport::quadMeshSpec(kMaterial);
        c.change(spec);
        ResourceRef ref;
        // The two material cases carry a valid image, so they fail only when the id is resolved.
        EXPECT_FALSE(load(spec, ref));
        EXPECT_FALSE(ref);
        // Unlike the format without a position, which is refused after its buffers exist, these
        // must fail with no buffer created.
        EXPECT_EQ(log.count("createVertexBuffer") + log.count("createIndexBuffer"), 0u);
    }
}

} // namespace
