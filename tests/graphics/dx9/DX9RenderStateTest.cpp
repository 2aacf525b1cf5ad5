// The device's render-state stack and dirty masks, the transform stack, view and
// projection, vertex formats, draws, the immediate batch, targets and views.
#include "Framework/AssertionHandler.h"
#include "graphics/GrScreenView.h"
#include "graphics/GrView.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dx9test;
using RS = GrRenderState;

namespace {

// Counts assertion reports instead of showing them.
class AssertionCounter {
public:
    // The hook in force before is kept for the destructor. The count is shared by all instances
    // and starts from 0 with each new one.
    AssertionCounter() : previous_(gAssertionHandler.setHook(&count)) { reports() = 0; }
    ~AssertionCounter() { gAssertionHandler.setHook(previous_); }
    // Static because the hook is a plain function without an object to count in.
    static int& reports()
    {
        static int n = 0;
        return n;
    }

private:
    static int count(const char*)
    {
        ++reports();
        // Lets the code run on after the failed assertion, so a test can also check what state the
        // refused call left.
        return AssertionHandler::ContinueAnswer;
    }
    AssertionHandler::Hook previous_;
};

Matrix44 perspective()
{
    Matrix44 p;
    p.setPerspective(1.3f, 1.7f, 1000.0f, 0.3f, 0.0f, 0.0f);
    return p;
}

// Compares bytes, not values: a rounding difference in the last bit or a zero of the other sign
// counts as different.
bool sameBits(const Matrix44& a, const Matrix44& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

XForm3 translation(float x, float y, float z)
{
    XForm3 t;
    t.setIdentity();
    t.row[3].set(x, y, z);
    return t;
}

class RenderStateTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        ASSERT_TRUE(gDX9Device.beginFrame());
        // Sends whatever is still dirty from opening the device. With the log cleared afterwards,
        // the tests count only the calls they cause themselves.
        gDX9Device.applyRenderState();
        log.clear();
    }
    void TearDown() override
    {
        // A test may leave blocks or transforms pushed, also when an ASSERT ended it early. Depth
        // 1 is the base record, which stays.
        while (gDX9Device.renderStateDepth() > 1)
            gDX9Device.popRenderState();
        while (gDX9Device.transformDepth() > 1)
            gDX9Device.popTransform();
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        DeviceTest::TearDown();
    }

    uint32_t renderState(RenderState s)
    {
        uint32_t v = 0;
        EXPECT_EQ(gDX9Device.d3dDevice()->getRenderState(s, v), Result::Ok);
        return v;
    }

    // One position-and-colour triangle from memory.
    void drawTriangle()
    {
        // Three floats and a packed colour make 16 bytes, the stride passed to drawUP.
        const struct {
            float x, y, z;
            uint32_t c;
        } v[3] = {{-1, -1, 0, ~0u}, {0, 1, 0, ~0u}, {1, -1, 0, ~0u}};
        EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 1, 0x42, v, 16), Result::Ok);
    }
};

} // namespace

TEST_F(RenderStateTest, ABlockWithNoMasksChangesNothing)
{
    ASSERT_EQ(gDX9Device.dirtyStateFlags(), 0u);
    ASSERT_EQ(gDX9Device.dirtyGroups(), 0u);
    GrRenderState block;
    block.setDefaults();
    // The masks say which flags and value groups a block decides. With them cleared, the flags and
    // the fog start set below must have no effect.
    block.clearMasks();
    block.stateFlags = RS::CullNone | RS::WireFrame;
    block.FogStart = 5.0f;
    const uint32_t flags = gDX9Device.currentStateFlags();
    gDX9Device.pushRenderState(block);
    EXPECT_EQ(gDX9Device.currentStateFlags(), flags);
    EXPECT_EQ(gDX9Device.dirtyStateFlags(), 0u);
    EXPECT_EQ(gDX9Device.dirtyGroups(), 0u);
    EXPECT_EQ(gDX9Device.currentValue(0), 0.0f);
    EXPECT_EQ(gDX9Device.popRenderState(), &block);
    EXPECT_EQ(gDX9Device.dirtyStateFlags(), 0u);
    EXPECT_EQ(gDX9Device.dirtyGroups(), 0u);
}

TEST_F(RenderStateTest, PushAndPopMarkWhatChangedAndRestoreIt)
{
    GrRenderState block;
    block.clearMasks();
    block.setStateFlags(RS::CullNone | RS::ZWriteDisable, true);
    // Setting a flag to false still puts it in the mask: the block decides the flag is off instead
    // of inheriting it.
    block.setStateFlags(RS::InDevice, false); // the base has it; this block clears it
    block.FogEnd = 50.0f;
    block.FinalMultiply = Color(0.5f, 0.5f, 0.5f, 1.0f);
    block.groupMask = RS::GroupFogEnd | RS::GroupFinalMultiply;
    gDX9Device.pushRenderState(block);
    EXPECT_EQ(gDX9Device.currentStateFlags(), RS::CullNone | RS::ZWriteDisable);
    // Dirty means changed by the push, in either direction: two flags went on and InDevice went
    // off.
    EXPECT_EQ(gDX9Device.dirtyStateFlags(), RS::CullNone | RS::ZWriteDisable | RS::InDevice);
    EXPECT_EQ(gDX9Device.dirtyGroups(), RS::GroupFogEnd | RS::GroupFinalMultiply);
    EXPECT_EQ(gDX9Device.currentValue(1), 50.0f);
    EXPECT_EQ(gDX9Device.currentColor(1).r, 0.5f);

    // A block on top that sets only CullNone back off inherits the rest.
    GrRenderState inner;
    inner.clearMasks();
    inner.setStateFlags(RS::CullNone, false);
    // Empties the dirty masks, so that after the next push they hold that push's change alone.
    gDX9Device.applyRenderState();
    gDX9Device.pushRenderState(inner);
    EXPECT_EQ(gDX9Device.currentStateFlags(), uint32_t(RS::ZWriteDisable));
    EXPECT_EQ(gDX9Device.dirtyStateFlags(), uint32_t(RS::CullNone));
    gDX9Device.popRenderState();

    // Clears what the inner pop marked; the masks checked below then come from popping the outer
    // block.
    gDX9Device.applyRenderState();
    gDX9Device.popRenderState();
    EXPECT_EQ(gDX9Device.currentStateFlags(), uint32_t(RS::InDevice));
    EXPECT_EQ(gDX9Device.dirtyStateFlags(), RS::CullNone | RS::ZWriteDisable | RS::InDevice);
    EXPECT_EQ(gDX9Device.currentValue(1), 0.0f);
    EXPECT_EQ(gDX9Device.currentColor(1).r, 1.0f);
}

TEST_F(RenderStateTest, TheBaseRecordIsNeverPopped)
{
    AssertionCounter counter;
    // Both refused pops report an assertion and leave the depth at 1, which the loops in TearDown
    // rely on.
    EXPECT_EQ(gDX9Device.popRenderState(), nullptr);
    EXPECT_EQ(gDX9Device.renderStateDepth(), 1u);
    gDX9Device.popTransform();
    EXPECT_EQ(gDX9Device.transformDepth(), 1u);
    EXPECT_EQ(AssertionCounter::reports(), 2);
}

TEST_F(RenderStateTest, AppliedStatesByFlags)
{
    struct Case {
        const char* what;
        uint32_t flags;
        Cull cull;
        Cmp zfunc;
        uint32_t alphaTest, colorWrite, zwrite, blend, srcBlend, destBlend, fill;
    };
    const uint32_t rgb = 7;
    // Several rows set two competing flags to fix which one wins: CullNone over CullCCW, alpha
    // blending over additive. Alpha write adds 8 to the colour mask, 7 + 8 = 15. Where blend is 0
    // the two blend factors are fillers and are not checked.
    const Case cases[] = {
        {"defaults", 0, Cull::CW, Cmp::LessEqual, 0, rgb, 1, 0, 0, 0, 3},
        {"no culling", RS::CullNone | RS::CullCCW, Cull::None, Cmp::LessEqual, 0, rgb, 1, 0, 0, 0, 3},
        {"counter-clockwise", RS::CullCCW, Cull::CCW, Cmp::LessEqual, 0, rgb, 1, 0, 0, 0, 3},
        {"lowest depth bit wins", RS::ZCompGreater | RS::ZCompAlways, Cull::CW, Cmp::Greater, 0, rgb, 1, 0, 0, 0, 3},
        {"never", RS::ZCompNever | RS::ZCompLess, Cull::CW, Cmp::Never, 0, rgb, 1, 0, 0, 0, 3},
        {"alpha test and alpha write", RS::ATest | RS::AlphaWrite, Cull::CW, Cmp::LessEqual, 1, 15, 1, 0, 0, 0, 3},
        {"colour off", RS::ColorWriteDisable, Cull::CW, Cmp::LessEqual, 0, 0, 1, 0, 0, 0, 3},
        {"depth write off, wire frame", RS::ZWriteDisable | RS::WireFrame, Cull::CW, Cmp::LessEqual, 0, rgb, 0, 0, 0,
         0, 2},
        {"alpha blend", RS::AlphaBlend, Cull::CW, Cmp::LessEqual, 0, rgb, 1, 1, 5, 6, 3},
        {"additive", RS::AdditiveBlending, Cull::CW, Cmp::LessEqual, 0, rgb, 1, 1, 5, 2, 3},
        {"alpha blend wins", RS::AlphaBlend | RS::AdditiveBlending, Cull::CW, Cmp::LessEqual, 0, rgb, 1, 1, 5, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrRenderState block;
        // The masks are not cleared here, so the block decides its flags itself and a plain
        // assignment to stateFlags is enough; flags a row does not name are off.
        block.setDefaults();
        block.stateFlags = c.flags;
        block.AlphaTestValue = 0.5f;
        gDX9Device.pushRenderState(block);
        gDX9Device.applyRenderState();
        EXPECT_EQ(renderState(RenderState::CullMode), uint32_t(c.cull));
        EXPECT_EQ(renderState(RenderState::ZFunc), uint32_t(c.zfunc));
        EXPECT_EQ(renderState(RenderState::AlphaTestEnable), c.alphaTest);
        EXPECT_EQ(renderState(RenderState::ColorWriteEnable), c.colorWrite);
        EXPECT_EQ(renderState(RenderState::ZWriteEnable), c.zwrite);
        EXPECT_EQ(renderState(RenderState::AlphaBlendEnable), c.blend);
        if (c.blend) {
            EXPECT_EQ(renderState(RenderState::BlendOp), uint32_t(BlendOp::Add));
            EXPECT_EQ(renderState(RenderState::SrcBlend), c.srcBlend);
            EXPECT_EQ(renderState(RenderState::DestBlend), c.destBlend);
        }
        EXPECT_EQ(renderState(RenderState::FillMode), c.fill);
        EXPECT_EQ(renderState(RenderState::AlphaRef), 127u); // 0.5 x 255, truncated
        EXPECT_EQ(gDX9Device.dirtyStateFlags(), 0u);
        EXPECT_EQ(gDX9Device.dirtyGroups(), 0u);
        gDX9Device.popRenderState();
    }
}

TEST_F(RenderStateTest, OnlyDirtyStatesReachTheDeviceBetweenDraws)
{
    drawTriangle();
    drawTriangle();
    // Finds the second draw by searching from just behind the first. The stretch between two draws
    // then shows what the second one sent.
    const size_t second = log.find("drawPrimitiveUP", log.find("drawPrimitiveUP") + 1);
    ASSERT_NE(second, CallLog::npos);
    EXPECT_EQ(countBetween("setRenderState", log.find("drawPrimitiveUP") + 1, second), 0u);

    GrRenderState block;
    block.clearMasks();
    block.setStateFlags(RS::ZWriteDisable, true);
    gDX9Device.pushRenderState(block);
    drawTriangle();
    const size_t third = log.find("drawPrimitiveUP", second + 1);
    ASSERT_NE(third, CallLog::npos);
    // The total of 1 together with the exact call below proves that nothing else was sent, not
    // merely that the expected state was among the calls.
    EXPECT_EQ(countBetween("setRenderState", second + 1, third), 1u);
    EXPECT_EQ(countBetween("setRenderState(ZWriteEnable, 0)", second + 1, third), 1u);

    // A value group alone sends only its own state.
    GrRenderState alpha;
    alpha.clearMasks();
    alpha.AlphaTestValue = 1.0f;
    alpha.groupMask = RS::GroupAlphaTestValue;
    gDX9Device.pushRenderState(alpha);
    drawTriangle();
    const size_t fourth = log.find("drawPrimitiveUP", third + 1);
    EXPECT_EQ(countBetween("setRenderState", third + 1, fourth), 1u);
    // 1.0 x 255 = 255.
    EXPECT_EQ(countBetween("setRenderState(AlphaRef, 255)", third + 1, fourth), 1u);
}

TEST_F(RenderStateTest, AZBiasPushAndPopLeaveTheProjectionBitIdentical)
{
    const Matrix44 p = perspective();
    gDX9Device.setMatrix(DX9Device::kProjection, p);
    GrRenderState bias;
    bias.clearMasks();
    bias.ZBias = 0.01f;
    bias.groupMask = RS::GroupZBias;
    const int32_t counter = gDX9Device.changeCounter();
    gDX9Device.pushRenderState(bias);
    // The bias is added to the z translation of the projection handed to the device. The unbiased
    // matrix is kept apart, and getMatrix returns that one.
    EXPECT_EQ(gDX9Device.biasedProjection().m[3][2], p.m[3][2] + 0.01f);
    // A bias change moves the counter as a new matrix would, because matrices derived from the
    // projection are stale afterwards.
    EXPECT_EQ(gDX9Device.changeCounter(), counter + 1);
    Matrix44 unbiased;
    gDX9Device.getMatrix(DX9Device::kProjection, unbiased);
    EXPECT_TRUE(sameBits(unbiased, p));

    // A projection set under the bias gets it too; getMatrix returns it as given.
    const Matrix44 q = perspective();
    gDX9Device.setMatrix(DX9Device::kProjection, q);
    EXPECT_EQ(gDX9Device.biasedProjection().m[3][2], q.m[3][2] + 0.01f);

    gDX9Device.popRenderState();
    // Adding 0.01 and subtracting it again could round to another last bit. The pop has to bring
    // back the matrix exactly as given.
    EXPECT_TRUE(sameBits(gDX9Device.biasedProjection(), q));
    gDX9Device.getMatrix(DX9Device::kProjection, unbiased);
    EXPECT_TRUE(sameBits(unbiased, q));
}

TEST_F(RenderStateTest, NestedTransformsCombineAndBitZeroReplaces)
{
    gDX9Device.pushTransform(translation(1, 2, 3), 0x4, 0.5f);
    gDX9Device.pushTransform(translation(10, 0, 0), 0x2, 0.5f);
    const DX9TransformRecord& t = gDX9Device.topTransform();
    // Nested records combine with the one below: scales multiply, 0.5 x 0.5 = 0.25, flags are
    // joined, 4 | 2 = 6, and the translations add up to x = 11.
    EXPECT_EQ(t.scale, 0.25f);
    EXPECT_EQ(t.flags, 0x6u);
    EXPECT_EQ(t.world.m[3][0], 11.0f);
    EXPECT_EQ(t.world.m[3][1], 2.0f);
    EXPECT_EQ(t.world.m[3][3], 1.0f);
    // One behind the counter marks the derived matrices of this record as stale until
    // updateDerivedMatrices brings the stamp level.
    EXPECT_EQ(t.stamp, gDX9Device.changeCounter() - 1);

    XForm3 scaled = translation(5, 6, 7);
    scaled.scale(2.0f);
    // Bit 0 in the flags starts afresh: world, scale and flags are those given here, with nothing
    // taken from the two records below.
    gDX9Device.pushTransform(scaled, 0x1, 0.75f);
    const DX9TransformRecord& r = gDX9Device.topTransform();
    EXPECT_EQ(r.scale, 0.75f);
    EXPECT_EQ(r.flags, 0x1u);
    EXPECT_EQ(r.world.m[0][0], 2.0f);
    EXPECT_EQ(r.world.m[0][3], 0.0f);
    EXPECT_EQ(r.world.m[3][0], 5.0f);
    EXPECT_EQ(r.world.m[3][3], 1.0f);

    // At a point of the top's space: (1, 1, 1) under scale 2 at (5, 6, 7).
    gDX9Device.pushTransformAt(Point3(1, 1, 1));
    const DX9TransformRecord& a = gDX9Device.topTransform();
    // Point 1 is doubled by the scale and moved by (5, 6, 7): 5 + 2 = 7, 6 + 2 = 8, 7 + 2 = 9. The
    // axes and the record's scale carry over unchanged.
    EXPECT_EQ(a.world.m[3][0], 7.0f);
    EXPECT_EQ(a.world.m[3][1], 8.0f);
    EXPECT_EQ(a.world.m[3][2], 9.0f);
    EXPECT_EQ(a.world.m[0][0], 2.0f);
    EXPECT_EQ(a.scale, 0.75f);
    // The base record and four pushes.
    EXPECT_EQ(gDX9Device.transformDepth(), 5u);

    gDX9Device.popTransform();
    gDX9Device.popTransform();
    // The replacing record only covered the nested one; popping it shows the combined 0.25 again.
    EXPECT_EQ(gDX9Device.topTransform().scale, 0.25f);
}

TEST_F(RenderStateTest, DerivedMatricesAreRecomputedOnlyWhenStale)
{
    gDX9Device.setMatrixFromXForm(translation(0, 0, 5));
    gDX9Device.pushTransform(translation(1, 0, 0), 0, 1.0f);
    gDX9Device.updateDerivedMatrices();
    const DX9TransformRecord& t = gDX9Device.topTransform();
    EXPECT_EQ(t.stamp, gDX9Device.changeCounter());
    // The world's x shift of 1 and the view's z shift of 5 both appear, so the product took in
    // both matrices.
    EXPECT_EQ(t.worldView.m[3][0], 1.0f);
    EXPECT_EQ(t.worldView.m[3][2], 5.0f);
    Matrix44 view;
    gDX9Device.getMatrix(DX9Device::kView, view);
    EXPECT_EQ(view.m[3][2], 5.0f);
}

TEST_F(RenderStateTest, VertexFormatsWithoutAnEffectUseTheFixedPath)
{
    // What lies above the low 16 bits of the format is not passed to setFVF: 0x10142 arrives as
    // 0x142.
    gDX9Device.setVertexFormat(0x10142);
    gDX9Device.setVertexFormat(0x4E);
    EXPECT_EQ(log.count("setProgram(null)"), 2u);
    EXPECT_EQ(log.count("setFVF(0x142)"), 1u);  // normal and tangent stay inside the stride
    EXPECT_EQ(log.count("setFVF(0x104c)"), 1u); // five weights: four and byte indices
}

TEST_F(RenderStateTest, ABatchOfThreeQuadsIsOneIndexedListOfSixTriangles)
{
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    batch.begin(0x42, 3, kPrimQuads);
    // The count given to begin is quads: 3 x 4 = 12 vertices, and two triangles each make 6.
    EXPECT_EQ(batch.vertexCount(), 12u);
    EXPECT_EQ(batch.primitiveCount(), 6u);
    for (int q = 0; q < 3; ++q) {
        const float x = static_cast<float>(q) * 0.5f - 1.0f;
        const float corners[4][2] = {{x, -1}, {x, 1}, {x + 0.4f, 1}, {x + 0.4f, -1}};
        for (const auto& c : corners) {
            batch.addPosition(c[0], c[1], 0.0f);
            batch.addColor(0xFFFFFFFFu);
        }
    }
    EXPECT_EQ(batch.stride(), 16);
    batch.flush();
    EXPECT_EQ(log.count("drawIndexedPrimitiveUP(4, 0, 12, 6, 101, 16)"), 1u);
    // Counts draw calls of every kind, so the three quads went out together and nothing else was
    // drawn.
    EXPECT_EQ(log.count("draw"), 1u);
    // Quad q starts at vertex 4q and is split along its first diagonal: 0 1 2 and 0 2 3, then 4 5
    // 6 and 4 6 7.
    const uint16_t expected[18] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    EXPECT_EQ(std::memcmp(DX9ImmediateBatch::quadIndices(), expected, sizeof expected), 0);

    // Draws the batch just flushed once more without begin or new vertices.
    batch.redraw();
    EXPECT_EQ(log.count("drawIndexedPrimitiveUP(4, 0, 12, 6, 101, 16)"), 2u);
}

TEST_F(RenderStateTest, OtherKindsDrawFromMemory)
{
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    // The count is of primitives, not vertices: a strip of 9 lines needs 10 points.
    batch.begin(0x42, 9, kPrimLineStrip); // the debug box: 9 segments over 10 points
    for (int i = 0; i < 10; ++i) {
        batch.addPosition(static_cast<float>(i) * 0.1f, 0.0f, 0.0f);
        batch.addColor(0xFF00FF00u);
    }
    batch.flush();
    EXPECT_EQ(log.count("drawPrimitiveUP(3, 9, 16)"), 1u);

    // One vertex takes its stride from the vertex format.
    batch.begin(0x42, 1, kPrimPointList);
    batch.addPosition(0.0f, 0.0f, 0.0f);
    batch.addColor(0xFFFFFFFFu);
    batch.flush();
    EXPECT_EQ(log.count("drawPrimitiveUP(1, 1, 16)"), 1u);
}

TEST_F(RenderStateTest, TheBatchRefusesWorkLargerThanItHolds)
{
    AssertionCounter counter;
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    batch.begin(0x142, 65, kPrimQuads);
    // A refused begin leaves a batch of 0 vertices. The calls after it do nothing and add no
    // report, so the count stays at 1.
    EXPECT_EQ(batch.vertexCount(), 0u);
    batch.addPosition(0, 0, 0);
    batch.flush();
    EXPECT_EQ(AssertionCounter::reports(), 1);

    // 1000 triangles of 24-byte vertices are 72000 bytes.
    batch.begin(0x142, 1000, kPrimTriangleList);
    batch.flush();
    EXPECT_EQ(AssertionCounter::reports(), 2);

    // Fewer vertices written than begun.
    batch.begin(0x2, 2, kPrimTriangleStrip);
    batch.addPosition(0, 0, 0);
    batch.addPosition(1, 0, 0);
    batch.flush();
    EXPECT_EQ(AssertionCounter::reports(), 3);

    // Writing past the shared area.
    batch.begin(0x2, 1300, kPrimPointList);
    for (int i = 0; i < 1400; ++i)
        batch.addPosition(0, 0, 0);
    batch.flush();
    EXPECT_EQ(AssertionCounter::reports(), 4);
    EXPECT_EQ(log.count("draw"), 0u);
}

TEST_F(RenderStateTest, IndexedDrawsFromTheBoundArrays)
{
    Device& d = *gDX9Device.d3dDevice();
    Ref<VertexBuffer> vb;
    ASSERT_EQ(d.createVertexBuffer(4 * 16, 0, 0x42, Pool::Managed, vb), Result::Ok);
    Ref<IndexBuffer> ib;
    ASSERT_EQ(d.createIndexBuffer(6 * 2, 0, Format::Index16, Pool::Managed, ib), Result::Ok);
    void* data = nullptr;
    ASSERT_EQ(ib->lock(0, 0, data, 0), Result::Ok);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, indices, sizeof indices);
    ib->unlock();
    DX9VertexArray vertices;
    vertices.init(4, 0x42, 16, false, vb);
    DX9IndexArray indexArray;
    indexArray.attach(6, ib);
    // Taken from the format of the attached buffer, Index16.
    EXPECT_EQ(indexArray.bitsPerIndex, 16);

    gDX9Device.setVertexArray(&vertices);
    gDX9Device.setIndexArray(&indexArray);
    EXPECT_EQ(gDX9Device.drawIndexed(kPrimTriangleList, 0, 4, 0, 2, 0), Result::Ok);
    EXPECT_EQ(log.count("setStreamSource(0, buffer, 0, 16)"), 1u);
    EXPECT_EQ(log.count("setFVF(0x42)"), 1u);
    EXPECT_EQ(log.count("drawIndexedPrimitive(4, 0, 0, 4, 0, 2)"), 1u);
    // The arrays are locals, so the global device is made to forget them before they go out of
    // scope.
    gDX9Device.setVertexArray(nullptr);
    gDX9Device.setIndexArray(nullptr);
    EXPECT_EQ(log.count("setStreamSource(0, null"), 1u);
    // With no arrays bound the call is refused before it reaches the device.
    EXPECT_EQ(gDX9Device.drawIndexed(kPrimTriangleList, 0, 4, 0, 2, 0), Result::InvalidCall);
    EXPECT_EQ(gDX9Device.drawUP(7, 1, 0x42, indices, 16), Result::InvalidCall);
}

TEST_F(RenderStateTest, ADepthSurfaceAsColourTargetStillTakesItsSize)
{
    DX9Surface depth;
    depth.create(32, 16, Format::D24S8, DX9Surface::kFlagDepth);
    ASSERT_TRUE(depth.surface);
    DX9Surface* previous = gDX9Device.setRenderTarget(&depth);
    EXPECT_EQ(previous, gDX9Device.backBufferSurface());
    EXPECT_EQ(gDX9Device.currentColorTarget(), &depth);
    EXPECT_EQ(gDX9Device.targetWidth(), 32);
    EXPECT_EQ(gDX9Device.targetHeight(), 16);
    // A depth surface cannot be bound as a colour target, so it is bound as the depth-stencil
    // surface while the device still records it as its colour target and takes over its 32 x 16
    // size.
    EXPECT_EQ(log.count("setDepthStencilSurface(surface)"), 1u);
    EXPECT_EQ(log.count("setRenderTarget(0"), 0u);

    DX9Surface colour;
    colour.create(32, 16, Format::A8R8G8B8, 0);
    ASSERT_TRUE(colour.surface);
    EXPECT_EQ(colour.width, 32);
    gDX9Device.setRenderTarget(&colour);
    // The return value is the previous depth target. It is still the device's own, so using a
    // depth surface as colour target above did not change that record.
    EXPECT_EQ(gDX9Device.setDepthSurface(&depth), gDX9Device.depthSurface());
    EXPECT_EQ(gDX9Device.currentDepthTarget(), &depth);
    // Both surfaces are locals; the device goes back to its own before they are destroyed.
    gDX9Device.setRenderTarget(gDX9Device.backBufferSurface());
    gDX9Device.setDepthSurface(gDX9Device.depthSurface());
}

TEST_F(RenderStateTest, ViewsAreClippedToTheTarget)
{
    GrView view;
    view.setViewport(GrViewport{0, 0, 1024, 768, 0.2f, 0.8f});
    ASSERT_TRUE(gDX9Device.setView(&view));
    EXPECT_TRUE(view.isCurrent());
    EXPECT_EQ(gDX9Device.currentView(), &view);
    // The whole target, which the device has already: nothing is sent.
    EXPECT_EQ(gDX9Device.viewportCache().width, uint32_t(kWidth));
    // The view asked for a depth range of 0.2 to 0.8, yet the device viewport keeps its maximum of
    // 1.
    EXPECT_EQ(gDX9Device.viewportCache().maxZ, 1.0f);
    EXPECT_EQ(log.count("setViewport("), 0u);
    view.setViewport(GrViewport{900, 10, 100, 100, 0.0f, 1.0f});
    // The target is 64 x 48. A viewport starting at x = 900 lies outside it and is pulled in to
    // the last column, x = 63 with width 1; the height is cut to 48 - 10 = 38.
    EXPECT_EQ(log.count("setViewport(63, 10, 1, 38, 0, 1)"), 1u);
    // Takes the local view off the device before it is destroyed.
    view.deactivate();
    EXPECT_FALSE(view.isCurrent());
    EXPECT_EQ(gDX9Device.currentView(), nullptr);
}

TEST_F(RenderStateTest, TheScreenViewRemembersOneView)
{
    GrView view;
    ASSERT_TRUE(gDX9Device.setView(&view));
    pushScreenView();
    EXPECT_EQ(gDX9Device.currentView(), &screenView());
    EXPECT_FALSE(view.isCurrent());
    // Back-buffer pixels, y downwards: (0, 0) is the top-left corner of clip space.
    Matrix44 p;
    gDX9Device.getMatrix(DX9Device::kProjection, p);
    // x runs from 0 to -1 at the left and from kWidth to 2 - 1 = 1 at the right; y = kHeight gives
    // -2 + 1 = -1 at the bottom.
    EXPECT_FLOAT_EQ(p.m[3][0], -1.0f);
    EXPECT_FLOAT_EQ(p.m[3][1], 1.0f);
    EXPECT_FLOAT_EQ(p.m[0][0], 2.0f / kWidth);
    EXPECT_FLOAT_EQ(p.m[1][1], -2.0f / kHeight);
    popScreenView();
    EXPECT_EQ(gDX9Device.currentView(), &view);

    // Two pushes and one pop restore the view current before the second push.
    pushScreenView();
    // There is one place to remember a view, not a stack. This push overwrites the remembered view
    // with the screen view itself, so the original one cannot be popped back.
    pushScreenView();
    popScreenView();
    EXPECT_EQ(gDX9Device.currentView(), &screenView());
    popScreenView(); // nothing remembered any more
    EXPECT_EQ(gDX9Device.currentView(), &screenView());
    // Leaves no view current, so the shared screen view does not carry over into the next test.
    gDX9Device.setView(nullptr);
}

TEST(ColorToArgb, TruncatesEachComponent)
{
    // Alpha is the top byte: 0.5 x 255 = 127.5 becomes 0x7F and 0.25 x 255 = 63.75 becomes 0x3F,
    // where rounding would give 0x80 and 0x40.
    EXPECT_EQ(colorToArgb(Color(1.0f, 0.5f, 0.25f, 0.5f)), 0x7FFF7F3Fu);
    // Components outside 0 to 1 are clamped first, so 2.0 gives 0xFF and -1.0 gives 0 and neither
    // spills into a neighbouring byte.
    EXPECT_EQ(colorToArgb(Color(2.0f, -1.0f, 0.0f, 1.0f)), 0xFFFF0000u);
}
