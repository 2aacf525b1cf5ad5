/*
 * Cuts an emitter's quads into batches and writes their vertices to the device's immediate batch.
 * begin opens the sequence, reserve makes room before quads are added and rolls over to the next
 * batch through end and begin, and finish closes whatever is still open. The batch counters are
 * shared by all of these steps. A sequence has to be closed before another emitter's begin, which
 * would otherwise carry on with the open one's counts and material.
 */
#include "graphics/ParticleBatch.h"

#include "Framework/XForm3.h"
#include "graphics/EmitterInst.h"
#include "graphics/Material.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"

#include <algorithm>
#include <utility>

ParticleBatch gParticleBatch;

namespace {

constexpr uint32_t kTwoQuads = 0x40000;     // spaceFlags: strips and oriented quads cross a second quad
constexpr uint32_t kMirrorU = 0x40000;      // motionFlags
constexpr uint32_t kMirrorV = 0x80000;

const XForm3& identityTransform()
{
    static const XForm3 m = [] {
        XForm3 x;
        x.setIdentity();
        return x;
    }();
    return m;
}

}  // namespace

int32_t ParticleBatch::countQuads(const EmitterInst& e)
{
    int32_t quads = e.particleCount;
    // A strip of n particles has n - 1 segments, and the subtraction takes stripBreaks as one less
    // than the number of strips: 10 particles with 2 breaks form 3 strips and 7 quads, or 14 when
    // doubled.
    if (e.drawKind == 2)
        quads = quads - 1 - e.stripBreaks;
    if ((e.drawKind == 1 || e.drawKind == 2) && (e.stateD & kTwoQuads))
        quads *= 2;
    return quads;
}

bool ParticleBatch::begin(const EmitterInst& e, const ResourceRef& materialRef)
{
    if (!active) {
        Material* m = asMaterial(materialRef);
        const int32_t quads = countQuads(e);
        // A stale strip-break count can give less than 0: nothing is drawn.
        if (quads <= 0 || !m)
            return false;
        totalQuads = quads;
        // Rounds up: 130 quads take 3 batches, and the last one is declared with 130 - 128 = 2.
        batchCount = (quads + kQuadsPerBatch - 1) / kQuadsPerBatch;
        batchIndex = 0;
        const Point3 scale = e.getAxisScale();
        scaleX = scale.x;
        scaleZ = scale.z;
        uStart = 0.0f;
        uEnd = 1.0f;
        vStart = 0.0f;
        vEnd = 1.0f;
        if (e.stateB & kMirrorU)
            std::swap(uStart, uEnd);
        if (e.stateB & kMirrorV)
            std::swap(vStart, vEnd);
        material.set(m);
        material_ = m;
        emitter_ = &e;
        immediate = &gDX9Device.immediateBatch();
        active = true;
        m->begin();
        m->beginPass(0);
    }
    gDX9Device.pushTransform(identityTransform(), 1, 1.0f);
    quadsInBatch = 0;
    quadsDeclared = std::min(kQuadsPerBatch, totalQuads - batchIndex * kQuadsPerBatch);
    immediate->begin(kVertexFormat, uint32_t(quadsDeclared), kPrimQuads);
    return true;
}

void ParticleBatch::end()
{
    if (!active)
        return;
    // The walk may find fewer quads than the count said: the rest are degenerate, so
    // the batch still holds what it was begun with.
    while (quadsInBatch < quadsDeclared)
        addQuad(Point3(), Point3(), Point3(), 0);
    immediate->flush();
    gDX9Device.popTransform();
    ++batchIndex;
    if (batchIndex >= batchCount) {
        material_->endPass();
        material_->end();
        material.release();
        material_ = nullptr;
        emitter_ = nullptr;
        active = false;
    }
}

bool ParticleBatch::reserve(int32_t quads)
{
    if (!active)
        return false;
    if (quadsInBatch + quads <= quadsDeclared)
        return true;
    if (batchIndex + 1 >= batchCount)
        return false;
    end();
    // Another batch remains here, so end has left the sequence active. begin therefore skips its
    // setup block and does not assign material to itself through this reference.
    begin(*emitter_, material);
    return quadsInBatch + quads <= quadsDeclared;
}

void ParticleBatch::finish()
{
    if (!active)
        return;
    // Makes the current batch the last one, so that end also closes the material and the sequence.
    batchCount = batchIndex + 1;
    end();
}

void ParticleBatch::addVertex(const Point3& p, uint32_t colour, float u, float v)
{
    immediate->addPosition(p.x, p.y, p.z);
    immediate->addColor(colour);
    immediate->addTexCoord(u, v);
}

void ParticleBatch::addQuad(const Point3& w, const Point3& a, const Point3& b, uint32_t colour)
{
    // The corners go round the outline. U runs from uStart on the +b side to uEnd on the -b side,
    // V from vStart on the +a side to vEnd on the -a side.
    addVertex(w - a + b, colour, uStart, vEnd);
    addVertex(w - a - b, colour, uEnd, vEnd);
    addVertex(w + a - b, colour, uEnd, vStart);
    addVertex(w + a + b, colour, uStart, vStart);
    ++quadsInBatch;
}

void ParticleBatch::addSegment(const Point3& wp, const Point3& sp, uint32_t cp, float up, const Point3& wn,
                               const Point3& sn, uint32_t cn, float un)
{
    addVertex(wp + sp, cp, up, vEnd);
    addVertex(wn + sn, cn, un, vEnd);
    addVertex(wn - sn, cn, un, vStart);
    addVertex(wp - sp, cp, up, vStart);
    ++quadsInBatch;
}
