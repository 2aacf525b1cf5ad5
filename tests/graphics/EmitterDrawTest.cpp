// Emitters drawing their particles on the headless device: the batches on the call log,
// the particle batch's transform and material, strip counts (stale ones included), the
// mirrored texture, mesh particles and the pixels of one camera-facing quad.
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/EmitterInst.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/Mesh.h"
#include "graphics/MeshImage.h"
#include "graphics/Particle.h"
#include "graphics/ParticleBatch.h"
#include "graphics/ParticlePool.h"
#include "graphics/ParticleRandom.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A material that draws nothing itself: counts its calls and keeps the transform that
// was on top when it began. It passes for a standard material, as definitions hold.
class ProbeMaterial : public Material {
public:
    ::ResourceType* getType() const override { return &gRTStdMaterial; }
    // Reaches the immediate batch as its vertex format, where a test below expects the same 0x142.
    uint32_t getVertexComponents() const override { return 0x142; }
    bool referencesResource(const ResourceBase*) const override { return false; }
    void replaceResource(ResourceBase*, ResourceBase*) override {}
    // Announces one pass, so a full sequence leaves a single 0 in passes.
    uint32_t begin() override
    {
        ++begins;
        transforms.push_back(gDX9Device.topTransform());
        return 1;
    }
    void beginPass(uint32_t pass) override { passes.push_back(pass); }
    void endPass() override { ++endPasses; }
    void end() override { ++ends; }
    // The probe outlives the emitters of a case, so loops clear its records before they draw.
    void reset()
    {
        begins = endPasses = ends = 0;
        passes.clear();
        transforms.clear();
    }

    int begins = 0, endPasses = 0, ends = 0;
    std::vector<uint32_t> passes;
    std::vector<DX9TransformRecord> transforms;
};

// Runs emitters on a device that logs its calls. Draw kind and flags are set on the emitter rather
// than on the shared definition, and particles are linked in by hand, so a test controls what
// draw() sees. Results are read from the call log, the probe material or the vertex words of the
// last batch.
class EmitterDrawTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        open();
        gParticleRandom.x = 12345;
        def->material.set(probe);
    }
    // Undoes what a test may leave behind, also when it stopped at a failed assertion. The
    // emitters go before their definition, and the view and material come off the device before
    // what holds them is released.
    void TearDown() override
    {
        inst.clear();
        if (view.isCurrent())
            gDX9Device.setView(nullptr);
        // The bottom entry stays. The mesh test pushes a state and leaves it to this loop.
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        gDX9Device.unbindCurrentMaterial();
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        ref.release();
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
        DeviceTest::TearDown();
    }

    EmitterInst& build(uint8_t drawKind, uint32_t spaceFlags = 0, uint32_t motionFlags = 0)
    {
        XForm3 m;
        m.setIdentity();
        EmitterInst* e = inst.addEmitter(ref, 0, m);
        EXPECT_NE(e, nullptr);
        e->drawKind = drawKind;
        e->stateD |= spaceFlags;
        e->stateB |= motionFlags;
        return *e;
    }

    // A white particle of the strip at the head of the list.
    static Particle& add(EmitterInst& e, const Point3& at, uint16_t strip = 0)
    {
        // Taken straight from the pool rather than born, so no random draw changes it and the
        // emitter's budget is not charged.
        Particle* p = gParticlePool.allocate();
        EXPECT_NE(p, nullptr);
        *p = Particle{};
        p->emitter = &e;
        p->position = at;
        p->lifetime = 100.0f;
        p->width = 1.0f;
        p->height = 1.0f;
        p->colour1 = 0xFFFFFFFF;
        // 32767 is full scale: a side vector of length 1 along y, as the strip vertices show.
        p->direction[1] = 32767;
        p->stripNumber = strip;
        p->next = e.particles;
        e.particles = p;
        ++e.particleCount;
        return *p;
    }
    static void addRow(EmitterInst& e, int count, uint16_t strip = 0)
    {
        // The last one added, at x = count - 1, becomes the head.
        for (int i = 0; i < count; ++i)
            add(e, Point3(float(i), 0, 0), strip);
    }

    // Quads of each particle draw on the log, in order.
    std::vector<int> batches() const
    {
        // Four vertices make a quad, for strips too, where each segment is one. Calls with other
        // names fail the scan and are left out.
        std::vector<int> quads;
        for (const std::string& call : log.calls()) {
            unsigned kind, first, vertices;
            if (std::sscanf(call.c_str(), "drawIndexedPrimitiveUP(%u, %u, %u", &kind, &first, &vertices) == 3)
                quads.push_back(int(vertices / 4));
        }
        return quads;
    }

    // Vertex i of the last batch: x, y, z, colour, u, v as words.
    static const uint32_t* vertex(int i) { return DX9ImmediateBatch::vertexWords() + i * 6; }
    // The vertex words mix floats with colours; memcpy reads the bits without breaking the
    // aliasing rules.
    static float wordFloat(uint32_t w)
    {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }

    testsupport::ResourceTestScope resources;
    ProbeMaterial* probe = new ProbeMaterial;
    EffectDef* def = new EffectDef;
    // Holds the definition, which in turn holds the probe as its material, so neither raw pointer
    // is deleted here. def must be declared above, as ref is initialised from it.
    ResourceRef ref{def};
    EffectInst inst;
    GrView view;
};

// A batch takes up to 64 quads, and the material is begun once for the whole draw. 40 crossed
// particles make 80 quads, 64 + 16. Exactly 64 must not add an empty second batch, and a draw
// without quads must not begin the material.
TEST_F(EmitterDrawTest, QuadsComeInBatchesOf64UnderOneMaterialSequence)
{
    const struct {
        const char* what;
        uint8_t drawKind;
        uint32_t spaceFlags;
        int particles;
        std::vector<int> batches;
    } cases[] = {
        {"65 camera-facing quads", 0, 0, 65, {64, 1}},
        {"40 oriented quads, crossed", 1, 0x40000, 40, {64, 16}},
        {"64 oriented quads", 1, 0, 64, {64}},
        {"an unknown kind draws nothing", 5, 0, 5, {}},
        {"meshes without a mesh draw nothing", 4, 0, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmitterInst& e = build(c.drawKind, c.spaceFlags);
        addRow(e, c.particles);
        log.clear();
        probe->reset();
        const size_t depth = gDX9Device.transformDepth();
        e.draw();
        EXPECT_EQ(batches(), c.batches);
        EXPECT_EQ(gDX9Device.transformDepth(), depth);
        EXPECT_FALSE(gParticleBatch.active);
        EXPECT_FALSE(gParticleBatch.material);
        const int sequences = c.batches.empty() ? 0 : 1;
        EXPECT_EQ(probe->begins, sequences);
        EXPECT_EQ(probe->ends, sequences);
        EXPECT_EQ(probe->endPasses, sequences);
        EXPECT_EQ(probe->passes, std::vector<uint32_t>(size_t(sequences), 0u));
        inst.clear();
    }
}

// Drives the batch by hand. The emitter's matrix stays out of the pushed transform; the batch
// keeps the lengths of its rows, 3 for (0, 3, 0) and 0.5 for (0, 0, 0.5). The two motion flags
// swap the ends of u and of v.
TEST_F(EmitterDrawTest, EveryBatchIsBegunUnderTheIdentityWithFlags1)
{
    EmitterInst& e = build(0, 0, 0x40000 | 0x80000);
    XForm3 m;
    m.setIdentity();
    m.row[0].set(0, 3, 0);
    m.row[2].set(0, 0, 0.5f);
    e.matrix = m;
    addRow(e, 65);
    const size_t depth = gDX9Device.transformDepth();
    ASSERT_TRUE(gParticleBatch.begin(e, def->material));
    EXPECT_EQ(gParticleBatch.totalQuads, 65);
    EXPECT_EQ(gParticleBatch.batchCount, 2);
    EXPECT_FLOAT_EQ(gParticleBatch.scaleX, 3.0f);
    EXPECT_FLOAT_EQ(gParticleBatch.scaleZ, 0.5f);
    EXPECT_EQ(gParticleBatch.uStart, 1.0f);
    EXPECT_EQ(gParticleBatch.uEnd, 0.0f);
    EXPECT_EQ(gParticleBatch.vStart, 1.0f);
    EXPECT_EQ(gParticleBatch.vEnd, 0.0f);
    for (int batch = 0; batch < 2; ++batch) {
        SCOPED_TRACE(batch);
        if (batch == 1) {
            // Goes on with the same sequence: after both batches the material has counted one
            // begin and one end.
            ASSERT_TRUE(gParticleBatch.begin(e, gParticleBatch.material));
        }
        EXPECT_EQ(gDX9Device.transformDepth(), depth + 1);
        const DX9TransformRecord& top = gDX9Device.topTransform();
        EXPECT_EQ(top.flags, 1u);
        EXPECT_EQ(top.scale, 1.0f);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(top.world.m[i][j], i == j ? 1.0f : 0.0f);
        const DX9ImmediateBatch& immediate = gDX9Device.immediateBatch();
        EXPECT_EQ(immediate.vertexFormat(), 0x142u);
        EXPECT_EQ(immediate.kind(), kPrimQuads);
        // Counted in triangles, two to a quad: 64 quads are 128, and the one left over is 2.
        EXPECT_EQ(immediate.primitiveCount(), batch == 0 ? 128 : 2);
        gParticleBatch.end();
        EXPECT_EQ(gDX9Device.transformDepth(), depth);
    }
    EXPECT_EQ(probe->begins, 1);
    EXPECT_EQ(probe->ends, 1);
    EXPECT_FALSE(gParticleBatch.active);
}

// The declared number of quads is particles - 1 - stripBreaks, doubled when crossed: 6 - 1 - 1 =
// 4, and 69 x 2 = 138 = 64 + 64 + 10. The walk must fit that number whether it finds fewer
// segments or more. 2 - 1 - 5 = -4 must draw nothing, so the sum must not wrap round as unsigned.
TEST_F(EmitterDrawTest, StripsDrawTheirSegmentsAndSurviveStaleCounts)
{
    const struct {
        const char* what;
        std::vector<int> strips;  // particles of each strip, oldest strip first
        int stripBreaks;
        uint32_t spaceFlags;
        std::vector<int> batches;
    } cases[] = {
        {"one particle", {1}, 0, 0, {}},
        {"two strips of three", {3, 3}, 1, 0, {4}},
        {"three strips of one", {1, 1, 1}, 2, 0, {}},
        {"70 crossed", {70}, 0, 0x40000, {64, 64, 10}},
        // A stale count: declared 5, the walk finds 3; the rest are degenerate.
        {"too few breaks", {2, 2, 2}, 0, 0, {5}},
        // Declared 2, the walk finds 5 and stops at 2.
        {"too many breaks", {6}, 3, 0, {2}},
        {"breaks past the count", {2}, 5, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmitterInst& e = build(2, c.spaceFlags);
        for (size_t s = 0; s < c.strips.size(); ++s)
            addRow(e, c.strips[s], uint16_t(s));
        // Set by hand, since add() does not count the breaks between strips.
        e.stripBreaks = uint16_t(c.stripBreaks);
        log.clear();
        probe->reset();
        e.draw();
        EXPECT_EQ(batches(), c.batches);
        EXPECT_EQ(probe->begins, c.batches.empty() ? 0 : 1);
        EXPECT_FALSE(gParticleBatch.active);
        inst.clear();
    }
}

// Three strips of one particle have no segment, so that emitter must not begin the material. What
// remains is the other emitter's single quad with one begin and one end.
TEST_F(EmitterDrawTest, AnEmitterThatDrawsNothingLeavesTheNextItsOwnSequence)
{
    EmitterInst& none = build(2);
    addRow(none, 1, 0);
    addRow(none, 1, 1);
    addRow(none, 1, 2);
    none.stripBreaks = 2;
    EmitterInst& two = build(2);
    addRow(two, 2);
    inst.drawAlpha();
    EXPECT_EQ(batches(), std::vector<int>{1});
    EXPECT_EQ(probe->begins, 1);
    EXPECT_EQ(probe->ends, 1);
}

// draw() measures from the head: 4 to the middle particle and 4 + 3 = 7 to the tail. The total
// lands in the emitter's height and the distances in the particles' own height, while
// stripPosition counts from the head.
TEST_F(EmitterDrawTest, StripLengthZeroMeasuresTheStripAndSpreadsU)
{
    def->data.stripTextureSpan = 1;
    EmitterInst& e = build(2);
    add(e, Point3(0, 0, 0));
    add(e, Point3(3, 0, 0));
    add(e, Point3(3, 4, 0));  // the head
    e.draw();
    EXPECT_FLOAT_EQ(e.height, 7.0f);
    const Particle& head = *e.particles;
    EXPECT_EQ(head.stripPosition, 0);
    EXPECT_EQ(head.next->stripPosition, 1);
    EXPECT_FLOAT_EQ(head.next->next->height, 7.0f);
    // By index: k = 1 / (3 - 1) in float; the second segment runs from 0.5 to 1.
    EXPECT_FLOAT_EQ(wordFloat(vertex(4)[4]), 0.5f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(5)[4]), 1.0f);
    // Side vectors: direction y times the width, added and taken away.
    EXPECT_FLOAT_EQ(wordFloat(vertex(4)[1]), 0.0f + 1.0f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(7)[1]), 0.0f - 1.0f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(4)[0]), 3.0f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(5)[0]), 0.0f);

    // By distance with span 2: u = height / 2.
    e.stateB |= 0x4000;
    def->data.stripTextureSpan = 2;
    e.draw();
    // Distances 0, 4 and 7 over the span of 2 give 0, 2 and 3.5.
    EXPECT_FLOAT_EQ(wordFloat(vertex(0)[4]), 0.0f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(1)[4]), 2.0f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(5)[4]), 3.5f);
}

// Mirroring swaps u between the first two vertices and leaves v alone. 0x40000 goes in as a motion
// flag here; as a space flag the same number crosses the quads.
TEST_F(EmitterDrawTest, MirroredUHoldsForEveryQuadKind)
{
    // First vertex: camera and oriented quads (uStart, vEnd); strips the head's u.
    const struct {
        uint8_t drawKind;
        float u, mirroredU;
    } cases[] = {{0, 0.0f, 1.0f}, {1, 0.0f, 1.0f}, {2, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(c.drawKind) << (mirrored ? " mirrored" : ""));
            EmitterInst& e = build(c.drawKind, 0, mirrored ? 0x40000 : 0);
            addRow(e, 2);
            e.draw();
            EXPECT_EQ(wordFloat(vertex(0)[4]), mirrored ? c.mirroredU : c.u);
            EXPECT_EQ(wordFloat(vertex(0)[5]), 1.0f);  // vEnd
            EXPECT_EQ(wordFloat(vertex(1)[4]), mirrored ? c.u : c.mirroredU);
            inst.clear();
        }
    }
}

// Vertices 0 to 3 are the plain quad, 4 to 7 the crossed one. Width 2 and height 1 give half edges
// of 1 and 0.5, and the shorter edge is the one turned.
TEST_F(EmitterDrawTest, CrossedQuadsTurnAQuarterAboutTheKeptEdge)
{
    EmitterInst& e = build(1, 0x40000);
    Particle& p = add(e, Point3(0, 0, 0));
    p.width = 2.0f;  // h < w: e1 kept, e2 turned about x: (0, 1, 0) -> (0, 0, 1)
    e.draw();
    // Second quad's first vertex: W - a + b' with a = (1, 0, 0), b' = (0, 0, 0.5).
    EXPECT_FLOAT_EQ(wordFloat(vertex(4)[0]), -1.0f);
    EXPECT_NEAR(wordFloat(vertex(4)[1]), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(4)[2]), 0.5f);
}

TEST_F(EmitterDrawTest, CrossedStripsTurnTheirSidesAboutTheSegment)
{
    EmitterInst& e = build(2, 0x40000);
    add(e, Point3(0, 0, 0));
    add(e, Point3(2, 0, 0));  // P, the head: the axis N - P is -x
    e.draw();
    // The side (0, 1, 0) turned +90 degrees about -x is (0, 0, -1): WP + SP' = (2, 0, -1).
    EXPECT_FLOAT_EQ(wordFloat(vertex(4)[0]), 2.0f);
    EXPECT_NEAR(wordFloat(vertex(4)[1]), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(wordFloat(vertex(4)[2]), -1.0f);
    inst.clear();

    // A segment of no length leaves the side unturned.
    EmitterInst& still = build(2, 0x40000);
    add(still, Point3(1, 1, 1));
    add(still, Point3(1, 1, 1));
    still.draw();
    // With no axis to turn about, the second quad must repeat the first word for word, without a
    // NaN from dividing by a length of 0.
    for (int i = 0; i < 4; ++i)
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(vertex(4 + i)[w], vertex(i)[w]) << i << " " << w;
}

// A mesh particle is drawn under its own transform: the width scales the three rows and is also
// stored as the record's scale. Width 2 gives rows of squared length 4, which the quarter turn
// does not change. A width of 0.001 is too small to be drawn.
TEST_F(EmitterDrawTest, MeshParticlesPushTheirWidthAsRowsAndScale)
{
    gDX9Device.pushCullState(GrCullState{0, 0xFFFFFFFFu, 0});
    auto* meshMaterial = new ProbeMaterial;
    ResourceRef meshMaterialRef(meshMaterial);
    const testsupport::Bytes bytes = testsupport::meshImage(testsupport::quadMeshSpec(0));
    MeshImage image;
    ASSERT_TRUE(readMeshImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image));
    def->mesh.set(Mesh::create(image, meshMaterial));
    ASSERT_TRUE(def->mesh);

    EmitterInst& e = build(4);
    Particle& faded = add(e, Point3(0, 0, 0));
    faded.width = 0.001f;
    e.draw();
    EXPECT_EQ(meshMaterial->begins, 0);

    Particle& big = add(e, Point3(1, 2, 3));
    big.width = 2.0f;
    big.angle[2] = 16384;
    const size_t depth = gDX9Device.transformDepth();
    e.draw();
    // One begin with two particles in the list: the faded one is still passed over.
    ASSERT_EQ(meshMaterial->begins, 1);
    EXPECT_EQ(gDX9Device.transformDepth(), depth);
    const DX9TransformRecord& t = meshMaterial->transforms[0];
    EXPECT_EQ(t.flags, 7u);
    EXPECT_FLOAT_EQ(t.scale, 2.0f);
    for (int i = 0; i < 3; ++i) {
        const float len2 = t.world.m[i][0] * t.world.m[i][0] + t.world.m[i][1] * t.world.m[i][1] +
                           t.world.m[i][2] * t.world.m[i][2];
        EXPECT_NEAR(len2, 4.0f, 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(t.world.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(t.world.m[3][2], 3.0f);
    EXPECT_EQ(probe->begins, 0);  // the particle's colour and the quad material play no part
    inst.clear();
    def->mesh.release();
}

// Draws with a real material and checks every pixel. The view is 4 x 3 units at 16 pixels a unit,
// so a width of 2 covers 32 pixels and a height of 1 covers 16.
TEST_F(EmitterDrawTest, ACameraQuadCoversItsRectangleOnTheScreen)
{
    testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    // Lets go of the probe, which this test does not use again, before createMaterial supplies the
    // real material.
    def->material.release();
    def->createMaterial();
    Material* material = asMaterial(def->material);
    ASSERT_NE(material, nullptr);
    // With culling off, the winding of the quad plays no part in the result.
    material->renderState.flagMask |= GrRenderState::kCullFlags;
    material->renderState.stateFlags |= GrRenderState::CullNone;

    // 4 units across the 64 pixels: 16 pixels a unit; the camera 5 units back.
    view.setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    view.setOrthoRect(Point2(-2.0f, 1.5f), Point2(2.0f, -1.5f), 1.0f, 100.0f);
    XForm3 camera;
    camera.setIdentity();
    camera.row[3].set(0, 0, -5);
    view.setCameraMatrix(camera);
    ASSERT_TRUE(gDX9Device.setView(&view));

    EmitterInst& e = build(0);
    Particle& p = add(e, Point3(0, 0, 0));
    p.width = 2.0f;
    p.height = 1.0f;
    ASSERT_TRUE(gDX9Device.beginFrame());
    const platform::gpu::Rect whole{0, 0, kWidth, kHeight};
    gDX9Device.clear(&whole, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, 0xFF000000u,
                     1.0f, 0);
    e.draw();
    ASSERT_TRUE(gDX9Device.endFrame());
    // At angle 0 the width runs along the camera's up axis: 16 x 32 pixels, centred.
    const std::vector<uint32_t> pixels = backBufferPixels();
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The centre is at (32, 24), with 8 pixels either way in x and 16 in y.
            const bool in = x >= 24 && x < 40 && y >= 8 && y < 40;
            const uint32_t rgb = pixels[size_t(y * kWidth + x)] & 0xFFFFFF;
            (in ? inside : outside) += rgb == (in ? 0xFFFFFFu : 0u) ? 1 : 0;
        }
    // A quad that is too small fails the first count, one that is too large the second.
    EXPECT_EQ(inside, 16 * 32);
    EXPECT_EQ(outside, kWidth * kHeight - 16 * 32);
}

}  // namespace
