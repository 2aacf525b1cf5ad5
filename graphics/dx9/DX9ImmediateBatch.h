// The device's batch for small vertex sets drawn from memory: quads, text, debug lines
// and particles. Vertices go into one shared area of 16384 bytes and quad indices into
// one shared area of 384 indices (64 quads); no vertex buffer is involved.
//
// A writer begins a batch, starts every vertex with addPosition and appends the rest of
// the vertex as 32-bit words in the order of the vertex format, then flushes. The
// stride is fixed when the second vertex starts (a one-vertex batch takes the vertex
// format's own). Work larger than the batch holds is refused through the assertion
// hook: the batch then draws nothing.
#pragma once

#include <cstdint>

class DX9Device;

// Primitive kinds of every draw call.
enum DX9PrimitiveKind : int32_t {
    kPrimPointList = 0,     // n vertices for n primitives
    kPrimLineList = 1,      // 2n
    kPrimLineStrip = 2,     // n + 1
    kPrimTriangleList = 3,  // 3n
    kPrimTriangleStrip = 4, // n + 2
    kPrimTriangleFan = 5,   // n + 2
    kPrimQuads = 6,         // 4n, drawn as an indexed triangle list
};

// Vertices that n primitives of a kind need; 0 for an unknown kind.
uint32_t vertexCountForPrimitives(int32_t kind, uint32_t primitives);

class DX9ImmediateBatch {
public:
    static constexpr int kVertexBytes = 16384;
    static constexpr int kVertexWords = kVertexBytes / 4;
    static constexpr int kMaxQuads = 64;
    static constexpr int kIndexCount = kMaxQuads * 6;

    explicit DX9ImmediateBatch(DX9Device& device) : device_(device) {}
    DX9ImmediateBatch(const DX9ImmediateBatch&) = delete;
    DX9ImmediateBatch& operator=(const DX9ImmediateBatch&) = delete;

    // Starts a batch of `primitives` primitives of the kind. More quads than 64, or more
    // vertices of the format than the shared area holds, are refused.
    void begin(uint32_t vertexFormat, uint32_t primitives, int32_t kind);
    // Starts the next vertex with its position.
    void addPosition(float x, float y, float z);
    // The further components of the current vertex, as 32-bit words.
    void addWord(uint32_t word);
    void addFloat(float value);
    void addColor(uint32_t argb) { addWord(argb); }
    void addTexCoord(float u, float v)
    {
        addFloat(u);
        addFloat(v);
    }

    // Draws the batch; quads write their indices first. A batch whose vertices were not
    // all written is refused and draws nothing.
    void flush();
    // Draws the same data again (the next pass of a multi-pass material).
    void redraw();

    uint32_t vertexFormat() const { return vertexFormat_; }
    int32_t kind() const { return kind_; }
    uint16_t vertexCount() const { return vertexCount_; }
    uint16_t primitiveCount() const { return primitiveCount_; }
    uint16_t verticesWritten() const { return verticesWritten_; }
    uint16_t writePosition() const { return writePosition_; }
    int32_t stride() const { return stride_; }

    // The shared areas, for writers that fill vertices in place.
    static uint32_t* vertexWords();
    static const uint16_t* quadIndices();

private:
    void refuse(const char* why);
    bool drawable();
    void draw();

    DX9Device& device_;
    uint32_t vertexFormat_ = 0;
    uint16_t writePosition_ = 0;   // in 32-bit words
    int32_t kind_ = kPrimTriangleList;
    uint16_t vertexCount_ = 0;
    uint16_t primitiveCount_ = 0;  // as drawn: 2n for quads
    uint16_t verticesWritten_ = 0;
    int32_t stride_ = 0;           // in bytes
    bool refused_ = false;
};
