// Draws without a program: render states, vertex colours, buffers, indices.
#include "GpuTestSupport.h"

namespace gputest {
namespace {

// Tests start with an open scene, a black target, depth 1, stencil 0, no culling and the
// screen-space vertex format. They change states from there without restoring them for others.
class DrawTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        open();
        ASSERT_EQ(device->beginScene(), Result::Ok);
        // The depth of 1 lets the first draw pass, and the stencil of 0 is what
        // DepthStencilAndWriteMasks compares its marks with.
        device->clear(0, nullptr, clearFlags::Target | clearFlags::ZBuffer | clearFlags::Stencil, 0xFF000000, 1.0f,
                      0);
        // With culling off, the order of the vertices cannot make a draw vanish, so these tests
        // need not care about winding.
        device->setRenderState(RenderState::CullMode, Cull::None);
        // rectangle() depends on this format. A test that switches to ClipFvf must set it back
        // before using that helper.
        device->setFVF(ScreenFvf);
    }

    // Draws two triangles in the states in force. Whole-number edges take in the left and top
    // pixels and leave out the right and bottom ones, so 0..32 and 32..64 meet without overlap.
    void rectangle(float left, float top, float right, float bottom, uint32_t color, float z = 0.5f)
    {
        const ScreenVertex quad[] = {{left, top, z, 1, color, 0, 0},
                                     {right, top, z, 1, color, 1, 0},
                                     {left, bottom, z, 1, color, 0, 1},
                                     {right, bottom, z, 1, color, 1, 1}};
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), Result::Ok);
    }

    // Reads the whole back buffer for one pixel, so tests that look at several take one image
    // instead. Reading in mid-scene does not disturb the draws that follow.
    uint32_t pixel(uint32_t x, uint32_t y) { return readBackBuffer().at(x, y); }

    // Vertex colour straight through, alpha included.
    void vertexColourOnly()
    {
        // A stage's second argument is by default the current colour, which at stage 0 is the
        // vertex colour. Alpha needs its own call because stage 0 starts out taking alpha from its
        // first argument, the texture.
        device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::SelectArg2);
        device->setTextureStageState(0, TextureStageStateType::AlphaOp, TextureOp::SelectArg2);
    }
};

TEST_F(DrawTest, VertexColoursAreArgbWords)
{
    // Red, green and blue differ, so swapped bytes would show: with red and blue exchanged this
    // would read 0xFF2040FF.
    rectangle(0, 0, 64, 64, 0xFFFF4020);
    EXPECT_TRUE(near(pixel(10, 10), 0xFFFF4020));
}

TEST_F(DrawTest, ClearIsClippedToTheViewportAndItsRectangle)
{
    // Covers columns 16 to 47 and rows 8 to 23.
    device->setViewport({16, 8, 32, 16, 0.0f, 1.0f});
    device->clear(0, nullptr, clearFlags::Target, 0xFF00FF00, 1.0f, 0);
    const Rect rect{0, 0, 20, 20}; // reaches beyond the viewport on the left and top
    device->clear(1, &rect, clearFlags::Target, 0xFFFF0000, 1.0f, 0);
    const Image image = readBackBuffer();
    EXPECT_TRUE(near(image.at(15, 10), 0xFF000000));
    // The rectangle 0..20 cut by the viewport leaves columns 16 to 19 and rows 8 to 19 in red. The
    // checks sit on both sides of these borders and of the viewport's.
    EXPECT_TRUE(near(image.at(16, 8), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(19, 19), 0xFFFF0000));
    EXPECT_TRUE(near(image.at(20, 10), 0xFF00FF00));
    EXPECT_TRUE(near(image.at(47, 23), 0xFF00FF00));
    EXPECT_TRUE(near(image.at(48, 23), 0xFF000000));
    EXPECT_TRUE(near(image.at(30, 24), 0xFF000000));
    // The width fits the target but the position does not: 40 + 32 = 72 is beyond 64.
    EXPECT_EQ(device->setViewport({40, 0, 32, 16, 0.0f, 1.0f}), Result::InvalidCall); // beyond the target
}

TEST_F(DrawTest, AlphaTestDiscardsBelowTheReference)
{
    // Without this the alpha tested would not be the vertex's.
    vertexColourOnly();
    device->setRenderState(RenderState::AlphaTestEnable, 1u);
    device->setRenderState(RenderState::AlphaFunc, Cmp::GreaterEqual);
    // The reference is on the 0..255 scale, so 0x7F is the nearest alpha below it and must fail
    // GreaterEqual, while 0x80 itself passes.
    device->setRenderState(RenderState::AlphaRef, 0x80u);
    rectangle(0, 0, 32, 64, 0x7FFFFFFF); // just below: discarded
    rectangle(32, 0, 64, 64, 0x80FFFFFF); // at the reference: kept
    EXPECT_TRUE(near(pixel(10, 10), 0xFF000000));
    EXPECT_TRUE(near(pixel(40, 10), 0xFFFFFFFF));
    device->setRenderState(RenderState::AlphaFunc, Cmp::Less);
    // The same 0x7F that was discarded before is kept under Less. Its depth equals that of the
    // earlier rectangles, which the default LessEqual accepts.
    rectangle(0, 0, 64, 64, 0x7F00FF00);
    EXPECT_TRUE(near(pixel(10, 10), 0xFF00FF00));
    device->setRenderState(RenderState::AlphaTestEnable, 0u);
    // Alpha 0 would pass Less as well, but with the test off no comparison takes place. Blending
    // is off too, so the colour arrives at full strength.
    rectangle(0, 0, 64, 64, 0x000000FF);
    EXPECT_TRUE(near(pixel(10, 10), 0xFF0000FF));
}

TEST_F(DrawTest, AlphaAndAdditiveBlending)
{
    vertexColourOnly();
    device->clear(0, nullptr, clearFlags::Target, 0xFF204060, 1.0f, 0);
    device->setRenderState(RenderState::AlphaBlendEnable, 1u);
    device->setRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    device->setRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);
    // Alpha 0x80 is 128 / 255, about 0.502. Red becomes 255 * 0.502 + 32 * 0.498 = 143.9, close to
    // the expected 0x8F; the tolerance of 3 takes up the rounding.
    rectangle(0, 0, 32, 64, 0x80FFFFFF);
    EXPECT_TRUE(near(pixel(10, 10), 0xFF8F9FAF, 3));
    device->setRenderState(RenderState::DestBlend, Blend::One);
    // The right half still holds 0x204060. The source adds 0x40 * 0.502, about 0x20, to each
    // channel, which gives 0x406080.
    rectangle(32, 0, 64, 64, 0x80404040);
    EXPECT_TRUE(near(pixel(40, 10), 0xFF406080, 3));
    device->setRenderState(RenderState::BlendOp, BlendOp::RevSubtract);
    // RevSubtract takes the source from the destination. Alpha is 1 and the destination factor
    // still One, so 0x40 - 0x20, 0x60 - 0x40 and 0x80 - 0x80 leave 0x202000.
    rectangle(32, 0, 64, 64, 0xFF204080);
    EXPECT_TRUE(near(pixel(40, 10), 0xFF202000, 3));
}

TEST_F(DrawTest, DestinationAlphaOfAnXFormatIsOne)
{
    vertexColourOnly();
    device->setRenderState(RenderState::AlphaBlendEnable, 1u);
    // The destination's alpha becomes the factor for the source, and the destination itself is
    // dropped, so the result shows directly which alpha was read.
    device->setRenderState(RenderState::SrcBlend, Blend::DestAlpha);
    device->setRenderState(RenderState::DestBlend, Blend::Zero);
    rectangle(0, 0, 64, 64, 0x00FF8000); // alpha 0 written nowhere: the back buffer is X8R8G8B8
    // If the first rectangle's alpha of 0 had been stored, this one would be multiplied by 0 and
    // come out black. Full green means the alpha was read as 1.
    rectangle(0, 0, 64, 64, 0x0000FF00);
    EXPECT_TRUE(near(pixel(10, 10), 0xFF00FF00));
}

TEST_F(DrawTest, DepthStencilAndWriteMasks)
{
    vertexColourOnly();
    // Leaves 0.5 in the depth buffer, the value the next three draws are compared with.
    rectangle(0, 0, 64, 64, 0xFFFF0000, 0.5f);
    device->setRenderState(RenderState::ZWriteEnable, 0u);
    rectangle(0, 0, 64, 64, 0xFF00FF00, 0.25f); // passes, writes no depth
    // Had the green draw stored its 0.25, this one at 0.4 would fail LessEqual and the pixel would
    // stay green.
    rectangle(0, 0, 64, 64, 0xFF0000FF, 0.4f);  // still in front of 0.5
    EXPECT_TRUE(near(pixel(10, 10), 0xFF0000FF));
    device->setRenderState(RenderState::ZFunc, Cmp::Greater);
    // 0.4 is not greater than the stored 0.5, so the blue stays.
    rectangle(0, 0, 64, 64, 0xFFFFFFFF, 0.4f);
    EXPECT_TRUE(near(pixel(10, 10), 0xFF0000FF));
    device->setRenderState(RenderState::ZEnable, ZBuffer::False);
    device->setRenderState(RenderState::ColorWriteEnable, colorWrite::Green);
    rectangle(0, 0, 64, 64, 0xFFFFFFFF, 0.9f);
    // Green is added to the blue already there, while the white source's red and blue are masked
    // out.
    EXPECT_TRUE(near(pixel(10, 10), 0xFF00FFFF));
    // The full mask has to return before the stencil part, whose draws need all channels.
    device->setRenderState(RenderState::ColorWriteEnable, 0xFu);

    // Stencil: mark the left half, then draw only where marked.
    device->setRenderState(RenderState::StencilEnable, 1u);
    device->setRenderState(RenderState::StencilFunc, Cmp::Always);
    // Any value but the cleared 0 would do as a mark.
    device->setRenderState(RenderState::StencilRef, 5u);
    device->setRenderState(RenderState::StencilPass, StencilOp::Replace);
    // Paints the left half black and writes 5 into its stencil; the right half keeps 0. Depth
    // testing is still off, so stencil alone decides from here on.
    rectangle(0, 0, 32, 64, 0xFF000000);
    device->setRenderState(RenderState::StencilFunc, Cmp::Equal);
    // Keep leaves the marks as they are while they are being compared.
    device->setRenderState(RenderState::StencilPass, StencilOp::Keep);
    rectangle(0, 0, 64, 64, 0xFFFFFF00);
    const Image image = readBackBuffer();
    EXPECT_TRUE(near(image.at(10, 10), 0xFFFFFF00));
    // The right half fails the comparison of 5 with 0 and still shows the cyan from the write-mask
    // step.
    EXPECT_TRUE(near(image.at(40, 10), 0xFF00FFFF));
}

// Uses the stages as the device sets them up, so it does not call vertexColourOnly().
TEST_F(DrawTest, TextureStageModulatesTextureAndDiffuse)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->createTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, locked, nullptr, 0), Result::Ok);
    // In memory the word's lowest byte comes first, so these four bytes are the colour 0xFFFF8040.
    const uint8_t texel[4] = {0x40, 0x80, 0xFF, 0xFF}; // bytes B, G, R, A
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, texel, 4);
    ASSERT_EQ(texture->unlockRect(0), Result::Ok);
    device->setTexture(0, texture.get());
    rectangle(0, 0, 32, 64, 0xFF808080); // default stage 0: texture times diffuse
    // Affects later draws alone; the left half is already drawn with Modulate.
    device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::Add);
    rectangle(32, 0, 64, 64, 0xFF101010);
    const Image image = readBackBuffer();
    // Half of each texture channel: 0xFF, 0x80 and 0x40 times 0x80 / 0xFF give 0x80, 0x40 and
    // 0x20.
    EXPECT_TRUE(near(image.at(10, 10), 0xFF804020, 2));
    // 0xFF + 0x10 is capped at 0xFF, while 0x80 and 0x40 grow by 0x10 to 0x90 and 0x50.
    EXPECT_TRUE(near(image.at(40, 10), 0xFFFF9050, 2));
    // A stage without a texture reads white.
    device->setTexture(0, nullptr);
    // The stage still holds Add, which would turn white plus any diffuse colour white. Multiplying
    // by white gives the diffuse colour back unchanged.
    device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::Modulate);
    rectangle(0, 0, 64, 64, 0xFF336699);
    EXPECT_TRUE(near(pixel(10, 10), 0xFF336699));
}

TEST_F(DrawTest, IndexedDrawsFromBuffers)
{
    // Two quads in one vertex buffer; the second reached through the base vertex.
    const ClipVertex vertices[] = {
        {-1, 1, 0.5f, 0xFFFF0000}, {0, 1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}, {0, -1, 0.5f, 0xFFFF0000},
        {0, 1, 0.5f, 0xFF00FF00},  {1, 1, 0.5f, 0xFF00FF00}, {0, -1, 0.5f, 0xFF00FF00},  {1, -1, 0.5f, 0xFF00FF00},
    };
    Ref<VertexBuffer> vb;
    ASSERT_EQ(device->createVertexBuffer(sizeof vertices, usage::WriteOnly, ClipFvf, Pool::Managed, vb), Result::Ok);
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer.
    ASSERT_EQ(vb->lock(0, 0, data, 0), Result::Ok);
    std::memcpy(data, vertices, sizeof vertices);
    ASSERT_EQ(vb->unlock(), Result::Ok);
    for (Format format : {Format::Index16, Format::Index32}) {
        device->clear(0, nullptr, clearFlags::Target, 0xFF000000, 1.0f, 0);
        const uint32_t size = format == Format::Index32 ? 4 : 2;
        Ref<IndexBuffer> ib;
        ASSERT_EQ(device->createIndexBuffer(6 * size, usage::WriteOnly, format, Pool::Managed, ib), Result::Ok);
        ASSERT_EQ(ib->lock(0, 0, data, lockFlags::NoSysLock), Result::Ok);
        // Two triangles that share the edge from 1 to 2, numbered from 0 for either quad; the base
        // vertex moves them.
        const uint32_t indices[] = {0, 1, 2, 1, 3, 2};
        // Copies the low bytes of each 32-bit value, so one list serves both formats. This relies
        // on a little-endian machine.
        for (int i = 0; i < 6; ++i)
            std::memcpy(static_cast<uint8_t*>(data) + i * size, &indices[i], size);
        ASSERT_EQ(ib->unlock(), Result::Ok);
        device->setFVF(ClipFvf);
        device->setStreamSource(0, vb.get(), 0, sizeof(ClipVertex));
        device->setIndices(ib.get());
        ASSERT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), Result::Ok);
        // Base vertex 4 is added to each index, so 0..3 reach vertices 4..7, the green quad on the
        // right.
        ASSERT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), Result::Ok);
        const Image image = readBackBuffer();
        EXPECT_TRUE(near(image.at(10, 30), 0xFFFF0000));
        EXPECT_TRUE(near(image.at(50, 30), 0xFF00FF00));
        // Indices reaching beyond the vertices, or beyond the index buffer, are refused.
        EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 5, 0, 4, 0, 2), Result::InvalidCall);
        // Starting at index 3, two triangles need indices 3 to 8, but the buffer holds six. In the
        // call above, base 5 plus index 3 gives vertex 8, one past the last.
        EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 3, 2), Result::InvalidCall);
        // A negative base is no error in itself, but here index 0 would become vertex -1.
        EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, -1, 0, 4, 0, 2), Result::InvalidCall);
    }
}

TEST_F(DrawTest, IndexedUserPointerDrawsAndStripsAndFans)
{
    const ClipVertex vertices[] = {{-1, 1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {-1, 0, 0.5f, 0xFF0000FF},
                                   {1, 0, 0.5f, 0xFF0000FF}};
    const uint16_t indices[] = {0, 1, 2, 1, 3, 2};
    device->setFVF(ClipFvf);
    // The arguments after the type are the lowest index, the number of vertices and the number of
    // triangles; indices and vertices come straight from the caller's arrays.
    ASSERT_EQ(device->drawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, indices, Format::Index16, vertices,
                                             sizeof vertices[0]),
              Result::Ok);
    // A fan over the lower half.
    const ClipVertex fan[] = {{-1, 0, 0.5f, 0xFFFFFF00}, {1, 0, 0.5f, 0xFFFFFF00}, {1, -1, 0.5f, 0xFFFFFF00},
                              {-1, -1, 0.5f, 0xFFFFFF00}};
    // A fan shares its first vertex: the triangles are 0, 1, 2 and 0, 2, 3, which together fill
    // the lower half.
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleFan, 2, fan, sizeof fan[0]), Result::Ok);
    const Image image = readBackBuffer();
    EXPECT_TRUE(near(image.at(30, 10), 0xFF0000FF));
    EXPECT_TRUE(near(image.at(30, 50), 0xFFFFFF00));
    // Four vertices are passed, so 3 is the highest valid index and 4 is one too many.
    const uint16_t outside[] = {0, 1, 4};
    EXPECT_EQ(device->drawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 1, outside, Format::Index16, vertices,
                                             sizeof vertices[0]),
              Result::InvalidCall);
    // A draw of no primitives is refused, not quietly accepted.
    EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 0, fan, sizeof fan[0]), Result::InvalidCall);
}

TEST_F(DrawTest, PointsAndLines)
{
    vertexColourOnly();
    // Pixel centres lie on whole coordinates, so y = 10 runs through the middle of row 10 and the
    // line cannot slip into a neighbouring row.
    const ScreenVertex line[] = {{4, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {60, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::LineList, 1, line, sizeof line[0]), Result::Ok);
    const ScreenVertex point[] = {{30, 40, 0.5f, 1, 0xFF00FF00, 0, 0}};
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::PointList, 1, point, sizeof point[0]), Result::Ok);
    const Image image = readBackBuffer();
    EXPECT_TRUE(near(image.at(30, 10), 0xFFFFFFFF));
    EXPECT_TRUE(near(image.at(30, 20), 0xFF000000));
    EXPECT_TRUE(near(image.at(30, 40), 0xFF00FF00));
    // The default point is one pixel large, so the diagonal neighbour stays black.
    EXPECT_TRUE(near(image.at(31, 41), 0xFF000000));
}

// Follows a vertex buffer through a full write, a draw, a partial rewrite and a second draw, then
// checks which locks are refused. The same buffers stay bound across the rewrite.
TEST_F(DrawTest, BufferLocksUpdateWhatIsDrawn)
{
    Ref<VertexBuffer> vb;
    // Software processing and write-only are accepted and change nothing.
    ASSERT_EQ(device->createVertexBuffer(4 * sizeof(ClipVertex), usage::Dynamic | usage::WriteOnly |
                                                                     usage::SoftwareProcessing,
                                         ClipFvf, Pool::Default, vb),
              Result::Ok);
    VertexBufferDesc desc;
    vb->getDesc(desc);
    EXPECT_EQ(desc.size, 4 * sizeof(ClipVertex));
    EXPECT_EQ(desc.fvf, ClipFvf);
    EXPECT_EQ(desc.pool, Pool::Default);
    const ClipVertex red[] = {{-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000},
                              {1, -1, 0.5f, 0xFFFF0000}};
    void* data = nullptr;
    ASSERT_EQ(vb->lock(0, 0, data, lockFlags::Discard), Result::Ok);
    void* again = nullptr;
    // A buffer can be locked once at a time. The refusal leaves the first lock and its pointer
    // usable, as the copy below needs.
    EXPECT_EQ(vb->lock(0, 0, again, 0), Result::InvalidCall);
    std::memcpy(data, red, sizeof red);
    ASSERT_EQ(vb->unlock(), Result::Ok);
    Ref<IndexBuffer> ib;
    // Eight bytes hold exactly the four 16-bit indices of the strip.
    ASSERT_EQ(device->createIndexBuffer(8, 0, Format::Index16, Pool::Managed, ib), Result::Ok);
    ASSERT_EQ(ib->lock(0, 8, data, 0), Result::Ok);
    const uint16_t strip[] = {0, 1, 2, 3};
    std::memcpy(data, strip, sizeof strip);
    ib->unlock();
    device->setFVF(ClipFvf);
    device->setStreamSource(0, vb.get(), 0, sizeof(ClipVertex));
    device->setIndices(ib.get());
    ASSERT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleStrip, 0, 0, 4, 0, 2), Result::Ok);
    EXPECT_TRUE(near(pixel(10, 10), 0xFFFF0000));
    // Overwrite the colours of two vertices only: the top edge turns green.
    ASSERT_EQ(vb->lock(0, 2 * sizeof(ClipVertex), data, lockFlags::NoOverwrite), Result::Ok);
    // The pointer starts at the locked offset, here 0, so these are the two top corners; the
    // bottom ones keep their red.
    static_cast<ClipVertex*>(data)[0].color = 0xFF00FF00;
    static_cast<ClipVertex*>(data)[1].color = 0xFF00FF00;
    ASSERT_EQ(vb->unlock(), Result::Ok);
    // No new binding is needed: the draw picks up the changed contents of the bound buffer.
    ASSERT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleStrip, 0, 0, 4, 0, 2), Result::Ok);
    const Image image = readBackBuffer();
    // The colour runs from green at the top to red at the bottom. Row 1 is about 1 / 64 of the way
    // down, leaving green near 251, and red in row 62 is near 247, hence the limit of 240.
    EXPECT_GT(channel(image.at(10, 1), 8), 240);
    EXPECT_GT(channel(image.at(10, 62), 16), 240);
    // sizeof red is the size of the buffer, so even one byte from there lies outside; 8 bytes plus
    // the full size is too long as well.
    EXPECT_EQ(vb->lock(sizeof red, 1, data, 0), Result::InvalidCall);
    EXPECT_EQ(vb->lock(8, sizeof red, data, 0), Result::InvalidCall);
    // Both locks above failed, so there is nothing to unlock.
    EXPECT_EQ(vb->unlock(), Result::InvalidCall);
    IndexBufferDesc indexDesc;
    ib->getDesc(indexDesc);
    EXPECT_EQ(indexDesc.format, Format::Index16);
    Ref<IndexBuffer> refused;
    EXPECT_EQ(device->createIndexBuffer(8, 0, Format::A8R8G8B8, Pool::Managed, refused), Result::InvalidCall);
    // Two bytes cannot hold even one 32-bit index.
    EXPECT_EQ(device->createIndexBuffer(2, 0, Format::Index32, Pool::Managed, refused), Result::InvalidCall);
}

TEST_F(DrawTest, SamplerStateBelongsToItsUnit)
{
    // Left texel red, right texel green; coordinates 0..2 across the target.
    Ref<Texture> texture;
    ASSERT_EQ(device->createTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), Result::Ok);
    LockedRect locked;
    texture->lockRect(0, locked, nullptr, 0);
    const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
    // One row of texels, so the pitch plays no part.
    std::memcpy(locked.bits, texels, sizeof texels);
    texture->unlockRect(0);
    device->setTexture(0, texture.get());
    device->setTexture(1, texture.get());
    device->setTextureStageState(0, TextureStageStateType::ColorOp, TextureOp::SelectArg1);
    // The same texture is bound to both units. If its addressing were kept with the texture, as GL
    // texture objects do by default, this Clamp would leak into unit 0.
    device->setSamplerState(1, SamplerStateType::AddressU, TextureAddress::Clamp);
    struct Case {
        TextureAddress address;
        // Pixel 56 of 64 has u = 56 / 64 * 2 = 1.75. Wrap takes 0.75, the green texel; Clamp stays
        // on the last texel, also green; Mirror folds back to 0.25, the red one; Border gives the
        // border colour.
        uint32_t beyond; // at u = 1.75
    } cases[] = {{TextureAddress::Wrap, 0xFF00FF00},
                 {TextureAddress::Clamp, 0xFF00FF00},
                 {TextureAddress::Mirror, 0xFFFF0000},
                 {TextureAddress::Border, 0xFF0000FF}};
    device->setSamplerState(0, SamplerStateType::BorderColor, 0xFF0000FFu);
    for (const Case& c : cases) {
        device->setSamplerState(0, SamplerStateType::AddressU, c.address);
        // The vertex colour is 0, which does no harm because the stage selects the texture alone.
        const ScreenVertex quad[] = {{0, 0, 0.5f, 1, 0, 0, 0.5f}, {64, 0, 0.5f, 1, 0, 2, 0.5f},
                                     {0, 64, 0.5f, 1, 0, 0, 0.5f}, {64, 64, 0.5f, 1, 0, 2, 0.5f}};
        ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), Result::Ok);
        const Image image = readBackBuffer();
        // Pixel 8 has u = 0.25, inside the texture, so it must be red under every address mode.
        EXPECT_TRUE(near(image.at(8, 8), 0xFFFF0000)) << static_cast<int>(c.address);
        EXPECT_TRUE(near(image.at(56, 8), c.beyond)) << static_cast<int>(c.address);
    }
}

// Shows what a draw from user memory leaves bound. The vertices are zeros and the buffers are not
// filled, because only the results of the calls are looked at.
TEST_F(DrawTest, UserPointerDrawsResetStreamZero)
{
    Ref<VertexBuffer> vb;
    ASSERT_EQ(device->createVertexBuffer(64, 0, 0, Pool::Managed, vb), Result::Ok);
    Ref<IndexBuffer> ib;
    ASSERT_EQ(device->createIndexBuffer(12, 0, Format::Index16, Pool::Managed, ib), Result::Ok);
    device->setFVF(ClipFvf);
    device->setStreamSource(0, vb.get(), 0, sizeof(ClipVertex));
    device->setIndices(ib.get());
    const ClipVertex v[3] = {};
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof v[0]), Result::Ok);
    // The index buffer is still bound, but the draw above has removed the vertex buffer from
    // stream 0.
    EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1), Result::InvalidCall);
    device->setStreamSource(0, vb.get(), 0, sizeof(ClipVertex));
    // Binding the stream again is enough, so drawPrimitiveUP has left the indices alone.
    EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1), Result::Ok);
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_EQ(device->drawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 3, 1, indices, Format::Index16, v,
                                             sizeof v[0]),
              Result::Ok);
    device->setStreamSource(0, vb.get(), 0, sizeof(ClipVertex));
    // After the indexed user-pointer draw the stream alone no longer helps, because that call
    // drops the index buffer too.
    EXPECT_EQ(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1), Result::InvalidCall);
}

TEST_F(DrawTest, DeclarationWithNormalAndTangent)
{
    // Position, one coordinate pair, then the normal and tangent the engine appends.
    const VertexElement elements[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {0, 12, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
        {0, 20, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0},
        {0, 32, DeclType::Float3, DeclMethod::Default, DeclUsage::Tangent, 0},
        declEnd(),
    };
    Ref<VertexDeclaration> declaration;
    ASSERT_EQ(device->createVertexDeclaration(elements, declaration), Result::Ok);
    // The end marker counts as an element, hence five and not four.
    EXPECT_EQ(declaration->elements().size(), 5u);
    ASSERT_EQ(device->setVertexDeclaration(declaration.get()), Result::Ok);
    // Eleven floats per vertex: 3 + 2 + 3 + 3. Only the positions are given; the rest are zero,
    // since no stage uses them here.
    const float quad[4][11] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    ASSERT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 44), Result::Ok);
    EXPECT_TRUE(near(pixel(10, 10), 0xFFFFFFFF)); // no diffuse: white
    // The tangent starts at byte 32 and takes 12, so a vertex needs 44 bytes and a stride of 40
    // would cut it short.
    EXPECT_EQ(device->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 40), Result::InvalidCall);

    // Three declarations with one fault each: data in stream 1, the same usage and index twice,
    // and an offset of 2, which is not a multiple of 4.
    const VertexElement secondStream[] = {{1, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
                                          declEnd()};
    const VertexElement twice[] = {{0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
                                   {0, 12, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0}, declEnd()};
    const VertexElement unaligned[] = {{0, 2, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
                                       declEnd()};
    for (const VertexElement* bad : {secondStream, twice, unaligned})
        EXPECT_EQ(device->createVertexDeclaration(bad, declaration), Result::InvalidCall);
}

} // namespace
} // namespace gputest
