// The batch sequence that quad-like particles (camera-facing quads, oriented quads and
// strips) are written into: the device's immediate batch in batches of at most 64 quads,
// under an identity transform, with the emitter's material begun once for the sequence.
// One global instance, gParticleBatch: emitters are drawn one after another.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"

#include <cstdint>

class DX9ImmediateBatch;
class EmitterInst;
class Material;

struct ParticleBatch {
    static constexpr int32_t kQuadsPerBatch = 64;
    // Position, ARGB diffuse colour, one set of texture coordinates.
    static constexpr uint32_t kVertexFormat = 0x142;

    ResourceRef material;
    bool active = false;
    int32_t quadsInBatch = 0;
    int32_t totalQuads = 0;
    int32_t batchCount = 0;
    int32_t batchIndex = 0;
    DX9ImmediateBatch* immediate = nullptr;
    float scaleX = 1.0f, scaleZ = 1.0f;
    float uStart = 0.0f, uEnd = 1.0f, vStart = 0.0f, vEnd = 1.0f;
    // The quads the current batch was begun with.
    int32_t quadsDeclared = 0;

    // The emitter's quad count: particleCount; strips one less per strip; doubled for
    // strips and oriented quads with spaceFlags 0x40000.
    static int32_t countQuads(const EmitterInst& e);

    // The first call of a sequence counts the quads, takes the scales and texture sides
    // and begins the material's pass 0; false, with nothing begun, for no quads or no
    // material. Every call pushes the identity and begins the next batch.
    bool begin(const EmitterInst& e, const ResourceRef& materialRef);
    // Flushes the batch (a short one filled with degenerate quads) and pops the
    // transform; after the last batch ends the material and closes the sequence.
    void end();
    // Makes room for `quads` more quads, ending the current batch and beginning the next
    // when it is full. False when the declared count is used up: the walk must stop.
    bool reserve(int32_t quads);
    // Ends the current batch and closes the sequence, even when the walk found fewer
    // quads than were declared (the batches never reached are not drawn).
    void finish();

    // One vertex of the current quad.
    void addVertex(const Point3& p, uint32_t colour, float u, float v);
    // Four vertices of one colour, in the camera-facing order: W - a + b, W - a - b,
    // W + a - b, W + a + b; quadsInBatch + 1.
    void addQuad(const Point3& w, const Point3& a, const Point3& b, uint32_t colour);
    // One strip segment from P to N with their side vectors, colours and U: P + SP,
    // N + SN (vEnd), N - SN, P - SP (vStart); quadsInBatch + 1.
    void addSegment(const Point3& wp, const Point3& sp, uint32_t cp, float up, const Point3& wn, const Point3& sn,
                    uint32_t cn, float un);

private:
    Material* material_ = nullptr;
    const EmitterInst* emitter_ = nullptr;
};

extern ParticleBatch gParticleBatch;
