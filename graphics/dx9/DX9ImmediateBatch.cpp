/*
 * Gathers the vertices of one small draw call in a static array and hands them to the device from
 * memory. A begin sets the expected counts and clears the previous batch's state, the add calls
 * append words at the write position, and flush or redraw compare what was written with what was
 * announced before drawing. The arrays belong to the file and not to the object, so a batch's data
 * lasts only until another batch writes. After a refusal, writes and draws are ignored until the
 * next begin.
 */
#include "graphics/dx9/DX9ImmediateBatch.h"

#include "Framework/AssertionHandler.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9VertexLayout.h"

#include <cstring>

namespace {

uint32_t gVertexWords[DX9ImmediateBatch::kVertexWords];
uint16_t gQuadIndices[DX9ImmediateBatch::kIndexCount];

} // namespace

uint32_t vertexCountForPrimitives(int32_t kind, uint32_t n)
{
    switch (kind) {
    case kPrimPointList:
        return n;
    case kPrimLineList:
        return 2 * n;
    case kPrimLineStrip:
        return n + 1;
    case kPrimTriangleList:
        return 3 * n;
    case kPrimTriangleStrip:
    case kPrimTriangleFan:
        return n + 2;
    case kPrimQuads:
        return 4 * n;
    default:
        return 0;
    }
}

uint32_t* DX9ImmediateBatch::vertexWords()
{
    return gVertexWords;
}

const uint16_t* DX9ImmediateBatch::quadIndices()
{
    return gQuadIndices;
}

void DX9ImmediateBatch::refuse(const char* why)
{
    // One report per batch: a writer that goes on adding words after the first refusal does not
    // raise another.
    if (!refused_)
        gAssertionHandler.report(__LINE__, __FILE__, why);
    refused_ = true;
}

void DX9ImmediateBatch::begin(uint32_t vertexFormat, uint32_t primitives, int32_t kind)
{
    vertexFormat_ = vertexFormat;
    kind_ = kind;
    writePosition_ = 0;
    verticesWritten_ = 0;
    vertexCount_ = 0;
    primitiveCount_ = 0;
    stride_ = 0;
    refused_ = false;

    DX9VertexLayout layout;
    layout.compute(vertexFormat);
    const uint64_t vertices = vertexCountForPrimitives(kind, primitives);
    if (kind == kPrimQuads && primitives > kMaxQuads) {
        refuse("immediate batch: more than 64 quads");
        return;
    }
    // An unknown kind gives 0 vertices and ends here too. A stride of 0 counts as one word. With a
    // 24-byte stride 682 vertices fit (16368 bytes) and 683 do not (16392).
    if (vertices == 0 || primitives > 0xFFFF ||
        vertices * static_cast<uint64_t>(layout.stride > 0 ? layout.stride : 4) > kVertexBytes) {
        refuse("immediate batch: the vertices do not fit the batch");
        return;
    }
    vertexCount_ = static_cast<uint16_t>(vertices);
    // Each quad is drawn as two triangles, so 10 quads give 40 vertices and 20 primitives.
    primitiveCount_ = static_cast<uint16_t>(kind == kPrimQuads ? 2 * primitives : primitives);
}

void DX9ImmediateBatch::addPosition(float x, float y, float z)
{
    if (refused_)
        return;
    // Room for all three floats is checked before the vertex is counted, so a refused position
    // changes neither the count nor the stride.
    if (writePosition_ + 3 > kVertexWords) {
        refuse("immediate batch: vertex data beyond the batch");
        return;
    }
    ++verticesWritten_;
    // At this moment the write position is the length of the first vertex: 6 words give a stride
    // of 24 bytes. It must be read before x, y and z move it on.
    if (verticesWritten_ == 2)
        stride_ = writePosition_ * 4;
    addFloat(x);
    addFloat(y);
    addFloat(z);
}

void DX9ImmediateBatch::addWord(uint32_t word)
{
    if (refused_)
        return;
    if (writePosition_ >= kVertexWords) {
        refuse("immediate batch: vertex data beyond the batch");
        return;
    }
    gVertexWords[writePosition_++] = word;
}

void DX9ImmediateBatch::addFloat(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    addWord(word);
}

bool DX9ImmediateBatch::drawable()
{
    if (refused_ || vertexCount_ == 0)
        return false;
    if (verticesWritten_ == 1 && stride_ == 0) {
        DX9VertexLayout layout;
        layout.compute(vertexFormat_);
        stride_ = layout.stride;
    }
    // The size test catches later vertices that are shorter than the first: 4 vertices at stride
    // 24 need 96 bytes, so at least 24 words.
    if (verticesWritten_ != vertexCount_ || stride_ <= 0 ||
        static_cast<uint32_t>(vertexCount_) * static_cast<uint32_t>(stride_) > writePosition_ * 4u) {
        refuse("immediate batch: the vertices written do not match the batch");
        return false;
    }
    return true;
}

void DX9ImmediateBatch::draw()
{
    if (kind_ == kPrimQuads)
        device_.drawIndexedUP(kPrimQuads, 0, vertexCount_, primitiveCount_, vertexFormat_, gQuadIndices,
                              gVertexWords, static_cast<uint32_t>(stride_));
    else
        device_.drawUP(kind_, primitiveCount_, vertexFormat_, gVertexWords, static_cast<uint32_t>(stride_));
}

void DX9ImmediateBatch::flush()
{
    if (!drawable())
        return;
    if (kind_ == kPrimQuads) {
        const int quads = vertexCount_ / 4;
        uint16_t* index = gQuadIndices;
        for (int q = 0; q < quads; ++q) {
            // Quad 1 has base 4 and gets the indices 4, 5, 6, 4, 6, 7.
            const auto base = static_cast<uint16_t>(4 * q);
            *index++ = base;
            *index++ = static_cast<uint16_t>(base + 1);
            *index++ = static_cast<uint16_t>(base + 2);
            *index++ = base;
            *index++ = static_cast<uint16_t>(base + 2);
            *index++ = static_cast<uint16_t>(base + 3);
        }
    }
    draw();
}

// Writes no indices, so a quad batch must have been flushed before, with its vertices still in the
// shared array.
void DX9ImmediateBatch::redraw()
{
    if (drawable())
        draw();
}
